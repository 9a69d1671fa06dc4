"""Benchmarks of the three pipelines; prints markdown tables.

Run through `bash bench/run.sh`, which installs the package into .venv and
builds the helpers into build/bench first: vexlume_stats (pass counts and
the core clock), vexlume_baseline (the plain version of the two functions)
and vexlume_stage_bench (the stages without Python). Options:

    --cases NAME ...   run only these cases (default: all; see cases.CASE_NAMES)
    --no-memory        skip the per-call memory probes
    --no-stages        skip the stage benchmark
    --no-cachegrind    skip the instruction counts

For every case and pipeline: the median wall time of a few timed rounds
after one warm-up round (in a round, every pipeline of the case group is
called once, in turn, and for the cases in BASELINE_CASES the baseline's
too), the smoothing passes and list entries evaluated (from vexlume_stats),
cycles per entry evaluated (the time times the core clock measured right
before and after the call), the waves of the wavefront (counted here from
the rings), and the peak memory of one call beyond its inputs and outputs,
measured in a fresh process (memory_probe.py). Then each stage of the
pipelines beside its floor (vexlume_stage_bench, on the cases in
STAGE_CASES), and the instructions per entry evaluated of the smoothing
(cachegrind on the stage benchmark, for the small spheres).
"""

import argparse
import json
import math
import os
import platform
import shutil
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
import vexlume_baseline  # noqa: E402
import vexlume_stats  # noqa: E402

import cases  # noqa: E402
from pipelines import PIPELINES, SMOOTHING  # noqa: E402

# Timed rounds after the warm-up round, per case: fewer where one call takes seconds.
TIMED_RUNS = {
    "grid-1e4": 9,
    "grid-1e5": 7,
    "grid-1e6": 3,
    "grid-4e6": 2,
    "grid-settled": 7,
    "sphere-below": 2,
    "sphere-above": 2,
    "sphere-below-halves": 2,
    "texture-4096": 7,
    "chain-against": 7,
    "chain-along": 7,
}

# Cases timed together, so that the ratios between them hold when the
# machine's speed drifts.
GROUPS = [
    ["grid-1e4"],
    ["grid-1e5"],
    ["grid-1e6"],
    ["grid-4e6"],
    ["grid-settled"],
    ["sphere-below", "sphere-above", "sphere-below-halves"],
    ["texture-4096"],
    ["chain-against", "chain-along"],
]

# Cases whose calls are timed beside the same calls of vexlume_baseline, in the same rounds.
BASELINE_CASES = ("grid-settled", "sphere-below", "sphere-above", "texture-4096")

# Cases whose stages are timed without Python, each against its floor.
STAGE_CASES = ("grid-settled", "sphere-below")
STAGE_REPEATS = {"grid-settled": 7, "sphere-below": 1}

# Cases whose smoothing instructions are counted under cachegrind: smaller sizes of the spheres.
CACHEGRIND_CASES = cases.SMALL_SPHERE_NAMES

BASELINES = {
    "inpaint/smooth": lambda arguments: vexlume_baseline.meshVerticeInpaint(*arguments, method="smooth"),
    "inpaint/forward": lambda arguments: vexlume_baseline.meshVerticeInpaint(*arguments, method="forward"),
    "color/smooth": lambda arguments: vexlume_baseline.meshVerticeColor(*arguments, method="smooth"),
}


