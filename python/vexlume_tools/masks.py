"""Which texels are valid, which channels the module sees, and how its result
becomes an image again.

- With a mask image: a texel is valid where the mask, composited over black,
  is not black (any colour channel non-zero, and alpha non-zero if the mask
  has alpha). Every texture channel, alpha included, goes to the module.
- Else, if the texture has alpha: a texel is valid where alpha > 0. Only the
  colour channels go to the module; the written alpha is the original alpha
  of the valid texels and full for the texels the module filled.
- Else every texel is valid.

A hole colour (R, G, B in 0..255) also masks the texels of exactly that
colour, compared at the texture's bit depth (R * 257 for 16 bits; a grey
texture matches a grey hole colour only). An alpha that is transparency (a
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


@dataclass(frozen=True)
class ModuleInput:
    """The module's texture and mask for one image, and what it takes to
    turn the module's result back into that image's kind of raster."""

    texture: npt.NDArray[np.float32]
    mask: npt.NDArray[np.uint8]
    alpha: Samples | None
    source: Raster
    keep_alpha: bool = False  # the alpha is transparency: written back unchanged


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
) -> ModuleInput:
    """Splits a texture (and optional mask image) into the module's inputs;
    raises UserError if the mask's size differs from the texture's.
    `alpha_is_mask` False: the texture's alpha is transparency."""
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
    if hole_color is not None:
        valid &= ~hole_texels(texture, hole_color)
    return ModuleInput(to_unit(pixels), np.multiply(valid, np.uint8(255), dtype=np.uint8), alpha, texture, keep_alpha)


def hole_texels(texture: Raster, color: tuple[int, int, int]) -> npt.NDArray[np.bool_]:
    """(H, W) True where the texture's colour is exactly `color` (0..255 a
    channel), scaled to its bit depth; a grey texture matches grey only."""
    colour = texture.pixels[..., :-1] if texture.alpha else texture.pixels
    if colour.shape[2] == 1 and len(set(color)) > 1:
        return np.zeros((texture.height, texture.width), bool)
    scale = full_scale(colour.dtype) // 255
    wanted = np.array(color[: colour.shape[2]], colour.dtype) * colour.dtype.type(scale)
    found: npt.NDArray[np.bool_] = np.all(colour == wanted, axis=2)
    return found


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
