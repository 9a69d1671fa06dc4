#!/usr/bin/env bash
# Builds and installs vexlume with its test extra into .venv and runs the tests.
VEXLUME_EXTRAS="[test]"
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
exec .venv/bin/python -m pytest "$@"