def time_round_robin(functions: list, runs: int) -> tuple[list[list[float]], list[list[float]]]:
    """Wall seconds of `runs` rounds in which every function is called once, in turn, and the core clock (cycles
    per second) around each call: the mean of vexlume_stats.core_clock right before and right after it.

    One untimed warm-up round comes first: the first calls pay for page
    faults of fresh allocations and for cold caches. Taking the functions in
    turn spreads any drift of the machine's speed over all of them.
    """
    for function in functions:
        function()
    times = [[] for _ in functions]
    clocks = [[] for _ in functions]
    for _ in range(runs):
        for function, samples, clock in zip(functions, times, clocks):
            before = vexlume_stats.core_clock()
            start = time.perf_counter()
            result = function()
            samples.append(time.perf_counter() - start)
            clock.append((before + vexlume_stats.core_clock()) / 2)
            del result
    return times, clocks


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
            if name in BASELINE_CASES:
                baseline = BASELINES[pipeline_name]
                targets.append(
                    (record, "baseline " + pipeline_name, lambda baseline=baseline, arguments=arguments: baseline(arguments))
                )
        if name in BASELINE_CASES:
            check_baseline(name, arguments)
        if name == "texture-4096":
            texture, mask = case["texture"], case["mask"]
            targets.append((record, "copies", lambda texture=texture, mask=mask: (np.copy(texture), np.copy(mask))))

    runs = min(TIMED_RUNS[name] for name in names)
    times, clocks = time_round_robin([function for _, _, function in targets], runs)
    for (record, label, _), samples, clock in zip(targets, times, clocks):
        entry = {"times": samples, "median": statistics.median(samples), "clock": statistics.median(clock)}
        if label == "copies":
            record["copy"] = entry
        elif label.startswith("baseline "):
            record["pipelines"][label.removeprefix("baseline ")]["baseline"] = entry
        else:
            record["pipelines"][label] = entry
        log(f"  {record['name']} {label}: median {duration(entry['median'])} of {runs}")
    if with_memory:
        for record in records:
            for pipeline_name, entry in record["pipelines"].items():
                entry["memory"] = probe_memory(record["name"], pipeline_name)
    log(f"  ({time.perf_counter() - started:.0f} s)")
    return records


def check_baseline(name: str, arguments: tuple) -> None:
    """The speed-ups are of one computation: the baseline must give vexlume's results to the bit."""
    for pipeline_name, pipeline in PIPELINES.items():
        ours, theirs = pipeline(arguments), BASELINES[pipeline_name](arguments)
        for a, b in zip(ours, theirs):
            if a.shape != b.shape or a.dtype != b.dtype or a.tobytes() != b.tobytes():
                raise SystemExit(f"{name} {pipeline_name}: the baseline's result differs from vexlume's")


