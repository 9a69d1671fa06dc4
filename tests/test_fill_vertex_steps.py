"""The vertex-colour steps of fill_texture: seams split where the colour
jumps, the split sides given the jump measured across them, forward
colours blended towards the smooth ones with depth, and parts no
propagation reaches coloured from the nearest vertex. Hand-made
fixtures for each rule, and bit-for-bit comparisons with the literal model
in fill_model.py on seeded random meshes."""

import math

import numpy as np
import pytest

from vexlume_tools import _fill, vertex_colors
from vexlume_tools import fill_texture as fill_with_steps
from vexlume_tools.fill import DEFAULT_SEAM_THRESHOLD
from vexlume_tools.uvwrap import axis_modes, wrap_uvs

import fill_model
from fixtures import bits, faces, positions
from test_fill import random_fill_case, uv_at


def fill_texture(*args, **options):
    """The fill without its texture-space steps, which tests/test_fill_texel_steps.py tests."""
    return fill_with_steps(*args, **{"edge_band": 0, "seam_margin": False, **options})

STEPS_OFF = fill_model.STEPS_OFF


def two_island_seam(left, right):
    """
        position            UV, 17 x 17 texels
        2 ------ 3          a2 (0, 8)            b1 (16, 8)
        | A    / |          |  \\                  /  |
        |    /   |          | A  \\              / B  |
        |  /   B |          a0 ---- a1 (8, 0)  b2 -- b3 (16, 16)
        0 ------ 1                             (8, 16)

    Faces A (0, 1, 2) and B (3, 2, 1) share the edge 1-2 in 3-D but lie on
    two islands: a seam. Island A is painted `left`, island B `right`,
    every texel valid but those within 3 texels of a0 and of b3, so that
    vertices 0 and 3 are not seeded and 1 and 2, seeded from both islands,
    take the colour of their last corner, B's.
    """
    size = 17
    uv_points = [(0, 0), (8, 0), (0, 8), (16, 16), (16, 8), (8, 16)]
    ys, xs = np.mgrid[0:size, 0:size]
    texture = np.where(xs + ys <= 8, left, right).astype(np.float32)[..., None]
    mask = np.full((size, size), 255, np.uint8)
    mask[(xs**2 + ys**2 <= 9) | ((xs - 16) ** 2 + (ys - 16) ** 2 <= 9)] = 0
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0))
    pos_idx = faces((0, 1, 2), (3, 2, 1))
    uv_idx = faces((0, 1, 2), (3, 4, 5))
    # uv_at takes (column, row) texel centres: row 0 is v = 1.
    return texture, mask, vtx_pos, uv_at(uv_points, size), pos_idx, uv_idx


# The default threshold is 4/255: a jump of 0.02 (5.1/255) is split, one of 0.01 (2.6/255) is not.
@pytest.mark.parametrize("left, right, split", [(0.2, 0.8, 2), (0.5, 0.52, 2), (0.5, 0.51, 0)])
def test_a_seam_with_a_real_jump_is_split_and_a_continuous_one_is_not(left, right, split):
    args = two_island_seam(left, right)
    filled = fill_texture(*args, margin=0)
    assert filled.counts.split_vertices == split
    hole = args[1] == 0
    texture = filled.texture[..., 0]
    if split:
        # Each island's hole is filled with its own colour: vertex 0 from
        # the A copies of 1 and 2, vertex 3 from their B copies.
        ys, xs = np.nonzero(hole)
        own = np.where(xs + ys <= 8, left, right)
        np.testing.assert_allclose(texture[hole], own, rtol=1e-6)  # the weights sum to 1 in float32
        carried = fill_texture(*args, margin=0, seam_threshold=None).texture[..., 0]
        np.testing.assert_allclose(carried[hole], right, rtol=1e-6)  # B's colour over both holes
    else:
        unsplit = fill_texture(*args, margin=0, seam_threshold=None)
        np.testing.assert_array_equal(bits(filled.texture), bits(unsplit.texture))


