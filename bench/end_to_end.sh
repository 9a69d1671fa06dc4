#!/usr/bin/env bash
# Installs the locked environment and vexlume into .venv and runs the
# end-to-end benchmark of the command; arguments go to bench/end_to_end.py.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/venv.sh"
exec .venv/bin/python bench/end_to_end.py "$@"
