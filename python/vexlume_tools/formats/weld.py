"""Welding of positions that a format had to split: a PLY file with one UV
per vertex must repeat a vertex wherever a UV seam passes, as glTF does, and
the copies share their position to the bit."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt


def weld_positions(
    positions: npt.NDArray[np.float32], pos_idx: npt.NDArray[np.int32]
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.int32], int]:
    """positions (N, 3) float32 with the bit-identical ones made one,
    numbered in order of first appearance (so a mesh without copies keeps
    its numbering); pos_idx (F, 3) renumbered into them; and how many
    positions were merged away. -0.0 and 0.0 differ, as in the glTF reader."""
    stacked = np.ascontiguousarray(positions, dtype=np.float32)
    keys = stacked.view(np.dtype((np.void, 12))).ravel()
    _, first, inverse = np.unique(keys, return_index=True, return_inverse=True)
    if len(first) == len(stacked):
        return positions, pos_idx, 0
    appearance = np.argsort(first, kind="stable")
    rank = np.empty(len(first), np.int64)
    rank[appearance] = np.arange(len(first))
    renumbered = rank[inverse.ravel()].astype(np.int32)
    return stacked[first[appearance]], renumbered[pos_idx], len(stacked) - len(first)