def mirrored_halves(seed):
    """
        position                     UV: both halves on one triangle
        2 (0, 1)                     t2 = t5
        | \\                          |  \\
        |   \\   half L: (0, 1, 2)    |    \\
        0 --- 1 (1, 0)               t0 = t3 --- t1 = t4
        |   /   half R: (0, 3, 4)
        | /     UV indices 3, 4, 5 hold the coordinates of 0, 1, 2
        3 (-1, 0)...

    Half R is half L mirrored, its UV indices copies of L's with the same
    coordinates: vertex 0 and vertex 2 are seam vertices (two UV indices
    each) whose two copies measure the very same texels.
    """
    rng = np.random.default_rng(seed)
    size = 9
    texture = rng.uniform(0.0, 1.0, size=(size, size, 3)).astype(np.float32)
    mask = np.where(rng.random((size, size)) < 0.5, 255, 0).astype(np.uint8)
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (0, 1, 0), (-1, 0, 0))
    points = [(0, 8), (8, 8), (0, 0)]
    vtx_uv = uv_at(points + points, size)
    pos_idx = faces((0, 1, 2), (0, 3, 2))
    uv_idx = faces((0, 1, 2), (3, 4, 5))
    return texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx


@pytest.mark.parametrize("seed", range(5))
def test_mirrored_halves_sharing_texels_are_not_split(seed):
    args = mirrored_halves(seed)
    filled = fill_texture(*args, seam_threshold=0.0)  # any difference at all would split
    assert filled.counts.split_vertices == 0
    unsplit = fill_texture(*args, seam_threshold=None)
    np.testing.assert_array_equal(bits(filled.texture), bits(unsplit.texture))


def strip(quads, share):
    """
        1 --- 3 --- 5 ...  2 quads + 1      A strip of unit quads along x,
        | \\   | \\   |                       each cut by its diagonal
        |   \\ |   \\ |                       (2i, 2i + 3). Only the texels
        0 --- 2 --- 4 ...  2 quads          under vertices 0 and 1 are
                                            valid, 0.0 and 1.0.
    Along the edges vertex 2i and 2i + 1 lie i from the seeded end (no path
    through a diagonal is shorter), so the blend weight there is
    exp(-(i / L)^2), L = share * sqrt(quads^2 + 1).
    """
    width = 2 * quads + 1
    vtx_pos = positions(*[(i, j, 0) for i in range(quads + 1) for j in (0, 1)])
    points = [(2 * i, 2 * (1 - j)) for i in range(quads + 1) for j in (0, 1)]
    tris = faces(*[t for i in range(quads) for t in ((2 * i, 2 * i + 2, 2 * i + 3), (2 * i, 2 * i + 3, 2 * i + 1))])
    texture = np.zeros((3, width, 1), np.float32)
    texture[0, 0], texture[2, 0] = 1.0, 0.0
    mask = np.zeros((3, width), np.uint8)
    mask[0, 0] = mask[2, 0] = 255
    vtx_uv = np.array([[x / (width - 1), 1 - y / 2] for x, y in points], np.float32)
    return texture, mask, vtx_pos, vtx_uv, tris, tris


