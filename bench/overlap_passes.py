"""Smoothing passes in flight: two builds of vexlume timed in one process, calls alternating.

    python bench/overlap_passes.py --reference DIR [--rounds N] [--cases NAME ...] [--no-fill] [--fill-cells N]

DIR holds the reference build's vexlume extension (vexlume*.so); the candidate is the installed vexlume. Run after
bench/run.sh has built build/bench (vexlume_stats counts the entries evaluated and clocks the core). For each case
(bench/cases.py; default: the spheres, whose faces are listed side by side or in two halves, and the grids) and
each smoothing pipeline, both builds are called in turn, round by round, after one warm-up call each; the table
gives the median seconds of each, reference / candidate (above 1: the candidate is faster), and the cycles per
entry evaluated of each build (the median time times the core clock, measured by a chain of dependent adds beside
the calls, over the entries that the passes evaluate, which both builds evaluate alike). Both builds' outputs are
compared bit for bit.

With --reference-stage-bench PATH (a vexlume_stage_bench built from the reference's sources), the smoothing stage
alone: PATH and build/bench's vexlume_stage_bench run `--smoothing` in turn, one process each, round by round, on
the same cases; the table gives the median milliseconds, their ratio and the cycles per evaluation that each reports.

Then the fill's own meshVerticeColor call (its depth blend) on the cube-sphere of bench/fill_speed.py (354 cells:
1 503 792 faces on a 4096 x 4096 texture): its arguments are caught from one fill_texture call and the call is
replayed through both builds the same way.
"""

import argparse
import os
import statistics
import sys
import time

import numpy as np

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
sys.path.insert(0, BENCH_DIR)

import vexlume  # noqa: E402

sys.path.append(os.path.join(ROOT, "build", "bench"))
import vexlume_stats  # noqa: E402

import cases  # noqa: E402
from ab_check import load_extension  # noqa: E402

DEFAULT_CASES = ["sphere-below-halves", "sphere-below", "sphere-above", "grid-1e6", "grid-settled"]


def same_bits(a, b) -> bool:
    if isinstance(a, tuple):
        return all(same_bits(x, y) for x, y in zip(a, b))
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


def alternate(calls: dict, rounds: int) -> tuple[dict, float]:
    """calls: {build: function()}. Median seconds of each build over `rounds` rounds after a warm-up call each,
    and the median core clock (cycles per second) measured around the calls; checks the builds' outputs agree."""
    outputs = {build: call() for build, call in calls.items()}
    first = next(iter(outputs.values()))
    for build, output in outputs.items():
        if not same_bits(first, output):
            raise SystemExit(f"{build}'s output differs from the reference's")
    del outputs, first
    times = {build: [] for build in calls}
    clocks = []
    for _ in range(rounds):
        for build, call in calls.items():
            before = vexlume_stats.core_clock()
            start = time.perf_counter()
            call()
            times[build].append(time.perf_counter() - start)
            clocks.append((before + vexlume_stats.core_clock()) / 2)
    return {build: statistics.median(t) for build, t in times.items()}, statistics.median(clocks)


def fill_color_arguments(cells: int, size: int) -> tuple:
    """The arguments of the meshVerticeColor call that fill_texture makes on fill_speed's cube-sphere."""
    import fill_speed
    from vexlume_tools import fill_texture

    caught = []
    original = vexlume.meshVerticeColor

    def catch(*args, **kwargs):
        caught.append((args, kwargs))
        return original(*args, **kwargs)

    arguments = fill_speed.build(cells, size)
    vexlume.meshVerticeColor = catch
    try:
        fill_texture(*arguments)
    finally:
        vexlume.meshVerticeColor = original
    if not caught:
        raise SystemExit("fill_texture made no meshVerticeColor call")
    args, kwargs = caught[-1]
    return tuple(np.array(a) if isinstance(a, np.ndarray) else a for a in args), kwargs


