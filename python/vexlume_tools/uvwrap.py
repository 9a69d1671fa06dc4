"""How UVs outside [0, 1] address the texture, per axis.

A wrap is one mode for both axes ("repeat") or a (u mode, v mode) pair, as
glTF samplers give them:

- clamp: the UVs as they are; the module addresses the nearest edge texel.
- repeat: t - floor(t), in [0, 1), for tiling textures; whole numbers such as
  1.0 map to 0.0.
- mirror: the texture repeats, every other copy flipped: t folded into
  [0, 1] with period 2 (1.25 -> 0.75, -0.25 -> 0.25).
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

WRAP_MODES = ("clamp", "repeat", "mirror")
UV_WRAPS = WRAP_MODES  # the choices of the command's --uv-wrap

UvWrap = str | tuple[str, str]


def axis_modes(wrap: UvWrap) -> tuple[str, str]:
    """The (u, v) modes of a wrap; raises ValueError for an unknown mode."""
    modes = (wrap, wrap) if isinstance(wrap, str) else tuple(wrap)
    if len(modes) != 2 or any(mode not in WRAP_MODES for mode in modes):
        raise ValueError(f"unknown UV wrap {wrap!r}; use one of {', '.join(WRAP_MODES)} or a (u, v) pair of them")
    return modes[0], modes[1]


def wrap_uvs(uvs: npt.NDArray[np.float32], wrap: UvWrap) -> npt.NDArray[np.float32]:
    """(M, 2) float32 UVs with each axis wrapped by its mode; the array
    itself when both axes clamp."""
    modes = axis_modes(wrap)
    if modes == ("clamp", "clamp"):
        return uvs
    wrapped = np.array(uvs, dtype=np.float32, copy=True)
    for axis, mode in enumerate(modes):
        if mode != "clamp":
            wrapped[:, axis] = _wrap_axis(uvs[:, axis], mode)
    return wrapped


def _wrap_axis(values: npt.NDArray[np.float32], mode: str) -> npt.NDArray[np.float32]:
    wide = values.astype(np.float64)
    if mode == "repeat":
        folded = (wide - np.floor(wide)).astype(np.float32)
        # A tiny negative value's fraction rounds up to 1.0 in float32.
        folded[folded >= 1.0] = 0.0
        return folded
    phase = wide - 2.0 * np.floor(wide / 2.0)  # in [0, 2)
    return np.where(phase > 1.0, 2.0 - phase, phase).astype(np.float32)
