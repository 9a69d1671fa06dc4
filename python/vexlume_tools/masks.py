"""Which texels are valid, which channels the module sees, and how its result
becomes an image again.

- With a mask image: a texel is valid where the mask, composited over black,
  is not black (any colour channel non-zero, and alpha non-zero if the mask
  has alpha). Every texture channel, alpha included, goes to the module.
- Else, if the texture has alpha: a texel is valid where alpha > 0. Only the
  colour channels go to the module; the written alpha is the original alpha
  of the valid texels and full for the texels the module filled.
- Else every texel is valid.

A hole colour (R, G, B in 0..255) also masks the texels of that colour,
compared at the texture's bit depth (R * 257 for 16 bits; a grey texture
matches a grey hole colour only): exactly, or within a tolerance of levels
(the largest channel difference). A JPEG texture takes a tolerance by
default: its coding blurs a flat colour, so that only a few percent of a
painted hole keep it exactly, and rings at the hole's border. With a
tolerance, the hole also grows by up to RIM_STEPS texels (8-neighbours)
into texels within RIM_FACTOR times the tolerance, the blend of the hole
colour and the texture that the ringing leaves, so that no rim of the hole
colour stays around the repaired hole. An alpha that is transparency (a
glTF BLEND or MASK material's) is never a mask: it stays out of the module
and is written back as it was, texel for texel.
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

from vexlume_tools.bands import in_bands
from vexlume_tools.errors import UserError
from vexlume_tools.formats.images import Raster, Samples, from_unit, full_scale, to_unit

# Levels (0-255) by which a JPEG texture's texel may differ from the hole
# colour and still be a hole. The usual coding (quality 90-95, 4:2:0) keeps
# the colour planes at half resolution, so a hole's border texels, and all
# of a stroke two texels wide, carry up to half the texture's colour: on a
# 128 x 128 test texture of ramps and noise with painted magenta discs and a
# stroke, 32 leaves 5% of the painted texels and 4% of the 2 texels around
# them within 64 levels of magenta, 48 about 2%, 56 none (the texture's own
# texels lie more than 70 away).
JPEG_HOLE_TOLERANCE = 56
RIM_STEPS = 2
RIM_FACTOR = 3


@dataclass(frozen=True)
class ModuleInput:
    """The module's texture and mask for one image, and what it takes to
    turn the module's result back into that image's kind of raster."""

    texture: npt.NDArray[np.float32]
    mask: npt.NDArray[np.uint8]
    alpha: Samples | None
    source: Raster
    keep_alpha: bool = False  # the alpha is transparency: written back unchanged
    hole_tolerance: int = 0  # the tolerance the hole colour was matched with


def mask_validity(mask: Raster) -> npt.NDArray[np.bool_]:
    """(H, W) True where a mask image marks a valid texel."""
    pixels = mask.pixels
    valid: npt.NDArray[np.bool_] = np.any(pixels[..., :-1] if mask.alpha else pixels, axis=2)
    return valid & (pixels[..., -1] != 0) if mask.alpha else valid


def module_input(
    texture: Raster,
    mask: Raster | None,
    texture_name: str,
    mask_name: str | None,
    hole_color: tuple[int, int, int] | None = None,
    alpha_is_mask: bool = True,
    hole_tolerance: int | None = None,
) -> ModuleInput:
    """Splits a texture (and optional mask image) into the module's inputs;
    raises UserError if the mask's size differs from the texture's.
    `alpha_is_mask` False: the texture's alpha is transparency.
    `hole_tolerance` None: JPEG_HOLE_TOLERANCE for a JPEG texture, else 0."""
    pixels, alpha = texture.pixels, None
    keep_alpha = texture.alpha and not alpha_is_mask
    if keep_alpha or (texture.alpha and mask is None):
        pixels, alpha = pixels[..., :-1], pixels[..., -1]
    if mask is not None:
        if (mask.width, mask.height) != (texture.width, texture.height):
            raise UserError(
                f"mask {mask_name} is {mask.width}x{mask.height} but texture {texture_name} "
                f"is {texture.width}x{texture.height}"
            )
        valid = mask_validity(mask)
    elif alpha is not None and not keep_alpha:
        valid = alpha > 0
    else:
        valid = np.ones((texture.height, texture.width), bool)
    tolerance = 0
    if hole_color is not None:
        tolerance = hole_tolerance if hole_tolerance is not None else default_hole_tolerance(texture)
        valid &= ~hole_texels(texture, hole_color, tolerance)
    return ModuleInput(to_unit(pixels), np.multiply(valid, np.uint8(255), dtype=np.uint8), alpha, texture, keep_alpha,
                       tolerance)


def default_hole_tolerance(texture: Raster) -> int:
    """The hole colour's tolerance for a texture when none is given: lossy
    (JPEG) textures need one, lossless ones are matched exactly."""
    return JPEG_HOLE_TOLERANCE if texture.jpeg is not None else 0


def hole_texels(texture: Raster, color: tuple[int, int, int], tolerance: int = 0) -> npt.NDArray[np.bool_]:
    """(H, W) True where the texture's colour is `color` (0..255 a channel),
    scaled to its bit depth: exactly for `tolerance` 0, else within
    `tolerance` levels in every channel, and the rim around those texels
    (see the module's docstring). A grey texture matches grey only."""
    colour = texture.pixels[..., :-1] if texture.alpha else texture.pixels
    if colour.shape[2] == 1 and len(set(color)) > 1:
        return np.zeros((texture.height, texture.width), bool)
    scale = full_scale(colour.dtype) // 255
    if tolerance == 0:
        wanted = np.array(color[: colour.shape[2]], colour.dtype) * colour.dtype.type(scale)
        exact: npt.NDArray[np.bool_] = np.all(colour == wanted, axis=2)
        return exact
    target = np.array(color[: colour.shape[2]], np.int32) * scale
    found = np.empty((texture.height, texture.width), bool)
    near = np.empty_like(found)

    def band(start: int, end: int) -> None:
        distance = np.abs(colour[start:end].astype(np.int32) - target).max(axis=2)
        np.less_equal(distance, tolerance * scale, out=found[start:end])
        np.less_equal(distance, min(255, RIM_FACTOR * tolerance) * scale, out=near[start:end])

    in_bands(band, texture.height)
    for _ in range(RIM_STEPS):
        found |= _grown(found) & near
    return found


def _grown(region: npt.NDArray[np.bool_]) -> npt.NDArray[np.bool_]:
    """region with its 8-neighbours."""
    rows = region.copy()
    rows[1:] |= region[:-1]
    rows[:-1] |= region[1:]
    grown = rows.copy()
    grown[:, 1:] |= rows[:, :-1]
    grown[:, :-1] |= rows[:, 1:]
    return grown


def module_output(prepared: ModuleInput, texture: npt.NDArray[np.float32], mask: npt.NDArray[np.uint8]) -> Raster:
    """The image for the module's new texture and mask, at the source's bit depth."""
    source = prepared.source
    dtype = source.pixels.dtype
    if prepared.alpha is None:
        return Raster(from_unit(texture, dtype), source.alpha, source.icc_profile, source.jpeg)
    if prepared.keep_alpha:
        return Raster(np.concatenate([from_unit(texture, dtype), prepared.alpha[..., None]], axis=2), True,
                      source.icc_profile, source.jpeg)
    pixels = np.empty((*texture.shape[:2], texture.shape[2] + 1), dtype)
    from_unit(texture, dtype, out=pixels[..., :-1])
    source_alpha, top = prepared.alpha, full_scale(dtype)

    def alpha_band(start: int, end: int) -> None:
        alpha, kept = pixels[start:end, :, -1], source_alpha[start:end]
        np.multiply(mask[start:end] != 0, top, out=alpha, dtype=dtype)
        np.copyto(alpha, kept, where=kept > 0)

    in_bands(alpha_band, len(pixels))
    return Raster(pixels, True, source.icc_profile, source.jpeg)


def mask_raster(mask: npt.NDArray[np.uint8]) -> Raster:
    """The module's (H, W) mask as an 8-bit grey image, 255 for valid texels."""
    return Raster(np.multiply(mask != 0, np.uint8(255), dtype=np.uint8)[..., None], False)