@pytest.mark.parametrize("quads, share", [(8, 0.2), (8, 0.03), (5, 1.0)])
def test_the_blend_weights_along_a_strip_fall_as_a_gaussian_of_the_edge_distance(quads, share):
    args = strip(quads, share)
    forward, _ = vertex_colors(*args, depth_blend=None)
    smooth, _ = vertex_colors(*args, colors="smooth")
    blended, known = vertex_colors(*args, depth_blend=share)
    assert known.all() and not np.array_equal(forward, smooth)
    length = share * math.sqrt(quads**2 + 1)
    for v in range(2 * (quads + 1)):
        depth = (v // 2) / length
        w = 1.0 if v < 2 else math.exp(-(depth * depth))
        want = np.float32(w * float(forward[v, 0]) + (1.0 - w) * float(smooth[v, 0]))
        assert blended[v, 0] == want, v


def seen_and_unseen():
    """
        seen: 0 (0, 0, 0)  1 (2, 0, 0)  2 (0, 2, 0), its UV triangle valid
        unseen: 3 (1, 0, 5) as near 0 as 1: the lower index, 0, wins
                4 (0, 2.5, 0) nearest 2, 5 (2.2, 0, 1) nearest 1
    Face (3, 4, 5) is its own component, its UV island wholly masked.
    """
    size = 17
    texture = np.zeros((size, size, 1), np.float32)
    mask = np.zeros((size, size), np.uint8)
    mask[:9, :9] = 255
    ys, xs = np.mgrid[0:size, 0:size]
    texture[..., 0] = np.where(xs == 0, 3.0, 0.0) + np.where(ys == 8, 5.0, 0.0)
    texture[0, 0, 0], texture[0, 8, 0], texture[8, 0, 0] = 1.0, 2.0, 3.0
    vtx_pos = positions((0, 0, 0), (2, 0, 0), (0, 2, 0), (1, 0, 5), (0, 2.5, 0), (2.2, 0, 1))
    points = [(0, 8), (8, 8), (0, 0), (16, 16), (16, 9), (9, 16)]
    tris = faces((0, 1, 2), (3, 4, 5))
    return texture, mask, vtx_pos, uv_at(points, size), tris, tris


def test_a_part_no_camera_saw_takes_the_nearest_vertex_colours():
    args = seen_and_unseen()
    colors, known = vertex_colors(*args, depth_blend=None)
    assert known.all()
    np.testing.assert_array_equal(colors[3:, 0], colors[[0, 2, 1], 0])
    filled = fill_texture(*args, margin=0)
    assert filled.counts.nearest_vertices == 3 and filled.counts.unfilled == 0
    left = fill_texture(*args, margin=0, unseen_parts=False)
    assert left.counts.nearest_vertices == 0 and left.counts.unfilled > 0
    assert filled.counts.interior == left.counts.interior + left.counts.unfilled


def test_a_part_no_camera_saw_takes_the_colour_the_wavefront_carried_not_the_blended_one():
    """The strip of 8 quads, and beside its far end (vertices 16, 17) a
    triangle of its own, 18 (8.5, 0, 0), 19 (8.5, 1, 0), 20 (9, 0, 0),
    whose UVs lie on masked texels: 18 and 20 are nearest 16, 19 nearest 17."""
    texture, mask, vtx_pos, vtx_uv, tris, _ = strip(8, 0.2)
    width = texture.shape[1]
    vtx_pos = np.concatenate([vtx_pos, positions((8.5, 0, 0), (8.5, 1, 0), (9, 0, 0))])
    vtx_uv = np.concatenate([vtx_uv, np.array([[1.0, 0.5], [1.0, 1.0], [(width - 2) / (width - 1), 0.5]], np.float32)])
    tris = np.concatenate([tris, faces((18, 19, 20))])
    args = texture, mask, vtx_pos, vtx_uv, tris, tris
    forward, _ = vertex_colors(*args, depth_blend=None, unseen_parts=False)
    blended, known = vertex_colors(*args, depth_blend=0.2)
    assert known.all() and blended[16, 0] != forward[16, 0] and blended[17, 0] != forward[17, 0]
    np.testing.assert_array_equal(blended[18:, 0], forward[[16, 17, 16], 0])
    np.testing.assert_array_equal(blended[:18], vertex_colors(*args, depth_blend=0.2, unseen_parts=False)[0][:18])


def model_fill(args, options):
    """The model's (texture, mask, counts, seam vertices split) for a fill
    with the vertex-colour steps."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    modes = axis_modes(options["uv_wrap"])
    seed_uv = wrap_uvs(vtx_uv, modes)
    steps = {k: options.get(k, v) for k, v in dict(seam_threshold=DEFAULT_SEAM_THRESHOLD, depth_blend=0.3, unseen_parts=True).items()}
    colors, known, split_pos, split_idx = fill_model.vertex_colors_with_steps(
        texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, options["colors"], modes, options["seed_padding"],
        seam_offset_on=options.get("seam_offset", True), **steps)
    expected = fill_model.fill(texture, mask, vtx_uv, split_idx, uv_idx, colors, known, modes, options["margin"])
    return expected, len(set(fill_model.split_seams(texture, mask, np.asarray(vtx_pos, np.float32), vtx_uv, seed_uv,
                                                    np.asarray(pos_idx, np.int32), uv_idx, modes,
                                                    steps["seam_threshold"])[1])) if steps["seam_threshold"] is not None else 0


STEP_CHOICES = [dict(), dict(seam_threshold=0.0), dict(seam_threshold=0.5, depth_blend=0.5),
                dict(depth_blend=None, unseen_parts=False), dict(seam_threshold=None, depth_blend=2.0),
                dict(seam_threshold=0.0, seam_offset=False), dict(seam_threshold=0.01, depth_blend=None)]


@pytest.mark.parametrize("seed", range(120))
def test_the_steps_match_the_model_bit_for_bit(seed):
    """Random meshes share positions between unrelated UVs, so that most
    vertices are seam vertices and many positions coincide (ties for the
    nearest vertex)."""
    args, options = random_fill_case(seed)
    options = dict(options, **STEP_CHOICES[seed % len(STEP_CHOICES)])
    (want_texture, want_mask, counts), split = model_fill(args, options)
    filled = fill_texture(*args, **options)
    np.testing.assert_array_equal(bits(filled.texture), bits(want_texture), err_msg=str(options))
    np.testing.assert_array_equal(filled.mask, want_mask)
    assert (filled.counts.interior, filled.counts.margin, filled.counts.unfilled) == counts
    assert filled.counts.split_vertices == split


def seamed_grid(seed, n=24, size=64):
    """An n x n grid of quads on a bumpy sheet, its UVs cut into four
    islands along the middle row and column (those vertices have two or
    four UV copies), each island painted its own colour with noise and half
    the texels masked, one corner island wholly."""
    rng = np.random.default_rng(seed)
    xs, ys = np.meshgrid(np.arange(n + 1), np.arange(n + 1))
    heights = rng.uniform(0.0, 0.3, size=xs.shape)
    vtx_pos = np.stack([xs, ys, heights], axis=-1).reshape(-1, 3).astype(np.float32)
    half = n // 2
    uvs, uv_of = [], {}
    for i in range(n + 1):
        for j in range(n + 1):
            for si in {min(i // half, 1), max(i - 1, 0) // half} & {0, 1}:
                for sj in {min(j // half, 1), max(j - 1, 0) // half} & {0, 1}:
                    uv_of[(i, j, si, sj)] = len(uvs)
                    u = (sj * (half + 2) + (j - sj * half)) / (2 * half + 3)
                    v = (si * (half + 2) + (i - si * half)) / (2 * half + 3)
                    uvs.append((u, v))
    pos_faces, uv_faces = [], []
    for i in range(n):
        for j in range(n):
            si, sj = i // half, j // half
            quad = [(i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j)]
            for tri in ((0, 1, 2), (0, 2, 3)):
                pos_faces.append([quad[k][0] * (n + 1) + quad[k][1] for k in tri])
                uv_faces.append([uv_of[(*quad[k], si, sj)] for k in tri])
    colours = rng.uniform(0.0, 1.0, size=(2, 2, 3))
    texture = np.zeros((size, size, 3), np.float32)
    texture[: size // 2, : size // 2], texture[: size // 2, size // 2:] = colours[1, 0], colours[1, 1]
    texture[size // 2:, : size // 2], texture[size // 2:, size // 2:] = colours[0, 0], colours[0, 1]
    texture += rng.uniform(-0.02, 0.02, size=texture.shape).astype(np.float32)
    mask = np.where(rng.random((size, size)) < 0.5, 255, 0).astype(np.uint8)
    mask[size // 2:, : size // 2] = 0
    return (texture, mask, vtx_pos, np.array(uvs, np.float32), np.array(pos_faces, np.int32),
            np.array(uv_faces, np.int32))


@pytest.mark.parametrize("seed", range(4))
def test_one_and_eight_threads_give_the_same_bits(seed):
    args = seamed_grid(seed)
    one = fill_texture(*args, threads=1)
    eight = fill_texture(*args, threads=8)
    np.testing.assert_array_equal(bits(eight.texture), bits(one.texture))
    np.testing.assert_array_equal(eight.mask, one.mask)
    assert eight.counts == one.counts
    assert one.counts.split_vertices > 0
    # The seam offset is among the steps that ran.
    assert not np.array_equal(bits(fill_texture(*args, seam_offset=False).texture), bits(one.texture))


@pytest.mark.parametrize("seed", range(4))
def test_the_seam_offset_alone_matches_the_model_on_one_and_eight_threads(seed):
    """The native step alone, on the seamed grid's split vertices (one
    island wholly masked and half the texels of the others: groups fully
    measured, groups that take the nearest one's offsets and groups none
    reaches) with random colours, a few of them unknown and some seeded.
    A band across the seam between the two upper islands is masked too:
    the split vertices there measure neither side."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = seamed_grid(seed)
    mask[8:24, 24:38] = 0
    seed_uv = wrap_uvs(vtx_uv, ("clamp", "clamp"))
    _, origin, _, groups = _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, seed_uv, "clamp", "clamp",
                                            20 / 255, 1)
    _, _, model_groups = fill_model.split_seams(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx,
                                                ("clamp", "clamp"), 20 / 255, with_groups=True)
    assert groups.groups == len(set(origin.tolist())) == len(model_groups) > 0
    measured = [all(colour is not None for _, colour, _ in rows) for rows in model_groups.values()]
    assert any(measured) and not all(measured)
    rng = np.random.default_rng(seed)
    count = len(vtx_pos) + len(origin)
    colors = rng.uniform(0.0, 1.0, size=(count, 3)).astype(np.float32)
    known, seeded = rng.random(count) < 0.97, rng.random(count) < 0.3
    want = fill_model.seam_offset(model_groups, vtx_pos, pos_idx, len(pos_idx), colors, known, seeded)
    for threads in (1, 8):
        found, offset = _fill.seam_offset(groups, colors, known, seeded, threads)
        np.testing.assert_array_equal(bits(found), bits(want), err_msg=f"{threads} threads")
        assert offset > 0
    np.testing.assert_array_equal(bits(found[seeded | ~known]), bits(colors[seeded | ~known]))
    assert not np.array_equal(bits(found), bits(colors))


