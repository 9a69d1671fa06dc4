"""The fill's vertex steps on hostile values: non-finite and extreme
positions, outliers and coincident vertices, far seen vertices, huge
copy counts. Each step must stay memory-safe, give the model's results
where they are defined, and do work bounded by its input's size whatever
the values: the scaling tests time a hostile shape against a control of
the same size and allow a generous factor."""

import warnings

import numpy as np
import pytest

from vexlume_tools import _fill, fill_texture, jobs, vertex_colors
from vexlume_tools.uvwrap import wrap_uvs
from vexlume_tools.fill_values import LARGEST_COLOR, propagation_positions

import fill_model
from fixtures import bits, fastest
from test_fill_vertex_steps import assert_split_matches_the_model, jittered_grid, seamed_grid


def assert_bounded(hostile, control, factor=15.0, floor=0.02):
    """hostile() takes at most `factor` times control() (a same-size input),
    with `floor` seconds of slack against timer noise on tiny controls."""
    control_time = fastest(control)
    hostile_time = fastest(hostile)
    assert hostile_time <= factor * control_time + floor, (hostile_time, control_time)


# --- nearest coloured vertex ---------------------------------------------


def far_and_near(bad):
    """Two triangles: 0-1-2 coloured, 3-4-5 not, vertex 4 at `bad`."""
    vtx_pos = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [5, 0, 0], [bad, 0, 0], [5, 1, 0]], np.float32)
    pos_idx = np.array([[0, 1, 2], [3, 4, 5]], np.int32)
    colors = np.zeros((6, 2), np.float32)
    colors[:3] = [[0.1, 0.2], [0.3, 0.4], [0.5, 0.6]]
    known = np.array([True, True, True, False, False, False])
    return vtx_pos, pos_idx, colors, known


@pytest.mark.parametrize("bad", [np.inf, -np.inf, np.nan])
def test_the_nearest_colours_leave_a_vertex_of_non_finite_position_alone(bad):
    """A vertex at inf or NaN is no one's nearest and finds none: it keeps no
    colour (the search once returned -1 for it and copied the bytes before
    the colours)."""
    vtx_pos, pos_idx, colors, known = far_and_near(bad)
    found, found_known, count = _fill.nearest_colors(vtx_pos, pos_idx, 2, colors, known, 1)
    assert count == 2 and found_known.tolist() == [True] * 4 + [False, True]
    np.testing.assert_array_equal(found[4], [0, 0])
    np.testing.assert_array_equal(found[[3, 5]], colors[[1, 1]])
    want, want_known, want_count = fill_model.nearest_colors(vtx_pos, pos_idx, 2, colors, known)
    assert want_count == count
    np.testing.assert_array_equal(found, want)


@pytest.mark.parametrize("bad", [np.inf, np.nan])
def test_a_coloured_vertex_of_non_finite_position_is_no_source(bad):
    vtx_pos, pos_idx, colors, known = far_and_near(0.0)
    vtx_pos[1, 0] = bad
    found, found_known, count = _fill.nearest_colors(vtx_pos, pos_idx, 2, colors, known, 1)
    assert count == 3 and found_known.all()
    np.testing.assert_array_equal(found[3:], colors[[0, 0, 2]])


def lattice_with_outlier(side, outlier):
    """A side x side grid, every other vertex coloured; with `outlier`
    one more coloured triangle sits at that x (or, with outlier None,
    beside the grid)."""
    rng = np.random.default_rng(3)
    vtx_pos, pos_idx = jittered_grid(rng, side, 1.0)
    x = 1.5 * side if outlier is None else outlier
    far = np.array([[x, 0, 0], [x, 1, 0], [x, 0, 1]], np.float32)
    count = len(vtx_pos)
    vtx_pos = np.concatenate([vtx_pos, far])
    pos_idx = np.concatenate([pos_idx, np.array([[count, count + 1, count + 2]], np.int32)])
    known = np.zeros(len(vtx_pos), bool)
    known[:count:2] = True
    known[count:] = True
    colors = rng.random((len(vtx_pos), 3), dtype=np.float32) * known[:, None]
    return vtx_pos, pos_idx, colors, known


