"""Full smoothing passes that run together, each a lag behind the one before
it, must give exactly what the passes give one after the other.

The lag is the widest distance between two list positions whose entries
interact (one writes a vertex the other reads or writes). Lists where that
distance is far below the bound the corner spans give, or where it is the
whole list, stress it: quads whose first triangles are all listed before
their second ones (each vertex met about half a list apart), the same
reversed or shuffled, a vertex met at both ends of the list, and the shapes
with long rings. Colour enters against the list, so that many passes run;
a pass counter (test_incremental_smoothing.with_pass_counter) shows a wrong
pass count in the result.
"""

import numpy as np
import pytest

import vexlume

from test_incremental_smoothing import assert_smoothing_is_the_models, with_pass_counter
from test_smoothing_scaling import hub_fan, own_ring_triangle, repeated_triangle


def quad_grid(rows, columns, order, seed, channels=3):
    """rows x columns vertices, each quad split in two triangles; the top row
    alone on valid texels, so colour travels down a row a pass while the
    faces are listed from the top row down. order:

    - "side-by-side": each quad's two triangles one after the other;
    - "halves": every quad's first triangle, then every second one;
    - "halves-reversed": the same list backwards;
    - "halves-shuffled": each half shuffled on its own;
    - "shuffled": all faces in random order."""
    rng = np.random.default_rng(seed)
    index = np.arange(rows * columns).reshape(rows, columns)
    a, b, c, d = index[:-1, :-1].ravel(), index[:-1, 1:].ravel(), index[1:, 1:].ravel(), index[1:, :-1].ravel()
    first, second = np.stack([a, d, c], 1), np.stack([a, c, b], 1)
    if order == "side-by-side":
        faces = np.stack([first, second], 1).reshape(-1, 3)
    elif order == "halves":
        faces = np.vstack([first, second])
    elif order == "halves-reversed":
        faces = np.vstack([first, second])[::-1]
    elif order == "halves-shuffled":
        faces = np.vstack([first[rng.permutation(len(first))], second[rng.permutation(len(second))]])
    elif order == "shuffled":
        faces = np.vstack([first, second])[rng.permutation(2 * len(first))]
    else:
        raise ValueError(order)
    faces = np.ascontiguousarray(faces, np.int32)
    row, column = np.divmod(np.arange(rows * columns), columns)
    vtx_pos = np.stack([column + rng.uniform(-0.2, 0.2, rows * columns), row, rng.uniform(0, 0.3, rows * columns)], 1)
    texture = rng.random((2, 4, channels)).astype(np.float32)
    mask = np.array([[255, 255, 255, 0], [255, 255, 255, 0]], np.uint8)
    texel = np.full(rows * columns, 3)
    # Valid texels on the row that the list reaches last, so that colour travels against it.
    texel[index[0] if order == "halves-reversed" else index[-1]] = rng.integers(0, 3, columns)
    vtx_uv = np.stack([texel / 3.0, np.ones(rows * columns)], 1).astype(np.float32)
    return [texture, mask, vtx_pos.astype(np.float32), vtx_uv, faces, faces.copy()]


def uv_sphere(segments, stacks, halves, seed):
    """A UV sphere: a fan at each pole and bands of quads between, listed from
    the north pole down, each quad's two triangles side by side or (halves)
    every first triangle before every second one, as exporters write both.
    The southern half sits on valid texels, so colour climbs against the
    list; the poles have long rings."""
    rng = np.random.default_rng(seed)
    ring = lambda b: 1 + b * segments + (np.arange(segments) % segments)
    south = 1 + (stacks - 1) * segments
    j = np.arange(segments)
    north_fan = np.stack([np.zeros(segments, np.int64), ring(0)[j], ring(0)[(j + 1) % segments]], 1)
    first, second = [], []
    for b in range(stacks - 2):
        a, bb, c, d = ring(b)[j], ring(b)[(j + 1) % segments], ring(b + 1)[(j + 1) % segments], ring(b + 1)[j]
        first.append(np.stack([a, d, c], 1))
        second.append(np.stack([a, c, bb], 1))
    first, second = np.vstack(first), np.vstack(second)
    quads = np.vstack([first, second]) if halves else np.stack([first, second], 1).reshape(-1, 3)
    south_fan = np.stack([ring(stacks - 2)[j], np.full(segments, south), ring(stacks - 2)[(j + 1) % segments]], 1)
    faces = np.ascontiguousarray(np.vstack([north_fan, quads, south_fan]), np.int32)
    latitude = np.concatenate([[np.pi / 2], np.repeat(np.pi / 2 - np.pi * np.arange(1, stacks) / stacks, segments),
                               [-np.pi / 2]])
    longitude = np.concatenate([[0.0], np.tile(2 * np.pi * j / segments, stacks - 1), [0.0]])
    vtx_pos = np.stack([np.cos(latitude) * np.cos(longitude), np.cos(latitude) * np.sin(longitude),
                        np.sin(latitude)], 1)
    vtx_pos = (vtx_pos + rng.uniform(-0.01, 0.01, vtx_pos.shape)).astype(np.float32)
    texture = rng.random((1, 8, 3)).astype(np.float32)
    mask = np.array([[255] * 7 + [0]], np.uint8)
    texel = np.where(latitude < -0.2, rng.integers(0, 7, len(vtx_pos)), 7)
    vtx_uv = np.stack([texel / 7.0, np.full(len(vtx_pos), 0.5)], 1).astype(np.float32)
    return [texture, mask, vtx_pos, vtx_uv, faces, faces.copy()]


