"""fill_texture: hand-made fixtures whose texels are worked out by hand, and
bit-for-bit comparisons with the literal models in fill_model.py and
reference_model.py on seeded random meshes.

Most fixtures use textures of 9 or 17 texels per side, so that UVs k / 8 or
k / 16 put corners exactly on texel centres: texel (x, y) is the centre of
UV (x / (W - 1), 1 - y / (H - 1)).
"""

from collections import deque

import numpy as np
import pytest

import vexlume
from vexlume_tools import FilledTexture, _fill, vertex_colors
from vexlume_tools import fill_texture as fill_with_steps
from vexlume_tools.uvwrap import axis_modes, wrap_uvs

import fill_model
import reference_model as model
from fixtures import bits, faces, positions
from test_bad_input import MALFORMED, square_mesh, args_of
from test_differential import random_case


def fill_texture(*args, **options):
    """The fill without its texture-space steps, which tests/test_fill_texel_steps.py tests."""
    return fill_with_steps(*args, **{"edge_band": 0, "seam_margin": False, **options})


def uv_at(points, size):
    """UVs (M, 2) of texel coordinates (x, y) of a size x size texture."""
    xy = np.asarray(points, np.float64)
    return np.stack([xy[:, 0] / (size - 1), 1.0 - xy[:, 1] / (size - 1)], axis=1).astype(np.float32)


def corner_texture(size, corners, colors, channels=1):
    """A size x size texture, valid only at the given (x, y) texels, which hold the given colours."""
    texture = np.zeros((size, size, channels), np.float32)
    mask = np.zeros((size, size), np.uint8)
    for (x, y), color in zip(corners, colors):
        texture[y, x] = color
        mask[y, x] = 255
    return texture, mask


def barycentric(point, a, b, c):
    """Barycentric weights of point in the triangle (a, b, c), in float64."""
    (px, py), (ax, ay), (bx, by), (cx, cy) = point, a, b, c
    det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay)
    wb = ((px - ax) * (cy - ay) - (cx - ax) * (py - ay)) / det
    wc = ((bx - ax) * (py - ay) - (px - ax) * (by - ay)) / det
    return 1.0 - wb - wc, wb, wc


# -- interior ------------------------------------------------------------------


def test_two_triangles_interpolate_their_vertex_colours():
    """
        3 ------- 2     texels (1, 1) .. (7, 7) of a 9 x 9 texture; only the
        |       / |     four corner texels are valid, holding 0, 6, 12, 18.
        |  B  /   |     Along s = (x - 1) / 6 and t = (7 - y) / 6, face
        |   /  A  |     A = (0, 1, 2) holds 6 s + 6 t and face B = (0, 2, 3)
        | /       |     18 t - 6 s; the one-texel ring around the square is
        0 ------- 1     the gutter, left masked without a margin.
    """
    corners = [(1, 7), (7, 7), (7, 1), (1, 1)]
    texture, mask = corner_texture(9, corners, [0.0, 6.0, 12.0, 18.0])
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0))
    tris = faces((0, 1, 2), (0, 2, 3))
    new_texture, new_mask = fill_texture(texture, mask, vtx_pos, uv_at(corners, 9), tris, tris, margin=0)

    expected = np.zeros((9, 9), np.float64)
    for y in range(1, 8):
        for x in range(1, 8):
            s, t = (x - 1) / 6, (7 - y) / 6
            expected[y, x] = 6 * s + 6 * t if t <= s else 18 * t - 6 * s
    np.testing.assert_allclose(new_texture[..., 0], expected, rtol=0, atol=2e-6)
    square = np.zeros((9, 9), bool)
    square[1:8, 1:8] = True
    np.testing.assert_array_equal(new_mask, np.where(square, 255, 0))


def test_seam_colour_continues_across_the_seam():
    """Faces A = (p0, p1, p2) and B = (p0, p2, p3) share the edge p0-p2, but
    their UV islands lie apart in a 17 x 17 texture (a seam):

        A: p0 (1, 15), p1 (7, 15), p2 (7, 9)   every texel valid: f = x + 100 y
        B: p0 (15, 1), p2 (15, 7), p3 (9, 1)   masked

    B's texels along its copy of the seam must continue A's colours along
    A's copy, (1 + k, 15 - k) -> (15, 1 + k), not its image neighbours.
    """
    size = 17
    a_uv = [(1, 15), (7, 15), (7, 9)]
    b_uv = [(15, 1), (15, 7), (9, 1)]
    ys, xs = np.mgrid[0:size, 0:size]
    texture = (xs + 100.0 * ys).astype(np.float32)[..., None]
    in_a = (xs <= 7) & (ys <= 15) & (xs + ys >= 16)
    mask = np.where(in_a, 255, 0).astype(np.uint8)
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0))
    pos_idx = faces((0, 1, 2), (0, 2, 3))
    uv_idx = faces((0, 1, 2), (3, 4, 5))
    vtx_uv = uv_at(a_uv + b_uv, size)
    for colors in ("forward", "smooth"):
        new_texture, new_mask = fill_texture(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, colors=colors, margin=0)
        seam_in_b = new_texture[1:8, 15, 0]
        if colors == "forward":  # p0 and p2 keep the colours sampled in A
            np.testing.assert_allclose(seam_in_b, texture[15 - np.arange(7), 1 + np.arange(7), 0], rtol=1e-6)
        vertex, _ = vertex_colors(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, colors=colors)
        along = np.arange(7) / 6
        np.testing.assert_allclose(seam_in_b, (1 - along) * vertex[0, 0] + along * vertex[2, 0], rtol=1e-6)
        assert np.all(new_mask[1:8, 15] == 255)


