"""Reading and writing textures and masks at their own bit depth.

An image becomes a Raster: (H, W, C) uint8 or uint16 samples, C in 1..4 (grey,
grey + alpha, RGB, RGBA). Palette images become RGB(A), bilevel images grey,
CMYK and other colour spaces RGB. 16-bit samples come from 16-bit PNGs and
16-bit grey images of other formats Pillow reads as "I;16".

PNGs are read by vexlume_tools.formats.pngread where they take its simple form, and
written by vexlume_tools.formats.pngwrite; everything else goes through Pillow (16-bit
colour PNGs with the help of png16), which is loaded only then.

Both paths hold the same limits (see vexlume_tools.formats.pngread): at most
max_pixels pixels (default DEFAULT_MAX_PIXELS), checked on the header before
any pixel is decoded, and ICC profiles and compressed text of at most
MAX_PROFILE_BYTES each.
"""

from __future__ import annotations

import dataclasses
import io
import os
import warnings
from collections.abc import Iterator
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from vexlume_tools.bands import in_bands
from vexlume_tools.errors import UserError
from vexlume_tools.formats import jpegscan, tifftags
from vexlume_tools.formats.outfile import write_file
from vexlume_tools.formats.pngread import DEFAULT_MAX_PIXELS, MAX_PROFILE_BYTES, LimitExceeded, check_dimensions, decode_png
from vexlume_tools.formats.pngwrite import encode_png

if TYPE_CHECKING:
    from PIL import Image

Samples = npt.NDArray[np.unsignedinteger[Any]]

_GREY_16 = ("I;16", "I;16B", "I;16L", "I;16N")
_DIRECT = ("L", "LA", "RGB", "RGBA")
_COMMON_FORMATS = {".png": "PNG", ".jpg": "JPEG", ".jpeg": "JPEG"}
# Pillow's warnings on falling back to the first image of an odd animated
# file, which is the image read here anyway; any other warning means damage.
_HARMLESS_WARNINGS = ("Invalid APNG", "Image appears to be a malformed MPO file")
_MESSAGE_LENGTH = 100  # of a reader's message, which may quote the file
# The sample conversions are bound by memory bandwidth, which a few threads
# fill: on a 15-core machine a 2048² RGB texture converts 2.5x faster in 4 to
# 8 bands than in 32, whose threads only add their overhead.
_CONVERSION_BANDS = 8
_COMPARED_ROWS = 256  # a band of a JPEG compared with its second decode


@dataclass(frozen=True)
class JpegCoding:
    """How a JPEG file was coded, to code a repaired copy the same way:
    its quantization tables and Pillow's subsampling number (0 = 4:4:4,
    1 = 4:2:2, 2 = 4:2:0)."""

    qtables: tuple[tuple[int, ...], ...]
    subsampling: int


@dataclass(frozen=True)
class Raster:
    """An image's samples; when `alpha`, the last channel is alpha. `jpeg`
    is the coding of the JPEG file it was read from, if it was one."""

    pixels: Samples
    alpha: bool
    icc_profile: bytes | None = None
    jpeg: JpegCoding | None = None

    @property
    def width(self) -> int:
        return int(self.pixels.shape[1])

    @property
    def height(self) -> int:
        return int(self.pixels.shape[0])

    @property
    def bits(self) -> int:
        return 16 if self.pixels.dtype == np.uint16 else 8


def full_scale(dtype: np.dtype[np.generic] | type) -> int:
    """The largest sample value of an image dtype: 255 or 65535."""
    return 65535 if np.dtype(dtype) == np.uint16 else 255


def to_unit(pixels: Samples) -> npt.NDArray[np.float32]:
    """(H, W, C) samples as float32 in [0, 1]: float32(sample) / float32(full scale)."""
    top = np.float32(full_scale(pixels.dtype))
    values = np.empty(pixels.shape, np.float32)

    def band(start: int, end: int) -> None:
        np.divide(pixels[start:end], top, out=values[start:end], dtype=np.float32)

    in_bands(band, len(pixels), _conversion_rows(len(pixels)))
    return values


