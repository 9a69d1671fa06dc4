#!/usr/bin/env bash
# Builds and installs vexlume into .venv, builds the benchmark helpers
# (vexlume_stats, vexlume_baseline, vexlume_stage_bench) into build/bench and
# runs the benchmarks; the tables go to standard output, progress to standard
# error. Arguments go to bench/run.py.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/venv.sh"

# The helpers are built with the locked CMake, Ninja and pybind11 of the venv.
export PATH="$PWD/.venv/bin:$PATH"
cmake_tool="$PWD/.venv/bin/cmake"
"$cmake_tool" -S . -B build/bench -G Ninja -DVEXLUME_BENCH_STATS=ON -DCMAKE_BUILD_TYPE=Release \
    -DPython_EXECUTABLE="$PWD/.venv/bin/python" -Dpybind11_DIR="$(.venv/bin/python -m pybind11 --cmakedir)" >/dev/null
"$cmake_tool" --build build/bench --target vexlume_stats vexlume_baseline vexlume_stage_bench >/dev/null

# NumPy's BLAS threads are not used here; keep them from spinning beside the timed calls.
export OPENBLAS_NUM_THREADS=1
exec .venv/bin/python bench/run.py "$@"
