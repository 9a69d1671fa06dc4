"""PNG writing for 8- and 16-bit grey, grey + alpha, RGB and RGBA, fast on
large textures.

Each row gets the filter whose output has the smallest sum of absolute
values as signed bytes (the usual heuristic; vexlume_tools._pngfilter).
Bands of rows are filtered and deflated in parallel threads (both release
the interpreter lock): each band is its own deflate block sequence, ended by
a sync flush, so the bands joined are one zlib stream, whose Adler-32 is
combined from the bands' own. The bands are deflated by zlib-ng, at level
4 with the filtered strategy: on one thread 1.8x faster than zlib at the
same level on a painted texture, with slightly smaller files, and 2.4x on
the end-to-end benchmark's noisy texture, with files 7% larger
(bench/end_to_end.py).
"""

from __future__ import annotations

import struct
import zlib
from typing import Any

import numpy as np
import numpy.typing as npt

from zlib_ng import zlib_ng

from vexlume_tools._pngfilter import filter_rows
from vexlume_tools.bands import in_bands

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
COLOUR_TYPES = {1: 0, 2: 4, 3: 2, 4: 6}  # samples per pixel -> PNG colour type
_LEVEL = 4
# Rows per band: enough bands to keep every core busy to the end, each still
# far longer than the 32 KiB window the deflate of a band starts without.
_BAND_ROWS = 32
_ADLER_BASE = 65521


def encode_png(pixels: npt.NDArray[np.unsignedinteger[Any]], icc_profile: bytes | None = None) -> bytes:
    """The PNG file of (H, W, C) uint8 or uint16 pixels, H and W at least 1,
    C in 1..4."""
    height, width, channels = pixels.shape
    depth = 16 if pixels.dtype == np.uint16 else 8
    rows = np.ascontiguousarray(pixels, dtype=">u2" if depth == 16 else np.uint8).view(np.uint8)
    rows = rows.reshape(height, width * channels * depth // 8)
    bpp = channels * depth // 8

    def band(start: int, end: int) -> tuple[bytes, int, int]:
        filtered = filter_rows(rows[start:end], rows[start - 1] if start else None, bpp)
        compressor = zlib_ng.compressobj(_LEVEL, zlib_ng.DEFLATED, -15, 9, zlib_ng.Z_FILTERED)
        flush = zlib_ng.Z_FINISH if end == height else zlib_ng.Z_SYNC_FLUSH
        return compressor.compress(filtered) + compressor.flush(flush), zlib_ng.adler32(filtered), filtered.size

    bands = in_bands(band, height, _BAND_ROWS)
    checksum = 1
    for _, band_checksum, size in bands:
        checksum = _adler32_combine(checksum, band_checksum, size)
    stream = b"".join([b"\x78\x5e", *(deflated for deflated, _, _ in bands), struct.pack(">I", checksum)])
    header = struct.pack(">IIBBBBB", width, height, depth, COLOUR_TYPES[channels], 0, 0, 0)
    parts = [PNG_SIGNATURE, *_chunk(b"IHDR", header)]
    if icc_profile:
        parts += _chunk(b"iCCP", b"ICC profile\x00\x00" + zlib.compress(icc_profile))
    parts += [*_chunk(b"IDAT", stream), *_chunk(b"IEND", b"")]
    return b"".join(parts)


def _adler32_combine(first: int, second: int, second_size: int) -> int:
    """The Adler-32 of two byte strings joined, from the checksums of each
    and the size of the second."""
    low = (first & 0xFFFF) + (second & 0xFFFF) - 1
    high = (first >> 16) + (second >> 16) + (second_size % _ADLER_BASE) * ((first & 0xFFFF) - 1)
    return (high % _ADLER_BASE) << 16 | low % _ADLER_BASE


def _chunk(kind: bytes, data: bytes) -> tuple[bytes, bytes, bytes, bytes]:
    """The pieces of one chunk, to be joined with the others without a copy of each."""
    return struct.pack(">I", len(data)), kind, data, struct.pack(">I", chunk_crc(kind, data))


def chunk_crc(kind: bytes, data: bytes | memoryview) -> int:
    """The CRC of a chunk: over its type and its data (zlib-ng's, ten times
    zlib's speed: a texture's 10 MB of image data in 0.3 ms)."""
    return zlib_ng.crc32(data, zlib_ng.crc32(kind))
