"""Smoothing that re-evaluates only the entries whose inputs changed must give
exactly what evaluating every entry in every pass gives.

The meshes here are long enough, and settle slowly enough, that only a few
entries change per pass, so most passes run from the queue of changed
entries; the NumPy model evaluates every entry in every pass. A "pass
counter" can be attached to a mesh: a vertex that averages itself with a
coincident black vertex in every pass, so its final colour is 2**-passes and
a wrong number of passes shows in the result.
"""

import numpy as np
import pytest

import vexlume

try:
    from . import reference_model as model
except ImportError:
    import reference_model as model

from fixtures import bits


def strip(columns, order, rng):
    """A triangle strip along x, two vertices per column:

        0 --- 1 --- 2 ...        top row: i
        |  \\  |  \\  |
        c --- c+1 - c+2 ...      bottom row: columns + i

    Column 0 sits on valid texels, the rest on masked ones. order: "along"
    lists the faces from column 0 outward, "against" from the far end,
    "shuffled" at random; some faces are wound the other way."""
    top = np.arange(columns)
    bottom = top + columns
    faces = []
    for i in range(1, columns):
        faces.append((top[i - 1], top[i], bottom[i]))
        faces.append((top[i - 1], bottom[i], bottom[i - 1]))
    faces = np.array(faces, np.int32)
    flip = rng.random(len(faces)) < 0.2
    faces[flip] = faces[flip][:, [0, 2, 1]]
    if order == "against":
        faces = faces[::-1]
    elif order == "shuffled":
        faces = faces[rng.permutation(len(faces))]
    x = np.concatenate([top, top]).astype(np.float32)
    y = np.concatenate([np.zeros(columns), np.ones(columns) * rng.uniform(0.5, 2)]).astype(np.float32)
    vtx_pos = np.stack([x + rng.uniform(-0.2, 0.2, 2 * columns), y, np.zeros(2 * columns)], 1).astype(np.float32)
    # Texels: 0 and 1 valid (two colours), 2 masked.
    texture = np.array([[[0.5, 1.0], [rng.random(), 0.25], [9.0, 9.0]]], np.float32)
    mask = np.array([[255, 255, 0]], np.uint8)
    texel = np.full(2 * columns, 2)
    texel[0], texel[columns] = 0, 1
    vtx_uv = np.stack([texel / 2.0, np.full(2 * columns, 0.5)], 1).astype(np.float32)
    return [texture, mask, vtx_pos, vtx_uv, faces, faces.copy()], vtx_uv, texel


def strip_case(columns, order, seed):
    args, _, _ = strip(columns, order, np.random.default_rng(seed))
    return args