@pytest.mark.parametrize("shape", ["outlier", "coincident", "far queries"])
def test_the_nearest_colours_do_bounded_work_whatever_the_positions(shape):
    """An outlier at 1e30 once put every vertex in one cell of the search's
    grid, as coincident ones did: 320k vertices took 37 s against 0.11 s."""
    side = 200
    control = lattice_with_outlier(side, None)
    if shape == "outlier":
        hostile = lattice_with_outlier(side, 1e30)
    elif shape == "coincident":
        vtx_pos, pos_idx, colors, known = lattice_with_outlier(side, None)
        hostile = (np.where(known[:, None], np.float32(0.25), vtx_pos).astype(np.float32), pos_idx, colors, known)
    else:
        # The coloured vertices ten thousand in a clump, the others 1e30
        # away: every distance rounds alike, and the lowest index wins.
        vtx_pos, pos_idx, colors, known = lattice_with_outlier(side, None)
        known = np.zeros(len(vtx_pos), bool)
        known[: len(vtx_pos) // 4] = True
        vtx_pos = np.where(known[:, None], vtx_pos, vtx_pos + np.float32(1e30)).astype(np.float32)
        hostile = (vtx_pos, pos_idx, colors, known)

    def run(case):
        vtx_pos, pos_idx, colors, known = case
        return lambda: _fill.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known, 1)

    assert_bounded(run(hostile), run(control))


@pytest.mark.parametrize("shape", ["coincident", "far queries"])
def test_the_nearest_colours_of_tied_vertices_are_the_lowest_index(shape):
    rng = np.random.default_rng(5)
    vtx_pos, pos_idx = jittered_grid(rng, 12, 1.0)
    known = np.zeros(len(vtx_pos), bool)
    known[rng.choice(len(vtx_pos), 40, replace=False)] = True
    if shape == "coincident":
        vtx_pos[known] = [0.5, 0.5, 0.5]
    else:
        vtx_pos[~known] += np.float32(1e30)
    colors = rng.random((len(vtx_pos), 2), dtype=np.float32) * known[:, None]
    want, want_known, _ = fill_model.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known)
    for threads in (1, 4):
        found, found_known, _ = _fill.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known, threads)
        np.testing.assert_array_equal(found, want)
        np.testing.assert_array_equal(found_known, want_known)


# --- edge distances --------------------------------------------------------


def grid_with_a_far_source(side, far):
    """A side x side unseen grid joined by an edge (a thin face) to one seeded
    vertex `far` away from its corner."""
    rng = np.random.default_rng(11)
    vtx_pos, pos_idx = jittered_grid(rng, side, 1.0)
    count = len(vtx_pos)
    source = np.array([[-far, 0, 0]], np.float32)
    vtx_pos = np.concatenate([vtx_pos, source])
    pos_idx = np.concatenate([pos_idx, np.array([[count, 0, 1]], np.int32)])
    seeded = np.zeros(len(vtx_pos), bool)
    seeded[count] = True
    return vtx_pos, pos_idx, seeded


@pytest.mark.parametrize("far", [1e9, 3500.0 * 100])
def test_the_edge_distances_from_a_far_source_do_bounded_work(far):
    """All distances from a source 1e9 away once shared one key of the
    search's queue, which then popped them last in first out and went over
    the vertices again and again: 10k vertices took 4.9 s against 0.02 s."""
    side = 100
    hostile, control = grid_with_a_far_source(side, far), grid_with_a_far_source(side, 1.0)

    def run(case):
        vtx_pos, pos_idx, seeded = case
        return lambda: _fill.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded, 1)

    assert_bounded(run(hostile), run(control))