def test_valid_texels_are_never_changed():
    """The module's stamps overwrite valid texels under corners of other
    colours; the fill leaves every valid texel as it was."""
    for seed in range(40):
        case = random_case(seed)
        args = [case[k] for k in ("texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx")]
        new_texture, new_mask = fill_texture(*args)
        valid = case["mask"] != 0
        np.testing.assert_array_equal(bits(new_texture[valid]), bits(case["texture"][valid]))
        np.testing.assert_array_equal(new_mask[valid], case["mask"][valid])
        assert set(np.unique(new_mask[~valid])) <= {0, 255}


def test_overlap_the_later_face_wins():
    """Face 0 on texels (0, 0), (6, 0), (0, 6) and face 1 on (1, 1), (7, 1),
    (1, 7) overlap; every corner texel is valid and colours its own vertex.
    Texels under both take face 1's colours, and face 0's once the faces are
    listed the other way round."""
    size = 9
    corners = [(0, 0), (6, 0), (0, 6), (1, 1), (7, 1), (1, 7)]
    colors = [10.0, 20.0, 30.0, 40.0, 50.0, 60.0]
    texture, mask = corner_texture(size, corners, colors)
    vtx_pos = positions(*[(x, y, 0) for x, y in corners])
    vtx_uv = uv_at(corners, size)

    def expected(face_order):
        out = np.full((size, size), np.nan)
        for face in face_order:
            a, b, c = (corners[3 * face + k] for k in range(3))
            for y in range(size):
                for x in range(size):
                    w = barycentric((x, y), a, b, c)
                    if min(w) >= -1e-12:
                        out[y, x] = sum(wk * colors[3 * face + k] for k, wk in enumerate(w))
        return out

    for order in ([0, 1], [1, 0]):
        tris = faces(*[(3 * f, 3 * f + 1, 3 * f + 2) for f in order])
        new_texture, new_mask = fill_texture(texture, mask, vtx_pos, vtx_uv, tris, tris, margin=0)
        want = expected(order)
        masked = mask == 0
        np.testing.assert_allclose(new_texture[..., 0][masked & ~np.isnan(want)], want[masked & ~np.isnan(want)],
                                   rtol=1e-6)
        assert np.array_equal(new_mask[masked] == 255, ~np.isnan(want[masked]))


def test_a_face_without_coloured_vertices_leaves_its_texels_masked():
    """Face 1 is a separate island whose vertices no colour reaches."""
    size = 9
    corners = [(0, 0), (4, 0), (0, 4), (8, 8), (8, 4), (4, 8)]
    texture, mask = corner_texture(size, corners[:3], [1.0, 2.0, 3.0])
    tris = faces((0, 1, 2), (3, 4, 5))
    vtx_pos = positions(*[(x, y, 0) for x, y in corners])
    filled = fill_texture(texture, mask, vtx_pos, uv_at(corners, size), tris, tris, margin=0, unseen_parts=False)
    assert filled.counts.unfilled == 15  # the centres of face 1's closed triangle
    assert filled.counts.interior == 15 - 3  # face 0's, less its three valid corners
    assert filled.counts.margin == 0
    assert np.all(filled.mask[8, 4:] == 0)


