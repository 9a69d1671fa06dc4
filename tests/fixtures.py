"""Small hand-made inputs shared by the tests."""

import numpy as np


def texel_strip(colors, valid):
    """A one-row texture whose texel x holds colors[x], and UVs that address it.

    colors: W colours (scalars for one channel, or rows of C values).
    valid: W booleans, True for a valid texel.
    Returns (texture 1 x W x C float32, mask 1 x W uint8, vtx_uv W x 2 float32)
    where UV vertex x lands on texel x.
    """
    colors = np.asarray(colors, dtype=np.float32)
    if colors.ndim == 1:
        colors = colors[:, None]
    width = len(colors)
    texture = colors[None, :, :].copy()
    mask = np.where(np.asarray(valid, dtype=bool), 255, 0).astype(np.uint8)[None, :]
    u = np.arange(width, dtype=np.float64) / max(width - 1, 1)
    vtx_uv = np.stack([u, np.full(width, 0.5)], axis=1).astype(np.float32)
    return texture, mask, vtx_uv


def faces(*rows):
    """Face rows as an F x 3 int32 array (also for no rows)."""
    return np.array(rows, dtype=np.int32).reshape(-1, 3)


def positions(*rows):
    """Vertex positions as an N x 3 float32 array."""
    return np.array(rows, dtype=np.float32).reshape(-1, 3)


def bits(array):
    """The bit patterns of a float32 array, for exact comparisons that also hold for NaN."""
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)
