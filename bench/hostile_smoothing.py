"""Smoothing around a shared vertex, and the regular cases, timed for two builds of vexlume in one process.

    python bench/hostile_smoothing.py --reference DIR [--rounds N] [--reference-up-to FACES] [--regular]
                                      [--shapes NAME=SIZE,SIZE ...]

DIR holds the reference build's vexlume extension (vexlume*.so); the candidate is the installed vexlume. The
calls of the two builds alternate, round by round, so that their ratio holds when the machine's speed drifts;
each time is the median of the rounds (default 5), after one warm-up call each. Shapes (those of
tests/test_smoothing_scaling.py, at the given face counts) take color/smooth; the reference runs them up to
--reference-up-to faces (default 64 000: a quadratic cost takes minutes past that), and a reference call that
took more than --limit seconds (default 20) is not repeated, and larger sizes of that shape run the candidate alone. With
--regular, the benchmark cases (bench/cases.py, grid-4e6 aside) run every smoothing pipeline through both builds.
Prints a markdown table: the median seconds of each build and candidate / reference.
"""

import argparse
import os
import statistics
import sys
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
sys.path.insert(0, BENCH_DIR)
sys.path.insert(0, os.path.join(ROOT, "tests"))

import vexlume  # noqa: E402

import cases  # noqa: E402
from ab_check import load_extension  # noqa: E402
from test_smoothing_scaling import hub_fan, own_ring_triangle, ply_polygon, repeated_triangle  # noqa: E402


def masked_fan(faces):
    """hub_fan with its rim on the masked-out texel too: one valid rim vertex."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = hub_fan(faces)
    vtx_uv = vtx_uv.copy()
    vtx_uv[2:] = vtx_uv[0]
    return texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx


MAKERS = {
    "fan": hub_fan,
    "fan-masked-rim": masked_fan,
    "repeated-triangle": repeated_triangle,
    "own-ring": own_ring_triangle,
    "ply-polygon": ply_polygon,
}
DEFAULT_SHAPES = {
    "fan": [64_000, 1_000_000],
    "repeated-triangle": [50_000, 200_000],
    "own-ring": [50_000, 200_000],
    "ply-polygon": [64_000, 1_000_000],
    "fan-masked-rim": [16_000, 32_000, 64_000],
}


def timed(function, arguments):
    start = time.perf_counter()
    function(*arguments)
    return time.perf_counter() - start


def compare(label, calls, rounds, limit):
    """calls: {build: function(*arguments)} with the arguments bound; returns a table row."""
    times = {build: [] for build in calls}
    slow = set()
    for build, call in calls.items():
        if timed(call, ()) > limit:
            slow.add(build)
    for _ in range(rounds):
        for build, call in calls.items():
            if build not in slow:
                times[build].append(timed(call, ()))
    median = {build: statistics.median(t) if t else None for build, t in times.items()}
    cells = [("–" if b not in calls else f"> {limit:g} (one call)" if median[b] is None else f"{median[b]:.4g}")
             for b in ("reference", "candidate")]
    ratio = (f"{median['candidate'] / median['reference']:.3g}"
             if median.get("reference") and median.get("candidate") else "–")
    return f"| {label} | " + " | ".join(cells) + f" | {ratio} |", "reference" in slow


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--limit", type=float, default=20.0)
    parser.add_argument("--reference-up-to", type=int, default=64_000)
    parser.add_argument("--regular", action="store_true")
    parser.add_argument("--shapes", nargs="*", default=None, help="NAME=SIZE,SIZE (default: all shapes)")
    options = parser.parse_args()
    reference = load_extension(options.reference, "vexlume", "reference")
    builds = {"reference": reference, "candidate": vexlume}
    print("| case | reference s | candidate s | candidate / reference |")
    print("|---|---:|---:|---:|")
    shapes = DEFAULT_SHAPES
    if options.shapes is not None:
        shapes = {name: [int(s) for s in sizes.split(",")] for name, sizes in (a.split("=") for a in options.shapes)}
    for name, sizes in shapes.items():
        reference_too = True
        for size in sizes:
            arguments = MAKERS[name](size)
            calls = {b: (lambda m=m: m.meshVerticeColor(*arguments)) for b, m in builds.items()
                     if b == "candidate" or (reference_too and size <= options.reference_up_to)}
            row, too_slow = compare(f"{name} {size} faces, color/smooth", calls, options.rounds, options.limit)
            print(row, flush=True)
            reference_too = reference_too and not too_slow
    if options.regular:
        for name in [n for n in cases.CASE_NAMES if n != "grid-4e6"]:
            arguments = cases.call_arguments(cases.build_case(name))
            for pipeline, method in (("inpaint/smooth", "meshVerticeInpaint"), ("color/smooth", "meshVerticeColor")):
                calls = {b: (lambda f=getattr(m, method): f(*arguments)) for b, m in builds.items()}
                print(compare(f"{name}, {pipeline}", calls, options.rounds, options.limit)[0], flush=True)


if __name__ == "__main__":
    main()
