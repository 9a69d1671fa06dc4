# Sourced by the other scripts: creates a venv from Python 3.12 and installs
# the development environment and the package into it. Which versions, by
# $VEXLUME_DEPS:
#
#   locked (default)  requirements/lock.txt, hash-checked, into .venv, by
#                     the uv of requirements/installer.txt; the package is
#                     then built by the locked pip from exactly the locked
#                     build tools, without build isolation.
#   latest            the newest release of everything within pyproject.toml's
#                     ranges, the build tools included, into .venv-latest:
#                     how a release that breaks us is found before a user
#                     finds it.
#   lowest            the lock, then the lowest versions pyproject.toml
#                     admits for the package's own dependencies, its cli
#                     extra and its build tools, into .venv-lowest: the
#                     proof that those lower bounds hold.
#
# $VEXLUME_VENV names another venv; the array VEXLUME_PIP_ARGS adds pip
# arguments to the package's own install (the sanitizer build's options).
#
# pip rebuilds the C++ on every install, so the install is skipped when the
# venv's stamp says the same build is in place: the stamp holds a hash of the
# build's inputs (scripts/build_inputs.py: sources, build files, the lock,
# pip arguments, interpreter, the mode). Any change to those installs again;
# so does VEXLUME_REINSTALL=1, and every run in the latest mode, into a new
# venv, since new releases leave no trace in the tree.
set -euo pipefail

project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$project_root"
source scripts/python312.sh
python312="$(find_python312)"
deps="${VEXLUME_DEPS:-locked}"
case "$deps" in
    locked) default_venv=.venv ;;
    latest) default_venv=.venv-latest ;;
    lowest) default_venv=.venv-lowest ;;
    *) echo "error: VEXLUME_DEPS must be locked, latest or lowest, not '$deps'" >&2; exit 2 ;;
esac
venv="${VEXLUME_VENV:-$default_venv}"
# Each mode builds with other tools, so each keeps its own build folder.
if [ "$deps" != locked ]; then
    VEXLUME_PIP_ARGS=(-C "build-dir=build/$deps/{wheel_tag}" ${VEXLUME_PIP_ARGS[@]+"${VEXLUME_PIP_ARGS[@]}"})
fi
# The latest mode starts from an empty venv each time: nothing an earlier
# run installed can stand in for what a new user's pip would pick.
if [ "$deps" = latest ] || [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
    rm -rf "$venv"
    "$python312" -m venv "$venv"
fi

stamp="$venv/vexlume-build.stamp"
build="$("$venv/bin/python" scripts/build_inputs.py "$project_root" \
    "interpreter=$("$venv/bin/python" -c 'import sys; print(sys.version)')" "deps=$deps" \
    ${VEXLUME_PIP_ARGS[@]+"${VEXLUME_PIP_ARGS[@]}"})"
stamped_build=""
if [ -f "$stamp" ] && [ "${VEXLUME_REINSTALL:-0}" != 1 ] && [ "$deps" != latest ]; then
    read -r stamped_build <"$stamp" || true
fi

# The lowest versions pyproject.toml admits, as name==version lines.
lower_bounds() {
    "$venv/bin/python" - <<'EOF'
import re, tomllib
with open("pyproject.toml", "rb") as file:
    project = tomllib.load(file)
requirements = (project["build-system"]["requires"] + project["project"]["dependencies"]
                + project["project"]["optional-dependencies"]["cli"])
for requirement in requirements:
    found = re.fullmatch(r"([A-Za-z0-9_.-]+)\s*>=\s*([0-9][^,;\s]*).*", requirement)
    if found is None:
        raise SystemExit(f"error: no lower bound in pyproject.toml's {requirement!r}")
    print(f"{found[1]}=={found[2]}")
EOF
}

if [ "$build" != "$stamped_build" ]; then
    # No stamp while installing: an install that fails or is interrupted
    # leaves none, so the next run installs again.
    rm -f "$stamp"
    pip=("$venv/bin/python" -m pip --quiet)
    if [ "$deps" = latest ]; then
        "${pip[@]}" install --upgrade pip
        "${pip[@]}" install --upgrade --upgrade-strategy eager \
            ${VEXLUME_PIP_ARGS[@]+"${VEXLUME_PIP_ARGS[@]}"} ".[cli,test,bench]"
    else
        # uv, itself hash-checked, installs the lock in a second where pip takes 15.
        "${pip[@]}" install --require-hashes --no-deps -r requirements/installer.txt
        # sync: exactly the lock, whatever an earlier lock left (uv itself included).
        "$venv/bin/uv" pip sync --quiet --python "$venv/bin/python" --require-hashes requirements/lock.txt
        if [ "$deps" = lowest ]; then
            "${pip[@]}" install --no-deps --only-binary :all: $(lower_bounds)
        fi
        "${pip[@]}" install --no-deps --no-build-isolation \
            ${VEXLUME_PIP_ARGS[@]+"${VEXLUME_PIP_ARGS[@]}"} .
    fi
    printf '%s\n%s\n' "$build" "$deps" >"$stamp.tmp"
    mv "$stamp.tmp" "$stamp"
fi
