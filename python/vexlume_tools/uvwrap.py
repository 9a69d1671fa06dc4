"""How UVs outside [0, 1] address the texture."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

UV_WRAPS = ("clamp", "repeat")


def wrap_uvs(uvs: npt.NDArray[np.float32], mode: str) -> npt.NDArray[np.float32]:
    """clamp: the UVs as they are (the module clamps to the edge texel).
    repeat: u - floor(u) and v - floor(v), in [0, 1), for tiling textures;
    whole numbers such as 1.0 map to 0.0."""
    if mode == "clamp":
        return uvs
    if mode != "repeat":
        raise ValueError(f"unknown UV wrap {mode!r}; use one of {', '.join(UV_WRAPS)}")
    wide = uvs.astype(np.float64)
    wrapped = (wide - np.floor(wide)).astype(np.float32)
    # A tiny negative value's fraction rounds up to 1.0 in float32.
    wrapped[wrapped >= 1.0] = 0.0
    return wrapped
