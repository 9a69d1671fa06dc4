#!/usr/bin/env bash
# Builds a wheel and an sdist, installs each into a fresh venv of its own and
# checks that the module imports and runs there, and that the sdist builds
# from itself. Uses the project's .venv (made by scripts/venv.sh) to build,
# and the lock's versions throughout.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The lock's versions without its hashes, as constraints: what a user's pip
# does (an isolated build, the dependencies resolved from the ranges), at the
# versions the tests ran on.
constraints="$work/constraints.txt"
grep -v -e '^ *--hash' -e '^ *#' requirements/lock.txt | sed -e 's/ *\\$//' -e '/^$/d' >"$constraints"
.venv/bin/python -m pip wheel --quiet --no-deps --build-constraint "$constraints" . -w "$work/dist"
.venv/bin/python -m build --sdist --no-isolation --outdir "$work/dist" . > "$work/sdist.log" 2>&1 || { cat "$work/sdist.log"; exit 1; }

python312="$(.venv/bin/python -c 'import sys; print(sys._base_executable)')"
smoke='
import numpy as np, vexlume
t = np.ones((2, 2, 3), np.float32); m = np.full((2, 2), 255, np.uint8)
p = np.eye(3, dtype=np.float32); uv = np.array([[0, 0], [1, 0], [0, 1]], np.float32)
f = np.array([[0, 1, 2]], np.int32)
colors, states = vexlume.meshVerticeColor(t, m, p, uv, f, f)
assert states.tolist() == [1, 1, 1], states
assert sorted(n for n in dir(vexlume) if not n.startswith("_")) == ["meshVerticeColor", "meshVerticeInpaint"]
from vexlume_tools import fill_texture
filled_texture, filled_mask = fill_texture(t, np.zeros((2, 2), np.uint8) + m * np.eye(2, dtype=np.uint8), p, uv, f, f)
assert (filled_mask != 0).sum() == 4, filled_mask
print("ok:", vexlume.__file__)
'
for artefact in "$work"/dist/*.whl "$work"/dist/*.tar.gz; do
    venv="$work/venv-$(basename "$artefact")"
    "$python312" -m venv "$venv"
    "$venv/bin/python" -m pip install --quiet -c "$constraints" pip
    "$venv/bin/python" -m pip install --quiet -c "$constraints" --build-constraint "$constraints" "$artefact"
    (cd "$work" && "$venv/bin/python" -c "$smoke")
    purelib="$("$venv/bin/python" -c "import sysconfig; print(sysconfig.get_paths()['purelib'])")"
    test -f "$purelib/vexlume-stubs/__init__.pyi"
    test -f "$purelib/vexlume_tools/py.typed"
    test -f "$purelib/vexlume_tools/_objscan.pyi" && test -f "$purelib/vexlume_tools/_pngfilter.pyi" && test -f "$purelib/vexlume_tools/_fill.pyi"
    (cd "$work" && "$venv/bin/python" -c "import vexlume_tools._objscan, vexlume_tools._pngfilter, vexlume_tools._fill")
    "$venv/bin/vexlume" --help > /dev/null
    echo "installed and ran: $(basename "$artefact")"
done
