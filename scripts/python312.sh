# Sourced by the other scripts: find_python312 prints the path of a Python
# 3.12 interpreter, python3.12 on PATH or else the newest pyenv 3.12.x.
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