def from_unit(
    values: npt.NDArray[np.float32], dtype: np.dtype[np.generic] | type, out: Samples | None = None
) -> Samples:
    """(H, W, C) float32 values in [0, 1] back to samples of dtype, rounded
    (half to even) and clipped; into `out` when given."""
    top = full_scale(dtype)
    samples = np.empty(values.shape, dtype) if out is None else out

    def band(start: int, end: int) -> None:
        scaled = np.multiply(values[start:end], np.float32(top), dtype=np.float32)
        np.rint(scaled, out=scaled)
        np.clip(scaled, 0, top, out=scaled)
        np.copyto(samples[start:end], scaled, casting="unsafe")

    in_bands(band, len(values), _conversion_rows(len(values)))
    return samples


def _conversion_rows(height: int) -> int:
    return max(1, -(-height // _CONVERSION_BANDS))


def read_image(path: str | os.PathLike[str], *, max_pixels: int = DEFAULT_MAX_PIXELS) -> Raster:
    """Reads an image file of at most max_pixels pixels; raises UserError
    naming the file on failure."""
    return decode_image(os.fspath(path), os.fspath(path), max_pixels=max_pixels)


def decode_image(source: str | bytes, name: str, *, max_pixels: int = DEFAULT_MAX_PIXELS) -> Raster:
    """Reads an image of at most max_pixels pixels from a path or from the
    bytes of an image file (name is shown in errors); raises UserError on
    failure."""
    try:
        data = source if isinstance(source, bytes) else Path(source).read_bytes()
        decoded = decode_png(data, max_pixels)
        if decoded is not None:
            pixels, icc = decoded
            return Raster(pixels, pixels.shape[2] in (2, 4), icc)
        return _decode_with_pillow(data, name, max_pixels)
    except FileNotFoundError:
        raise UserError(f"{name}: no such file") from None
    except IsADirectoryError:
        raise UserError(f"{name}: is a directory, not an image") from None
    except LimitExceeded as error:
        raise UserError(f"{name}: {error}") from None
    except MemoryError:  # an image under a raised --max-pixels
        raise UserError(f"{name}: out of memory reading the image") from None
    except (OSError, ValueError, SyntaxError) as error:
        message = _cut(str(getattr(error, "strerror", None) or error))
        raise UserError(f"{name}: cannot read image: {message}") from None


def _decode_with_pillow(data: bytes, name: str, max_pixels: int = DEFAULT_MAX_PIXELS) -> Raster:
    from PIL import Image, UnidentifiedImageError

    from vexlume_tools.formats import png16

    fault = tifftags.tag_past_the_end(data)  # before Pillow, whose versions differ on it
    if fault is not None:
        raise UserError(f"{name}: cannot read image: damaged: {fault}")
    with _pillow_limits(), warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            opened = Image.open(io.BytesIO(data))
        except UnidentifiedImageError:
            raise UserError(f"{name}: cannot read image: not an image format Pillow knows") from None
        with opened as image:
            check_dimensions(*image.size, max_pixels)
            icc = image.info.get("icc_profile") or None
            if png16.other_format_16_bit(image):
                raise UserError(f"{name}: 16-bit colour images are supported as PNG only; convert it to PNG")
            mode16 = png16.raw_mode(image)
            if mode16 is not None:
                pixels: Samples = png16.read(data, image, mode16)
                raster = _keyed(Raster(pixels, pixels.shape[2] in (2, 4), icc), image.info.get("transparency"))
            else:
                layout = _jpeg_layout(data, name) if image.format in ("JPEG", "MPO") else None
                image.load()
                if layout is not None and jpegscan.huffman_coded(layout):
                    _check_scans_complete(data, layout, image, name)
                raster = _raster(image, name, icc)
                if image.format == "JPEG":
                    raster = dataclasses.replace(raster, jpeg=_jpeg_coding(image))
    pillow = os.path.dirname(Image.__file__) + os.sep
    for warning in caught:
        message = str(warning.message)
        if not warning.filename.startswith(pillow):  # another thread's, caught while this one read
            warnings.warn_explicit(warning.message, warning.category, warning.filename, warning.lineno)
        elif not message.startswith(_HARMLESS_WARNINGS):
            raise UserError(f"{name}: cannot read image: damaged: {_cut(message)}")
    return raster


def _jpeg_layout(data: bytes, name: str) -> jpegscan.JpegLayout | None:
    """The layout of a JPEG (see jpegscan), after refusing one whose scan
    data are too few bytes for its frame, before anything is decoded."""
    layout = jpegscan.jpeg_layout(data)
    if layout is None:
        return None
    least = jpegscan.least_scan_bytes(layout)
    if least is not None and layout.scan_bytes < least:
        raise UserError(
            f"{name}: cannot read image: damaged: {layout.scan_bytes} bytes of scan data cannot hold "
            f"{layout.width} x {layout.height} pixels (at least {least})"
        )
    return layout


def _check_scans_complete(data: bytes, layout: jpegscan.JpegLayout, image: Image.Image, name: str) -> None:
    """Raises UserError if the loaded JPEG `image` lacks blocks that its
    decoder filled in: decoded again with bytes after each scan (which a
    complete scan never reads), it must give the same pixels. Compared in
    bands of rows, so that neither image is copied whole."""
    from PIL import Image

    with Image.open(io.BytesIO(jpegscan.with_bytes_after_scans(data, layout))) as again:
        again.load()
        same = again.size == image.size and again.mode == image.mode
        for top in range(0, image.height, _COMPARED_ROWS) if same else ():
            box = (0, top, image.width, min(top + _COMPARED_ROWS, image.height))
            if again.crop(box).tobytes() != image.crop(box).tobytes():
                same = False
                break
    if not same:
        raise UserError(f"{name}: cannot read image: damaged: a scan ends before the image does")


def output_format(path: str | os.PathLike[str]) -> str:
    """The Pillow format for an output file name's extension; raises UserError
    if there is none that Pillow can write."""
    suffix = Path(path).suffix.lower()
    if suffix in _COMMON_FORMATS:  # without loading every Pillow plugin to look it up
        return _COMMON_FORMATS[suffix]
    from PIL import Image

    image_format = Image.registered_extensions().get(suffix)
    if image_format is None or image_format not in Image.SAVE:
        shown = f"'{suffix}'" if suffix else "no extension"
        raise UserError(f"{os.fspath(path)}: cannot tell which image format to write ({shown}); use e.g. .png")
    return image_format


def write_image(path: str | os.PathLike[str], raster: Raster) -> None:
    """Writes a raster in the format of the path's extension. 16-bit samples
    stay 16-bit in PNG and become 8-bit in other formats; JPEG drops alpha.
    The file is written whole or not at all (vexlume_tools.formats.outfile)."""
    image_format = output_format(path)
    try:
        write_file(path, encode_image(raster, image_format))
    except (OSError, ValueError) as error:
        raise UserError(f"{os.fspath(path)}: cannot write: {getattr(error, 'strerror', None) or error}") from None


def encode_image(raster: Raster, image_format: str) -> bytes:
    """The bytes of an image file of the Pillow format image_format. A
    raster read from a JPEG is written as JPEG with that file's quantization
    tables (steps above 255 cut to 255) and subsampling, so that a re-encode
    changes the texels as little as it can; other rasters at quality 95."""
    pixels = raster.pixels
    if image_format == "JPEG" and raster.alpha:
        pixels = pixels[..., :-1]
    if pixels.dtype == np.uint16 and image_format != "PNG":
        pixels = np.rint(pixels / 257.0).astype(np.uint8)
    options: dict[str, object] = {}
    if image_format == "JPEG":
        coding = raster.jpeg
        # A baseline file holds steps of 8 bits: larger ones (a progressive or
        # 12-bit coder's) are cut to 255, as libjpeg would cut them with a
        # message of its own on stderr.
        options = {"quality": 95} if coding is None else {"qtables": [[min(v, 255) for v in t] for t in coding.qtables]}
        if coding is not None and coding.subsampling >= 0:
            options["subsampling"] = coding.subsampling
    if raster.icc_profile:
        options["icc_profile"] = raster.icc_profile
    if image_format == "PNG":
        return encode_png(pixels, raster.icc_profile)
    from PIL import Image

    stream = io.BytesIO()
    image = Image.fromarray(pixels[..., 0] if pixels.shape[2] == 1 else pixels)
    image.save(stream, format=image_format, **options)
    return stream.getvalue()


def _jpeg_coding(image: Image.Image) -> JpegCoding:
    from PIL import JpegImagePlugin

    tables = getattr(image, "quantization", None) or {}
    return JpegCoding(tuple(tuple(tables[k]) for k in sorted(tables)), JpegImagePlugin.get_sampling(image))


def _raster(image: Image.Image, name: str, icc: bytes | None) -> Raster:
    mode = image.mode
    key = image.info.get("transparency")
    if mode in _GREY_16:
        return _keyed(Raster(np.asarray(image).astype(np.uint16)[..., None], False, icc), key)
    if mode == "I":
        values = np.asarray(image)
        if values.size and (values.min() < 0 or values.max() > 65535):
            raise UserError(f"{name}: 32-bit integer images are not supported")
        return _keyed(Raster(values.astype(np.uint16)[..., None], False, icc), key)
    if mode == "F":
        raise UserError(f"{name}: floating-point images are not supported")
    if mode in ("P", "PA"):
        has_alpha = mode == "PA" or key is not None
        image, key = image.convert("RGBA" if has_alpha else "RGB"), None
    elif mode == "1":
        image = image.convert("L")
    elif mode in ("La", "RGBa"):
        image = image.convert(mode.upper())
    elif mode not in _DIRECT:
        image, key = image.convert("RGB"), None
    pixels = np.asarray(image)
    if pixels.ndim == 2:
        pixels = pixels[..., None]
    return _keyed(Raster(pixels, image.mode in ("LA", "RGBA"), icc), key)


def _keyed(raster: Raster, key: object) -> Raster:
    """Adds the alpha that a PNG transparency key (one grey value or RGB
    colour that is transparent) implies to an image without alpha."""
    if raster.alpha or key is None or isinstance(key, bytes):
        return raster
    colour = np.array(key if isinstance(key, tuple) else (key,), dtype=np.int64)
    pixels = raster.pixels
    if colour.size != pixels.shape[2]:
        return raster
    opaque = np.any(pixels != colour.astype(pixels.dtype), axis=2)
    alpha = np.where(opaque, full_scale(pixels.dtype), 0).astype(pixels.dtype)
    return dataclasses.replace(raster, pixels=np.concatenate([pixels, alpha[..., None]], axis=2), alpha=True)


def _cut(message: str) -> str:
    return message if len(message) <= _MESSAGE_LENGTH else message[: _MESSAGE_LENGTH - 3] + "..."


@contextmanager
def _pillow_limits() -> Iterator[None]:
    """Pillow with this module's limits in place of its own: no pixel limit
    (check_dimensions applies max_pixels), and compressed PNG metadata of up
    to the size the PNG reader takes."""
    from PIL import Image, PngImagePlugin

    pixels, text = Image.MAX_IMAGE_PIXELS, PngImagePlugin.MAX_TEXT_CHUNK
    Image.MAX_IMAGE_PIXELS, PngImagePlugin.MAX_TEXT_CHUNK = None, MAX_PROFILE_BYTES
    try:
        yield
    except ValueError as error:
        # Pillow words this "Decompressed Data Too Large" up to 10.x, then names MAX_TEXT_CHUNK.
        if "decompressed data too large" in str(error).lower():
            raise LimitExceeded(f"a compressed metadata chunk inflates to more than {MAX_PROFILE_BYTES >> 20} MiB") from None
        if "MAX_TEXT_MEMORY" in str(error):
            raise LimitExceeded(f"its text chunks inflate to more than {PngImagePlugin.MAX_TEXT_MEMORY >> 20} MiB") from None
        raise
    finally:
        Image.MAX_IMAGE_PIXELS, PngImagePlugin.MAX_TEXT_CHUNK = pixels, text