def test_the_seam_offset_of_hundreds_of_split_vertices_is_the_same_on_one_and_eight_threads():
    """Enough split vertices that the step runs on more than one thread (it
    gives each thread 256 or more)."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = seamed_grid(5, n=480, size=1024)
    seed_uv = wrap_uvs(vtx_uv, ("clamp", "clamp"))
    _, origin, _, groups = _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, seed_uv, "clamp", "clamp",
                                            20 / 255, 8)
    assert groups.groups > 256
    rng = np.random.default_rng(5)
    count = len(vtx_pos) + len(origin)
    colors = rng.uniform(0.0, 1.0, size=(count, 3)).astype(np.float32)
    known, seeded = rng.random(count) < 0.97, rng.random(count) < 0.3
    one, offset = _fill.seam_offset(groups, colors, known, seeded, 1)
    eight, offset_eight = _fill.seam_offset(groups, colors, known, seeded, 8)
    np.testing.assert_array_equal(bits(eight), bits(one))
    assert offset == offset_eight > 0


@pytest.mark.parametrize("options, error, message", [
    (dict(seam_threshold=-0.1), ValueError, "seam_threshold must be a finite number at least 0"),
    (dict(seam_threshold=float("nan")), ValueError, "seam_threshold must be a finite number"),
    (dict(depth_blend=0.0), ValueError, "depth_blend must be a finite number above 0"),
    (dict(depth_blend=float("inf")), ValueError, "depth_blend must be a finite number above 0"),
    (dict(unseen_parts=1), TypeError, "unseen_parts must be True or False"),
    (dict(seam_offset="yes"), TypeError, "seam_offset must be True or False"),
])
def test_bad_step_options_are_refused(options, error, message):
    with pytest.raises(error, match=message):
        fill_texture(*strip(2, 1.0), **options)


def test_the_native_vertex_steps_refuse_arrays_that_do_not_fit():
    """Two vertices joined by one degenerate face; each call gets one bad array."""
    vtx_pos = np.array([[0, 0, 0], [1, 0, 0]], np.float32)
    pos_idx = np.array([[0, 1, 1]], np.int32)
    colors, known = np.zeros((2, 3), np.float32), np.ones(2, bool)
    calls = [
        (lambda: _fill.edge_distances(vtx_pos, pos_idx, 1, np.ones(3, bool)), "seeded must have 2 rows"),
        (lambda: _fill.edge_distances(vtx_pos, pos_idx, 2, known), "pos_idx must have at least 2 rows"),
        (lambda: _fill.depth_blend(vtx_pos, [0.0, -1.0], colors, known, colors, known, 0.3), "distance must hold"),
        (lambda: _fill.depth_blend(vtx_pos, [0.0, np.nan], colors, known, colors, known, 0.3), "distance must hold"),
        (lambda: _fill.depth_blend(vtx_pos, [0.0], colors, known, colors, known, 0.3), "distance must have 2 rows"),
        (lambda: _fill.stamped_colors(np.zeros((1, 2, 3), np.float32), np.zeros((1, 2), np.uint8), 2),
         "the stamped texture and mask must be the module's result"),
    ]
    for call, message in calls:
        with pytest.raises(ValueError, match=message):
            call()
    distance = _fill.edge_distances(vtx_pos, pos_idx, 1, np.array([True, False]))
    np.testing.assert_array_equal(distance, [0.0, 1.0])


def random_cloud(seed):
    """Positions on a coarse lattice (many exact ties), in a flat or a full
    box, a share of them coloured, faces over random vertices."""
    rng = np.random.default_rng(seed)
    count = int(rng.integers(1, 1500))
    spread = [int(rng.integers(0, 6)) for _ in range(3)]
    vtx_pos = np.stack([rng.integers(-s, s + 1, size=count) for s in spread], axis=-1).astype(np.float32)
    if seed % 2:
        vtx_pos += rng.uniform(-0.5, 0.5, size=vtx_pos.shape).astype(np.float32)
    pos_idx = rng.integers(0, count, size=(int(rng.integers(0, 2 * count)), 3)).astype(np.int32)
    colors = rng.uniform(0.0, 1.0, size=(count, 2)).astype(np.float32)
    known = rng.random(count) < rng.choice([0.002, 0.05, 0.5])
    return vtx_pos, pos_idx, np.where(known[:, None], colors, 0).astype(np.float32), known


@pytest.mark.parametrize("seed", range(40))
def test_the_nearest_vertex_is_the_brute_force_one(seed):
    vtx_pos, pos_idx, colors, known = random_cloud(seed)
    want_colors, want_known, want_count = fill_model.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known)
    for threads in (1, 8):
        found_colors, found_known, count = _fill.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known,
                                                                threads)
        assert count == want_count
        np.testing.assert_array_equal(found_known, want_known)
        np.testing.assert_array_equal(bits(found_colors), bits(want_colors))


@pytest.mark.parametrize("seed", range(40))
def test_the_edge_distances_are_dijkstras(seed):
    vtx_pos, pos_idx, _, known = random_cloud(seed)
    want = fill_model.edge_distances(vtx_pos, pos_idx, len(pos_idx), known)
    for threads in (1, 8):
        found = _fill.edge_distances(vtx_pos, pos_idx, len(pos_idx), known, threads)
        np.testing.assert_array_equal(found.view(np.uint64), np.array(want, np.float64).view(np.uint64))


def jittered_grid(rng, side, scale):
    """A side x side grid of vertices, two triangles a cell, moved at random
    by up to a third of a cell and scaled by `scale`."""
    y, x = np.mgrid[0:side, 0:side]
    vtx_pos = np.stack([x, y, np.zeros_like(x)], axis=-1).reshape(-1, 3).astype(np.float64)
    vtx_pos += rng.uniform(-1 / 3, 1 / 3, size=vtx_pos.shape)
    cell = (y[:-1, :-1] * side + x[:-1, :-1]).reshape(-1)
    pos_idx = np.concatenate([np.stack([cell, cell + 1, cell + side + 1], axis=-1),
                              np.stack([cell, cell + side + 1, cell + side], axis=-1)]).astype(np.int32)
    return (vtx_pos * scale).astype(np.float32), pos_idx


@pytest.mark.parametrize("scale", [1e-30, 1.0, 1e30])
def test_the_edge_distances_across_a_large_grid(scale):
    """Tens of thousands of vertices, most of them far from the sources (a
    few patches of seeded vertices): long searches through many distances
    of about the same size, at the far ends of the float range too."""
    rng = np.random.default_rng(7)
    side = 120
    vtx_pos, pos_idx = jittered_grid(rng, side, scale)
    seeded = np.zeros(side * side, bool)
    for row, column in rng.integers(0, side, size=(4, 2)):
        seeded[row * side + column : row * side + column + 3] = True
    want = np.array(fill_model.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded))
    assert np.isfinite(want).all() and (want > 0).mean() > 0.99
    for threads in (1, 8):
        found = _fill.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded, threads)
        np.testing.assert_array_equal(found.view(np.uint64), want.view(np.uint64))


@pytest.mark.parametrize("seed", range(30))
def test_the_depth_blend_follows_the_edge_distances(seed):
    vtx_pos, pos_idx, forward, known = random_cloud(seed)
    rng = np.random.default_rng(seed + 1000)
    smooth = rng.uniform(0.0, 1.0, size=forward.shape).astype(np.float32)
    seeded = known & (rng.random(len(known)) < 0.5)
    share = float(rng.choice([0.03, 0.3, 3.0]))
    distance = fill_model.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded)
    length = share * fill_model.box_diagonal(vtx_pos)
    want = forward.copy()
    for v in np.flatnonzero(known):
        depth = distance[v] / length
        w = 1.0 if distance[v] == 0.0 else math.exp(-(depth * depth))
        want[v] = [np.float32(w * float(f) + (1.0 - w) * float(s)) for f, s in zip(forward[v], smooth[v])]
    for threads in (1, 8):
        found, found_known = _fill.depth_blend(vtx_pos, np.array(distance), forward, known, smooth, known, share,
                                               threads)
        np.testing.assert_array_equal(found_known, known)
        np.testing.assert_array_equal(bits(found), bits(want))


def seam_line(b_seen=True):
    """
        3-D: a 3 x 3 grid      UV (17 x 17): island A at columns 0-4,
        6 - 7 - 8              island B at columns 12-16, rows 8, 4, 0
        | A | B |              for y = 0, 1, 2; A painted 0.2, B 0.8.
        3 - 4 - 5              Vertices 1, 4 and 7 lie on the seam, their
        | A | B |              copies at columns 4 and 12. The texels
        0 - 1 - 2              within 3 of vertex 4's copies are masked:
                               it is not measured, and takes the verdict
    of its nearest measured neighbour along the seam, 1 or 7. With b_seen
    False island B is masked whole: no seam vertex has two measured copies.
    """
    size = 17
    texture = np.where(np.arange(size)[None, :] <= 8, 0.2, 0.8).astype(np.float32)[..., None].repeat(size, axis=0)
    ys, xs = np.mgrid[0:size, 0:size]
    mask = np.full((size, size), 255, np.uint8)
    for column in (4, 12):
        mask[(xs - column) ** 2 + (ys - 4) ** 2 <= 9] = 0
    if not b_seen:
        mask[:, 9:] = 0
    vtx_pos = positions(*[(x, y, 0) for y in range(3) for x in range(3)])
    points, uv_of = [], {}
    for side, columns in (("A", (0, 4)), ("B", (12, 16))):
        for y in range(3):
            for x, column in zip((0, 1) if side == "A" else (1, 2), columns):
                uv_of[(side, x, y)] = len(points)
                points.append((column, 8 - 4 * y))
    pos_faces, uv_faces = [], []
    for side, x in (("A", 0), ("B", 1)):
        for y in range(2):
            quad = [(x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1)]
            for tri in ((0, 1, 2), (0, 2, 3)):
                pos_faces.append([quad[k][1] * 3 + quad[k][0] for k in tri])
                uv_faces.append([uv_of[(side, *quad[k])] for k in tri])
    return texture, mask, vtx_pos, uv_at(points, size), faces(*pos_faces), faces(*uv_faces)


def test_an_unmeasured_seam_vertex_takes_its_neighbours_verdict():
    args = seam_line()
    filled = fill_texture(*args, margin=0)
    assert filled.counts.split_vertices == 3  # 1 and 7 measured, 4 by their verdict
    hole = args[1] == 0
    ys, xs = np.nonzero(hole & (filled.mask != 0))
    np.testing.assert_allclose(filled.texture[ys, xs, 0], np.where(xs <= 8, 0.2, 0.8), rtol=1e-6)


def test_a_seam_with_one_side_unseen_is_not_split():
    """Island B saw nothing: its copies stay on the shared vertices, whose
    colours cross the seam into it."""
    args = seam_line(b_seen=False)
    filled = fill_texture(*args, margin=0)
    assert filled.counts.split_vertices == 0 and filled.counts.unfilled == 0
    np.testing.assert_allclose(filled.texture[0:9, 12:17][filled.mask[0:9, 12:17] != 0], 0.2, rtol=1e-6)


def assert_split_matches_the_model(args, modes, threshold):
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    seed_uv = wrap_uvs(vtx_uv, modes)
    want_pos, want_origin = fill_model.split_seams(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, modes,
                                                   threshold)
    for threads in (1, 3, 8):
        got_pos, got_origin, split, groups = _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, seed_uv,
                                                              *modes, threshold, threads)
        np.testing.assert_array_equal(got_pos, want_pos, err_msg=f"{threads} threads")
        assert got_origin.tolist() == list(want_origin)
        assert split == groups.groups == len(set(want_origin))


@pytest.mark.parametrize("seed", range(80))
def test_the_seam_split_matches_the_model_corner_for_corner(seed):
    """The split mesh itself, not only its fill: each corner's vertex and
    each new vertex's origin, on one and on several threads, with
    thresholds that split much, some or nothing, and UVs up to three
    periods out."""
    args, options = random_fill_case(seed, periods=1 + seed % 3)
    assert_split_matches_the_model(args, axis_modes(options["uv_wrap"]), (0.0, 0.05, 0.5, 3.0)[seed % 4])


@pytest.mark.parametrize("seed", range(2))
def test_the_seam_split_of_a_seamed_grid_matches_the_model(seed):
    """Seam vertices along two lines, one island wholly masked (its copies
    seen by no chart of theirs), verdicts spread along the seams."""
    assert_split_matches_the_model(seamed_grid(seed), ("clamp", "clamp"), 20 / 255)


def offset_seam(b_hole_only=False):
    """
        3-D: a 3 x 3 grid      UV (17 x 17): island A at columns 0-4,
        6 - 7 - 8              island B at columns 12-16, as seam_line
        | A | B |              lays them out. Near the seam A is painted
        3 - 4 - 5              0.3 (columns 2-4) and B 0.7 (columns
        | A | B |              12-14); far from it A is 0.1 (columns 0-1)
        0 - 1 - 2              and B 0.9 (columns 15-16).
    Vertices 1 and 7 are measured on both sides (0.3 and 0.7: offsets -0.2
    and +0.2) and seeded on both. Around vertex 4 both sides are masked
    within 3 texels: neither of its copies is measured or seeded, each
    propagates from the far texels of its island, and its group takes the
    offsets of the nearest fully measured one, vertex 1 (as near as 7, the
    lower index). With b_hole_only, A's side of vertex 4 is valid: that
    copy is measured and seeded, and keeps its colour.
    """
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = seam_line()
    columns = np.arange(texture.shape[1])
    painted = np.select([columns <= 1, columns <= 8, columns <= 14], [0.1, 0.3, 0.7], 0.9).astype(np.float32)
    texture = np.broadcast_to(painted[None, :, None], texture.shape).copy()
    if b_hole_only:
        mask[:, :9] = 255
    return texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx


def vertex_texels(filled, points):
    """The filled colours at texel centres (column, row) under a UV vertex:
    the vertex's own colour there (its barycentric weight is 1)."""
    return np.array([filled.texture[row, column, 0] for column, row in points], np.float64)


