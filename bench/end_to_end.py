"""End-to-end benchmark of the `vexlume` command on files made the way
exporters write them; prints markdown tables.

    python bench/end_to_end.py [--runs N] [--keep DIR]

It writes, into a temporary folder (or DIR), a 1M-triangle OBJ with v, vt and
vn lines and v/vt/vn corners (mtllib, o, s and usemtl lines as Blender writes
them) and a 2048 x 2048 RGBA PNG, saved by Pillow at its default level,
whose alpha masks half of its texels. Then, in turn and `--runs` times:

- the whole command, `vexlume inpaint grid.obj --texture grid.png -o
  out.png`, timed from process start to exit (the written file);
- a fresh process that runs the command's steps one by one and times each:
  start-up (interpreter and the command's imports), the OBJ read, the PNG
  decode, the module input (samples to float32, the mask), the module call,
  the module output (back to samples), the PNG encode and the file write.
  The command reads the OBJ and the PNG at the same time; here they are
  timed apart.

Also: the PNG encoders on the repaired texture, by time and size.
Run it through `bash bench/end_to_end.sh` (which installs the package into
.venv first), or with any Python that has vexlume[cli] installed; it takes
about a minute.
"""

import argparse
import io
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

CELLS = 707  # 2 * 707^2 = 999 698 triangles, 708^2 = 501 264 vertices
TEXTURE = 2048

STEPS = r"""
import json, os, sys, time
started = time.perf_counter()
try:
    from vexlume_tools.command import main  # what the command imports before any work
except ImportError:  # a --baseline install from before the package had command/ and formats/
    from vexlume_tools import main
from vexlume_tools.jobs import inpaint_texture
imported = time.perf_counter()
from pathlib import Path
try:
    from vexlume_tools.formats.images import encode_image, read_image
    from vexlume_tools.formats.objfile import read_obj
except ImportError:
    from vexlume_tools.images import encode_image, read_image
    from vexlume_tools.objfile import read_obj
from vexlume_tools.masks import module_input, module_output
times = {}
def step(name, function, *arguments):
    start = time.perf_counter()
    result = function(*arguments)
    times[name] = time.perf_counter() - start
    return result
mesh = step("OBJ read", read_obj, sys.argv[1])
raster = step("PNG decode", read_image, sys.argv[2])
prepared = step("module input", module_input, raster, None, "grid.png", None)
texture, mask = step("module", inpaint_texture, prepared.texture, prepared.mask, mesh.positions, mesh.uvs,
                     mesh.pos_idx, mesh.uv_idx, "clamp")
result = step("module output", module_output, prepared, texture, mask)
data = step("PNG encode", encode_image, result, "PNG")
step("write", Path(sys.argv[3]).write_bytes, data)
# The same parts again, warm: their floors in this process.
step("OBJ read warm", read_obj, sys.argv[1])
step("PNG decode warm", read_image, sys.argv[2])
step("PNG encode warm", encode_image, result, "PNG")
times["imports"] = imported - started
times["started at"] = started
times["done at"] = time.perf_counter()
print(json.dumps(times), flush=True)
sys.stderr.flush()
if sys.argv[4] == "fast":  # as the console script ends
    os._exit(0)
"""

# The floor of the start-up: the interpreter with NumPy and the native
# modules a run loads, and nothing else.
IMPORT_FLOOR = r"""
import json, time
started = time.perf_counter()
import numpy, imagecodecs, imagecodecs._shared, zlib_ng.zlib_ng, vexlume
import vexlume_tools._objscan, vexlume_tools._pngfilter, vexlume_tools._fill
print(json.dumps({"started at": started, "imports": time.perf_counter() - started}))
"""


