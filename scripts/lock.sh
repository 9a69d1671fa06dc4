#!/usr/bin/env bash
# Refreshes requirements/lock.txt, the exact versions (with the hashes of
# every file PyPI has for them) that the development environment installs:
# the package's dependencies with all of its extras (cli, test, bench) and
# what building it needs (pyproject.toml's build-system requires, with CMake
# and Ninja, since the locked build runs without build isolation).
#
#   bash scripts/lock.sh            newest versions within pyproject.toml's ranges
#   bash scripts/lock.sh -P NAME    upgrade only NAME, keep the other pins
#
# The resolver is uv at a fixed version, installed into a throwaway venv; the
# same version installs the lock, from requirements/installer.txt.
# Run the tests after a refresh (bash scripts/test.sh) and commit the lock
# with the changes it needed.
set -euo pipefail
UV_VERSION=0.14.0
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/python312.sh
python312="$(find_python312)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$python312" -m venv "$work/uv"
"$work/uv/bin/python" -m pip install --quiet "uv==$UV_VERSION"

# pip and the build tools are part of the environment too: the build runs
# without isolation, from exactly these.
"$python312" - >"$work/build.in" <<'EOF'
import tomllib
with open("pyproject.toml", "rb") as file:
    requires = tomllib.load(file)["build-system"]["requires"]
print("\n".join(requires + ["cmake>=3.18", "ninja", "pip"]))
EOF

# uv starts from the pins in the existing lock: all of them move, or only
# the one named.
upgrade=(--upgrade)
if [ "${1:-}" = "-P" ]; then
    upgrade=(--upgrade-package "${2:?usage: bash scripts/lock.sh [-P NAME]}")
fi
"$work/uv/bin/uv" pip compile --quiet \
    --python-version 3.12 --universal --generate-hashes --all-extras \
    "${upgrade[@]}" \
    --custom-compile-command "bash scripts/lock.sh" \
    --output-file requirements/lock.txt \
    pyproject.toml "$work/build.in"
# The annotations name the temporary input file; name what it held instead.
sed -i "s|$work/build.in|build requirements (scripts/lock.sh)|g" requirements/lock.txt
# The installer that installs the lock (scripts/venv.sh), itself installed by
# pip from its own hashes: pip takes about 15 s for the lock, uv 1 s.
echo "uv==$UV_VERSION" | "$work/uv/bin/uv" pip compile --quiet \
    --python-version 3.12 --universal --generate-hashes --upgrade \
    --custom-compile-command "bash scripts/lock.sh" \
    --output-file requirements/installer.txt -
echo "wrote requirements/lock.txt and requirements/installer.txt"