def test_uncoloured_corners_drop_out_with_the_weights_renormalised():
    """The native stage with vertex colours given: face (0, 1, 2) on texels
    (0, 8), (8, 8), (0, 0), all masked. With only vertex 0 coloured, every
    texel takes its colour, also on the opposite edge, where its weight is 0.
    With vertices 0 and 1 coloured, texel (x, y) takes their colours in the
    ratio of their barycentric weights, y / 8 and x / 8, and texel (0, 0),
    where both weights are 0, their mean."""
    size = 9
    corners = [(0, 8), (8, 8), (0, 0)]
    texture = np.zeros((size, size, 1), np.float32)
    mask = np.zeros((size, size), np.uint8)
    tri = faces((0, 1, 2))
    inputs = _fill.FillInputs(texture, mask, positions((0, 0, 0), (1, 0, 0), (0, 1, 0)), uv_at(corners, size), tri,
                              tri)
    colors = np.array([[5.0], [100.0], [200.0]], np.float32)
    covered = np.tril(np.ones((size, size), bool))  # x <= y: the closed triangle

    alone, alone_mask, (interior, margin, unfilled) = _fill.fill(inputs, colors, np.array([1, 0, 0], np.uint8),
                                                                 "clamp", "clamp", 0)
    assert np.all(alone[covered, 0] == 5.0) and np.all(alone_mask[covered] == 255)
    assert (interior, margin, unfilled) == (45, 0, 0)

    pair, _, _ = _fill.fill(inputs, colors, np.array([1, 1, 0], np.uint8), "clamp", "clamp", 0)
    ys, xs = np.nonzero(covered)
    w0, w1 = (ys - xs) / 8.0, xs / 8.0  # barycentric weights of corners 0 and 1
    with np.errstate(invalid="ignore"):
        expected = np.where(w0 + w1 > 0, (5.0 * w0 + 100.0 * w1) / (w0 + w1), 52.5)
    np.testing.assert_allclose(pair[ys, xs, 0], expected, rtol=1e-6)
    assert pair[0, 0, 0] == np.float32(52.5)


# -- margin --------------------------------------------------------------------


def single_texel_island(margin):
    """An 11 x 11 texture whose only island texel is (5, 5), valid, holding 7."""
    size = 11
    texture, mask = corner_texture(size, [(5, 5)], [7.0])
    corners = [(4.6, 4.6), (5.6, 4.6), (4.6, 5.6)]
    tris = faces((0, 1, 2))
    return fill_texture(texture, mask, positions((0, 0, 0), (1, 0, 0), (0, 1, 0)), uv_at(corners, size), tris,
                        tris, margin=margin, seed_padding=0)


@pytest.mark.parametrize("margin, padded", [(0, 0), (1, 4), (2, 12), (3, 28), (5, 80)])
def test_margin_pads_the_texels_within_that_distance(margin, padded):
    filled = single_texel_island(margin)
    ys, xs = np.mgrid[0:11, 0:11]
    within = ((xs - 5) ** 2 + (ys - 5) ** 2 <= margin * margin)
    np.testing.assert_array_equal(filled.mask, np.where(within, 255, 0))
    assert np.all(filled.texture[within, 0] == 7.0)
    assert filled.counts.margin == padded and filled.counts.interior == 0


def test_margin_takes_the_nearest_island_texel_smaller_column_then_upper_row_first():
    """Four one-texel islands at distance 3 from texel (5, 5): left (2, 5),
    right (8, 5), top (5, 2), bottom (5, 8). (5, 5) takes the left one's
    colour (smallest column); with the left one gone, the top one's."""
    size = 11
    islands = {(2, 5): 1.0, (8, 5): 2.0, (5, 2): 3.0, (5, 8): 4.0}
    for skip, expected in ((None, 1.0), ((2, 5), 3.0)):
        kept = [xy for xy in islands if xy != skip]
        texture, mask = corner_texture(size, kept, [islands[xy] for xy in kept])
        corners, tris = [], []
        for x, y in kept:
            tris.append(range(len(corners), len(corners) + 3))
            corners += [(x - 0.4, y - 0.4), (x + 0.6, y - 0.4), (x - 0.4, y + 0.6)]
        vtx_pos = positions(*[(x, y, 0) for x, y in corners])
        tri = faces(*tris)
        filled = fill_texture(texture, mask, vtx_pos, uv_at(corners, size), tri, tri, margin=3, seed_padding=0)
        assert filled.texture[5, 5, 0] == expected


def nearest_island_padding(texture, island, gutter, margin):
    """The margin by its rule, over every pair at once: each gutter texel
    within `margin` of an island texel takes the colour of the nearest one,
    the smaller column, then the upper row, first. Returns the texture and
    the padded texels."""
    height, width = island.shape
    sy, sx = np.nonzero(island)
    ty, tx = np.nonzero(gutter)
    d2 = (tx[:, None] - sx[None, :]) ** 2 + (ty[:, None] - sy[None, :]) ** 2
    best = np.argmin((d2 * width + sx[None, :]) * height + sy[None, :], axis=1)
    near = d2[np.arange(len(tx)), best] <= margin * margin
    out = texture.copy()
    out[ty[near], tx[near]] = texture[sy[best[near]], sx[best[near]]]
    padded = np.zeros_like(gutter)
    padded[ty[near], tx[near]] = True
    return out, padded


