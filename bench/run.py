"""Benchmarks of the three pipelines; prints markdown tables.

Run through `bash bench/run.sh`, which installs the package into .venv and
builds the vexlume_stats helper into build/bench first. Options:

    --cases NAME ...   run only these cases (default: all; see cases.CASE_NAMES)
    --no-memory        skip the per-call memory probes

For every case and pipeline: the median wall time of a few timed rounds
after one warm-up round (in a round, every pipeline of the case group is
called once, in turn), the smoothing passes and list entries evaluated
(from vexlume_stats), the waves of the wavefront (counted here from the
rings), and the peak memory of one call beyond its inputs and outputs,
measured in a fresh process (memory_probe.py).
"""

import argparse
import json
import math
import os
import platform
import statistics
import subprocess
import sys
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
sys.path.insert(0, BENCH_DIR)

import numpy as np  # noqa: E402

import vexlume  # noqa: E402  (the installed package, imported before build/bench joins the path)

sys.path.append(os.path.join(ROOT, "build", "bench"))
import vexlume_stats  # noqa: E402

import cases  # noqa: E402
from pipelines import PIPELINES, SMOOTHING  # noqa: E402

# Timed rounds after the warm-up round, per case: fewer where one call takes seconds.
TIMED_RUNS = {
    "grid-1e4": 9,
    "grid-1e5": 7,
    "grid-1e6": 3,
    "grid-4e6": 2,
    "texture-4096": 7,
    "chain-against": 7,
    "chain-along": 7,
}

# Cases timed together, so that the ratios between them hold when the
# machine's speed drifts.
GROUPS = [["grid-1e4"], ["grid-1e5"], ["grid-1e6"], ["grid-4e6"], ["texture-4096"], ["chain-against", "chain-along"]]


def time_round_robin(functions: list, runs: int) -> list[list[float]]:
    """Wall seconds of `runs` rounds in which every function is called once, in turn.

    One untimed warm-up round comes first: the first calls pay for page
    faults of fresh allocations and for cold caches. Taking the functions in
    turn spreads any drift of the machine's speed over all of them.
    """
    for function in functions:
        function()
    times = [[] for _ in functions]
    for _ in range(runs):
        for function, samples in zip(functions, times):
            start = time.perf_counter()
            result = function()
            samples.append(time.perf_counter() - start)
            del result
    return times


def wavefront_waves(case: dict) -> int:
    """Waves the "forward" pipeline runs: one per breadth-first step from the seeded vertices, plus the last, empty one.

    A vertex is seeded when one of its corners lies on a valid texel; the
    texel rule matches the module's for the coordinates these cases use.
    Every weight here is positive, so a vertex is reached once.
    """
    height, width = case["texture"].shape[:2]
    faces = case["pos_idx"]
    uv = case["vtx_uv"][case["uv_idx"].ravel()]
    column = np.floor((np.float32(width - 1) * uv[:, 0]).astype(np.float64) + 0.5).astype(np.int64)
    row = np.floor((1.0 - uv[:, 1].astype(np.float64)) * (height - 1) + 0.5).astype(np.int64)
    valid = case["mask"].reshape(-1)[np.clip(row, 0, height - 1) * width + np.clip(column, 0, width - 1)] != 0

    vertex_count = len(case["vtx_pos"])
    known = np.zeros(vertex_count, bool)
    known[faces.ravel()[valid]] = True
    # Each face (a, b, c) hands from a to b, from b to c and from c to a.
    source = faces.ravel()
    target = faces[:, [1, 2, 0]].ravel()
    order = np.argsort(source, kind="stable")
    target = target[order]
    offsets = np.zeros(vertex_count + 1, np.int64)
    np.cumsum(np.bincount(source, minlength=vertex_count), out=offsets[1:])

    frontier = np.flatnonzero(known)
    waves = 0
    while frontier.size:
        waves += 1
        starts, lengths = offsets[frontier], offsets[frontier + 1] - offsets[frontier]
        total = int(lengths.sum())
        if total == 0:
            break
        entry = np.repeat(starts - np.cumsum(lengths) + lengths, lengths) + np.arange(total)
        reached = target[entry]
        reached = np.unique(reached[~known[reached]])
        known[reached] = True
        frontier = reached
    return waves


