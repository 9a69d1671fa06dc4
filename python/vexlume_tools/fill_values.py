"""The values a fill takes, checked before any native step reads them, and
the positions the module's propagation is given.

A fill refuses:
- a texture without channels;
- a vertex position that is not finite (the file readers refuse them too;
  the library's callers can pass any array): the distances of the vertex
  steps are meaningless there;
- a valid texel that is not finite or whose magnitude is above
  LARGEST_COLOR (1e20). The fill's blends add up to four colours and take
  their differences in float32, and the module's weighted sums add a
  colour times a weight of up to 1e8 once per edge of a vertex; below 1e20
  none of them can overflow on any mesh that int32 indices address.

The module weighs an edge by its inverse square length in float32, which
underflows for edges longer than about 9e18 (to denormals, and from 2.6e22
on to 0, when its forward method's weighted mean becomes 0 / 0). A mesh
whose bounding box has a side longer than 2^61 (about 2.3e18) is therefore
scaled down by the power of two that brings that side to 2^61 before the
module and the vertex steps see it; scaling by a power of two keeps every
ratio of lengths exactly (short of float32 denormals), so the weights keep
their proportions and the distances of the vertex steps their order. Any
other mesh is passed as it is, to the bit.
"""

from __future__ import annotations

import math

import numpy as np
import numpy.typing as npt

LARGEST_COLOR = 1e20
LARGEST_SIDE = 2.0**61
_BAND_ROWS = 256


def check_fill_values(texture: npt.NDArray[np.float32], mask: npt.NDArray[np.uint8],
                      vtx_pos: npt.NDArray[np.float32]) -> None:
    """Raises ValueError, quoting the first offending value, for a texture
    (H, W, C) without channels, a non-finite position in vtx_pos (N, 3) or
    a valid texel (mask (H, W) non-zero) that is not finite or exceeds
    LARGEST_COLOR in magnitude."""
    if texture.ndim != 3 or texture.shape[2] == 0:
        raise ValueError(f"texture must have at least one channel, got shape {texture.shape}")
    # The whole arrays' extremes first, a pass at memory speed without
    # temporaries (a NaN makes them NaN): only arrays that fail it are looked
    # at value by value.
    if vtx_pos.size and not (math.isfinite(vtx_pos.min()) and math.isfinite(vtx_pos.max())):
        _refuse_positions(vtx_pos)
    if texture.size and -LARGEST_COLOR <= texture.min() and texture.max() <= LARGEST_COLOR:
        return
    _refuse_texels(texture, mask)


def _refuse_positions(vtx_pos: npt.NDArray[np.float32]) -> None:
    finite = np.isfinite(vtx_pos).all(axis=1)
    if not finite.all():
        v = int(np.argmin(finite))
        raise ValueError(f"vtx_pos must hold finite positions, got ({', '.join(str(x) for x in vtx_pos[v])}) "
                         f"at vertex {v}")


def _refuse_texels(texture: npt.NDArray[np.float32], mask: npt.NDArray[np.uint8]) -> None:
    # Masked texels may hold anything (NaN for a hole, say), so the texels
    # are looked at in bands of rows, which bounds the temporaries.
    for top in range(0, texture.shape[0], _BAND_ROWS):
        band = texture[top : top + _BAND_ROWS]
        if -LARGEST_COLOR <= band.min() and band.max() <= LARGEST_COLOR:
            continue
        # Channel by channel: a reduction over the short last axis is slow.
        bad = np.zeros(band.shape[:2], np.bool_)
        for channel in range(band.shape[2]):
            bad |= ~(np.abs(band[..., channel]) <= LARGEST_COLOR)
        bad &= mask[top : top + _BAND_ROWS] != 0
        if bad.any():
            row, column = (int(i) for i in np.unravel_index(int(np.argmax(bad)), bad.shape))
            channel = int(np.argmax(~(np.abs(band[row, column]) <= LARGEST_COLOR)))
            raise ValueError(f"texture's valid texels must be finite and at most {LARGEST_COLOR:g} in magnitude, "
                             f"got {str(band[row, column, channel])} at row {top + row}, column {column}, "
                             f"channel {channel}")


def propagation_positions(vtx_pos: npt.NDArray[np.float32]) -> npt.NDArray[np.float32]:
    """vtx_pos (N, 3) float32 itself, or, where its bounding box has a side
    longer than LARGEST_SIDE, a copy scaled down by the power of two that
    brings that side to at most LARGEST_SIDE. Non-finite positions are
    returned as they are."""
    if vtx_pos.size == 0:
        return vtx_pos
    # The spread of all coordinates bounds every side of the box, and takes
    # one pass without temporaries: the box is looked at only beyond it.
    low, high = float(vtx_pos.min()), float(vtx_pos.max())
    if math.isfinite(low) and math.isfinite(high) and high - low <= LARGEST_SIDE:
        return vtx_pos
    finite = vtx_pos[np.isfinite(vtx_pos).all(axis=1)]
    if len(finite) == 0:
        return vtx_pos
    side = float((finite.max(axis=0).astype(np.float64) - finite.min(axis=0)).max())
    if side <= LARGEST_SIDE:
        return vtx_pos
    # The least k with side / 2^k <= LARGEST_SIDE: side / LARGEST_SIDE = m * 2^e, 0.5 <= m < 1, is at most 2^e,
    # and at most 2^(e - 1) only if it is 2^(e - 1) itself.
    mantissa, exponent = math.frexp(side / LARGEST_SIDE)
    shift = exponent - 1 if mantissa == 0.5 else exponent
    return np.ldexp(vtx_pos, np.int32(-shift)).astype(np.float32)