@pytest.mark.parametrize("margin", [1, 16, 40, 100])
def test_the_margin_of_a_tall_texture_is_padded_by_its_rule(margin):
    """A 400 x 24 texture with 40 random rectangles (two faces each), some
    touching, some tens of rows apart: the padding, worked in chunks of
    rows with each chunk's passes reaching `margin` rows beyond it (a large
    margin in whole columns), is the nearest island texel's, also across
    the chunks' borders."""
    rng = np.random.default_rng(margin)
    height, width = 400, 24
    corners, tris = [], []
    for _ in range(40):
        x0, y0 = rng.uniform(0, width - 4), rng.uniform(0, height - 4)
        x1, y1 = min(x0 + rng.uniform(2, 12), width - 1), min(y0 + rng.uniform(2, 14), height - 1)
        first = len(corners)
        corners += [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
        tris += [(first, first + 1, first + 2), (first, first + 2, first + 3)]
    xy = np.array(corners)
    vtx_uv = np.stack([xy[:, 0] / (width - 1), 1 - xy[:, 1] / (height - 1)], axis=1).astype(np.float32)
    vtx_pos = np.concatenate([xy, np.zeros((len(xy), 1))], axis=1).astype(np.float32)
    texture = rng.uniform(0, 1, size=(height, width, 2)).astype(np.float32)
    mask = np.where(rng.random((height, width)) < 0.3, 255, 0).astype(np.uint8)
    colors = rng.uniform(0, 1, size=(len(xy), 2)).astype(np.float32)
    known = np.ones(len(xy), np.uint8)
    inputs = _fill.FillInputs(texture, mask, vtx_pos, vtx_uv, faces(*tris), faces(*tris))
    covered = np.zeros(height * width, bool)
    for face in tris:
        for texels, _ in fill_model.covered_texels(vtx_uv, face, width, height, ("clamp", "clamp")):
            covered[texels] = True
    covered = covered.reshape(height, width)
    plain, plain_mask, _ = _fill.fill(inputs, colors, known, "clamp", "clamp", 0)
    expected, padded = nearest_island_padding(plain, covered & (plain_mask != 0), ~covered & (mask == 0), margin)
    assert 0 < np.count_nonzero(padded) < np.count_nonzero(~covered & (mask == 0)) or margin > 16
    for threads in (1, 3):
        found, found_mask, (_, count, _) = _fill.fill(inputs, colors, known, "clamp", "clamp", margin, threads)
        np.testing.assert_array_equal(bits(found), bits(expected), err_msg=f"{threads} threads")
        np.testing.assert_array_equal(found_mask != 0, (plain_mask != 0) | padded)
        assert count == np.count_nonzero(padded)


# -- UV wrap -------------------------------------------------------------------


def test_a_triangle_straddling_the_border_wraps_under_repeat():
    """Corners at texel coordinates a (7, 6), b (9, 6), c (9, 2) of a 9 x 9
    texture: b and c lie one column past the last (u = 1.125). The period is
    8 columns, so unwrapped column 8 is texels 0 and 8 (u = 0 and u = 1 are
    one place) and column 9 is texel 1. Vertex colours x + 10 y come from
    the texels under the wrapped corners: (7, 6), (1, 6), (1, 2)."""
    size = 9
    texture, mask = corner_texture(size, [(7, 6), (1, 6), (1, 2)], [67.0, 69.0, 29.0])
    corners = [(7, 6), (9, 6), (9, 2)]
    tris = faces((0, 1, 2))
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (1, 1, 0))
    new_texture, new_mask = fill_texture(texture, mask, vtx_pos, uv_at(corners, size), tris, tris, uv_wrap="repeat",
                                         margin=0)
    # Covered centres: x = 7: y = 6; x = 8: y = 4..6; x = 9: y = 2..6.
    for y in (4, 5, 6):
        np.testing.assert_allclose(new_texture[y, [0, 8], 0], 8 + 10 * y, rtol=1e-6)
    for y in range(2, 7):
        if mask[y, 1] == 0:
            np.testing.assert_allclose(new_texture[y, 1, 0], 9 + 10 * y, rtol=1e-6)
    filled = np.zeros((size, size), bool)
    filled[4:7, 0] = filled[4:7, 8] = filled[2:7, 1] = True
    filled[6, 7] = True
    np.testing.assert_array_equal(new_mask != 0, filled)

    clamped = fill_texture(texture, mask, vtx_pos, uv_at(corners, size), tris, tris, margin=0)
    clamped_filled = np.zeros((size, size), bool)
    clamped_filled[4:7, 8] = True
    np.testing.assert_array_equal(clamped.mask != 0, clamped_filled | (mask != 0))


