#!/usr/bin/env bash
# Builds and installs vexlume with its cli extra (Pillow) into .venv and runs
# the demo, which writes its pictures to docs/images/ (or --out DIR).
VEXLUME_EXTRAS="[cli]"
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
exec .venv/bin/python examples/demo.py "$@"
