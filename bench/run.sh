#!/usr/bin/env bash
# Builds and installs vexlume into .venv, builds the benchmark helpers
# (vexlume_stats, vexlume_baseline, vexlume_stage_bench) into build/bench and
# runs the benchmarks; the tables go to standard output, progress to standard
# error. Arguments go to bench/run.py.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/venv.sh"

# The helpers are built with CMake and Ninja against the venv's pybind11;
# whatever of these is missing goes into the venv.
.venv/bin/python -c 'import pybind11' 2>/dev/null || .venv/bin/python -m pip install --quiet "pybind11>=2.12,<3"
cmake_tool=cmake
if ! cmake --version >/dev/null 2>&1; then
    [ -x .venv/bin/cmake ] || .venv/bin/python -m pip install --quiet "cmake>=3.18"
    cmake_tool="$PWD/.venv/bin/cmake"
fi
if ! ninja --version >/dev/null 2>&1; then
    [ -x .venv/bin/ninja ] || .venv/bin/python -m pip install --quiet ninja
    export PATH="$PWD/.venv/bin:$PATH"
fi

"$cmake_tool" -S . -B build/bench -G Ninja -DVEXLUME_BENCH_STATS=ON -DCMAKE_BUILD_TYPE=Release \
    -DPython_EXECUTABLE="$PWD/.venv/bin/python" -Dpybind11_DIR="$(.venv/bin/python -m pybind11 --cmakedir)" >/dev/null
"$cmake_tool" --build build/bench --target vexlume_stats vexlume_baseline vexlume_stage_bench >/dev/null

# NumPy's BLAS threads are not used here; keep them from spinning beside the timed calls.
export OPENBLAS_NUM_THREADS=1
exec .venv/bin/python bench/run.py "$@"