def test_mirror_folds_the_triangle_back():
    """Under mirror, unwrapped column 9 of a 9 x 9 texture is column 7."""
    size = 9
    corners = [(6, 6), (10, 6), (10, 2)]
    texture, mask = corner_texture(size, [(6, 6)], [1.0])
    tris = faces((0, 1, 2))
    filled = fill_texture(texture, mask, positions((0, 0, 0), (1, 0, 0), (1, 1, 0)), uv_at(corners, size), tris,
                          tris, uv_wrap="mirror", margin=0)
    columns = {int(x) for x in np.nonzero(filled.mask != 0)[1]}
    assert columns == {6, 7, 8}


# -- channels, dtypes, the result ----------------------------------------------


@pytest.mark.parametrize("channels", [1, 2, 3, 4])
def test_each_channel_fills_on_its_own(channels):
    case = random_case(7)
    rng = np.random.default_rng(channels)
    case["texture"] = rng.random(case["texture"].shape[:2] + (channels,), dtype=np.float32)
    args = [case[k] for k in ("texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx")]
    filled = fill_texture(*args, margin=2)
    assert filled.texture.dtype == np.float32 and filled.texture.shape == case["texture"].shape
    assert filled.mask.dtype == np.uint8 and filled.mask.shape == case["mask"].shape
    for c in range(channels):
        alone = fill_texture(case["texture"][..., c : c + 1], *args[1:], margin=2)
        np.testing.assert_array_equal(bits(filled.texture[..., c]), bits(alone.texture[..., 0]))
        np.testing.assert_array_equal(filled.mask, alone.mask)


def test_the_result_unpacks_as_a_pair_and_carries_its_counts():
    mesh = square_mesh()
    filled = fill_texture(*args_of(mesh), margin=1)
    texture, mask = filled
    assert isinstance(filled, FilledTexture) and isinstance(filled, tuple) and len(filled) == 2
    assert texture is filled.texture and mask is filled.mask
    counts = filled.counts
    masked_before = int(np.count_nonzero(mesh["mask"] == 0))
    assert counts.interior + counts.margin + counts.unfilled + int(np.count_nonzero(mask == 0)) >= masked_before
    assert counts.interior == int(np.count_nonzero((mask != 0) & (mesh["mask"] == 0))) - counts.margin
    import pickle

    again = pickle.loads(pickle.dumps(filled))
    assert again.counts == counts and np.array_equal(again.texture, texture)


# -- errors --------------------------------------------------------------------


@pytest.mark.filterwarnings("ignore::RuntimeWarning", "ignore::numpy.exceptions.ComplexWarning")
@pytest.mark.parametrize("name, change, message", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_bad_input_raises_the_modules_error(name, change, message):
    mesh = square_mesh()
    change(mesh)
    with pytest.raises(ValueError) as module_error:
        vexlume.meshVerticeColor(*args_of(mesh))
    with pytest.raises(ValueError) as fill_error:
        fill_texture(*args_of(mesh))
    assert str(fill_error.value) == str(module_error.value)
    assert message in str(fill_error.value)


@pytest.mark.parametrize("argument", range(6))
def test_unconvertible_arguments_raise_type_error(argument):
    args = args_of(square_mesh())
    args[argument] = {"not": "an array"}
    with pytest.raises(TypeError):
        vexlume.meshVerticeColor(*args)
    with pytest.raises(TypeError):
        fill_texture(*args)


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"colors": "wavefront"}, ValueError, "colors must be one of 'forward', 'smooth', got 'wavefront'"),
        ({"margin": -1}, ValueError, "margin must be at least 0, got -1"),
        ({"margin": 1.5}, TypeError, None),
        ({"seed_padding": -2}, ValueError, "seed_padding must be at least 0, got -2"),
        ({"uv_wrap": "tile"}, ValueError, "unknown UV wrap 'tile'"),
        ({"uv_wrap": ("repeat", "wrap")}, ValueError, "unknown UV wrap"),
        ({"threads": 0}, ValueError, "threads must be at least 1, got 0"),
    ],
)
def test_bad_options_are_refused(options, error, message):
    with pytest.raises(error, match=message):
        fill_texture(*args_of(square_mesh()), **options)


def test_a_wrapped_triangle_too_large_to_wrap_is_refused():
    mesh = square_mesh()
    mesh["vtx_uv"] = np.array([[0, 0], [1e7, 0], [1e7, 1], [0, 1]], np.float32)
    with pytest.raises(ValueError, match="the UV triangle of face 0 spans texels 0 to 3e"):
        fill_texture(*args_of(mesh), uv_wrap="repeat")
    fill_texture(*args_of(mesh))  # clamped, it is cut to the texture