def probe_memory(case_name: str, pipeline_name: str) -> dict:
    """One call in a fresh process; see memory_probe.py."""
    output = subprocess.run(
        [sys.executable, os.path.join(BENCH_DIR, "memory_probe.py"), case_name, pipeline_name],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return json.loads(output.strip().splitlines()[-1])


def duration(value: float) -> str:
    """Seconds to three significant figures, in ms below 10 ms."""
    if value < 0.01:
        return f"{value * 1000:.3g} ms"
    return f"{value:.3g} s"


def share(part: int, whole: int) -> str:
    """part / whole as a percentage to three significant figures."""
    return f"{100 * part / whole:.3g}%" if whole else "–"


def count(value: int) -> str:
    return f"{value:,}".replace(",", " ")


def run_group(names: list[str], with_memory: bool, log) -> list[dict]:
    started = time.perf_counter()
    records, targets = [], []
    for name in names:
        case = cases.build_case(name)
        arguments = cases.call_arguments(case)
        log(f"{name}: {cases.describe(case)}")
        passes, evaluated, list_length = vexlume_stats.smoothing_stats(*arguments)
        record = {
            "name": name,
            "triangles": len(case["pos_idx"]),
            "vertices": len(case["vtx_pos"]),
            "passes": passes,
            "evaluated": evaluated,
            "list_length": list_length,
            "waves": wavefront_waves(case),
            "pipelines": {},
        }
        records.append(record)
        for pipeline_name, pipeline in PIPELINES.items():
            targets.append((record, pipeline_name, lambda pipeline=pipeline, arguments=arguments: pipeline(arguments)))
        if name == "texture-4096":
            texture, mask = case["texture"], case["mask"]
            targets.append((record, "copies", lambda texture=texture, mask=mask: (np.copy(texture), np.copy(mask))))

    runs = min(TIMED_RUNS[name] for name in names)
    times = time_round_robin([function for _, _, function in targets], runs)
    for (record, label, _), samples in zip(targets, times):
        entry = {"times": samples, "median": statistics.median(samples)}
        if label == "copies":
            record["copy"] = entry
        else:
            record["pipelines"][label] = entry
        log(f"  {record['name']} {label}: median {duration(entry['median'])} of {runs}")
    if with_memory:
        for record in records:
            for pipeline_name, entry in record["pipelines"].items():
                entry["memory"] = probe_memory(record["name"], pipeline_name)
    log(f"  ({time.perf_counter() - started:.0f} s)")
    return records


def main_table(records: list[dict]) -> list[str]:
    lines = [
        "| case | triangles | vertices | pipeline | median s | min–max s | runs | passes / waves "
        "| entries evaluated | passes × list length | evaluated share | beyond MiB | B/vertex |",
        "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for record in records:
        for pipeline_name, entry in record["pipelines"].items():
            times = entry["times"]
            cells = [
                record["name"],
                count(record["triangles"]),
                count(record["vertices"]),
                pipeline_name,
                f"{entry['median']:.3g}",
                f"{min(times):.3g}–{max(times):.3g}",
                str(len(times)),
            ]
            if pipeline_name in SMOOTHING:
                full = record["passes"] * record["list_length"]
                cells += [count(record["passes"]), count(record["evaluated"]), count(full), share(record["evaluated"], full)]
            else:
                cells += [f"{count(record['waves'])} waves", "–", "–", "–"]
            memory = entry.get("memory")
            if memory:
                cells += [f"{memory['beyond'] / 2**20:.1f}", f"{memory['beyond'] / memory['vertices']:.0f}"]
            else:
                cells += ["–", "–"]
            lines.append("| " + " | ".join(cells) + " |")
    return lines


def slope_table(by_name: dict[str, dict], family: list[str], work_of) -> list[str]:
    """A table of each pipeline's log-log slope of the median time over its
    work (the record field work_of(pipeline name)), step by step along the
    family of cases and from its first case to its last."""
    lines = [
        "| pipeline | " + " | ".join(f"{a} → {b}" for a, b in zip(family, family[1:]))
        + f" | {family[0]} → {family[-1]} |",
        "|---|" + "---:|" * len(family),
    ]
    for pipeline_name in PIPELINES:
        work = work_of(pipeline_name)

        def slope(a, b):
            ta, tb = a["pipelines"][pipeline_name]["median"], b["pipelines"][pipeline_name]["median"]
            return math.log(tb / ta) / math.log(b[work] / a[work])

        steps = [f"{slope(by_name[a], by_name[b]):.2f}" for a, b in zip(family, family[1:])]
        ends = slope(by_name[family[0]], by_name[family[-1]])
        lines.append(f"| {pipeline_name} | " + " | ".join(steps) + f" | **{ends:.2f}** |")
    return lines


def ratio_lines(by_name: dict[str, dict]) -> list[str]:
    lines = []
    grid = [name for name in cases.GRID_SIZES if name in by_name]
    if len(grid) >= 2:
        first, last = by_name[grid[0]], by_name[grid[-1]]
        lines += ["", f"Scaling, log-log slope of the median time over the triangle count ({' → '.join(grid)}):", ""]
        lines += slope_table(by_name, grid, lambda pipeline_name: "triangles")
        passes = ", ".join(f"{by_name[name]['passes']}" for name in grid)
        evaluated = math.log(last["evaluated"] / first["evaluated"]) / math.log(last["triangles"] / first["triangles"])
        lines += [
            "",
            f"Smoothing passes over the grid family: {passes}; a masked block spans more vertices on a finer grid, "
            f"so the entries evaluated grow with slope {evaluated:.2f}. The inpaint pipelines also copy the same "
            f"2048 × 2048 × 3 texture at every size, which flattens their slope at the small end.",
            "",
            "The same times over the work the stop rule asks for, log-log slope of the median time over the entries "
            "evaluated (the triangles for \"forward\"):",
            "",
        ]
        lines += slope_table(by_name, grid, lambda name: "evaluated" if name in SMOOTHING else "triangles")
    if "texture-4096" in by_name:
        record = by_name["texture-4096"]
        copy = record["copy"]["median"]
        lines += [
            "",
            f"Texture-dominated call (4096 × 4096 × 3, {record['triangles']} triangles): "
            f"`np.copy(texture)` + `np.copy(mask)` take {duration(copy)}; pipeline / copies:",
            "",
        ]
        lines += ["| pipeline | median | ratio to the copies |", "|---|---:|---:|"]
        for pipeline_name, entry in record["pipelines"].items():
            lines.append(f"| {pipeline_name} | {duration(entry['median'])} | {entry['median'] / copy:.3g} |")
    if "chain-against" in by_name and "chain-along" in by_name:
        against, along = by_name["chain-against"], by_name["chain-along"]
        lines += [
            "",
            f"Chain of {count(against['vertices'] - 1)} vertices to fill from one seed: pending list against the "
            f"direction colour travels ({count(against['passes'])} passes, {count(against['evaluated'])} entries "
            f"evaluated of {count(against['passes'] * against['list_length'])}) vs along it "
            f"({count(along['passes'])} passes):",
            "",
        ]
        # The case is built so that each pass fills one more vertex: 2 passes per vertex by the stop rule.
        expected = 2 * (against["vertices"] - 1)
        if abs(against["passes"] - expected) > expected // 100:
            lines += [
                f"**The chain against the colour ran {count(against['passes'])} passes, not about "
                f"{count(expected)}: it no longer fills one vertex per pass.**",
                "",
            ]
        lines += ["| pipeline | against | along | against / along |", "|---|---:|---:|---:|"]
        for pipeline_name in PIPELINES:
            a = against["pipelines"][pipeline_name]["median"]
            b = along["pipelines"][pipeline_name]["median"]
            lines.append(f"| {pipeline_name} | {duration(a)} | {duration(b)} | {a / b:.3g} |")
    return lines


def source_revision() -> str:
    """The commit the package was built from, marked "+changes" when the C++ or build files differ from it."""
    try:
        commit = subprocess.run(
            ["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], check=True, capture_output=True, text=True
        ).stdout.strip()
        changed = subprocess.run(
            ["git", "-C", ROOT, "status", "--porcelain", "--", "module", "propagation", "results", "CMakeLists.txt",
             "pyproject.toml"],
            check=True,
            capture_output=True,
            text=True,
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"
    return commit + (" +changes" if changed else "")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", nargs="+", choices=cases.CASE_NAMES, default=cases.CASE_NAMES)
    parser.add_argument("--no-memory", action="store_true", help="skip the per-call memory probes")
    options = parser.parse_args()

    def log(message: str) -> None:
        print(message, file=sys.stderr, flush=True)

    started = time.perf_counter()
    revision = source_revision()
    log(f"vexlume at {revision}, from {vexlume.__file__}")
    records = []
    for group in GROUPS:
        chosen = [name for name in group if name in options.cases]
        if chosen:
            records += run_group(chosen, not options.no_memory, log)
    by_name = {record["name"]: record for record in records}

    print(
        f"vexlume at {revision}; Python {platform.python_version()}, NumPy {np.__version__}, "
        f"{platform.machine()}, {os.cpu_count()} logical CPUs. Times: median wall seconds of one call over the "
        f"timed rounds after one warm-up round; the pipelines of a case (and the two chains) are called in turn. "
        f"Smoothing counts are those of the float32-weight run; the int32 one runs the same passes. Memory: peak "
        f"resident size of one call in a fresh process, beyond its inputs and the arrays it returns."
    )
    print()
    print("\n".join(main_table(records) + ratio_lines(by_name)))
    log(f"total {time.perf_counter() - started:.0f} s")


if __name__ == "__main__":
    main()