def block_grid(size, seed, shuffled=True):
    """size x size vertices on a jittered grid, each on its own texel, with
    the texture masked out in blocks and painted from a small palette. The
    faces are shuffled, or listed cell by cell, row by row, so that entries
    far apart on the list never touch and smoothing runs passes in flight
    together, a lag apart."""
    rng = np.random.default_rng(seed)
    index = np.arange(size * size).reshape(size, size)
    a, b, c, d = index[:-1, :-1].ravel(), index[:-1, 1:].ravel(), index[1:, 1:].ravel(), index[1:, :-1].ravel()
    faces = np.stack([np.stack([a, b, c], 1), np.stack([a, c, d], 1)], 1).reshape(-1, 3).astype(np.int32)
    if shuffled:
        faces = faces[rng.permutation(len(faces))]
    rows, cols = np.divmod(np.arange(size * size), size)
    vtx_pos = np.stack([cols + rng.uniform(-0.3, 0.3, size * size), rows, rng.uniform(0, 0.5, size * size)], 1)
    palette = np.array([[0.5, 0.25, 1.0], [0.125, 1.0, 0.5], [rng.random(), rng.random(), rng.random()]], np.float32)
    texture = palette[rng.integers(0, 3, (size, size))]
    mask = np.full((size, size), 255, np.uint8)
    block = max(size // 3, 2)
    mask[rng.integers(0, size - block) :][:block, rng.integers(0, size - block) :][:, :block] = 0
    mask[:, : size // 2] = 0
    vtx_uv = np.stack([cols / (size - 1), 1 - rows / (size - 1)], 1)
    return [texture, mask, vtx_pos.astype(np.float32), vtx_uv.astype(np.float32), faces, faces.copy()]


def polar_cap(segments, bands, seed):
    """A cap of a UV sphere: a pole vertex with a fan of `segments` faces
    (one ring member per face, so a long ring) and `bands` rings of
    segments vertices below it, the faces listed from the pole down, as
    exporters write them:

              pole
            /  |  \\          fan: (pole, r0[i], r0[i + 1])
        r0[0] r0[1] r0[2] ...
          |  \\ |  \\ |         bands: quads split in two
        r1[0] r1[1] r1[2] ...

    Only the lowest ring sits on valid texels, so colour climbs against the
    list, about a band a pass, and the pole is listed every few entries."""
    rng = np.random.default_rng(seed)
    ring = lambda b: 1 + b * segments + np.arange(segments)
    faces = [(0, ring(0)[i], ring(0)[(i + 1) % segments]) for i in range(segments)]
    for b in range(bands - 1):
        top, bottom = ring(b), ring(b + 1)
        for i in range(segments):
            j = (i + 1) % segments
            faces += [(top[i], bottom[i], bottom[j]), (top[i], bottom[j], top[j])]
    faces = np.array(faces, np.int32)
    flip = rng.random(len(faces)) < 0.1
    faces[flip] = faces[flip][:, [0, 2, 1]]
    angle = np.tile(np.linspace(0, 2 * np.pi, segments, endpoint=False), bands)
    height = np.repeat(np.arange(1, bands + 1), segments).astype(np.float64)
    vtx_pos = np.vstack([[0, 0, 0], np.stack([height * np.cos(angle), height * np.sin(angle), -height], 1)])
    vtx_pos = (vtx_pos + rng.uniform(-0.1, 0.1, vtx_pos.shape)).astype(np.float32)
    # Texels 0 to 6 valid, 7 masked; the lowest ring on the valid ones.
    texture = rng.random((1, 8, 3)).astype(np.float32)
    mask = np.array([[255] * 7 + [0]], np.uint8)
    texel = np.full(len(vtx_pos), 7)
    texel[ring(bands - 1)] = rng.integers(0, 7, segments)
    vtx_uv = np.stack([texel / 7.0, np.full(len(vtx_pos), 0.5)], 1).astype(np.float32)
    return [texture, mask, vtx_pos, vtx_uv, faces, faces.copy()]


def with_hub(args, spokes):
    """Appends spokes (s, h, t) to the far end h of a strip: when h is filled,
    late, every spoke reads the change at once."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    hub = len(vtx_pos) // 2 - 1
    first = len(vtx_pos)
    s = first + 2 * np.arange(spokes)
    spoke_faces = np.stack([s, np.full(spokes, hub), s + 1], 1)
    angle = np.linspace(0, 2 * np.pi, 2 * spokes, endpoint=False)
    ends = vtx_pos[hub] + np.stack([np.cos(angle), np.sin(angle), np.zeros_like(angle)], 1)
    vtx_pos = np.vstack([vtx_pos, ends]).astype(np.float32)
    masked_uv = np.flatnonzero(mask.ravel() == 0)[0]  # UV vertex on a masked texel
    spoke_uv = np.full_like(spoke_faces, masked_uv)
    spoke_uv[:, 1] = uv_idx[pos_idx == hub][0]
    return [texture, mask, vtx_pos, vtx_uv, np.vstack([pos_idx, spoke_faces]).astype(np.int32),
            np.vstack([uv_idx, spoke_uv]).astype(np.int32)]


def with_pass_counter(args):
    """Appends vertices p and q at one spot and the face (p, p, q): p is seeded
    (1.0) and listed, q seeded (0.0), so p halves in every pass."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    height, width, channels = texture.shape
    texture = np.concatenate([texture, np.zeros((height, 3, channels), np.float32)], axis=1)
    texture[0, width] = 1.0
    mask = np.concatenate([mask, np.tile(np.array([255, 0, 255], np.uint8), (height, 1))], axis=1)
    # Existing UVs keep their texels in the wider texture.
    scale = (width - 1) / (width + 2)
    vtx_uv = vtx_uv.copy()
    vtx_uv[:, 0] *= scale
    counter_uv = np.array([[c / (width + 2), 1.0] for c in (width, width + 1, width + 2)], np.float32)
    p, q, t = len(vtx_pos), len(vtx_pos) + 1, len(vtx_uv)
    vtx_pos = np.vstack([vtx_pos, [[50, 50, 50], [50, 50, 50]]]).astype(np.float32)
    vtx_uv = np.vstack([vtx_uv, counter_uv]).astype(np.float32)
    pos_idx = np.vstack([pos_idx, [[p, p, q]]]).astype(np.int32)
    uv_idx = np.vstack([uv_idx, [[t, t + 1, t + 2]]]).astype(np.int32)
    return [texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx]


def few_vertices_many_faces(seed, channels=3):
    """Random faces over a handful of vertices, so that every ring is long
    (kLongRing members or more) and repeats its members, faces that name a
    vertex twice (a vertex in its own ring) among them; most texels masked
    out, a vertex at a NaN position now and then (NaN
    weights), and 1 to 5 channels. Long rings take over their outcomes from
    the last evaluation of their vertex while no member changed."""
    rng = np.random.default_rng(seed)
    vertices = int(rng.integers(3, 6))
    faces = rng.integers(0, vertices, (int(rng.integers(50, 90)), 3)).astype(np.int32)
    if rng.random() < 0.5:  # runs of one face written again and again
        faces = np.repeat(faces[:6], rng.integers(1, 12, 6), axis=0)
    vtx_pos = rng.normal(size=(vertices, 3)).astype(np.float32)
    if rng.random() < 0.2:
        vtx_pos[rng.integers(0, vertices)] = np.nan
    texture = rng.random((2, 4, channels)).astype(np.float32)
    mask = np.where(rng.random((2, 4)) < 0.25, 255, 0).astype(np.uint8)
    mask[0, 0], mask[1, 3] = 255, 0
    vtx_uv = rng.random((vertices, 2)).astype(np.float32)
    vtx_uv[0] = (0.0, 1.0)  # texel (0, 0): valid
    uv_idx = faces.copy()
    # Corners of vertex 1 on valid and masked-out texels alike.
    uv_idx[faces == 1] = rng.choice([0, vertices], np.count_nonzero(faces == 1))
    vtx_uv = np.vstack([vtx_uv, [[1.0, 0.0]]]).astype(np.float32)  # texel (1, 3): masked out
    return [texture, mask, vtx_pos, vtx_uv, faces, uv_idx.astype(np.int32)]


def masked_hub_fan(spokes, rim_masked_share, seed):
    """A fan of `spokes` faces around a hub on a masked-out texel, listed at
    every corner, with a share of the rim masked out too and the faces
    shuffled: the hub's entries take over while no rim vertex changed."""
    rng = np.random.default_rng(seed)
    rim = 1 + np.arange(spokes)
    faces = np.stack([np.zeros(spokes, np.int64), rim, 1 + (rim % spokes)], 1).astype(np.int32)
    faces = faces[rng.permutation(spokes)]
    angle = np.linspace(0, 2 * np.pi, spokes, endpoint=False)
    vtx_pos = np.vstack([[0, 0, 0.5], np.stack([np.cos(angle), np.sin(angle), rng.uniform(0, 0.3, spokes)], 1)])
    texture = rng.random((1, 8, 3)).astype(np.float32)
    mask = np.array([[0] + [255] * 7], np.uint8)
    texel = rng.integers(1, 8, spokes + 1)
    texel[0] = 0
    texel[1:][rng.random(spokes) < rim_masked_share] = 0
    vtx_uv = np.stack([texel / 7.0, np.full(spokes + 1, 0.5)], 1).astype(np.float32)
    return [texture, mask, vtx_pos.astype(np.float32), vtx_uv, faces, faces.copy()]


def hub_reading_hub(spokes, seed):
    """Two hubs a and b and a rim: faces (a, b, r) make b a member of a's
    ring once per rim vertex, and faces (b, r, r') give b a fan; all of it
    masked out but one rim vertex."""
    rng = np.random.default_rng(seed)
    a, b, rim = 0, 1, 2 + np.arange(spokes)
    faces = [(a, b, r) for r in rim] + [(b, rim[i], rim[(i + 1) % spokes]) for i in range(spokes)]
    faces = np.array(faces, np.int32)[rng.permutation(2 * spokes)]
    vtx_pos = rng.normal(size=(spokes + 2, 3)).astype(np.float32)
    texture = np.array([[[0.5, 0.25, 1.0], [0.0, 0.0, 0.0]]], np.float32)
    mask = np.array([[255, 0]], np.uint8)
    vtx_uv = np.tile(np.array([[1.0, 0.5]], np.float32), (spokes + 2, 1))
    vtx_uv[rim[spokes // 2]] = (0.0, 0.5)
    return [texture, mask, vtx_pos, vtx_uv, faces, faces.copy()]


def own_ring_runs(copies, seed):
    """Faces (0, 1, 1) and (2, 1, 1) written `copies` times each, in turn or
    in two runs, and (1, 3, 0) to a valid vertex 3: vertex 1 is in its own
    ring, a long one, and changes at each of its entries."""
    rng = np.random.default_rng(seed)
    faces = np.array([[0, 1, 1], [2, 1, 1]] * copies, np.int32)
    if seed % 2:
        faces = faces[np.argsort(faces[:, 0], kind="stable")]
    faces = np.vstack([faces, [[1, 3, 0]]]).astype(np.int32)
    vtx_pos = rng.normal(size=(4, 3)).astype(np.float32)
    texture = np.array([[rng.random(3), [0.0, 0.0, 0.0]]], np.float32)
    mask = np.array([[255, 0]], np.uint8)
    vtx_uv = np.array([[1.0, 0.5], [1.0, 0.5], [1.0, 0.5], [0.0, 0.5]], np.float32)
    return [texture, mask, vtx_pos, vtx_uv, faces, faces.copy()]


def with_late_hub(args, spokes):
    """Puts before the faces of a strip `spokes` faces (hub, e, r) around a
    hub on a masked-out texel, e the far end of the strip and r another
    masked-out vertex: the hub and r are listed at every corner and have
    long rings. e is filled late, in a pass that evaluates only the entries
    whose inputs changed, and after all of the hub's entries; then the hub,
    its other entries (taken over) and r follow, in such passes too when the
    list is long enough (with_island)."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    far_end = len(vtx_pos) // 2 - 1
    hub, other = len(vtx_pos), len(vtx_pos) + 1
    fan = np.tile(np.array([[hub, far_end, other]], np.int32), (spokes, 1))
    vtx_pos = np.vstack([vtx_pos, vtx_pos[far_end] + [[0, 3, 0], [1, 2, 0.5]]]).astype(np.float32)
    masked_uv = np.flatnonzero(mask.ravel() == 0)[0]  # UV vertex on a masked texel
    fan_uv = np.where(fan == far_end, uv_idx[pos_idx == far_end][0], masked_uv)
    return [texture, mask, vtx_pos, vtx_uv, np.vstack([fan, pos_idx]).astype(np.int32),
            np.vstack([fan_uv, uv_idx]).astype(np.int32)]


def with_island(args, faces):
    """Appends a strip of `faces` faces on masked-out texels that nothing
    reaches: entries that never change, which make the list long enough
    for the passes that evaluate only the changed entries to go on while
    whole long rings change."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    first = len(vtx_pos)
    island = first + np.stack([np.arange(faces), np.arange(faces) + 1, np.arange(faces) + 2], 1)
    masked_uv = np.flatnonzero(mask.ravel() == 0)[0]
    vtx_pos = np.vstack([vtx_pos, np.stack([np.arange(faces + 2), np.full(faces + 2, -5.0), np.zeros(faces + 2)], 1)])
    return [texture, mask, vtx_pos.astype(np.float32), vtx_uv, np.vstack([pos_idx, island]).astype(np.int32),
            np.vstack([uv_idx, np.full_like(island, masked_uv)]).astype(np.int32)]


CASES = {
    **{f"strip-{order}-{seed}": (lambda o=order, s=seed: strip_case(40, o, s)) for order in ("along", "against", "shuffled") for seed in range(3)},
    **{f"grid-{seed}": (lambda s=seed: block_grid(12, s)) for seed in range(4)},
    **{f"counted-strip-{order}": (lambda o=order: with_pass_counter(strip_case(30, o, 7))) for order in ("along", "against")},
    "counted-grid": lambda: with_pass_counter(block_grid(10, 11)),
    "counted-grid-in-order": lambda: with_pass_counter(block_grid(40, 0, shuffled=False)),
    "strip-with-hub": lambda: with_hub(strip_case(16, "against", 3), 40),
    **{f"polar-cap-{segments}-{seed}": (lambda n=segments, s=seed: polar_cap(n, 14, s)) for segments in (32, 48) for seed in range(2)},
    "counted-polar-cap": lambda: with_pass_counter(polar_cap(40, 12, 5)),
    **{f"few-vertices-many-faces-{seed}-{c}ch": (lambda s=seed, c=c: few_vertices_many_faces(s, c))
       for seed in range(6) for c in (1, 3, 4, 5)},
    **{f"masked-hub-fan-{share}": (lambda r=share: masked_hub_fan(48, r, 2)) for share in (0.0, 0.1, 0.5, 1.0)},
    "counted-masked-hub-fan": lambda: with_pass_counter(masked_hub_fan(40, 0.2, 4)),
    "hub-reading-hub": lambda: hub_reading_hub(40, 1),
    "strip-with-late-hub": lambda: with_island(with_late_hub(strip_case(50, "against", 5), 32), 300),
    "counted-strip-with-late-hub": lambda: with_pass_counter(with_island(with_late_hub(strip_case(40, "against", 6), 33), 300)),
    **{f"own-ring-runs-{seed}": (lambda s=seed: own_ring_runs(20, s)) for seed in range(2)},
    "counted-hub-reading-hub": lambda: with_pass_counter(hub_reading_hub(36, 2)),
}


def assert_smoothing_is_the_models(args):
    """Both functions' "smooth" results on args are the model's, bit for bit."""
    texture, mask = vexlume.meshVerticeInpaint(*args, "smooth")
    expected_texture, expected_mask = model.inpaint(*args, method="smooth")
    np.testing.assert_array_equal(bits(texture), bits(expected_texture))
    np.testing.assert_array_equal(mask, expected_mask)

    colors, states = vexlume.meshVerticeColor(*args)
    expected_colors, expected_states = model.vertex_colors(*args)
    np.testing.assert_array_equal(bits(colors), bits(expected_colors))
    np.testing.assert_array_equal(states, expected_states)


@pytest.mark.parametrize("name", CASES)
def test_smoothing_matches_evaluating_every_entry(name):
    assert_smoothing_is_the_models(CASES[name]())


def test_pass_counter_shows_the_pass_count():
    # Strip listed against the flow: many passes, all visible in the counter.
    args = with_pass_counter(strip_case(30, "against", 7))
    colors, _ = vexlume.meshVerticeColor(*args)
    passes = -np.log2(colors[-2, 0])
    assert passes == int(passes) and passes > 20