def test_margins_and_thread_counts_beyond_any_texture_change_nothing():
    """A margin past the texture's height + width pads what that one does
    (its square no longer fits 64 bits), and a thread count past any machine
    gives the one-thread bits."""
    for seed in range(30):
        (texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx), options = random_fill_case(seed)
        inputs = _fill.FillInputs(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx)
        count, channels = len(vtx_pos), texture.shape[2]
        colors = np.arange(count * channels, dtype=np.float32).reshape(count, channels)
        known = (np.arange(count) % 3 != 0).astype(np.uint8)
        modes = options["uv_wrap"]
        reach = texture.shape[0] + texture.shape[1]
        far = _fill.fill(inputs, colors, known, *modes, 2**62)
        near = _fill.fill(inputs, colors, known, *modes, reach)
        np.testing.assert_array_equal(bits(far[0]), bits(near[0]))
        np.testing.assert_array_equal(far[1], near[1])
        assert far[2] == near[2]
        one = fill_texture(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, **options, threads=1)
        many = fill_texture(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, **options, threads=2**31 - 1)
        np.testing.assert_array_equal(bits(many.texture), bits(one.texture))
        assert many.counts == one.counts


def test_inputs_are_not_changed_and_large_margins_are_everything():
    mesh = square_mesh()
    before = {k: v.copy() for k, v in mesh.items()}
    filled = fill_texture(*args_of(mesh), margin=10**12)
    for key, value in before.items():
        assert mesh[key].tobytes() == value.tobytes(), key
    assert np.all(filled.mask != 0)


# -- bit for bit against the models --------------------------------------------


def forward_colors(case):
    """The reference model's wavefront colours: (colours (N, C), known (N,))."""
    mesh = model.Mesh(*(case[k] for k in ("texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx")))
    with np.errstate(all="ignore"):
        weights, colours, _ = model.seed_vertices(mesh, model.F32_ONE, with_pending=False)
        ring = model.build_vertex_ring(mesh.pos_idx, mesh.vertex_count, mesh.face_count)
        active = deque(i for i in range(mesh.vertex_count) if weights[i] == model.F32_ONE)
        model.wavefront_propagate(model._positions_of(mesh), ring, weights, colours, active, mesh.channels)
    known = np.array([w == model.F32_ONE for w in weights], bool)
    return np.array(colours, np.float32).reshape(mesh.vertex_count, mesh.channels), known


@pytest.mark.parametrize("seed", range(300))
def test_forward_vertex_colours_are_the_modules_wavefront_bit_for_bit(seed):
    case = random_case(seed)
    args = [case[k] for k in ("texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx")]
    expected, expected_known = forward_colors(case)
    found, known = vertex_colors(*args, colors="forward", seed_padding=0, **fill_model.STEPS_OFF)
    np.testing.assert_array_equal(known, expected_known)
    np.testing.assert_array_equal(bits(found), bits(np.where(expected_known[:, None], expected, 0)))

    smooth, smooth_known = vertex_colors(*args, colors="smooth", seed_padding=0, **fill_model.STEPS_OFF)
    module_colors, states = vexlume.meshVerticeColor(*args)
    np.testing.assert_array_equal(bits(smooth), bits(module_colors))
    np.testing.assert_array_equal(smooth_known, states != 0)


WRAPS = ["clamp", "repeat", "mirror"]


def random_fill_case(seed, periods=1):
    """A small texture with a few UV triangles (overlapping, slivers, some
    across the border, up to about `periods` periods beyond it), random
    vertex sharing, mask and options."""
    rng = np.random.default_rng(seed)
    height, width = (int(rng.integers(1, 15)) for _ in range(2))
    channels = int(rng.integers(1, 5))
    modes = (str(rng.choice(WRAPS)), str(rng.choice(WRAPS)))
    vertex_count = int(rng.integers(3, 13))
    face_count = int(rng.integers(0, 9))
    pos_idx = rng.integers(0, vertex_count, size=(face_count, 3)).astype(np.int32)
    uv_count = int(rng.integers(3, 19))
    uv_idx = rng.integers(0, uv_count, size=(face_count, 3)).astype(np.int32)
    spread = (-1.3 * periods, 1 + 1.3 * periods) if "clamp" not in modes else (-0.2, 1.2)

    def coordinate(extent):
        kind = rng.integers(0, 4)
        span = max(extent - 1, 1)
        if kind == 0:  # on a texel centre, maybe a period or more over
            return rng.integers(-periods * span, (1 + periods) * span + 1) / span
        if kind == 1:  # half way between centres
            return (rng.integers(-periods * span, (1 + periods) * span) + 0.5) / span
        return rng.uniform(*spread)

    vtx_uv = np.array([[coordinate(width), coordinate(height)] for _ in range(uv_count)], np.float32)
    texture = rng.uniform(-1.0, 2.0, size=(height, width, channels)).astype(np.float32)
    mask = np.where(rng.random((height, width)) < rng.choice([0.0, 0.3, 0.6, 0.9]), 255, 0).astype(np.uint8)
    vtx_pos = rng.integers(-3, 4, size=(vertex_count, 3)).astype(np.float32)
    options = dict(uv_wrap=modes, margin=int(rng.integers(0, 5)), seed_padding=int(rng.integers(0, 3)),
                   colors=str(rng.choice(["forward", "smooth"])))
    return (texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx), options