@pytest.mark.parametrize("far", [1e9, 1e30])
def test_the_edge_distances_from_a_far_source_are_dijkstras(far):
    vtx_pos, pos_idx, seeded = grid_with_a_far_source(12, far)
    want = np.array(fill_model.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded))
    found = _fill.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded, 1)
    np.testing.assert_array_equal(found.view(np.uint64), want.view(np.uint64))


# --- the fill's boundary -----------------------------------------------------


def small_fill():
    """A quad of two triangles over an 8 x 8 texture, every other texel valid."""
    vtx_pos = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], np.float32)
    vtx_uv = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], np.float32)
    pos_idx = np.array([[0, 1, 2], [0, 2, 3]], np.int32)
    texture = np.random.default_rng(2).random((8, 8, 3), dtype=np.float32)
    mask = np.zeros((8, 8), np.uint8)
    mask[::2, ::2] = 255
    return texture, mask, vtx_pos, vtx_uv, pos_idx, pos_idx.copy()


def with_position(args, vertex, value):
    texture, mask, vtx_pos, *rest = args
    vtx_pos = vtx_pos.copy()
    vtx_pos[vertex, 0] = value
    return (texture, mask, vtx_pos, *rest)


def with_texel(args, row, column, value):
    texture, *rest = args
    texture = texture.copy()
    texture[row, column, 1] = value
    return (texture, *rest)


@pytest.mark.parametrize("function", [fill_texture, vertex_colors], ids=["fill_texture", "vertex_colors"])
@pytest.mark.parametrize("change, message", [
    (lambda a: with_position(a, 2, np.inf), r"finite positions, got \(inf, 1.0, 0.0\) at vertex 2"),
    (lambda a: with_position(a, 3, -np.inf), r"finite positions, got \(-inf, 1.0, 0.0\) at vertex 3"),
    (lambda a: with_position(a, 1, np.nan), r"finite positions, got \(nan, 0.0, 0.0\) at vertex 1"),
    (lambda a: (np.zeros((8, 8, 0), np.float32), *a[1:]), r"at least one channel, got shape \(8, 8, 0\)"),
    (lambda a: with_texel(a, 4, 2, 3.4e38), r"at most 1e\+20 in magnitude, got 3.4e\+38 at row 4, column 2, channel 1"),
    (lambda a: with_texel(a, 2, 6, -np.inf), r"got -inf at row 2, column 6, channel 1"),
    (lambda a: with_texel(a, 0, 0, np.nan), r"got nan at row 0, column 0, channel 1"),
], ids=["inf", "-inf", "nan", "no channels", "huge texel", "inf texel", "nan texel"])
def test_the_fill_refuses_values_its_steps_cannot_take(function, change, message):
    """A vertex at inf once reached the nearest-vertex search, which read the
    colours before the array; a valid texel of 3.4e38 gave inf texels."""
    with pytest.raises(ValueError, match=message):
        function(*change(small_fill()))


def test_masked_texels_of_any_value_are_not_refused():
    """Only valid texels are read: a masked one may hold anything, and is filled."""
    args = with_texel(small_fill(), 1, 1, np.inf)
    filled = fill_texture(*args)
    assert np.isfinite(filled.texture[1, 1]).all() and filled.mask[1, 1] == 255


@pytest.mark.parametrize("size", [1.0, 1e-6], ids=["unit", "weights of 1e8"])
@pytest.mark.parametrize("colors", ["forward", "smooth"])
def test_valid_texels_up_to_the_largest_colour_fill_finite_texels(size, colors):
    texture, mask, vtx_pos, *rest = small_fill()
    huge = np.where(np.arange(3) == 1, LARGEST_COLOR, -LARGEST_COLOR).astype(np.float32) * np.ones_like(texture)
    huge[::4, ::4] *= -1
    filled = fill_texture(huge, mask, vtx_pos * np.float32(size), *rest, colors=colors)
    assert np.isfinite(filled.texture).all()