def write_obj(path: Path) -> int:
    """A regular grid over the unit square, as an exporter writes it."""
    ticks = np.linspace(0.0, 1.0, CELLS + 1)
    u, v = np.meshgrid(ticks, ticks)
    positions = np.stack([u, v, 0.05 * np.sin(7 * u) * np.cos(5 * v)], -1).reshape(-1, 3)
    uvs = np.stack([u, v], -1).reshape(-1, 2)
    corner = (np.arange(CELLS)[:, None] * (CELLS + 1) + np.arange(CELLS)[None, :]).ravel()
    lower = np.stack([corner, corner + 1, corner + CELLS + 2], axis=1)
    upper = np.stack([corner, corner + CELLS + 2, corner + CELLS + 1], axis=1)
    faces = np.stack([lower, upper], 1).reshape(-1, 3) + 1
    with open(path, "w") as stream:
        stream.write("# Blender 4.1.1\n# www.blender.org\nmtllib grid.mtl\no Grid\n")
        np.savetxt(stream, positions, fmt="v %.6f %.6f %.6f")
        np.savetxt(stream, np.tile([0.0, 0.0, 1.0], (len(positions), 1)), fmt="vn %.4f %.4f %.4f")
        np.savetxt(stream, uvs, fmt="vt %.6f %.6f")
        stream.write("s 0\nusemtl Material\n")
        np.savetxt(stream, np.repeat(faces, 3, axis=1), fmt="f %d/%d/%d %d/%d/%d %d/%d/%d")
    (path.parent / "grid.mtl").write_text("newmtl Material\nKd 0.8 0.8 0.8\nmap_Kd grid.png\n")
    return len(faces)


def write_texture(path: Path) -> float:
    """Smooth colours with sensor-like noise, as a baked texture has, and
    alpha 0 on half of the texels, in blobs; returns the share masked."""
    from PIL import Image

    ramp = np.arange(TEXTURE) / (TEXTURE - 1)
    rows, cols = ramp[:, None], ramp[None, :]
    rng = np.random.default_rng(1)
    rgb = np.stack([0.5 + 0.5 * np.sin(9 * rows) * np.cos(4 * cols), 0.7 * rows + 0.3 * cols,
                    0.5 + 0.5 * np.cos(13 * (rows + cols))], -1)
    rgb += rng.normal(0, 0.02, rgb.shape)
    field = np.sin(11 * rows + 3 * np.cos(5 * cols)) * np.cos(7 * cols - 2 * np.sin(6 * rows))
    alpha = np.where(field < np.median(field), 0.0, 255.0)
    pixels = np.clip(np.rint(np.concatenate([rgb * 255, alpha[..., None]], -1)), 0, 255).astype(np.uint8)
    Image.fromarray(pixels).save(path)
    return float(np.mean(alpha == 0))


def vexlume_command(python: str) -> list[str]:
    script = Path(python).parent / "vexlume"
    return [str(script)] if script.exists() else [python, "-m", "vexlume_tools.command.main"]


def time_whole(folder: Path, python: str) -> float:
    start = time.perf_counter()
    subprocess.run([*vexlume_command(python), "inpaint", str(folder / "grid.obj"), "--texture", str(folder / "grid.png"),
                    "-o", str(folder / "out.png"), "-q"], check=True)
    return time.perf_counter() - start


def time_steps(folder: Path, python: str, exit: str = "normal") -> dict[str, float]:
    start = time.perf_counter()  # CLOCK_MONOTONIC, the same clock as the child's on Linux
    output = subprocess.run([python, "-c", STEPS, *(str(folder / name) for name in ("grid.obj", "grid.png", "steps.png")),
                             exit], check=True, capture_output=True, text=True, env=_command_environment()).stdout
    end = time.perf_counter()
    steps = json.loads(output.strip().splitlines()[-1])
    steps["interpreter"] = steps.pop("started at") - start
    steps["start-up"] = steps["interpreter"] + steps.pop("imports")
    steps["exit"] = end - steps.pop("done at")
    return steps


def time_import_floor(python: str) -> float:
    """The interpreter's start and the imports a run cannot do without."""
    start = time.perf_counter()
    output = subprocess.run([python, "-c", IMPORT_FLOOR], check=True, capture_output=True, text=True,
                            env=_command_environment()).stdout
    times = json.loads(output.strip().splitlines()[-1])
    return times["started at"] - start + times["imports"]


def _command_environment() -> dict[str, str]:
    """The environment the command runs with (it sets this before NumPy loads)."""
    return {**os.environ, "OPENBLAS_NUM_THREADS": os.environ.get("OPENBLAS_NUM_THREADS", "1")}


def png_encoders(folder: Path) -> list[tuple[str, float, int]]:
    from PIL import Image

    from vexlume_tools.formats.pngwrite import encode_png

    with Image.open(folder / "out.png") as image:
        pixels = np.asarray(image)
    encoders = {
        "vexlume_tools.formats.pngwrite (filtered, level 4, every core)": lambda: encode_png(pixels),
        "Pillow compress_level=6 (before)": lambda: _pillow(pixels, 6),
        "Pillow compress_level=1": lambda: _pillow(pixels, 1),
    }
    results = []
    for name, encode in encoders.items():
        times = []
        for _ in range(3):
            start = time.perf_counter()
            data = encode()
            times.append(time.perf_counter() - start)
        results.append((name, min(times), len(data)))
    return results


