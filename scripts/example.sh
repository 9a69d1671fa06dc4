#!/usr/bin/env bash
# Builds and installs vexlume with its cli extra (Pillow) and its bench extra
# (OpenCV, for the demo's cv2.inpaint panel) into .venv and runs the demo,
# which writes its pictures to docs/images/ (or --out DIR).
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
exec .venv/bin/python examples/demo.py "$@"
