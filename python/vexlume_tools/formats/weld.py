"""Welding of positions that a format had to split: a PLY file with one UV
per vertex must repeat a vertex wherever a UV seam passes, as glTF does, and
the copies share their position to the bit."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt


def bitwise_classes(
    positions: npt.NDArray[np.floating],
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.int64]]:
    """positions (N, 3) as float32, the bit-identical ones made one: the
    distinct positions (M, 3) in order of first appearance, and the index
    into them of each of the N (-0.0 and 0.0 differ)."""
    stacked = np.ascontiguousarray(positions, dtype=np.float32)
    keys = stacked.view(np.dtype((np.void, 12))).ravel()
    _, first, inverse = np.unique(keys, return_index=True, return_inverse=True)
    appearance = np.argsort(first, kind="stable")
    rank = np.empty(len(first), np.int64)
    rank[appearance] = np.arange(len(first))
    return stacked[first[appearance]], rank[inverse.ravel()]


def weld_positions(
    positions: npt.NDArray[np.float32], pos_idx: npt.NDArray[np.int32]
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.int32], int]:
    """positions (N, 3) float32 with the bit-identical ones made one,
    numbered in order of first appearance (so a mesh without copies keeps
    its numbering); pos_idx (F, 3) renumbered into them; and how many
    positions were merged away. -0.0 and 0.0 differ, as in the glTF reader."""
    distinct, renumbered = bitwise_classes(positions)
    if len(distinct) == len(positions):
        return positions, pos_idx, 0
    return distinct, renumbered.astype(np.int32)[pos_idx], len(positions) - len(distinct)
