"""Speed and memory of fill_texture on a large asset.

The cube-sphere of bench/scenes.py with 6 x 2 x 354^2 = 1 503 792 faces on a
4096 x 4096 x 3 texture, masked where the surface faces away from the
camera. Timed, as medians of interleaved rounds:

- meshVerticeInpaint(..., "forward") on the same input, the yardstick;
- fill_texture on the default threads and on one, and apart the time it
  spends outside the module (its wall time less the time inside the
  module's functions it calls); also with its texture-space steps off
  (edge_band=0, seam_margin=False), the fill without them;
- cv2.inpaint(..., 3, INPAINT_NS) on the same holes (every masked texel),
  once (it takes many seconds).

Memory: the peak resident size of one fill_texture call in a fresh process,
beyond the resident size before it and the bytes of the returned arrays.

    python bench/fill_speed.py [--rounds 5] [--cells 354] [--size 4096] [--no-cv2] [--no-memory]
"""

from __future__ import annotations

import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import time
from collections.abc import Callable
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import scenes  # noqa: E402

PR_SET_THP_DISABLE = 41


def build(cells: int, size: int) -> tuple[np.ndarray, ...]:
    """The six arguments: the masked texture, its mask and the mesh."""
    mesh = scenes.cube_sphere(cells, gutter=8.0 / size)
    raster = scenes.rasterize(mesh, size, size)
    truth = scenes.bake(mesh, raster, scenes.smooth_field)
    mask = scenes.seen_mask(mesh, raster, scenes.CAMERAS["front"])
    texture = np.where((mask != 0)[..., None], truth, 0.0).astype(np.float32)
    return texture, mask, mesh.vtx_pos, mesh.vtx_uv, mesh.pos_idx, mesh.uv_idx


MODULE_CALLS = ("meshVerticeInpaint", "meshVerticeColor")


def beyond_module_call(arguments: tuple[np.ndarray, ...], colors: str, threads: int, steps: bool = True) -> float:
    """Seconds fill_texture spends outside the module: its wall time less the time inside the module's functions
    it calls (meshVerticeInpaint, and meshVerticeColor for "smooth" and the depth blend), timed by wrappers put in
    their place on the module for the duration of the call."""
    import vexlume
    from vexlume_tools import fill_texture

    inside = 0.0
    originals = {name: getattr(vexlume, name) for name in MODULE_CALLS}

    def timed(call: Callable[..., object]) -> Callable[..., object]:
        def wrapper(*args: object, **kwargs: object) -> object:
            nonlocal inside
            start = time.perf_counter()
            try:
                return call(*args, **kwargs)
            finally:
                inside += time.perf_counter() - start
        return wrapper

    for name, call in originals.items():
        setattr(vexlume, name, timed(call))
    try:
        start = time.perf_counter()
        fill_texture(*arguments, colors=colors, threads=threads, **({} if steps else STEPS_OFF))
        total = time.perf_counter() - start
    finally:
        for name, call in originals.items():
            setattr(vexlume, name, call)
    return total - inside


def median_times(calls: dict[str, Callable[[], object]], rounds: int) -> dict[str, list[float]]:
    times: dict[str, list[float]] = {name: [] for name in calls}
    for _ in range(rounds):
        for name, call in calls.items():
            start = time.perf_counter()
            call()
            times[name].append(time.perf_counter() - start)
    return times


STEPS_OFF = {"edge_band": 0, "seam_margin": False}


