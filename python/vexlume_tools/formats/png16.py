"""16-bit colour PNG (grey + alpha, RGB, RGBA) for Pillow, which holds these
only as 8-bit images.

Reading lets Pillow's own PNG decoder undo the row filters twice over the same
data: once keeping the high byte of every sample (Pillow's default) and once
the low byte. Grey + alpha has 4 bytes a pixel, like 8-bit RGBA, so one pass
with the RGBA raw mode keeps all of them. Writing is vexlume_tools.formats.pngwrite.
"""

from __future__ import annotations

import io

import numpy as np
import numpy.typing as npt
from PIL import Image, ImageFile

# Pillow's raw mode for a 16-bit colour PNG -> (channels, raw mode of the
# low-byte pass or None for the one-pass form).
_HIGH_BYTE_RAW_MODES: dict[str, tuple[int, str | None]] = {
    "RGB;16B": (3, "RGB;16L"),
    "RGBA;16B": (4, "RGBA;16L"),
    "LA;16B": (2, None),
}


def raw_mode(image: ImageFile.ImageFile) -> str | None:
    """The 16-bit colour raw mode of an opened, not yet loaded PNG, or None."""
    if image.format != "PNG" or len(image.tile) != 1:
        return None
    mode = _raw_mode(image.tile[0])
    return mode if mode in _HIGH_BYTE_RAW_MODES else None


def other_format_16_bit(image: ImageFile.ImageFile) -> bool:
    """True for an opened, not yet loaded non-PNG image with 16-bit colour
    samples, which Pillow would read at 8 bits."""
    if image.format == "PNG" or image.mode not in ("LA", "RGB", "RGBA"):
        return False
    return any(";16" in _raw_mode(tile) for tile in image.tile)


def _raw_mode(tile: tuple[object, ...]) -> str:
    args = tile[3]
    if isinstance(args, tuple) and args:
        args = args[0]
    return args if isinstance(args, str) else ""


def read(source: str | bytes, image: ImageFile.ImageFile, mode: str) -> npt.NDArray[np.uint16]:
    """Decodes the 16-bit colour PNG `image` (opened from source, a path or
    the file's bytes, not yet loaded; mode from raw_mode) to an (H, W, C)
    uint16 array."""
    channels, low_mode = _HIGH_BYTE_RAW_MODES[mode]
    if low_mode is None:
        grey_alpha = _load(image, "RGBA").astype(np.uint16)
        return ((grey_alpha[..., 0::2] << 8) | grey_alpha[..., 1::2]).astype(np.uint16)
    high = _load(image, None).astype(np.uint16)
    with Image.open(io.BytesIO(source) if isinstance(source, bytes) else source) as again:
        low = _load(again, low_mode)
    return ((high[..., :channels] << 8) | low[..., :channels]).astype(np.uint16)


def _load(image: ImageFile.ImageFile, rawmode: str | None) -> npt.NDArray[np.uint8]:
    if rawmode is not None:
        tile = image.tile[0]
        # Pillow 11 and later keep named tuples, earlier versions plain ones.
        replaced = tile._replace(args=rawmode) if hasattr(tile, "_replace") else (*tile[:3], rawmode)
        image.tile = [replaced]  # type: ignore[list-item]
    image.load()
    return np.asarray(image)