@pytest.mark.parametrize("seed", range(150))
def test_fill_matches_the_model_bit_for_bit(seed):
    args, options = random_fill_case(seed)
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    modes = options["uv_wrap"]
    seed_uv = wrap_uvs(vtx_uv, modes)
    colors, known = fill_model.vertex_colors(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx,
                                             options["colors"], modes, options["seed_padding"])
    found_colors, found_known = vertex_colors(*args, colors=options["colors"], uv_wrap=modes,
                                              seed_padding=options["seed_padding"], **fill_model.STEPS_OFF)
    np.testing.assert_array_equal(found_known, known)
    np.testing.assert_array_equal(bits(found_colors), bits(np.where(known[:, None], colors, 0)))

    expected_texture, expected_mask, counts = fill_model.fill(texture, mask, vtx_uv, pos_idx, uv_idx, colors, known,
                                                              modes, options["margin"])
    filled = fill_texture(*args, **options, **fill_model.STEPS_OFF)
    np.testing.assert_array_equal(bits(filled.texture), bits(expected_texture), err_msg=str(options))
    np.testing.assert_array_equal(filled.mask, expected_mask)
    assert (filled.counts.interior, filled.counts.margin, filled.counts.unfilled) == counts


@pytest.mark.parametrize("seed", range(40))
def test_any_number_of_threads_gives_the_same_bits(seed):
    """Bands of rows, parts of the margin and of the seeding run on their own
    threads; the result is the one-thread result, on a texture with more rows
    than the bands need."""
    args, options = random_fill_case(seed)
    rng = np.random.default_rng(seed)
    texture = np.repeat(np.repeat(args[0], 4, axis=0), 3, axis=1)  # 4x the rows, 3x the columns
    mask = np.repeat(np.repeat(args[1], 4, axis=0), 3, axis=1)
    mask[rng.random(mask.shape) < 0.2] = 0
    args = (texture, mask, *args[2:])
    one = fill_texture(*args, **options, threads=1)
    for threads in (2, 3, 7):
        many = fill_texture(*args, **options, threads=threads)
        np.testing.assert_array_equal(bits(many.texture), bits(one.texture), err_msg=f"{threads} threads")
        np.testing.assert_array_equal(many.mask, one.mask)
        assert many.counts == one.counts