def memory_probe(cells: int, size: int, colors: str) -> dict[str, float]:
    """Runs in a fresh process: the resident bytes of one fill_texture call beyond its inputs and outputs."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0)
    from vexlume_tools import fill_texture

    arguments = build(cells, size)
    small = build(2, 16)
    options = STEPS_OFF if colors.endswith("steps off") else {}
    colors = colors.split(",")[0]
    fill_texture(*small, colors=colors, **options)  # code pages, lazy imports
    libc.malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")
    baseline = status_bytes("VmRSS")
    texture, mask = fill_texture(*arguments, colors=colors, **options)
    peak = status_bytes("VmHWM")
    returned = texture.nbytes + mask.nbytes
    return {"baseline": baseline, "peak": peak, "returned": returned, "beyond": peak - baseline - returned,
            "texels": float(mask.size)}


def status_bytes(field: str) -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cells", type=int, default=354)
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--no-cv2", action="store_true")
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--memory-probe", choices=["forward", "smooth", "forward, steps off"], help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_probe:
        print(json.dumps(memory_probe(args.cells, args.size, args.memory_probe)))
        return

    import vexlume
    from vexlume_tools import fill_texture
    from vexlume_tools.bands import usable_cores

    print("building the scene ...", file=sys.stderr)
    arguments = build(args.cells, args.size)
    texture, mask = arguments[:2]
    faces, texels = len(arguments[4]), mask.size
    masked = int(np.count_nonzero(mask == 0))
    print(f"cube-sphere: {faces} faces, {len(arguments[2])} vertices, {len(arguments[3])} UV vertices; "
          f"{args.size} x {args.size} x 3 texture, {masked} of {texels} texels masked\n")

    threads = usable_cores()
    print(f"fill_texture runs on {threads} threads (the default: the cores this process may use)\n")
    calls: dict[str, Callable[[], object]] = {
        'meshVerticeInpaint "forward"': lambda: vexlume.meshVerticeInpaint(*arguments, method="forward"),
        "meshVerticeColor": lambda: vexlume.meshVerticeColor(*arguments),
        'fill_texture colors="forward"': lambda: fill_texture(*arguments, colors="forward"),
        'fill_texture colors="smooth"': lambda: fill_texture(*arguments, colors="smooth"),
        'fill_texture colors="forward", threads=1': lambda: fill_texture(*arguments, colors="forward", threads=1),
        'fill_texture colors="forward", steps off': lambda: fill_texture(*arguments, colors="forward", **STEPS_OFF),
    }
    print(f"timing, {args.rounds} rounds ...", file=sys.stderr)
    times = median_times(calls, args.rounds)
    beyond: dict[str, list[float]] = {"forward": [], "smooth": [], "forward, threads=1": [], "forward, steps off": []}
    for _ in range(args.rounds):
        beyond["forward"].append(beyond_module_call(arguments, "forward", threads))
        beyond["smooth"].append(beyond_module_call(arguments, "smooth", threads))
        beyond["forward, threads=1"].append(beyond_module_call(arguments, "forward", 1))
        beyond["forward, steps off"].append(beyond_module_call(arguments, "forward", threads, steps=False))
    median = {name: statistics.median(values) for name, values in times.items()}

    print("| call | median s | min–max s |")
    print("|---|---:|---:|")
    for name, values in times.items():
        print(f"| {name} | {median[name]:.3f} | {min(values):.3f}–{max(values):.3f} |")

    forward = median['meshVerticeInpaint "forward"']
    print("\nThe fill beyond the module calls: all of fill_texture's own work (checking the arrays, the seam split, "
          "the seeds, reading the vertex colours back, the depth blend, the nearest colours, the fill), its wall "
          "time less the time inside the module's meshVerticeInpaint and meshVerticeColor, in rounds of their own, "
          "against one meshVerticeInpaint \"forward\" call on the input:\n")
    print("| fill_texture | beyond the module calls, median s | min–max s | / one forward call (target <= 2) |")
    print("|---|---:|---:|---:|")
    for name, values in beyond.items():
        print(f"| colors=\"{name.split(',')[0]}\"{name[len(name.split(',')[0]):]} | {statistics.median(values):.3f} | "
              f"{min(values):.3f}–{max(values):.3f} | {statistics.median(values) / forward:.2f} |")

    if not args.no_cv2:
        try:
            import cv2
        except ImportError:
            print("\ncv2 not installed: no cv2.inpaint timing")
        else:
            print("cv2.inpaint NS ...", file=sys.stderr)
            holes = np.where(mask == 0, 255, 0).astype(np.uint8)
            image = np.clip(np.rint(texture * 255), 0, 255).astype(np.uint8)
            start = time.perf_counter()
            cv2.inpaint(image, holes, 3, cv2.INPAINT_NS)
            ns = time.perf_counter() - start
            print(f"\ncv2.inpaint(..., 3, INPAINT_NS) on the {masked} masked texels: {ns:.2f} s, "
                  f"{ns / median['fill_texture colors=\"forward\"']:.1f}x the forward fill, "
                  f"{ns / median['fill_texture colors=\"smooth\"']:.1f}x the smooth fill (target >= 10x)")

    if not args.no_memory:
        print("\n| colours | peak beyond inputs and outputs MiB | bytes per texel (target <= 16) |")
        print("|---|---:|---:|")
        for colors in ("forward", "smooth", "forward, steps off"):
            probe = subprocess.run(
                [sys.executable, __file__, "--memory-probe", colors, "--cells", str(args.cells), "--size",
                 str(args.size)], capture_output=True, text=True, check=True, env={**os.environ},
            )
            result = json.loads(probe.stdout)
            print(f"| {colors} | {result['beyond'] / 2**20:.1f} | {result['beyond'] / result['texels']:.2f} |")


if __name__ == "__main__":
    main()