def main_table(records: list[dict]) -> list[str]:
    lines = [
        "| case | triangles | vertices | pipeline | median s | min–max s | runs | passes / waves "
        "| entries evaluated | passes × list length | evaluated share | cycles / entry | beyond MiB | B/vertex |",
        "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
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
                cells.append(f"{entry['median'] * entry['clock'] / record['evaluated']:.0f}" if record["evaluated"] else "–")
            else:
                cells += [f"{count(record['waves'])} waves", "–", "–", "–", "–"]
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
    if "sphere-below" in by_name and "sphere-above" in by_name:
        below, above = by_name["sphere-below"], by_name["sphere-above"]
        lines += [
            "",
            f"UV sphere of {count(below['triangles'])} triangles seen from below (the pending list against the "
            f"colour: {count(below['passes'])} passes, {count(below['evaluated'])} entries evaluated) and from above "
            f"(along it: {count(above['passes'])} passes, {count(above['evaluated'])} entries evaluated):",
            "",
            "| pipeline | below | above | cycles / entry below | cycles / entry above |",
            "|---|---:|---:|---:|---:|",
        ]
        for pipeline_name in SMOOTHING:
            b, a = below["pipelines"][pipeline_name], above["pipelines"][pipeline_name]
            lines.append(
                f"| {pipeline_name} | {duration(b['median'])} | {duration(a['median'])} "
                f"| {b['median'] * b['clock'] / below['evaluated']:.1f} | {a['median'] * a['clock'] / above['evaluated']:.1f} |"
            )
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
    with_baseline = [record for record in by_name.values() if "baseline" in next(iter(record["pipelines"].values()))]
    if with_baseline:
        lines += [
            "",
            "Against vexlume_baseline, the same two functions written the plain way (nested vectors, `std::function` "
            "hooks, every distance weight recomputed at every visit, every entry in every pass, the texture result "
            "resized after a flat allocation), with results checked identical to the bit; the calls alternate in "
            "the same rounds:",
            "",
            "| case | pipeline | vexlume | baseline | baseline / vexlume |",
            "|---|---|---:|---:|---:|",
        ]
        for record in with_baseline:
            for pipeline_name, entry in record["pipelines"].items():
                base = entry["baseline"]["median"]
                lines.append(
                    f"| {record['name']} | {pipeline_name} | {duration(entry['median'])} | {duration(base)} "
                    f"| **{base / entry['median']:.2f}** |"
                )
    return lines


def write_case(name: str) -> str:
    """The case's six arrays as .npy files in build/bench/cases/NAME, for the stage benchmark."""
    directory = os.path.join(ROOT, "build", "bench", "cases", name)
    os.makedirs(directory, exist_ok=True)
    case = cases.build_case(name)
    for key in cases.ARRAY_KEYS:
        np.save(os.path.join(directory, key + ".npy"), np.ascontiguousarray(case[key]))
    return directory


STAGE_BENCH = os.path.join(ROOT, "build", "bench", "vexlume_stage_bench")


def stage_lines(names: list[str], log) -> list[str]:
    """Each stage of the pipelines against its floor, from vexlume_stage_bench."""
    lines = []
    for name in names:
        log(f"stages of {name}")
        table = subprocess.run(
            [STAGE_BENCH, write_case(name), str(STAGE_REPEATS[name])], check=True, capture_output=True, text=True
        ).stdout.strip()
        lines += ["", f"Stages on {name}, without Python (median of {STAGE_REPEATS[name]} runs after a warm-up):", "", table]
    return lines


# The functions of the smoothing stage, wherever the compiler kept them apart: the passes, the kernels inlined into
# them or not, and the schedule's helpers.
SMOOTHING_FUNCTIONS = (
    "runSmoothingPasses",
    "fullPasses",
    "evaluatePosition",
    "evaluateLongRingPosition",
    "markTakeOvers",
    "buildLongRingTracking",
    "markLongRingsChanged",
    "KnownLaneKernel",
    "FourLaneKernel",
    "ChannelRowKernel",
    "readsItself",
    "buildSmoothingReaders",
    "queueReaders",
    "queueEntries",
    "pushPosition",
    "popPosition",
    "clearQueue",
    "emptyPassQueue",
)


def cachegrind_lines(names: list[str], log) -> list[str]:
    """Instructions per entry evaluated of the smoothing stage, counted by cachegrind on the stage benchmark, beside
    the cycles per entry of the same stage run natively."""
    lines = [
        "",
        "Instructions of the smoothing stage per entry evaluated (cachegrind on vexlume_stage_bench, float weights), "
        "and its cycles per entry run natively (median of 5 runs), on smaller spheres of the same make:",
        "",
        "| case | triangles | entries evaluated | instructions / entry | cycles / entry |",
        "|---|---:|---:|---:|---:|",
    ]
    for name in names:
        log(f"instructions of {name}")
        directory = write_case(name)
        output = os.path.join(directory, "cachegrind.out")
        # One warm-up and one timed run: two runs' evaluations.
        run = subprocess.run(
            ["valgrind", "--tool=cachegrind", "--cache-sim=no", f"--cachegrind-out-file={output}", STAGE_BENCH,
             directory, "1", "--smoothing"],
            check=True,
            capture_output=True,
            text=True,
        )
        evaluations = 2 * int(run.stdout.split(" evaluations")[0].split()[-1])
        annotated = subprocess.run(["cg_annotate", output], check=True, capture_output=True, text=True).stdout
        instructions = 0
        for line in annotated.splitlines():
            fields = line.split()
            if fields and fields[0].replace(",", "").isdigit() and any(f in line for f in SMOOTHING_FUNCTIONS):
                instructions += int(fields[0].replace(",", ""))
        native = subprocess.run([STAGE_BENCH, directory, "5", "--smoothing"], check=True, capture_output=True,
                                text=True).stdout
        cycles = float(native.split(" cycles per evaluation")[0].split()[-1])
        triangles = len(np.load(os.path.join(directory, "pos_idx.npy"), mmap_mode="r"))
        lines.append(
            f"| {name} | {count(triangles)} | {count(evaluations // 2)} | {instructions / evaluations:.0f} | {cycles:.1f} |"
        )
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
    parser.add_argument("--no-stages", action="store_true", help="skip the stage benchmark")
    parser.add_argument("--no-cachegrind", action="store_true", help="skip the instruction counts")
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
    lines = main_table(records) + ratio_lines(by_name)
    if not options.no_stages:
        lines += stage_lines([name for name in STAGE_CASES if name in options.cases], log)
    if not options.no_cachegrind and shutil.which("valgrind") and shutil.which("cg_annotate"):
        lines += cachegrind_lines(list(CACHEGRIND_CASES), log)
    print("\n".join(lines))
    log(f"total {time.perf_counter() - started:.0f} s")


if __name__ == "__main__":
    main()