def with_far_corner(args):
    """Adds a face at the start of the list and one at its end that share a
    masked-out vertex: the interacting entries are the list's length apart,
    so no two passes may overlap."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    v, w, x = len(vtx_pos), len(vtx_pos) + 1, len(vtx_pos) + 2
    tail = pos_idx[-1]
    head = pos_idx[0]
    vtx_pos = np.vstack([vtx_pos, [vtx_pos[head[0]] + [0, -1, 0], vtx_pos[tail[0]] + [0, 1, 0],
                                   vtx_pos[tail[1]] + [0.5, 1, 0]]]).astype(np.float32)
    masked_uv = np.flatnonzero(mask.ravel() == 0)[0]
    extra_uv = np.full(3, masked_uv)
    vtx_uv = np.vstack([vtx_uv, np.stack([extra_uv % mask.shape[1] / (mask.shape[1] - 1),
                                          np.ones(3)], 1)]).astype(np.float32)
    uv_count = len(vtx_uv)
    pos_idx = np.vstack([[[head[0], v, w]], pos_idx, [[tail[0], w, x]]]).astype(np.int32)
    uv_idx = np.vstack([[[uv_idx[0, 0], uv_count - 3, uv_count - 2]], uv_idx,
                        [[uv_idx[-1, 0], uv_count - 2, uv_count - 1]]]).astype(np.int32)
    return [texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx]


def in_halves(args, split=2):
    """The faces dealt into `split` runs, face i into run i % split, listed
    run after run: a shape's interacting entries end up far apart."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    order = np.concatenate([np.arange(r, len(pos_idx), split) for r in range(split)])
    return [texture, mask, vtx_pos, vtx_uv, np.ascontiguousarray(pos_idx[order]),
            np.ascontiguousarray(uv_idx[order])]


def reversed_faces(args):
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    return [texture, mask, vtx_pos, vtx_uv, np.ascontiguousarray(pos_idx[::-1]), np.ascontiguousarray(uv_idx[::-1])]


def long_ring_shape(make, faces, arrangement):
    """A shape of test_smoothing_scaling with a grid listed in two halves
    before it, so that the list is long and its passes overlap."""
    shape = list(make(faces))
    grid = quad_grid(12, 9, "halves", 5)
    offset = len(grid[2])
    # One texture for both: the shape's (1 x 64, texel 0 masked out); the grid's UVs on texel 0 or 1 to 63.
    grid_uv = np.where(grid[3][:, :1] == 1.0, 0.0, grid[3][:, :1] * 3 / 63 + 1 / 63)
    grid_uv = np.hstack([grid_uv, np.full((len(grid_uv), 1), 0.5)]).astype(np.float32)
    pos_idx = np.vstack([grid[4], shape[4] + offset]).astype(np.int32)
    uv_idx = np.vstack([grid[5], shape[5] + len(grid_uv)]).astype(np.int32)
    args = [shape[0], shape[1], np.vstack([grid[2], shape[2]]).astype(np.float32),
            np.vstack([grid_uv, shape[3]]).astype(np.float32), pos_idx, uv_idx]
    if arrangement == "halves":
        args = in_halves(args)
    elif arrangement == "reversed":
        args = reversed_faces(args)
    return args


GRID_ORDERS = ("side-by-side", "halves", "halves-reversed", "halves-shuffled", "shuffled")

CASES = {
    **{f"grid-{order}-{seed}": (lambda o=order, s=seed: quad_grid(24, 7, o, s)) for order in GRID_ORDERS
       for seed in range(2)},
    **{f"counted-grid-{order}": (lambda o=order: with_pass_counter(quad_grid(48, 5, o, 3))) for order in GRID_ORDERS},
    **{f"grid-{order}-{c}ch": (lambda o=order, c=c: quad_grid(16, 6, o, 4, channels=c))
       for order in ("halves", "halves-reversed") for c in (1, 4, 5)},
    **{f"far-corner-{order}": (lambda o=order: with_far_corner(quad_grid(20, 6, o, 2)))
       for order in ("side-by-side", "halves", "halves-reversed")},
    "counted-far-corner": lambda: with_pass_counter(with_far_corner(quad_grid(24, 5, "halves", 6))),
    "grid-in-three-runs": lambda: in_halves(quad_grid(24, 7, "side-by-side", 8), split=3),
    **{f"{name}-{arrangement}": (lambda m=make, a=arrangement: long_ring_shape(m, 40, a))
       for name, make in (("fan", hub_fan), ("repeated-triangle", repeated_triangle), ("own-ring", own_ring_triangle))
       for arrangement in ("halves", "reversed", "as-made")},
    "counted-fan-halves": lambda: with_pass_counter(long_ring_shape(hub_fan, 48, "halves")),
    **{f"uv-sphere-{'halves' if h else 'side-by-side'}-{segments}": (lambda h=h, n=segments: uv_sphere(n, 16, h, 9))
       for h in (False, True) for segments in (12, 40)},
    "counted-uv-sphere-halves": lambda: with_pass_counter(uv_sphere(36, 14, True, 10)),
}


@pytest.mark.parametrize("name", CASES)
def test_passes_in_flight_match_the_passes_one_after_the_other(name):
    assert_smoothing_is_the_models(CASES[name]())


@pytest.mark.parametrize("order", GRID_ORDERS)
def test_the_grids_take_many_passes(order):
    """The grids are hostile only if smoothing runs many full passes over
    them: the pass counter halves once a pass."""
    args = with_pass_counter(quad_grid(48, 5, order, 3))
    colors, _ = vexlume.meshVerticeColor(*args)
    passes = -np.log2(colors[-2, 0])
    assert passes == int(passes) and passes >= 10
