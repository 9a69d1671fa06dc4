#!/usr/bin/env bash
# Installs the locked environment and vexlume into .venv and fuzzes its Python boundary, the file readers (OBJ, the
# OBJ scanner's threaded path against its serial one, glTF, PNG, PLY headers of every type name and huge
# counts), the fill's vertex steps on hostile positions (extreme, coincident, inf and NaN) and the native
# helpers' arguments with random search, $1 cases per function and per file reader (default 200000), stopping
# at the first failure.
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"
export VEXLUME_FUZZ_EXAMPLES="${1:-200000}"
# Hypothesis reports the failing case itself; the seed is for a crash, which it cannot report.
seed="${VEXLUME_FUZZ_SEED:-$RANDOM$RANDOM}"
echo "fuzz seed $seed (VEXLUME_FUZZ_SEED=$seed replays this run)"
exec .venv/bin/python -m pytest tests/test_fuzz_boundary.py tests/test_fuzz_readers.py tests/test_fuzz_fill_positions.py \
    tests/test_hostile_files.py::test_native_helpers_return_or_raise \
    tests/test_hostile_files.py::test_filtered_rows_unfilter_to_the_rows \
    tests/test_ply_meshes.py::test_damaged_ply_gives_a_mesh_or_one_error_line \
    -q -x --hypothesis-seed="$seed"