@pytest.mark.parametrize("colors", ["forward", "smooth"])
def test_the_seam_offset_gives_a_masked_seam_the_jump_measured_beside_it(colors):
    args = offset_seam()
    filled = fill_texture(*args, margin=0, colors=colors)
    plain = fill_texture(*args, margin=0, colors=colors, seam_offset=False)
    assert filled.counts.split_vertices == plain.counts.split_vertices == 3
    measured_jump = float(np.float32(0.7)) - float(np.float32(0.3))
    # Vertex 4's copies sit on texels (4, 4) on A and (12, 4) on B; vertex
    # 1's on (4, 8) and (12, 8), seeded on both sides and kept.
    a4, b4 = vertex_texels(filled, [(4, 4), (12, 4)])
    plain_a4, plain_b4 = vertex_texels(plain, [(4, 4), (12, 4)])
    assert abs((plain_b4 - plain_a4) - measured_jump) > 0.05  # the far colours do not carry the jump
    assert (b4 - a4) == pytest.approx(measured_jump, abs=1e-6)
    assert (a4 + b4) == pytest.approx(plain_a4 + plain_b4, abs=1e-6)  # the sides' mean stays
    np.testing.assert_array_equal(vertex_texels(filled, [(4, 8), (12, 8), (4, 0), (12, 0)]),
                                  vertex_texels(plain, [(4, 8), (12, 8), (4, 0), (12, 0)]))


