"""How much work the module's "smooth" propagation will do on a mesh,
estimated before the call, so that the fill can leave out the smoothed
colours where they would cost far more than the mesh's size.

The smoothing evaluates a vertex once for each of its corners whose texel
is masked, over a ring of one member per corner, every pass. Where a
vertex's ring members hold still (seeded, or done) the module takes over
the last evaluation's outcome, so the cost that remains is that of a
vertex shared by many faces whose other corners are masked too: a fan of
n masked faces round a masked hub costs about n^2 a pass (4 s at n = 64k,
where the forward wavefront takes milliseconds). The estimate is the sum,
over the masked vertices, of their corner count times the number of
masked corners beside theirs in their faces: about 70 a vertex on a
regular mesh, n^2 at such a hub.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

# Below this the smoothing is quick whatever the mesh (a hub of about 20k
# masked faces, half a second); above it, at most this many times the
# corners, which regular meshes stay far below.
SMOOTHING_WORK_FLOOR = 2**30
SMOOTHING_WORK_PER_CORNER = 256


def smoothing_work(pos_idx: npt.NDArray[np.integer], seeded: npt.NDArray[np.generic]) -> int:
    """The estimate above. pos_idx: #F by 3 corner indices into the #V
    vertices; seeded: #V, non-zero where the vertex's texel is valid."""
    count = len(seeded)
    corners = np.asarray(pos_idx, np.int64).reshape(-1)
    masked = np.asarray(seeded).reshape(-1) == 0
    masked_corners = masked[corners].reshape(-1, 3)
    beside = (masked_corners.sum(axis=1, keepdims=True) - masked_corners).reshape(-1)
    degree = np.bincount(corners, minlength=count)
    masked_beside = np.bincount(corners, weights=beside, minlength=count)
    return int(np.dot(degree[masked].astype(np.float64), masked_beside[masked]))


def smoothing_too_costly(pos_idx: npt.NDArray[np.integer], seeded: npt.NDArray[np.generic]) -> bool:
    """Whether the smoothing's estimated work exceeds its bound: the floor,
    or SMOOTHING_WORK_PER_CORNER times the corners where that is more."""
    bound = max(SMOOTHING_WORK_FLOOR, SMOOTHING_WORK_PER_CORNER * int(np.size(pos_idx)))
    return smoothing_work(pos_idx, seeded) > bound
