"""PNG writing for 8- and 16-bit grey, grey + alpha, RGB and RGBA, fast on
large textures.

Each row gets the filter whose output has the smallest sum of absolute
values as signed bytes (the usual heuristic). Bands of rows are filtered
and deflated in parallel threads (NumPy and zlib release the interpreter
lock): each band is its own deflate block sequence, ended by a sync flush,
so the bands joined are one zlib stream. The filtered strategy at level 4
was measured to give files about the size of zlib level 6 with one filter
choice per row, in a fraction of its time (bench/end_to_end.py).
"""

from __future__ import annotations

import struct
import zlib
from typing import Any

import numpy as np
import numpy.typing as npt

from vexlume_tools.bands import in_bands

_SIGNATURE = b"\x89PNG\r\n\x1a\n"
_COLOUR_TYPES = {1: 0, 2: 4, 3: 2, 4: 6}
_LEVEL = 4


def encode_png(pixels: npt.NDArray[np.unsignedinteger[Any]], icc_profile: bytes | None = None) -> bytes:
    """The PNG file of (H, W, C) uint8 or uint16 pixels, H and W at least 1,
    C in 1..4."""
    height, width, channels = pixels.shape
    depth = 16 if pixels.dtype == np.uint16 else 8
    rows = np.ascontiguousarray(pixels, dtype=">u2" if depth == 16 else np.uint8).view(np.uint8)
    rows = rows.reshape(height, width * channels * depth // 8)
    bpp = channels * depth // 8
    def band(start: int, end: int) -> tuple[bytes, bytes]:
        filtered = _filter_rows(rows[start:end], rows[start - 1] if start else None, bpp).tobytes()
        compressor = zlib.compressobj(_LEVEL, zlib.DEFLATED, -15, 9, zlib.Z_FILTERED)
        return compressor.compress(filtered) + compressor.flush(zlib.Z_FINISH if end == height else zlib.Z_SYNC_FLUSH), filtered

    bands = in_bands(band, height)
    checksum = 1
    for _, filtered in bands:
        checksum = zlib.adler32(filtered, checksum)
    stream = b"\x78\x5e" + b"".join(deflated for deflated, _ in bands) + struct.pack(">I", checksum)
    parts = [_SIGNATURE, _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, _COLOUR_TYPES[channels], 0, 0, 0))]
    if icc_profile:
        parts.append(_chunk(b"iCCP", b"ICC profile\x00\x00" + zlib.compress(icc_profile)))
    parts += [_chunk(b"IDAT", stream), _chunk(b"IEND", b"")]
    return b"".join(parts)


def _filter_rows(rows: npt.NDArray[np.uint8], prior: npt.NDArray[np.uint8] | None, bpp: int) -> npt.NDArray[np.uint8]:
    """The filtered scanlines (filter type byte first) of rows (R, L), the
    row above them being `prior` (None for the image's first row)."""
    count, length = rows.shape
    above = np.empty_like(rows)
    above[0] = 0 if prior is None else prior
    above[1:] = rows[:-1]
    left = np.zeros_like(rows)
    left[:, bpp:] = rows[:, :-bpp]
    upper_left = np.zeros_like(rows)
    upper_left[:, bpp:] = above[:, :-bpp]
    # Paeth: the neighbour nearest to left + above - upper left, ties in that order.
    a, b, c = left.astype(np.int16), above.astype(np.int16), upper_left.astype(np.int16)
    to_a, to_b, to_c = np.abs(b - c), np.abs(a - c), np.abs(a + b - 2 * c)
    paeth = np.where((to_a <= to_b) & (to_a <= to_c), left, np.where(to_b <= to_c, above, upper_left))
    average = ((a + b) >> 1).astype(np.uint8)
    candidates = np.stack([rows, rows - left, rows - above, rows - average, rows - paeth])
    magnitude = np.minimum(candidates, np.uint8(0) - candidates)  # |byte| read as signed
    choice = magnitude.sum(axis=2, dtype=np.uint32).argmin(axis=0)
    out = np.empty((count, length + 1), np.uint8)
    out[:, 0] = choice
    out[:, 1:] = candidates[choice, np.arange(count)]
    return out


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
