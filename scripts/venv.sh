# Sourced by the other scripts: creates a venv from Python 3.12 ($VEXLUME_VENV,
# default .venv) and installs the package into it with the extras given in
# $VEXLUME_EXTRAS and the pip arguments in the array VEXLUME_PIP_ARGS.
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
"$venv/bin/python" -m pip install --quiet --upgrade pip
"$venv/bin/python" -m pip install --quiet ${VEXLUME_PIP_ARGS[@]+"${VEXLUME_PIP_ARGS[@]}"} ".${VEXLUME_EXTRAS:-}"
