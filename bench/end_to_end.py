"""End-to-end benchmark of the `vexlume` command on files made the way
exporters write them; prints markdown tables.

    python bench/end_to_end.py [--runs N] [--keep DIR]

It writes, into a temporary folder (or DIR), a 1M-triangle OBJ with v, vt and
vn lines and v/vt/vn corners (mtllib, o, s and usemtl lines as Blender writes
them) and a 2048 x 2048 RGBA PNG whose alpha marks holes. Then, in turn and
`--runs` times:

- the whole command, `vexlume inpaint grid.obj -o out.png`, timed from
  process start to exit (the written file);
- a fresh process that runs the command's steps one by one and times each:
  start-up (interpreter and imports), read (OBJ, material, texture, module
  input), the module call, write (the result image encoded and written).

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
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # as the command does
import numpy as np
import vexlume
from vexlume_tools.jobs import inpaint_texture, _module_arrays, _prepare
from vexlume_tools.textured_mesh import load_mesh
from vexlume_tools.images import write_image
from vexlume_tools.masks import module_output
imported = time.perf_counter()
mesh = load_mesh(sys.argv[1], None, None)
prepared = _prepare(mesh, 0, None, None)
arrays = _module_arrays(mesh, mesh.face_texture == 0, prepared)
read = time.perf_counter()
texture, mask = inpaint_texture(*arrays, "clamp")
called = time.perf_counter()
write_image(sys.argv[2], module_output(prepared, texture, mask))
written = time.perf_counter()
print(json.dumps({"imports": imported - started, "read": read - imported, "module": called - read, "write": written - called}))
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
    round holes in the alpha; returns the share of texels in holes."""
    from PIL import Image

    ramp = np.arange(TEXTURE) / (TEXTURE - 1)
    rows, cols = ramp[:, None], ramp[None, :]
    rng = np.random.default_rng(1)
    rgb = np.stack([0.5 + 0.5 * np.sin(9 * rows) * np.cos(4 * cols), 0.7 * rows + 0.3 * cols,
                    0.5 + 0.5 * np.cos(13 * (rows + cols))], -1)
    rgb += rng.normal(0, 0.02, rgb.shape)
    alpha = np.full((TEXTURE, TEXTURE), 255.0)
    yy, xx = np.mgrid[0:TEXTURE, 0:TEXTURE]
    for cy, cx, radius in rng.integers(0, TEXTURE, (60, 3)) // [1, 1, 12]:
        alpha[(yy - cy) ** 2 + (xx - cx) ** 2 < radius**2] = 0
    pixels = np.clip(np.rint(np.concatenate([rgb * 255, alpha[..., None]], -1)), 0, 255).astype(np.uint8)
    Image.fromarray(pixels).save(path)
    return float(np.mean(alpha == 0))


def vexlume_command() -> list[str]:
    script = Path(sys.executable).parent / "vexlume"
    return [str(script)] if script.exists() else [sys.executable, "-m", "vexlume_tools.main"]


def time_whole(folder: Path) -> float:
    start = time.perf_counter()
    subprocess.run([*vexlume_command(), "inpaint", str(folder / "grid.obj"), "-o", str(folder / "out.png"), "-q"],
                   check=True)
    return time.perf_counter() - start


def time_steps(folder: Path) -> dict[str, float]:
    start = time.perf_counter()
    output = subprocess.run([sys.executable, "-c", STEPS, str(folder / "grid.obj"), str(folder / "steps.png")],
                            check=True, capture_output=True, text=True).stdout
    steps = json.loads(output.strip().splitlines()[-1])
    steps["start-up"] = time.perf_counter() - start - sum(steps.values()) + steps.pop("imports")
    return steps


def png_encoders(folder: Path) -> list[tuple[str, float, int]]:
    from PIL import Image

    from vexlume_tools.pngwrite import encode_png

    with Image.open(folder / "out.png") as image:
        pixels = np.asarray(image)
    encoders = {
        "vexlume_tools.pngwrite (filtered, level 4, every core)": lambda: encode_png(pixels),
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
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temporary:
        folder = args.keep or Path(temporary)
        folder.mkdir(parents=True, exist_ok=True)
        print("writing the files ...", file=sys.stderr)
        triangles = write_obj(folder / "grid.obj")
        holes = write_texture(folder / "grid.png")
        sizes = {name: os.path.getsize(folder / name) for name in ("grid.obj", "grid.png")}
        wholes, steps = [], []
        for run in range(args.runs):
            wholes.append(time_whole(folder))
            steps.append(time_steps(folder))
            print(f"run {run + 1}: whole {wholes[-1]:.2f} s, steps {steps[-1]}", file=sys.stderr)
        encoders = png_encoders(folder)

    print(f"{triangles:,} triangles, OBJ {sizes['grid.obj'] / 1e6:.0f} MB; texture {TEXTURE}² RGBA, "
          f"{sizes['grid.png'] / 1e6:.1f} MB PNG, {100 * holes:.1f}% of it holes; medians of {args.runs} runs:\n")
    names = ["start-up", "read", "module", "write"]
    median = {name: statistics.median(step[name] for step in steps) for name in names}
    whole = statistics.median(wholes)
    ratios = [w / step["module"] for w, step in zip(wholes, steps)]
    print("| whole command | " + " | ".join(names) + " | whole / module call |")
    print("|---:|" + "---:|" * len(names) + "---:|")
    cells = [f"{median[name]:.3f} s ({100 * median[name] / sum(median.values()):.0f}%)" for name in names]
    print(f"| {whole:.3f} s | " + " | ".join(cells) + f" | {statistics.median(ratios):.1f}× "
          f"({min(ratios):.1f}–{max(ratios):.1f}) |")
    print("\nPNG encoders on the repaired texture (best of 3):\n")
    print("| encoder | seconds | bytes | size / Pillow level 6 |")
    print("|---|---:|---:|---:|")
    reference = encoders[1][2]
    for name, seconds, size in encoders:
        print(f"| {name} | {seconds:.3f} | {size:,} | {size / reference:.3f} |")


if __name__ == "__main__":
    main()