def _pillow(pixels: np.ndarray, level: int) -> bytes:
    from PIL import Image

    stream = io.BytesIO()
    Image.fromarray(pixels).save(stream, format="PNG", compress_level=level)
    return stream.getvalue()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", type=Path, help="write the files here and keep them")
    parser.add_argument("--baseline", metavar="PYTHON",
                        help="also time the vexlume installed for this interpreter, in turn with this one")
    args = parser.parse_args()
    pythons = {"this": sys.executable, **({"baseline": args.baseline} if args.baseline else {})}
    with tempfile.TemporaryDirectory() as temporary:
        folder = args.keep or Path(temporary)
        folder.mkdir(parents=True, exist_ok=True)
        print("writing the files ...", file=sys.stderr)
        triangles = write_obj(folder / "grid.obj")
        holes = write_texture(folder / "grid.png")
        sizes = {name: os.path.getsize(folder / name) for name in ("grid.obj", "grid.png")}
        timed: dict[str, tuple[list[float], list[dict[str, float]]]] = {name: ([], []) for name in pythons}
        fast_exits: dict[str, list[float]] = {name: [] for name in pythons}
        import_floors: dict[str, list[float]] = {name: [] for name in pythons}
        for run in range(args.runs):
            for name, python in pythons.items():
                wholes, steps = timed[name]
                wholes.append(time_whole(folder, python))
                steps.append(time_steps(folder, python))
                fast_exits[name].append(time_steps(folder, python, "fast")["exit"])
                import_floors[name].append(time_import_floor(python))
                print(f"run {run + 1} {name}: whole {wholes[-1]:.2f} s, steps {steps[-1]}", file=sys.stderr)
        encoders = png_encoders(folder)

    print(f"{triangles:,} triangles, OBJ {sizes['grid.obj'] / 1e6:.0f} MB; texture {TEXTURE}² RGBA, "
          f"{sizes['grid.png'] / 1e6:.1f} MB PNG, {100 * holes:.1f}% of it masked; medians of {args.runs} runs:\n")
    names = ["start-up", "OBJ read", "PNG decode", "module input", "module", "module output", "PNG encode", "write",
             "exit"]
    module_call = statistics.median(step["module"] for _, steps in timed.values() for step in steps)
    print("| install | whole command | " + " | ".join(names) + " | whole / module call |")
    print("|---|---:|" + "---:|" * len(names) + "---:|")
    for name, (wholes, steps) in timed.items():
        median = {part: statistics.median(step[part] for step in steps) for part in names}
        whole = statistics.median(wholes)
        cells = [f"{median[part]:.3f} s" for part in names]
        print(f"| {name} | {whole:.3f} s | " + " | ".join(cells) + f" | {whole / module_call:.1f}× |")
    print(f"\nThe module call: {module_call:.3f} s, the median of all {sum(len(s) for _, s in timed.values())} "
          "calls of the run. Start-up is the interpreter's start and the command's imports; exit is the "
          "interpreter's exit after the steps (the steps process exits as the command did before os._exit).")
    print("\nEach part against its warm floor (medians; the floor of the OBJ read, the PNG decode and encode is "
          "the same call again in the same process, that of the start-up the interpreter with NumPy and the "
          "native modules only, that of the exit os._exit once the output is written):\n")
    print("| install | part | first | floor | first / floor |")
    print("|---|---|---:|---:|---:|")
    for name, (_, steps) in timed.items():
        rows = [("start-up", statistics.median(step["start-up"] for step in steps), statistics.median(import_floors[name]))]
        for part in ("OBJ read", "PNG decode", "PNG encode"):
            rows.append((part, statistics.median(step[part] for step in steps),
                         statistics.median(step[part + " warm"] for step in steps)))
        rows.append(("exit", statistics.median(step["exit"] for step in steps), statistics.median(fast_exits[name])))
        for part, first, floor in rows:
            print(f"| {name} | {part} | {first:.3f} s | {floor:.3f} s | {first / floor:.2f} |")
    print("\nPNG encoders on the repaired texture (best of 3):\n")
    print("| encoder | seconds | bytes | size / Pillow level 6 |")
    print("|---|---:|---:|---:|")
    reference = encoders[1][2]
    for name, seconds, size in encoders:
        print(f"| {name} | {seconds:.3f} | {size:,} | {size / reference:.3f} |")


if __name__ == "__main__":
    main()