def stage_rows(reference_bench: str, names: list[str], rounds: int) -> list[str]:
    """The smoothing stage alone, run by both stage benchmarks in turn (see the module's help)."""
    import subprocess

    candidate_bench = os.path.join(ROOT, "build", "bench", "vexlume_stage_bench")
    lines = ["| case | passes | entries evaluated | lag / list (exact) | lag / list (corner spans' bound) | "
             "reference ms | candidate ms | reference / candidate | cycles / entry, reference | "
             "cycles / entry, candidate |", "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name in names:
        directory = os.path.join(ROOT, "build", "bench", "cases", name)
        os.makedirs(directory, exist_ok=True)
        case = cases.build_case(name)
        for key in cases.ARRAY_KEYS:
            np.save(os.path.join(directory, key + ".npy"), np.ascontiguousarray(case[key]))
        runs = {"reference": [], "candidate": []}
        line = ""
        for _ in range(rounds):
            for build, bench in (("reference", reference_bench), ("candidate", candidate_bench)):
                out = subprocess.run([bench, directory, "1", "--smoothing"], check=True, capture_output=True,
                                     text=True).stdout
                words = out.split()
                runs[build].append((float(words[1]), float(out.split(" cycles per evaluation")[0].split()[-1])))
                if build == "candidate":
                    line = out
        fields = line.replace(",", "").replace("(", "").replace(")", "").replace(";", "").split()
        passes, evaluations = fields[fields.index("passes") - 1], fields[fields.index("evaluations") - 1]
        length = int(fields[fields.index("list") + 2])
        exact, bound = int(fields[fields.index("lag") + 1]), int(fields[-1])
        ms = {b: statistics.median(r[0] for r in v) for b, v in runs.items()}
        cycles = {b: statistics.median(r[1] for r in v) for b, v in runs.items()}
        lines.append(f"| {name} | {passes} | {evaluations} | {exact / length:.3f} | {bound / length:.3f} | "
                     f"{ms['reference']:.1f} | {ms['candidate']:.1f} | {ms['reference'] / ms['candidate']:.3f} | "
                     f"{cycles['reference']:.1f} | {cycles['candidate']:.1f} |")
        print(lines[-1], file=sys.stderr, flush=True)
    return lines


def row(label: str, medians: dict, clock: float, evaluations: int) -> str:
    ref, cand = medians["reference"], medians["candidate"]
    cycles = [f"{m * clock / evaluations:.1f}" if evaluations else "–" for m in (ref, cand)]
    return f"| {label} | {ref:.4g} | {cand:.4g} | {ref / cand:.3f} | {cycles[0]} | {cycles[1]} |"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cases", nargs="*", default=DEFAULT_CASES)
    parser.add_argument("--no-fill", action="store_true")
    parser.add_argument("--no-calls", action="store_true", help="skip the calls through Python")
    parser.add_argument("--reference-stage-bench")
    parser.add_argument("--fill-cells", type=int, default=354)
    parser.add_argument("--fill-size", type=int, default=4096)
    options = parser.parse_args()
    reference = load_extension(options.reference, "vexlume", "reference")
    builds = {"reference": reference, "candidate": vexlume}
    with open("/proc/cpuinfo") as cpuinfo:
        model = next((line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")), "?")
    print(f"CPU: {model}; {os.cpu_count()} cores; {options.rounds} rounds, the two builds alternating\n")
    if options.reference_stage_bench:
        print("The smoothing stage alone (vexlume_stage_bench --smoothing, one process a run):\n")
        print("\n".join(stage_rows(options.reference_stage_bench, options.cases, options.rounds)) + "\n", flush=True)
    if options.no_calls:
        return
    print("| case, pipeline | passes | entries evaluated | reference s | candidate s | reference / candidate "
          "| cycles / entry, reference | cycles / entry, candidate |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name in options.cases:
        arguments = cases.call_arguments(cases.build_case(name))
        passes, evaluations, _ = vexlume_stats.smoothing_stats(*arguments)
        for pipeline, method in (("inpaint/smooth", "meshVerticeInpaint"), ("color/smooth", "meshVerticeColor")):
            calls = {b: (lambda f=getattr(m, method): f(*arguments)) for b, m in builds.items()}
            medians, clock = alternate(calls, options.rounds)
            line = row(f"{name}, {pipeline}", medians, clock, evaluations)
            print(line.replace(" |", f" | {passes} | {evaluations} |", 1), flush=True)
    if not options.no_fill:
        print("\ncatching the fill's meshVerticeColor call ...", file=sys.stderr)
        args, kwargs = fill_color_arguments(options.fill_cells, options.fill_size)
        calls = {b: (lambda m=m: m.meshVerticeColor(*args, **kwargs)) for b, m in builds.items()}
        medians, clock = alternate(calls, options.rounds)
        faces = len(args[4])
        print(f"\nThe fill's meshVerticeColor call ({faces} faces):\n")
        print("| call | reference s | candidate s | reference / candidate | cycles / call, reference | "
              "cycles / call, candidate |")
        print("|---|---:|---:|---:|---:|---:|")
        print(f"| meshVerticeColor, {faces} faces | {medians['reference']:.4g} | {medians['candidate']:.4g} | "
              f"{medians['reference'] / medians['candidate']:.3f} | {medians['reference'] * clock:.3g} | "
              f"{medians['candidate'] * clock:.3g} |")


if __name__ == "__main__":
    main()
