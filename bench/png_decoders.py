"""PNG decoders on the benchmarks' textures, by time and by samples; prints
a markdown table.

    python bench/png_decoders.py

The textures (the end-to-end benchmark's noisy RGBA, the module benchmark's
smooth RGB as 8-bit and as 16-bit, and a grey one) are written as PNG by
Pillow at its default level (16-bit RGB, which Pillow cannot write, by
vexlume_tools.formats.pngwrite). Each decoder reads each file 7 times; the table
gives the median seconds, and whether its samples equal those of the
command's reader (vexlume_tools.formats.pngread.decode_png). Run it with two
installs (before and after a change of the reader) to compare them.
"""

import io
import statistics
import sys
import time
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).parent))

import cases  # noqa: E402
from jpeg_reencode import noisy_texture  # noqa: E402

from vexlume_tools.formats.pngread import decode_png  # noqa: E402
from vexlume_tools.formats.pngwrite import encode_png  # noqa: E402

RUNS = 7


def files() -> dict[str, bytes]:
    noisy = np.clip(np.rint(noisy_texture() * 255), 0, 255).astype(np.uint8)
    rows = np.arange(2048)[:, None]
    alpha = np.where((rows // 64 + np.arange(2048)[None, :] // 64) % 2, 255, 0).astype(np.uint8)
    smooth = cases.smooth_texture(2048)
    images = {
        "2048² RGBA, noisy": np.concatenate([noisy, alpha[..., None]], axis=2),
        "2048² RGB, smooth": np.rint(smooth * 255).astype(np.uint8),
        "2048² grey, smooth": np.rint(smooth[..., 1] * 255).astype(np.uint8),
    }
    found = {}
    for name, pixels in images.items():
        stream = io.BytesIO()
        Image.fromarray(pixels).save(stream, format="PNG")
        found[name] = stream.getvalue()
    found["1024² RGB 16-bit, smooth"] = encode_png(np.rint(cases.smooth_texture(1024) * 65535).astype(np.uint16))
    return found


def pillow(data: bytes) -> np.ndarray:
    with Image.open(io.BytesIO(data)) as image:
        return np.asarray(image)


def decoders() -> dict[str, object]:
    found = {"vexlume_tools.formats.pngread.decode_png": lambda data: decode_png(data)[0]}
    try:
        import imagecodecs
    except ImportError:
        pass
    else:
        found["imagecodecs.png_decode"] = imagecodecs.png_decode
    found["Pillow"] = pillow
    return found


def main() -> None:
    print("| file | MB | " + " | ".join(f"{name} s (same samples)" for name in decoders()) + " |")
    print("|---|---:|" + "---:|" * len(decoders()) + "")
    for name, data in files().items():
        reference = decode_png(data)[0]
        cells = []
        for decode in decoders().values():
            times = []
            for _ in range(RUNS):
                start = time.perf_counter()
                pixels = decode(data)
                times.append(time.perf_counter() - start)
            same = pixels.dtype == reference.dtype and np.array_equal(pixels.reshape(reference.shape), reference)
            cells.append(f"{statistics.median(times):.3f} ({'yes' if same else 'no'})")
        print(f"| {name} | {len(data) / 1e6:.2f} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