@pytest.mark.parametrize("scale", [2.0**70, 3e22 / 24, 2.0**120], ids=["2^70", "3e22 wide", "2^120"])
@pytest.mark.parametrize("colors", ["forward", "smooth"])
def test_a_mesh_too_large_for_the_module_weights_fills_as_at_its_own_size(scale, colors):
    """Edges longer than about 9e18 once gave the module denormal or zero
    weights: NaN texels (0 / 0) and a numpy warning, or a uniform 0.5 filled
    as 0.499986. Scaled by a power of two, the mesh fills as at size 1 to
    the bit; at any other scale as at its scaled-down power-of-two size."""
    args = seamed_grid(1)
    texture, mask, vtx_pos, *rest = args
    power = 2.0 ** np.floor(np.log2(scale))
    want = fill_texture(texture, mask, vtx_pos * np.float32(scale / power), *rest, colors=colors)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        found = fill_texture(texture, mask, (vtx_pos * np.float32(scale)).astype(np.float32), *rest, colors=colors)
    assert np.isfinite(found.texture).all()
    np.testing.assert_array_equal(bits(found.texture), bits(want.texture))
    np.testing.assert_array_equal(found.mask, want.mask)


def test_a_uniform_texture_on_a_far_mesh_fills_uniformly():
    texture, mask, vtx_pos, *rest = seamed_grid(2)
    texture = np.full_like(texture, 0.5)
    for colors in ("forward", "smooth"):
        filled = fill_texture(texture, mask, vtx_pos * np.float32(1e20), *rest, colors=colors, seam_threshold=None)
        np.testing.assert_array_equal(filled.texture[filled.mask != 0], 0.5)


def test_the_command_calls_to_the_module_scale_a_far_mesh_alike():
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = seamed_grid(3)
    far = (vtx_pos * np.float32(2.0**80)).astype(np.float32)
    for method in ("forward", "smooth"):
        want = jobs.inpaint_texture(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, "clamp", method)
        found = jobs.inpaint_texture(texture, mask, far, vtx_uv, pos_idx, uv_idx, "clamp", method)
        np.testing.assert_array_equal(bits(found[0]), bits(want[0]))
    want = jobs.color_vertices(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, "clamp")
    found = jobs.color_vertices(texture, mask, far, vtx_uv, pos_idx, uv_idx, "clamp")
    np.testing.assert_array_equal(bits(found[0]), bits(want[0]))


@pytest.mark.parametrize("side", [1.0, 1e-30, 2.0**61, 1e15])
def test_an_ordinary_mesh_reaches_the_module_as_it_is(side):
    vtx_pos = np.array([[0, 0, 0], [side, -side, 0]], np.float32)
    assert propagation_positions(vtx_pos) is vtx_pos


@pytest.mark.parametrize("side", [2.0**61 * 1.5, 2.0**62, 1e30, 3.4e38])
def test_a_large_mesh_is_scaled_by_a_power_of_two_to_at_most_2_to_the_61(side):
    vtx_pos = np.array([[0, 0, 0], [side, -side / 2, 1]], np.float32)
    scaled = propagation_positions(vtx_pos)
    ratio = scaled[1, 0].astype(np.float64) / vtx_pos[1, 0]
    assert scaled.dtype == np.float32 and 2.0**60 < scaled[1, 0] <= 2.0**61
    assert ratio == 2.0 ** np.round(np.log2(ratio))
    np.testing.assert_array_equal(scaled.astype(np.float64) / ratio, vtx_pos)


# --- seam split and seam margin --------------------------------------------


