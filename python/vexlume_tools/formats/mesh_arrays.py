"""The arrays that every mesh reader gives and the module takes."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
import numpy.typing as npt


@dataclass(frozen=True)
class MeshArrays:
    """float32 positions (N, 3) and UVs (M, 2), and int32 triangles pos_idx
    and uv_idx (F, 3): 0-based corner indices into them. Positions and UVs
    are indexed apart, so that a vertex on a UV seam is one position with
    several UVs."""

    positions: npt.NDArray[np.float32]
    uvs: npt.NDArray[np.float32]
    pos_idx: npt.NDArray[np.int32]
    uv_idx: npt.NDArray[np.int32]
