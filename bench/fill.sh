#!/usr/bin/env bash
# Installs the locked environment (OpenCV included, for the cv2.inpaint
# comparison) into .venv and runs the finished-texture benchmarks: quality
# (bench/fill_quality.py), then speed and memory (bench/fill_speed.py).
# Tables go to standard output, progress to standard error.
#   bash bench/fill.sh                 both
#   bash bench/fill.sh quality [ARGS]  one of them, with its arguments
#   bash bench/fill.sh speed [ARGS]
#   bash bench/fill.sh real [ARGS]     real meshes of Debian game packages (bench/fill_real.py; not in "all":
#                                      it needs those packages, which it names, and minutes of FSR runs)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/venv.sh"

# NumPy's BLAS threads are not used here; keep them from spinning beside the timed calls.
export OPENBLAS_NUM_THREADS=1
case "${1:-all}" in
    quality) shift; exec .venv/bin/python bench/fill_quality.py "$@" ;;
    speed) shift; exec .venv/bin/python bench/fill_speed.py "$@" ;;
    real) shift; exec .venv/bin/python bench/fill_real.py "$@" ;;
    all) .venv/bin/python bench/fill_quality.py && exec .venv/bin/python bench/fill_speed.py ;;
    *) echo "usage: bash bench/fill.sh [quality|speed|real|all] [ARGS]" >&2; exit 2 ;;
esac