def fill_and_model(args, options, threads=1):
    """(fill_texture's result, the model's (texture, mask, counts)), the
    model taking each triangle's texels from Triangle.last_covered."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    modes = axis_modes(options["uv_wrap"])
    colors, known = fill_model.vertex_colors(texture, mask, vtx_pos, vtx_uv, wrap_uvs(vtx_uv, modes), pos_idx,
                                             uv_idx, options["colors"], modes, options["seed_padding"],
                                             last_only=True)
    expected = fill_model.fill(texture, mask, vtx_uv, pos_idx, uv_idx, colors, known, modes, options["margin"],
                               last_only=True)
    return fill_texture(*args, **options, **fill_model.STEPS_OFF, threads=threads), expected


def assert_fill_is(filled, expected, message=""):
    expected_texture, expected_mask, counts = expected
    np.testing.assert_array_equal(bits(filled.texture), bits(expected_texture), err_msg=message)
    np.testing.assert_array_equal(filled.mask, expected_mask, err_msg=message)
    assert (filled.counts.interior, filled.counts.margin, filled.counts.unfilled) == counts, message


# -- triangles that wrap many times ---------------------------------------------


def test_the_models_last_centres_are_what_a_scan_of_every_centre_leaves():
    """The model's walk for triangles many periods across, against its scan
    of every centre in turn, on random triangles a few periods across."""
    for seed in range(30):
        (texture, _, _, vtx_uv, _, uv_idx), options = random_fill_case(seed, periods=2)
        height, width = texture.shape[:2]
        for uv_face in uv_idx:
            triangle = fill_model.Triangle(vtx_uv, uv_face, width, height, options["uv_wrap"])
            scanned = {}
            for texels, weights in triangle.covered():
                scanned.update((t, weights) for t in texels)
            assert {texels[0]: weights for texels, weights in triangle.last_covered()} == scanned


@pytest.mark.parametrize("seed", range(60))
def test_triangles_wrapping_many_times_match_the_model_bit_for_bit(seed):
    """Each covered texel takes the weights of its last centre in scan
    order, whatever the number of periods a triangle spans, on any number
    of threads."""
    args, options = random_fill_case(seed, periods=10)
    filled, expected = fill_and_model(args, options)
    assert_fill_is(filled, expected, str(options))
    again = fill_texture(*args, **options, **fill_model.STEPS_OFF, threads=8)
    np.testing.assert_array_equal(bits(again.texture), bits(filled.texture))
    assert again.counts == filled.counts


@pytest.mark.parametrize("uv_wrap, span", [("repeat", 128), ("mirror", 128), ("repeat", 4096), ("mirror", 4096),
                                           (("mirror", "repeat"), 4096)])
def test_a_quad_wrapping_thousands_of_times_fills_each_texel_once(uv_wrap, span):
    """
        3 ------- 2     UVs 0 .. span on a 17 x 24 texture: 23 span columns
        |       / |     by 16 span rows of centres under the quad, 6 * 10^9
        |  B  /   |     at span 4096, each texel under about 10^7 of them.
        |   /  A  |     Each takes the weights of its last one in scan order,
        0 ------- 1     as the model's walk from the last row up finds them.
    """
    rng = np.random.default_rng(span)
    texture = rng.uniform(-1.0, 2.0, size=(17, 24, 3)).astype(np.float32)
    mask = np.where(rng.random((17, 24)) < 0.3, 255, 0).astype(np.uint8)
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0))
    vtx_uv = np.array([[0, 0], [span, 0], [span, span], [0, span]], np.float32)
    tris = faces((0, 1, 2), (0, 2, 3))
    args = (texture, mask, vtx_pos, vtx_uv, tris, tris)
    options = dict(uv_wrap=uv_wrap, margin=2, seed_padding=2, colors="forward")
    filled, expected = fill_and_model(args, options)
    assert_fill_is(filled, expected)
    assert filled.counts.unfilled == 0 and np.all(filled.mask == 255)
    again = fill_texture(*args, **options, **fill_model.STEPS_OFF, threads=8)
    np.testing.assert_array_equal(bits(again.texture), bits(filled.texture))


@pytest.mark.parametrize("padding, seeded", [(2, 1), (6, 1), (7, 3), (9, 3), (2**31 - 1, 3)])
def test_seed_padding_reaches_as_far_as_the_texture_goes(padding, seeded):
    """
        a  . . . . . . b     One face on a 9 x 9 texture, corners at texel
          +-----------+      coordinates a (0.4, 0.4), b (8, 0.4), c (0.4, 8),
          |        v  /      which round to the gutter texels (0, 0), (8, 0),
          |         /        (0, 8). The only valid texel, v (7, 1), is 7
          |       /          columns or rows from a and c and one of each
          |     /            from b. However much farther the padding
          |   /              reaches, it seeds what 7 texels do.
          | /
        c +
    """
    size = 9
    texture, mask = corner_texture(size, [(7, 1)], [5.0])
    corners = [(0.4, 0.4), (8, 0.4), (0.4, 8)]
    tris = faces((0, 1, 2))
    filled = fill_texture(texture, mask, positions((0, 0, 0), (1, 0, 0), (0, 1, 0)), uv_at(corners, size), tris,
                          tris, seed_padding=padding)
    assert filled.counts.seeded_vertices == seeded


@pytest.mark.parametrize("seed", range(30))
def test_seed_padding_beyond_the_texture_is_the_texture_size(seed):
    """No valid texel lies farther from a corner than the texture's larger
    side: 2^31 - 1 texels of padding (a table of 2^64 offsets, were it
    built) seed as that side does, and as the model does with it."""
    args, options = random_fill_case(seed)
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    side = max(texture.shape[:2])
    modes, colors = options["uv_wrap"], options["colors"]
    expected, expected_known = fill_model.vertex_colors(texture, mask, vtx_pos, vtx_uv, wrap_uvs(vtx_uv, modes),
                                                        pos_idx, uv_idx, colors, modes, side)
    for padding in (side, 2**31 - 1):
        found, known = vertex_colors(*args, colors=colors, uv_wrap=modes, seed_padding=padding, **fill_model.STEPS_OFF)
        np.testing.assert_array_equal(known, expected_known)
        np.testing.assert_array_equal(bits(found), bits(np.where(expected_known[:, None], expected, 0)))
    huge = fill_texture(*args, **dict(options, seed_padding=2**31 - 1))
    capped = fill_texture(*args, **dict(options, seed_padding=side))
    np.testing.assert_array_equal(bits(huge.texture), bits(capped.texture))
    assert huge.counts == capped.counts
