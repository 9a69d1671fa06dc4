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

from collections.abc import Callable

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
    corners = np.asarray(pos_idx).reshape(-1)
    return _work(corners, np.bincount(corners, minlength=len(seeded)), seeded)


def smoothing_too_costly(pos_idx: npt.NDArray[np.integer], seeded: npt.NDArray[np.generic]) -> bool:
    """Whether the smoothing's estimated work exceeds its bound: the floor,
    or SMOOTHING_WORK_PER_CORNER times the corners where that is more."""
    return _beyond(pos_idx, len(seeded), lambda: seeded, SMOOTHING_WORK_FLOOR, SMOOTHING_WORK_PER_CORNER) is not None


def _beyond(pos_idx: npt.NDArray[np.integer], count: int, seeded: Callable[[], npt.NDArray[np.generic]], floor: int,
            per_corner: int) -> tuple[int, int, int] | None:
    """(work, corners, largest corner count of a vertex) where the estimated
    work exceeds max(floor, per_corner * corners), else None; seeded() gives
    the #V (count) seeded vertices, asked for only past the cheap bound."""
    corners = np.asarray(pos_idx).reshape(-1)
    degree = np.bincount(corners, minlength=count)
    # A vertex has at most 2 masked corners beside each of its own, so the
    # work is at most 2 * the largest corner count * the corners: a mesh
    # without a vertex of more than per_corner / 2 corners (every regular
    # one) is within the bound without the estimate's pass.
    if degree.size == 0 or 2 * int(degree.max()) <= per_corner:
        return None
    work = _work(corners, degree, seeded())
    if work <= max(floor, per_corner * corners.size):
        return None
    return work, corners.size, int(degree.max())


def _work(corners: npt.NDArray[np.integer], degree: npt.NDArray[np.intp], seeded: npt.NDArray[np.generic]) -> int:
    masked = np.asarray(seeded).reshape(-1) == 0
    masked_corners = masked[corners].reshape(-1, 3)
    beside = (masked_corners.sum(axis=1, keepdims=True) - masked_corners).reshape(-1)
    masked_beside = np.bincount(corners, weights=beside, minlength=len(masked))
    return int(np.dot(degree[masked].astype(np.float64), masked_beside[masked]))


# Beyond this the command refuses a smoothed run instead of computing it for
# minutes or hours (about 8 s of work at the floor; a polygon of 10^6 masked
# corners split into a fan would be about 10^12).
SMOOTHING_REFUSAL_FLOOR = 2**34
SMOOTHING_REFUSAL_PER_CORNER = 4096


def vertices_on_valid_texels(mask: npt.NDArray[np.uint8], vtx_uv: npt.NDArray[np.floating],
                             pos_idx: npt.NDArray[np.integer], uv_idx: npt.NDArray[np.integer],
                             count: int) -> npt.NDArray[np.bool_]:
    """#V: whether any corner of each of the `count` vertices lies on a valid
    texel of mask (H, W), its UV (vtx_uv, already wrapped) rounded to the
    nearest texel centre as the module rounds it (column u * (W - 1), row
    (1 - v) * (H - 1), clamped)."""
    height, width = mask.shape
    uv = np.asarray(vtx_uv, np.float64)[np.asarray(uv_idx).reshape(-1)]
    with np.errstate(invalid="ignore"):
        columns = np.clip(np.rint(np.nan_to_num(uv[:, 0]) * (width - 1)), 0, width - 1).astype(np.intp)
        rows = np.clip(np.rint((1 - np.nan_to_num(uv[:, 1])) * (height - 1)), 0, height - 1).astype(np.intp)
    seeded = np.zeros(count, np.bool_)
    seeded[np.asarray(pos_idx).reshape(-1)[mask[rows, columns] != 0]] = True
    return seeded


def smoothing_refusal(mask: npt.NDArray[np.uint8], vtx_uv: npt.NDArray[np.floating],
                      pos_idx: npt.NDArray[np.integer], uv_idx: npt.NDArray[np.integer], count: int) -> str | None:
    """Why a smoothed propagation on this mesh (the module's arguments: mask
    (H, W), wrapped UVs, #F by 3 pos_idx and uv_idx, `count` vertices) would
    not end in bounded time (its estimated work beyond
    SMOOTHING_REFUSAL_FLOOR and SMOOTHING_REFUSAL_PER_CORNER times the
    corners), or None."""
    beyond = _beyond(pos_idx, count, lambda: vertices_on_valid_texels(mask, vtx_uv, pos_idx, uv_idx, count),
                     SMOOTHING_REFUSAL_FLOOR, SMOOTHING_REFUSAL_PER_CORNER)
    if beyond is None:
        return None
    work, corners, hub = beyond
    return (f"its smoothing would sum about {work / corners:.0f} ring members a corner over its "
            f"{corners} corners, where a regular mesh sums about 12: a vertex is shared by {hub} "
            "faces whose corners are masked too (a large polygon split into a fan, say)")
