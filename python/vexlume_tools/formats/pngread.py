"""PNG reading for the form textures usually take: 8- or 16-bit grey, grey +
alpha, RGB or RGBA, not interlaced, without a transparency key. The chunks
are walked here, for the limits and the ICC profile; the pixels are decoded
by imagecodecs (libpng): bit for bit what the package's own inflate and
native unfilter gave, in about 0.6 of their time (docs/benchmarks.md).

Anything else (palettes, keys, fewer than 8 bits, interlacing, animation, an
unknown critical chunk, a damaged file) gives None, and Pillow reads the file
instead; it also words the errors.

The limits hold for every PNG, whichever reader takes it: a header that
declares more pixels than allowed, or an ICC profile that inflates beyond
MAX_PROFILE_BYTES, raise LimitExceeded before anything of that size is
allocated.
"""

from __future__ import annotations

import struct
import zlib
from typing import Any

import numpy as np
import numpy.typing as npt

from vexlume_tools.formats.pngwrite import COLOUR_TYPES, PNG_SIGNATURE, chunk_crc

_CHANNELS = {colour_type: channels for channels, colour_type in COLOUR_TYPES.items()}
# Chunks that change the pixels or what an image is: left to Pillow.
_NOT_HERE = {b"PLTE", b"tRNS", b"acTL"}

Pixels = npt.NDArray[np.unsignedinteger[Any]]

# A 16384 x 16384 texture, the largest common GPU texture size, is allowed.
DEFAULT_MAX_PIXELS = 16384 * 16384
# Real profiles are a few KiB to a few MiB.
MAX_PROFILE_BYTES = 16 << 20
_MAX_SIDE = 2**31 - 1  # PNG's bound on a width, a height and a chunk's length


class LimitExceeded(ValueError):
    """An image beyond a resource limit; the message says which and how to raise it."""


def check_dimensions(width: int, height: int, max_pixels: int) -> None:
    """Raises LimitExceeded for an image of more than max_pixels pixels or a
    side longer than PNG allows."""
    if width > _MAX_SIDE or height > _MAX_SIDE:
        raise LimitExceeded(f"{width} x {height} pixels: a side of 2^31 or more pixels is not a valid image")
    if width * height > max_pixels:
        raise LimitExceeded(
            f"{width} x {height} pixels is more than the limit of {max_pixels} pixels; raise it with --max-pixels"
        )


def decode_png(data: bytes, max_pixels: int = DEFAULT_MAX_PIXELS) -> tuple[Pixels, bytes | None] | None:
    """(pixels (H, W, C) uint8 or uint16, the ICC profile or None) of the
    bytes of a PNG file of the simple form; None for any other file.
    Raises LimitExceeded (see above)."""
    if not data.startswith(PNG_SIGNATURE):
        return None
    view = memoryview(data)
    header: tuple[int, ...] | None = None
    icc_profile = None
    at = len(PNG_SIGNATURE)
    while True:
        if at + 12 > len(data):
            return None
        length, kind = struct.unpack_from(">I4s", data, at)
        end = at + 12 + length
        if length > _MAX_SIDE or end > len(data):
            return None
        body = view[at + 8 : end - 4]
        if chunk_crc(kind, body) != struct.unpack_from(">I", data, end - 4)[0]:
            return None
        if (kind == b"IHDR") != (header is None):  # one header, first
            return None
        if kind == b"IHDR":
            if length != 13:
                return None
            header = struct.unpack(">IIBBBBB", body)
            check_dimensions(header[0], header[1], max_pixels)
        elif kind == b"iCCP":
            icc_profile = _profile(bytes(body))
            if icc_profile is None:
                return None
        elif kind == b"IEND":
            break
        elif kind != b"IDAT" and (kind in _NOT_HERE or not kind[0] & 0x20):  # bit 5 of the first letter clear: critical
            return None
        at = end
    assert header is not None
    width, height, depth, colour_type, compression, filtering, interlace = header
    if depth not in (8, 16) or colour_type not in _CHANNELS or (compression, filtering, interlace) != (0, 0, 0):
        return None
    if width == 0 or height == 0:
        return None
    from imagecodecs import PngError, png_decode  # loaded with the first PNG: the command starts faster

    try:
        pixels = png_decode(data)
    except PngError:  # damage: Pillow reads what it can and words the error
        return None
    shape = (height, width, _CHANNELS[colour_type])
    if pixels.dtype != (np.uint8 if depth == 8 else np.uint16) or pixels.size != height * width * shape[2]:
        return None
    return pixels.reshape(shape), icc_profile


def _profile(body: bytes) -> bytes | None:
    """The ICC profile of an iCCP chunk (name, 0, method 0, deflated profile)."""
    name_end = body.find(b"\0")
    if not 1 <= name_end <= 79 or body[name_end + 1 : name_end + 2] != b"\0":
        return None
    inflater = zlib.decompressobj()
    try:
        profile = inflater.decompress(body[name_end + 2 :], MAX_PROFILE_BYTES + 1)
    except zlib.error:
        return None
    if len(profile) > MAX_PROFILE_BYTES:
        raise LimitExceeded(f"its ICC profile inflates to more than {MAX_PROFILE_BYTES >> 20} MiB")
    return profile if inflater.eof and profile else None
