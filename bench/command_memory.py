"""Peak memory of `vexlume inpaint --fill` per texel of a large texture.

    python bench/command_memory.py [--side N] [--runs N]

Writes a two-triangle OBJ that covers the UV square and, for each of 8- and
16-bit RGB and RGBA, an N x N PNG (default 4096) whose left half is masked:
by alpha for RGBA, by a black --hole-color for RGB. Runs the command on each
in a fresh process, without transparent huge pages, and reads the child's
peak resident size (ru_maxrss from wait4); the same command on an 8 x 8 texture gives the start-up's share,
which is taken off. Prints a markdown table: bytes a texel at the peak, and
the floor set by the module's input and output arrays (float32 texture and
uint8 mask in, the same out), with and without the decoded samples, which
the command holds throughout.
"""

import argparse
import ctypes
import os
import platform
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

MESH = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n"
CASES = {"RGB 8-bit": (3, 8), "RGBA 8-bit": (4, 8), "RGB 16-bit": (3, 16), "RGBA 16-bit": (4, 16)}


def write_texture(path: Path, side: int, channels: int, bits: int) -> None:
    from vexlume_tools.formats.images import Raster, write_image

    dtype = np.uint8 if bits == 8 else np.uint16
    top = 255 if bits == 8 else 65535
    rng = np.random.default_rng(1)
    row = rng.integers(1, top, (1, side, channels)).astype(dtype)
    pixels = np.repeat(row, side, axis=0)
    pixels += np.arange(side, dtype=dtype)[:, None, None]  # rows differ, no texel black
    pixels[pixels == 0] = 1
    if channels == 4:
        pixels[..., 3] = top
        pixels[:, : side // 2, 3] = 0
    else:
        pixels[:, : side // 2] = 0
    write_image(path, Raster(pixels, channels == 4))


def _small_pages() -> None:
    """Transparent huge pages off in the child, so that its resident size
    grows by 4 KiB pages, as the arrays do, and not by 2 MiB steps."""
    ctypes.CDLL("libc.so.6").prctl(41, 1, 0, 0, 0)  # PR_SET_THP_DISABLE


def peak(folder: Path, texture: Path, channels: int) -> int:
    argv = [sys.executable, "-m", "vexlume_tools.command.main", "inpaint", str(folder / "m.obj"), "--texture",
            str(texture), "--fill", "-q", "-o", str(folder / "out.png")]
    if channels == 3:
        argv += ["--hole-color", "0,0,0"]
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=_small_pages)
    stderr = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(stderr.decode())
    return usage.ru_maxrss * 1024


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--side", type=int, default=4096)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    import PIL
    import imagecodecs

    import vexlume_tools

    print(f"CPU: {platform.processor() or platform.machine()}, {os.cpu_count()} cores; Python "
          f"{platform.python_version()}, NumPy {np.__version__}, Pillow {PIL.__version__}, imagecodecs "
          f"{imagecodecs.__version__}, vexlume_tools {getattr(vexlume_tools, '__version__', '?')}")
    texels = args.side * args.side
    print(f"\n{args.side} x {args.side} texture, half masked; bytes a texel at the peak, start-up taken off\n")
    print("| texture | peak (MiB) | bytes a texel | module in + out | + decoded samples |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        (folder / "m.obj").write_text(MESH)
        for case, (channels, bits) in CASES.items():
            small, large = folder / f"small{channels}_{bits}.png", folder / f"large{channels}_{bits}.png"
            write_texture(small, 8, channels, bits)
            write_texture(large, args.side, channels, bits)
            start = min(peak(folder, small, channels) for _ in range(args.runs))
            top = min(peak(folder, large, channels) for _ in range(args.runs))
            module_channels = 3  # the alpha of RGBA is the mask, not a module channel
            floor = 2 * (4 * module_channels + 1)
            samples = channels * bits // 8  # held for the output: alpha, metadata, an unchanged copy
            print(f"| {case} | {top / 2**20:.0f} | {(top - start) / texels:.1f} | {floor} | {floor + samples} |")


if __name__ == "__main__":
    main()