def own_uvs(faces, size, seed, step=3):
    """Every corner of the faces (F, 3) on a UV index of its own, each face a
    small UV triangle at a random place of a size x size texture (uniform,
    every other row valid), so that every vertex a face shares is a seam
    vertex."""
    rng = np.random.default_rng(seed)
    count = len(faces)
    corner = rng.uniform(0.1, 0.9 - step / (size - 1), size=(count, 1, 2))
    steps = np.array([[0, 0], [step, 0], [0, step]]) / (size - 1)
    vtx_uv = (corner + steps).reshape(-1, 2).astype(np.float32)
    uv_idx = np.arange(3 * count, dtype=np.int32).reshape(count, 3)
    texture = np.full((size, size, 3), 0.5, np.float32)
    mask = np.zeros((size, size), np.uint8)
    mask[::2] = 255
    return texture, mask, vtx_uv, uv_idx


def hostile_seams(shape, count):
    """count faces with every corner on its own UV: "fan", around one vertex
    (count UV copies of it); "edge", all on one mesh edge; "quads", the
    control, pairs of faces each on an edge of its own."""
    if shape == "fan":
        faces = np.stack([np.zeros(count), np.arange(1, count + 1), np.arange(2, count + 2)], axis=1)
    elif shape == "edge":
        faces = np.stack([np.zeros(count), np.ones(count), np.arange(2, count + 2)], axis=1)
    else:
        quad = 4 * np.arange(count // 2)[:, None]
        faces = np.concatenate([quad + [0, 1, 2], quad + [0, 2, 3]]).reshape(2, -1, 3).transpose(1, 0, 2).reshape(-1, 3)
    pos_idx = faces.astype(np.int32)
    vertex_count = int(pos_idx.max()) + 1
    rng = np.random.default_rng(1)
    vtx_pos = rng.uniform(0, 1, size=(vertex_count, 3)).astype(np.float32)
    texture, mask, vtx_uv, uv_idx = own_uvs(pos_idx, 64, 2)
    return texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx


@pytest.mark.parametrize("shape", ["fan", "edge"])
def test_the_seam_split_does_bounded_work_on_many_copies_of_one_vertex(shape):
    """A vertex's copies were found by a search of the ones found before and
    each copy's corners among all of the vertex's: 64000 copies took 11.1 s."""
    count = 16000

    def run(case):
        texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = case
        return lambda: _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, vtx_uv, "clamp", "clamp",
                                        4 / 255, 1)

    assert_bounded(run(hostile_seams(shape, count)), run(hostile_seams("quads", count)))


@pytest.mark.parametrize("shape", ["fan", "edge"])
def test_the_seam_margin_does_bounded_work_on_many_faces_at_one_vertex(shape):
    """Each face edge at a vertex looked for its mate among all the others at
    that vertex: 64000 faces on one edge took 13.4 s."""
    count = 16000

    def run(case):
        return lambda: fill_texture(*case, margin=2, edge_band=0, seam_margin=True, seam_threshold=None,
                                    depth_blend=None, unseen_parts=False, seed_padding=0, threads=1)

    assert_bounded(run(hostile_seams(shape, count)), run(hostile_seams("quads", count)))


@pytest.mark.parametrize("seed", range(24))
def test_the_verdict_on_many_copies_of_one_vertex_is_the_models(seed):
    """The copies' colours are compared through the channels' ranges before
    pairwise: a fan of faces around one vertex, each on its own UVs over a
    texture of random blocks, at thresholds that split on the ranges' ends,
    on no pair at all, or only on a pair inside the ranges."""
    rng = np.random.default_rng(seed)
    count, size = int(rng.integers(3, 14)), 16
    faces = np.stack([np.zeros(count), np.arange(1, count + 1), np.arange(2, count + 2)], axis=1).astype(np.int32)
    _, _, vtx_uv, uv_idx = own_uvs(faces, size, seed)
    channels = int(rng.integers(1, 5))
    blocks = rng.choice([0.0, 0.25, 0.5, 1.0], size=(4, 4, channels))
    texture = np.kron(blocks, np.ones((4, 4, 1))).astype(np.float32)
    mask = np.where(rng.random((size, size)) < 0.8, 255, 0).astype(np.uint8)
    vtx_pos = rng.uniform(0, 1, size=(count + 2, 3)).astype(np.float32)
    args = (texture, mask, vtx_pos, vtx_uv, faces, uv_idx)
    for threshold in (0.1, 0.3, 0.45, 0.6, 0.9):
        assert_split_matches_the_model(args, ("clamp", "clamp"), threshold)


