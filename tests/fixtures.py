"""Small hand-made inputs shared by the tests."""

import time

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


class ArrayLike:
    """An object NumPy converts through __array__ without being an ndarray."""

    def __init__(self, array):
        self.array = array

    def __array__(self, dtype=None, copy=None):
        return self.array if dtype is None else self.array.astype(dtype)

    def __repr__(self):
        return f"ArrayLike({self.array!r})"


def bits(array):
    """The bit patterns of a float32 array, for exact comparisons that also hold for NaN."""
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


def grid_mesh(cells, texture_size=32, channels=3, seed=0):
    """A flat square of cells x cells quads, two triangles each, UV-mapped
    onto a random texture whose 8-texel checkerboard blocks are half masked out.

        v+n ---- v+n+1       vertex v = row * n + column, n = cells + 1
         |  \\      |         faces (v, v+1, v+n+1) and (v, v+n+1, v+n)
         |    \\    |
         v ------ v+1

    Returns the six arguments (texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx)
    as a tuple; positions and UVs share one index array.
    """
    rng = np.random.default_rng(seed)
    n = cells + 1
    rows, columns = np.mgrid[0:n, 0:n]
    vtx_pos = np.stack([columns, rows, np.zeros_like(rows)], axis=-1).reshape(-1, 3).astype(np.float32)
    vtx_uv = (np.stack([columns, rows], axis=-1).reshape(-1, 2) / cells).astype(np.float32)
    corner = (rows[:-1, :-1] * n + columns[:-1, :-1]).ravel()
    lower = np.stack([corner, corner + 1, corner + n + 1], axis=1)
    upper = np.stack([corner, corner + n + 1, corner + n], axis=1)
    idx = np.stack([lower, upper], axis=1).reshape(-1, 3).astype(np.int32)
    texture = rng.random((texture_size, texture_size, channels), dtype=np.float32)
    block = np.arange(texture_size) // 8
    mask = np.where((block[:, None] + block[None, :]) % 2 == 0, 255, 0).astype(np.uint8)
    return texture, mask, vtx_pos, vtx_uv, idx, idx.copy()


def scans_agree(text, threads=4, piece_bytes=None):
    """The OBJ scanner's serial pass and its threaded one (in pieces of
    piece_bytes, or of its own size) give the same result, array for array
    with their dtypes; returns the serial result."""
    from vexlume_tools._objscan import scan

    one = scan(text, 1)
    pieces = scan(text, threads) if piece_bytes is None else scan(text, threads, piece_bytes)
    for a, b in zip(one, pieces, strict=True):
        if isinstance(a, np.ndarray):
            assert a.dtype == b.dtype
            np.testing.assert_array_equal(a, b)
        else:
            assert a == b
    return one


def fastest(work, repeats=3):
    """The least wall time of `repeats` runs of work(), in seconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best
