"""What writing a JPEG texture again costs its texels; prints a markdown table.

    python bench/jpeg_reencode.py

The command writes a repaired JPEG texture as a new JPEG, so even the texels
it kept (the valid ones) come back changed by the re-encode. For each of the
benchmarks' textures (the end-to-end benchmark's noisy texture, the module
benchmark's smooth texture, two of the fill benchmark's baked textures) and
each input coding, the texture is saved as that JPEG, read by the command's
reader, written by its encoder (vexlume_tools.formats.images.encode_image) and
decoded again; the table gives the change of the samples (0-255) against
the input as read: their mean, the maximum, and the share of texels that
change at all. "before" is the former encoder (quality 95, Pillow's default
4:2:0 subsampling), "now" the input's own quantization tables and
subsampling.
"""

import io
import sys
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).parent))

import cases  # noqa: E402
import scenes  # noqa: E402
from end_to_end import TEXTURE  # noqa: E402

from vexlume_tools.formats.images import decode_image, encode_image  # noqa: E402

CODINGS = {"q75 4:2:0": (75, 2), "q90 4:2:0": (90, 2), "q95 4:2:0": (95, 2), "q90 4:4:4": (90, 0), "q95 4:4:4": (95, 0)}


def noisy_texture() -> np.ndarray:
    """The RGB of the end-to-end benchmark's texture."""
    ramp = np.arange(TEXTURE) / (TEXTURE - 1)
    rows, cols = ramp[:, None], ramp[None, :]
    rgb = np.stack([0.5 + 0.5 * np.sin(9 * rows) * np.cos(4 * cols), 0.7 * rows + 0.3 * cols,
                    0.5 + 0.5 * np.cos(13 * (rows + cols))], -1)
    rgb += np.random.default_rng(1).normal(0, 0.02, rgb.shape)
    return rgb


def textures() -> dict[str, np.ndarray]:
    found = {"end-to-end noisy 2048²": noisy_texture(), "module smooth 2048²": cases.smooth_texture(2048)}
    for mesh, field, cells in (("torus", "detailed", 48), ("cube-sphere", "patchwork", 32)):
        scene = scenes.build_scene(mesh, field, 1024, cells)
        found[f"fill {scene.name} 1024²"] = scene.truth
    return {name: np.clip(np.rint(values * 255), 0, 255).astype(np.uint8) for name, values in found.items()}


def change(before: np.ndarray, after: np.ndarray) -> tuple[float, int, float]:
    difference = np.abs(before.astype(np.int16) - after.astype(np.int16))
    return float(difference.mean()), int(difference.max()), float(np.mean(difference.max(axis=2) > 0))


def main() -> None:
    print("| texture | input | before: mean / max / texels changed | now: mean / max / texels changed |")
    print("|---|---|---:|---:|")
    for name, pixels in textures().items():
        for coding, (quality, subsampling) in CODINGS.items():
            stream = io.BytesIO()
            Image.fromarray(pixels).save(stream, format="JPEG", quality=quality, subsampling=subsampling)
            raster = decode_image(stream.getvalue(), "input.jpg")
            cells = []
            for kept in (False, True):
                written = encode_image(raster if kept else type(raster)(raster.pixels, False), "JPEG")
                mean, largest, share = change(raster.pixels, decode_image(written, "output.jpg").pixels)
                cells.append(f"{mean:.2f} / {largest} / {100 * share:.0f}%")
            print(f"| {name} | {coding} | {cells[0]} | {cells[1]} |", flush=True)


if __name__ == "__main__":
    main()