def many_copy_fan(seed, count=48, size=48, shape="fan"):
    """A fan of `count` faces around vertex 0, each on UVs of its own over
    blocks of random colour, valid only within 2 texels of the centre's
    copies: the centre is split into `count` sides, all measured, and its
    rim vertices, split along with it, measure nothing and take its
    offsets. shape "quads": the same UVs on pairs of faces of their own."""
    rng = np.random.default_rng(seed)
    faces = hostile_seams(shape, count)[4]
    _, _, vtx_uv, uv_idx = own_uvs(faces, size, seed, step=8)
    blocks = rng.uniform(0, 1, size=(size // 4, size // 4, 3))
    texture = np.kron(blocks, np.ones((4, 4, 1))).astype(np.float32)
    mask = np.zeros((size, size), np.uint8)
    centres = np.rint(vtx_uv[uv_idx[:, 0]] * [size - 1, -(size - 1)] + [0, size - 1]).astype(int)
    for dx in range(-2, 3):
        for dy in range(-2, 3):
            if dx * dx + dy * dy <= 4:
                mask[np.clip(centres[:, 1] + dy, 0, size - 1), np.clip(centres[:, 0] + dx, 0, size - 1)] = 255
    vtx_pos = rng.uniform(0, 1, size=(int(faces.max()) + 1, 3)).astype(np.float32)
    return texture, mask, vtx_pos, vtx_uv, faces, uv_idx


@pytest.mark.parametrize("seed", range(3))
def test_the_offsets_taken_from_a_vertex_of_many_sides_are_the_models(seed):
    """A side takes the offset of the side of nearest mean UV at the nearest
    fully measured vertex, which with many sides is found through a tree of
    their UVs instead of a pass over them all."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = many_copy_fan(seed)
    seed_uv = wrap_uvs(vtx_uv, ("clamp", "clamp"))
    _, origin, _, groups = _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, seed_uv, "clamp", "clamp",
                                            0.0, 1)
    _, _, model_groups = fill_model.split_seams(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx,
                                                ("clamp", "clamp"), 0.0, with_groups=True)
    sizes = sorted(len(rows) for rows in model_groups.values())
    assert sizes[-1] > 40 and len(sizes) > 10
    rng = np.random.default_rng(seed)
    count = len(vtx_pos) + len(origin)
    colors = rng.uniform(0.0, 1.0, size=(count, 3)).astype(np.float32)
    known, seeded = np.ones(count, bool), rng.random(count) < 0.2
    want = fill_model.seam_offset(model_groups, vtx_pos, pos_idx, len(pos_idx), colors, known, seeded)
    for threads in (1, 4):
        found, offset = _fill.seam_offset(groups, colors, known, seeded, threads)
        np.testing.assert_array_equal(bits(found), bits(want))
        assert offset == len(sizes)


def test_the_seam_offset_does_bounded_work_on_many_sides_of_one_vertex():
    """Each rim side of a vertex split into 16000 sides looked for its match
    among them all."""
    count = 16000

    def run(case):
        texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = case
        _, origin, _, groups = _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, vtx_uv, "clamp",
                                                "clamp", 0.0, 1)
        vertices = len(vtx_pos) + len(origin)
        colors = np.full((vertices, 3), 0.5, np.float32)
        known, seeded = np.ones(vertices, bool), np.zeros(vertices, bool)
        return lambda: _fill.seam_offset(groups, colors, known, seeded, 1)

    fan, control = (many_copy_fan(0, count=count, size=512, shape=shape) for shape in ("fan", "quads"))
    assert_bounded(run(fan), run(control))
