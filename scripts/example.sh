#!/usr/bin/env bash
# Builds and installs vexlume into .venv and runs the example.
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
exec .venv/bin/python examples/inpaint_example.py "$@"
