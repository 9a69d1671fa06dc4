# Sourced by the other scripts: creates a venv from Python 3.12 ($VEXLUME_VENV,
# default .venv) and installs the package into it with the extras given in
# $VEXLUME_EXTRAS and the pip arguments in the array VEXLUME_PIP_ARGS.
#
# pip rebuilds the C++ on every install, so the install is skipped when the
# venv's stamp says the same build is in place: the stamp holds a hash of the
# build's inputs (scripts/build_inputs.py: sources, build files, pip
# arguments, interpreter) and the extras installed with it. Any change to
# those, or extras not installed yet, installs again. VEXLUME_REINSTALL=1
# forces the install.
set -euo pipefail

find_python312() {
    if command -v python3.12 >/dev/null 2>&1 && python3.12 -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
        command -v python3.12
        return
    fi
    if command -v pyenv >/dev/null 2>&1; then
        local candidate
        for candidate in $(ls -d "$(pyenv root)"/versions/3.12.* 2>/dev/null | sort -V -r); do
            if [ -x "$candidate/bin/python3.12" ]; then
                echo "$candidate/bin/python3.12"
                return
            fi
        done
    fi
    echo "error: Python 3.12 not found (neither python3.12 on PATH nor a pyenv 3.12.x)" >&2
    return 1
}

project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$project_root"
python312="$(find_python312)"
venv="${VEXLUME_VENV:-.venv}"
if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
    rm -rf "$venv"
    "$python312" -m venv "$venv"
fi

# Extras as a sorted set: "[test,cli]" and "[cli,test]" are the same install.
extras_set() {
    local list="${1#[}"
    list="${list%]}"
    tr ',' '\n' <<<"$list" | sed 's/[[:space:]]//g' | sed '/^$/d' | sort -u | paste -sd, -
}
stamp="$venv/vexlume-build.stamp"
wanted_extras="$(extras_set "${VEXLUME_EXTRAS:-}")"
build="$("$venv/bin/python" scripts/build_inputs.py "$project_root" \
    "interpreter=$("$venv/bin/python" -c 'import sys; print(sys.version)')" \
    ${VEXLUME_PIP_ARGS[@]+"${VEXLUME_PIP_ARGS[@]}"})"
stamped_build="" stamped_extras=""
if [ -f "$stamp" ] && [ "${VEXLUME_REINSTALL:-0}" != 1 ]; then
    { read -r stamped_build || true; read -r stamped_extras || true; } <"$stamp"
fi
# Extras already in place for this build are kept; after a source change
# only the wanted ones are installed (and stamped).
if [ "$build" = "$stamped_build" ]; then
    all_extras="$(extras_set "$stamped_extras,$wanted_extras")"
else
    all_extras="$wanted_extras"
fi
if [ "$build" != "$stamped_build" ] || [ "$all_extras" != "$(extras_set "$stamped_extras")" ]; then
    # No stamp while installing: an install that fails or is interrupted
    # leaves none, so the next run installs again.
    rm -f "$stamp"
    "$venv/bin/python" -m pip install --quiet --upgrade pip
    "$venv/bin/python" -m pip install --quiet ${VEXLUME_PIP_ARGS[@]+"${VEXLUME_PIP_ARGS[@]}"} ".${all_extras:+[$all_extras]}"
    printf '%s\n%s\n' "$build" "$all_extras" >"$stamp.tmp"
    mv "$stamp.tmp" "$stamp"
fi
