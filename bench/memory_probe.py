"""Peak memory of one pipeline call beyond its inputs and outputs.

Run in a fresh process per (case, pipeline):

    python bench/memory_probe.py CASE PIPELINE

Builds the case's inputs, makes one small call so that everything loaded
lazily on a first call is in place, returns freed heap to the system, resets
the peak resident size (/proc/self/clear_refs), reads the resident size as
the baseline, makes the one measured call and reads the peak. Transparent
huge pages are turned off for the process first, so that resident sizes grow
by 4 KiB pages and not by 2 MiB steps. Prints one JSON object:
baseline and peak resident bytes, bytes of the returned arrays, and
beyond = peak - baseline - returned bytes.
"""

import ctypes
import json
import os
import sys

PR_SET_THP_DISABLE = 41


def status_bytes(field: str) -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"{field} not in /proc/self/status")


def main() -> None:
    case_name, pipeline_name = sys.argv[1], sys.argv[2]
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    thp_disabled = libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import numpy as np

    import cases
    from pipelines import PIPELINES

    pipeline = PIPELINES[pipeline_name]
    case = cases.build_case(case_name)
    arguments = cases.call_arguments(case)
    input_bytes = sum(array.nbytes for array in arguments)

    # A first call on a tiny grid: array API lookup, code pages, allocator set-up.
    vtx_pos, vtx_uv, faces = cases.grid_mesh(2)
    tiny_mask = np.zeros((4, 4), np.uint8)
    tiny_mask[:2] = 255
    pipeline((np.zeros((4, 4, 3), np.float32), tiny_mask, vtx_pos, vtx_uv, faces, faces))

    libc.malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")
    baseline = status_bytes("VmRSS")
    result = pipeline(arguments)
    peak = status_bytes("VmHWM")
    result_bytes = sum(array.nbytes for array in result)
    print(
        json.dumps(
            {
                "case": case_name,
                "pipeline": pipeline_name,
                "vertices": len(case["vtx_pos"]),
                "input_bytes": input_bytes,
                "baseline": baseline,
                "peak": peak,
                "result_bytes": result_bytes,
                "beyond": peak - baseline - result_bytes,
                "thp_disabled": thp_disabled,
            }
        )
    )


if __name__ == "__main__":
    main()
