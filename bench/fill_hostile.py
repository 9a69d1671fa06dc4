"""The fill's vertex steps on hostile shapes of the sizes that once showed
their faults, each against a control of the same size: a seeded vertex far
from an unseen grid (edge distances), an outlier at 1e30 among the coloured
vertices (nearest coloured vertex), one vertex with 64000 UV copies (seam
split, seam offset) and 64000 faces on one edge (seam margin).

    .venv/bin/python bench/fill_hostile.py

prints one row per shape: the least of three runs of the hostile shape and
of its control, one thread. tests/test_fill_hostile_values.py holds the
same shapes, smaller, as scaling tests.
"""

import os
import sys

import numpy as np

from vexlume_tools import _fill, fill_texture

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from fixtures import fastest  # noqa: E402
from test_fill_vertex_steps import jittered_grid  # noqa: E402


def far_source(side, far):
    vtx_pos, pos_idx = jittered_grid(np.random.default_rng(11), side, 1.0)
    count = len(vtx_pos)
    vtx_pos = np.concatenate([vtx_pos, np.array([[-far, 0, 0]], np.float32)])
    pos_idx = np.concatenate([pos_idx, np.array([[count, 0, 1]], np.int32)])
    seeded = np.zeros(len(vtx_pos), bool)
    seeded[count] = True
    return lambda: _fill.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded, 1)


def outlier(side, x):
    vtx_pos, pos_idx = jittered_grid(np.random.default_rng(3), side, 1.0)
    count = len(vtx_pos)
    vtx_pos = np.concatenate([vtx_pos, np.array([[x, 0, 0], [x, 1, 0], [x, 0, 1]], np.float32)])
    pos_idx = np.concatenate([pos_idx, np.array([[count, count + 1, count + 2]], np.int32)])
    known = np.zeros(len(vtx_pos), bool)
    known[:count:2] = True
    known[count:] = True
    colors = np.random.default_rng(3).random((len(vtx_pos), 3), dtype=np.float32) * known[:, None]
    return lambda: _fill.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known, 1)


def seams(shape, count, size=256):
    """count faces, every corner on a UV of its own: around one vertex
    ("fan"), on one edge ("edge"), or in pairs on edges of their own."""
    if shape == "fan":
        faces = np.stack([np.zeros(count), np.arange(1, count + 1), np.arange(2, count + 2)], axis=1)
    elif shape == "edge":
        faces = np.stack([np.zeros(count), np.ones(count), np.arange(2, count + 2)], axis=1)
    else:
        quad = 4 * np.arange(count // 2)[:, None]
        faces = np.stack([quad + [0, 1, 2], quad + [0, 2, 3]], axis=1).reshape(-1, 3)
    pos_idx = faces.astype(np.int32)
    rng = np.random.default_rng(1)
    vtx_pos = rng.uniform(0, 1, size=(int(pos_idx.max()) + 1, 3)).astype(np.float32)
    corner = rng.uniform(0.1, 0.9, size=(len(pos_idx), 1, 2))
    vtx_uv = (corner + np.array([[0, 0], [3, 0], [0, 3]]) / (size - 1)).reshape(-1, 2).astype(np.float32)
    uv_idx = np.arange(3 * len(pos_idx), dtype=np.int32).reshape(-1, 3)
    texture = rng.random((size, size, 3), dtype=np.float32)
    mask = np.zeros((size, size), np.uint8)
    mask[::2] = 255
    return texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx


def seam_split(shape, count):
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = seams(shape, count)
    return lambda: _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, vtx_uv, "clamp", "clamp",
                                    4 / 255, 1)


def seam_margin(shape, count):
    args = seams(shape, count)
    return lambda: fill_texture(*args, margin=2, edge_band=0, seam_threshold=None, depth_blend=None,
                                unseen_parts=False, seed_padding=0, threads=1)


def whole_fill(shape, count):
    args = seams(shape, count)
    return lambda: fill_texture(*args, threads=1)


ROWS = [
    ("edge distances, source 1e9 away, 10k vertices", far_source(100, 1e9), far_source(100, 1.0)),
    ("edge distances, source 1e9 away, 22.5k vertices", far_source(150, 1e9), far_source(150, 1.0)),
    ("edge distances, source 1e9 away, 40k vertices", far_source(200, 1e9), far_source(200, 1.0)),
    ("nearest vertex, outlier at 1e30, 320k vertices", outlier(566, 1e30), outlier(566, 850.0)),
    ("seam split, 64000 copies of one vertex", seam_split("fan", 64000), seam_split("quads", 64000)),
    ("seam margin, 64000 faces on one edge", seam_margin("edge", 64000), seam_margin("quads", 64000)),
    ("whole fill, 64000 copies of one vertex", whole_fill("fan", 64000), whole_fill("quads", 64000)),
]


def main():
    print("| shape | hostile s | control s |")
    print("|---|---|---|")
    for name, hostile, control in ROWS:
        print(f"| {name} | {fastest(hostile):.3f} | {fastest(control):.3f} |", flush=True)


if __name__ == "__main__":
    main()
