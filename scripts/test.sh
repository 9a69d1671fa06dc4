#!/usr/bin/env bash
# Installs the locked development environment and vexlume into .venv and runs
# the tests; pytest's arguments pass through.
#
#   bash scripts/test.sh [--latest | --lowest] [pytest arguments]
#
# --latest runs them against the newest release of every dependency instead
# (in .venv-latest), --lowest against the lowest versions pyproject.toml
# admits for the package's own dependencies (in .venv-lowest); see
# scripts/venv.sh.
case "${1:-}" in
    --latest) export VEXLUME_DEPS=latest; shift ;;
    --lowest) export VEXLUME_DEPS=lowest; shift ;;
esac
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
exec "$venv/bin/python" -m pytest "$@"