def test_a_seeded_side_of_a_split_vertex_keeps_its_colour():
    args = offset_seam(b_hole_only=True)
    filled = fill_texture(*args, margin=0)
    plain = fill_texture(*args, margin=0, seam_offset=False)
    assert filled.counts.split_vertices == 3
    a4, b4 = vertex_texels(filled, [(4, 4), (12, 4)])
    plain_a4, plain_b4 = vertex_texels(plain, [(4, 4), (12, 4)])
    assert a4 == plain_a4 == np.float32(0.3)  # seeded from its own texel
    assert plain_b4 != pytest.approx(0.7, abs=0.05)
    assert b4 == pytest.approx(a4 + float(np.float32(0.7)) - float(np.float32(0.3)), abs=1e-6)


def test_the_seam_offset_refuses_colours_that_do_not_fit_the_split():
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = offset_seam()
    seed_uv = wrap_uvs(vtx_uv, ("clamp", "clamp"))
    _, origin, _, groups = _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, seed_uv, "clamp", "clamp",
                                            20 / 255)
    count = len(vtx_pos) + len(origin)
    colors, known = np.zeros((count, 1), np.float32), np.ones(count, bool)
    calls = [
        (lambda: _fill.seam_offset(groups, colors[:-1], known[:-1], known[:-1]), f"colors must have {count} rows"),
        (lambda: _fill.seam_offset(groups, np.zeros((count, 3), np.float32), known, known), "colors must have 1 "),
        (lambda: _fill.seam_offset(groups, colors, known[:-1], known), f"known must have {count} rows"),
        (lambda: _fill.seam_offset(groups, colors, known, known[:-1]), f"seeded must have {count} rows"),
    ]
    for call, message in calls:
        with pytest.raises(ValueError, match=message):
            call()
    # With nothing split the step changes nothing.
    _, _, split, unsplit = _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, seed_uv, "clamp", "clamp",
                                            1.0)
    colors, known = np.ones((len(vtx_pos), 1), np.float32), np.ones(len(vtx_pos), bool)
    same, offset = _fill.seam_offset(unsplit, colors, known, ~known)
    assert split == unsplit.groups == offset == 0
    np.testing.assert_array_equal(same, colors)
