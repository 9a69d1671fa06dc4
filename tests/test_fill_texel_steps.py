"""fill_texture's texture-space steps: the edge band (edge_band) and the
seam margin (seam_margin). Hand-made fixtures worked out by hand, and
bit-for-bit comparisons with fill_model.py on seeded random meshes and on
a texture of several blocks.

Texel (x, y) is the centre of UV (x / (W - 1), 1 - y / (H - 1)).
"""

import numpy as np
import pytest

from vexlume_tools import _fill
from vexlume_tools import fill_texture as fill_with_steps
from vexlume_tools.uvwrap import axis_modes, wrap_uvs

import fill_model
from fixtures import bits, faces
from test_fill import random_fill_case, uv_at

OFF = {"edge_band": 0, "seam_margin": False}


def fill_texture(*args, **options):
    """The fill without its vertex-colour steps, which tests/test_fill_vertex_steps.py tests."""
    return fill_with_steps(*args, **{**fill_model.STEPS_OFF, **options})


def quad_faces(first):
    """Two faces (first, first + 1, first + 2) and (first, first + 2, first + 3): a rectangle."""
    return [(first, first + 1, first + 2), (first, first + 2, first + 3)]


def flat_positions(count):
    return np.stack([np.arange(count), np.zeros(count), np.zeros(count)], axis=1).astype(np.float32)


def bilinear(texture, x, y):
    """The bilinear sample of texture (H, W, C) at texel-plane point (x, y), inside the texture."""
    x0, y0 = int(np.floor(x)), int(np.floor(y))
    x1, y1 = min(x0 + 1, texture.shape[1] - 1), min(y0 + 1, texture.shape[0] - 1)
    fx, fy = x - x0, y - y0
    top = texture[y0, x0] * (1 - fx) + texture[y0, x1] * fx
    bottom = texture[y1, x0] * (1 - fx) + texture[y1, x1] * fx
    return top * (1 - fy) + bottom * fy


# -- the edge band -----------------------------------------------------------------


def test_the_edge_band_by_hand():
    """
        x: 1 ............ 7     a 9 x 9 texture, edge_band=2, no margin
    y 1   0  .  .  .  .  .  0   island A: texels (1..7, 1..4), its four corner
      2   .  .  .  .  .  .  .   texels valid with 0, and texel (4, 3) valid
      3   .  .  .  8  .  .  .   with 8; the interior fill puts 0 everywhere
      4   0  .  .  .  .  .  0   else on A. Island B, texels (1..7, 5..7), a
      5   4  .  .  .  .  .  4   UV component of its own right below, is flat
      7   4  .  .  .  .  .  4   4 and never mixes with A.

    Two Jacobi iterations on A, each texel the mean of its neighbours on A
    (the 4-neighbours on B do not count):
      iteration 1: (4, 2), (3, 3), (5, 3) = 8 / 4 = 2; (4, 4), on A's last
        row, = 8 / 3 (up, left, right); every other texel 0;
      iteration 2: (4, 2), (3, 3), (5, 3) = 2, (4, 4) = 8 / 3 again;
        (4, 1) = 2 / 3; (3, 2), (5, 2) = (2 + 2) / 4 = 1; (2, 3), (6, 3) =
        2 / 4 = 0.5; (3, 4), (5, 4) = (2 + 8 / 3) / 3 = 14 / 9.
    d = 1 (weight 1) at the four neighbours of (4, 3); d = 2 (weight 1 / 2)
    at (4, 1), (3, 2), (5, 2), (2, 3), (6, 3), (3, 4), (5, 4); the
    neighbours of the corners have d <= 2 too, but iterate to 0.
    """
    size = 9
    corners = [(1, 1), (7, 1), (7, 4), (1, 4), (1, 5), (7, 5), (7, 7), (1, 7)]
    texture = np.zeros((size, size, 1), np.float32)
    mask = np.zeros((size, size), np.uint8)
    for (x, y), value in zip(corners, [0] * 4 + [4] * 4):
        texture[y, x], mask[y, x] = value, 255
    texture[3, 4], mask[3, 4] = 8, 255
    args = (texture, mask, flat_positions(8), uv_at(corners, size), faces(*quad_faces(0), *quad_faces(4)),
            faces(*quad_faces(0), *quad_faces(4)))

    found = fill_texture(*args, margin=0, edge_band=2, seam_margin=False).texture[..., 0]

    expected = np.zeros((size, size))
    expected[5:8, 1:8] = 4
    expected[3, 4] = 8
    for (x, y), value in {(4, 2): 2, (3, 3): 2, (5, 3): 2, (4, 4): 8 / 3, (4, 1): 1 / 3, (3, 2): 0.5, (5, 2): 0.5,
                          (2, 3): 0.25, (6, 3): 0.25, (3, 4): 7 / 9, (5, 4): 7 / 9}.items():
        expected[y, x] = value
    np.testing.assert_allclose(found, expected, rtol=0, atol=1e-6)
    plain = np.zeros((size, size))
    plain[5:8, 1:8] = 4
    plain[3, 4] = 8
    np.testing.assert_array_equal(fill_texture(*args, margin=0, **OFF).texture[..., 0], plain)


@pytest.mark.parametrize("band", [1, 4, 32])
def test_the_edge_band_across_blocks_matches_the_model_bit_for_bit(band):
    """Two rectangular islands side by side (columns 3..170 and 171..292, the
    later touching the first) on a 300 x 290 texture, larger than the 128
    texel blocks the band is worked in: the edge band is the model's, run
    over the whole image at once on the fill without it."""
    rng = np.random.default_rng(band)
    height, width, channels = 290, 300, 3
    corners = [(3, 2), (170, 2), (170, 287), (3, 287), (171, 2), (292, 2), (292, 287), (171, 287)]
    texture = rng.uniform(0, 1, size=(height, width, channels)).astype(np.float32)
    yy, xx = np.mgrid[:height, :width]
    seen = ((xx - 120) ** 2 + (yy - 130) ** 2 < 60**2) | (rng.random((height, width)) < 0.02)
    seen |= (np.abs(xx - 171) < 3) & (yy < 200)
    mask = np.where(seen, 255, 0).astype(np.uint8)
    for x, y in corners:
        mask[y, x] = 255
    quads = faces(*quad_faces(0), *quad_faces(4))
    args = (texture, mask, flat_positions(8),
            np.stack([np.array(corners)[:, 0] / (width - 1), 1 - np.array(corners)[:, 1] / (height - 1)],
                     axis=1).astype(np.float32), quads, quads)

    plain = fill_texture(*args, margin=0, **OFF)
    island = np.full((height, width), -1)
    island[2:288, 3:171] = 0
    island[2:288, 171:293] = 4
    member = (island >= 0) & (plain.mask != 0)
    expected = fill_model.edge_band(plain.texture, mask != 0, member, island, band)
    for threads in (1, 8):
        found = fill_texture(*args, margin=0, edge_band=band, seam_margin=False, threads=threads)
        np.testing.assert_array_equal(bits(found.texture), bits(expected), err_msg=f"{threads} threads")
        np.testing.assert_array_equal(found.mask, plain.mask)
    assert np.count_nonzero(found.texture != plain.texture) > 1000


def triangle_grid(cells, spacing, gap, seed):
    """The arrays of _fill.fill for cells x cells squares of `spacing`
    texels on a (cells spacing + 1)^2 texture, each cut along its diagonal
    into two triangles with UV and position vertices of their own: 2 cells^2
    islands, side by side (the texels on a shared edge go to the later face).

        +---+---+
        | / | / |   squares of two triangles each, every triangle an island
        +---+---+

    After each triangle come `gap` tiny ones with vertices of their own,
    each inside texel (0, 0) and around no texel centre, which cover nothing
    and have no colour, but number the islands: the two triangles of a
    square are islands gap + 1 apart. Random colours, a random third of the
    vertices without one, a random share of the texels seen. Returns the
    arrays, the colours, the known vertices and the faces of the grid."""
    rng = np.random.default_rng(seed)
    size = cells * spacing + 1
    tiny = np.tile([[0.2, 0.2], [0.4, 0.2], [0.2, 0.4]], (gap, 1))
    points = []
    for row in range(cells):
        for column in range(cells):
            x0, y0, x1, y1 = column * spacing, row * spacing, (column + 1) * spacing, (row + 1) * spacing
            for corners in ([(x0, y0), (x1, y0), (x1, y1)], [(x0, y0), (x1, y1), (x0, y1)]):
                points += [np.array(corners, float), tiny]
    points = np.concatenate(points)
    vtx_uv = np.stack([points[:, 0] / (size - 1), 1 - points[:, 1] / (size - 1)], axis=1).astype(np.float32)
    pos_idx = np.arange(len(points), dtype=np.int32).reshape(-1, 3)
    vtx_pos = rng.uniform(-1, 1, size=(len(points), 3)).astype(np.float32)
    texture = rng.uniform(0, 1, size=(size, size, 3)).astype(np.float32)
    mask = np.where(rng.random((size, size)) < 0.3, 255, 0).astype(np.uint8)
    colors = rng.uniform(0, 1, size=(len(points), 3)).astype(np.float32)
    grid = np.arange(0, len(pos_idx), gap + 1)
    known = np.zeros(len(points), np.uint8)
    known[pos_idx[grid]] = rng.random((len(grid), 3)) < 2 / 3
    return (texture, mask, vtx_pos, vtx_uv, pos_idx, pos_idx.copy()), colors, known, grid


@pytest.mark.parametrize("cells, gap", [
    (5, 0),  # 50 islands
    (12, 0),  # 288 islands: more than a byte holds
    (3, 255),  # 4608 islands, the two of a square 256 apart
    (1, 65535),  # 131072 islands, the two 65536 apart
])
def test_the_edge_band_keeps_many_islands_apart(cells, gap):
    """However many islands there are, and however far apart their numbers,
    the band keeps them apart as the model does on the grid alone."""
    band = 3
    args, colors, known, grid = triangle_grid(cells, 5, gap, cells)
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    expected, expected_mask, _ = fill_model.fill(texture, mask, vtx_uv, pos_idx[grid], uv_idx[grid], colors, known,
                                                 ("clamp", "clamp"), 0, edge_band_texels=band)
    for threads in (1, 8):
        found, found_mask, _ = _fill.fill(_fill.FillInputs(*args), colors, known, "clamp", "clamp", 0, threads, band)
        np.testing.assert_array_equal(bits(found), bits(expected), err_msg=f"{threads} threads")
        np.testing.assert_array_equal(found_mask, expected_mask)
    plain, _, _ = _fill.fill(_fill.FillInputs(*args), colors, known, "clamp", "clamp", 0, 1, 0)
    assert np.count_nonzero(found != plain) > 10


# -- the seam margin ---------------------------------------------------------------


def seam_pair(a_uv, b_uv, height, width):
    """Two faces sharing the mesh edge of position vertices 0 and 1, face A =
    (0, 1, 2) with texel-plane corners a_uv, face B = (1, 0, 3) with b_uv
    (its corners for vertices 1, 0, 3), every texel under them valid with
    colour 10 x + y + 1 (one channel); a margin of 3."""
    points = list(a_uv) + list(b_uv)
    vtx_uv = np.array([[x / (width - 1), 1 - y / (height - 1)] for x, y in points], np.float32)
    pos_idx, uv_idx = faces((0, 1, 2), (1, 0, 3)), faces((0, 1, 2), (3, 4, 5))
    covered = np.zeros(height * width, bool)
    for face in uv_idx:
        for texels, _ in fill_model.covered_texels(vtx_uv, face, width, height, ("clamp", "clamp")):
            covered[texels] = True
    yy, xx = np.mgrid[:height, :width]
    texture = np.where(covered.reshape(height, width), 10 * xx + yy + 1, 0).astype(np.float32)[..., None]
    mask = np.where(covered.reshape(height, width), 255, 0).astype(np.uint8)
    positions = np.array([[0, 0, 0], [0, 1, 0], [1, 0.5, 0], [-1, 0.5, 0]], np.float32)
    return (texture, mask, positions, vtx_uv, pos_idx, uv_idx), covered.reshape(height, width)


def test_the_seam_margin_finds_the_seams_whose_vertices_were_split():
    # The two sides of seam_pair's edge measure 10 x apart, far past the
    # split threshold: its two vertices are split, and the faces no longer
    # share an edge in the arrays the module sees. The margin beside the
    # seam still comes from across it, as without the split.
    (texture, mask, *rest), _ = seam_pair([(3, 1), (3, 7), (7, 4)], [(13, 7), (13, 1), (9, 4)], 9, 17)
    args = (texture, mask, *rest)
    split = fill_with_steps(*args, margin=3, edge_band=0)
    whole = fill_with_steps(*args, margin=3, edge_band=0, seam_threshold=None)
    assert split.counts.split_vertices == 2
    np.testing.assert_array_equal(bits(split.texture), bits(whole.texture))
    assert split.texture[4, 2, 0] == texture[4, 12, 0]


def test_the_margin_beside_a_seam_takes_the_colour_from_inside_the_other_side():
    r"""
        A's edge x = 3, y 1..7          B's edge x = 13, y 1..7 (the same mesh
        |\                                  /|   edge: vertex 0 at y = 1 on
        | \  A: (3, 1), (3, 7), (7, 4)     / |   both), B's inside to its
        | /  B: (13, 7), (13, 1), (9, 4)   \ |   left. The edges have equal
        |/                                  \|   lengths, so margin texel
                                                 (3 - h, y) maps to (13 - h, y)
    and (13 + h, y) to (3 + h, y), texel centres, whose bilinear colour is
    that texel's own (colour 10 x + y + 1); on a 17 x 9 texture, whose UVs
    k / 16 and k / 8 are exact. Texels beyond the edge's ends map to the
    matching end; where the point is under no triangle, or more than 2
    texels out, the texel keeps the nearest texel's colour."""
    (texture, mask, *rest), covered = seam_pair([(3, 1), (3, 7), (7, 4)], [(13, 7), (13, 1), (9, 4)], 9, 17)
    args = (texture, mask, *rest)
    on = fill_texture(*args, margin=3, edge_band=0).texture[..., 0]
    off = fill_texture(*args, margin=3, **OFF).texture[..., 0]
    for y in range(2, 7):
        for h in (1, 2) if 3 <= y <= 5 else (1,):  # (11, 2) and (11, 6) are not under B
            assert on[y, 3 - h] == texture[y, 13 - h, 0], (y, h)
            assert on[y, 13 + h] == texture[y, 3 + h, 0], (y, h)
            assert off[y, 3 - h] == texture[y, 3, 0] and off[y, 13 + h] == texture[y, 13, 0]
    assert on[2, 1] == off[2, 1] == texture[2, 3, 0]  # maps to (11, 2), not under B: no colour to give
    assert on[0, 3] == off[0, 3]  # beyond the end in the edge's own line: not outside it
    assert texture[1, 12, 0] == 0 and on[1, 2] == off[1, 2]  # the end maps to (12, 1), not under B
    assert on[4, 0] == off[4, 0]  # 3 texels out: the nearest texel's
    np.testing.assert_array_equal(on[covered], texture[covered, 0])


@pytest.mark.parametrize("b_uv, rule", [
    ([(4, 1), (4, 9), (8, 5)], "mirrored: B is A's own triangle, its edge A's reversed"),
    ([(5, 9), (5, 1), (9, 5)], "stacked: B's edge a texel beside A's, B over A's texels"),
])
def test_a_seam_onto_its_own_texels_keeps_the_nearest_texel_padding(b_uv, rule):
    """
        A: (4, 1), (4, 9), (8, 5), its edge at x = 4 from vertex 0 (y = 1)
        to vertex 1 (y = 9); mirrored, B maps vertex 0 to y = 9: the two
        sides are the same texels, and a margin texel (4 - h, y) would map
        to (4 + h, 10 - y), inside A. Stacked, B lies one texel to the right
        of A. The matching point falls on A's own triangle or within 2
        texels of its edge, so the margin stays the nearest-texel padding,
        and the crack (bilinear A against B at points on the edge) is the
        same as with it."""
    (texture, mask, *rest), covered = seam_pair([(4, 1), (4, 9), (8, 5)], b_uv, 11, 13)
    args = (texture, mask, *rest)
    on = fill_texture(*args, margin=3, edge_band=0).texture
    off = fill_texture(*args, margin=3, **OFF).texture
    np.testing.assert_array_equal(bits(on), bits(off), err_msg=rule)

    def crack(result):
        (a0, a1), (b0, b1) = ((4, 1), (4, 9)), (b_uv[1], b_uv[0])
        steps = (np.arange(8) + 0.5) / 8
        return np.mean([abs(bilinear(result, a0[0] + t * (a1[0] - a0[0]), a0[1] + t * (a1[1] - a0[1]))[0]
                            - bilinear(result, b0[0] + t * (b1[0] - b0[0]), b0[1] + t * (b1[1] - b0[1]))[0])
                        for t in steps])

    assert crack(on) <= crack(off)


# -- bits ------------------------------------------------------------------------


def model_fill(args, options, edge_band, seam_margin):
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    modes = axis_modes(options["uv_wrap"])
    colors, known = fill_model.vertex_colors(texture, mask, vtx_pos, vtx_uv, wrap_uvs(vtx_uv, modes), pos_idx,
                                             uv_idx, options["colors"], modes, options["seed_padding"])
    return fill_model.fill(texture, mask, vtx_uv, pos_idx, uv_idx, colors, known, modes, options["margin"],
                           edge_band_texels=edge_band, seam_margin_on=seam_margin)


@pytest.mark.parametrize("seed", range(120))
def test_both_steps_match_the_model_bit_for_bit(seed):
    """Random small meshes, with random UV sharing (so seams everywhere),
    under every wrap mode: both steps on, at the default band or a random
    one, and off, which is the fill without them."""
    args, options = random_fill_case(seed)
    band = [4, 1, 2, 3][seed % 4]
    for steps in ({"edge_band": band, "seam_margin": True}, OFF):
        expected_texture, expected_mask, counts = model_fill(args, options, steps["edge_band"], steps["seam_margin"])
        filled = fill_texture(*args, **options, **steps)
        np.testing.assert_array_equal(bits(filled.texture), bits(expected_texture), err_msg=str((options, steps)))
        np.testing.assert_array_equal(filled.mask, expected_mask)
        assert (filled.counts.interior, filled.counts.margin, filled.counts.unfilled) == counts


def test_the_steps_are_on_by_default():
    args, options = random_fill_case(7)
    default = fill_texture(*args, **options)
    explicit = fill_texture(*args, **options, edge_band=4, seam_margin=True)
    np.testing.assert_array_equal(bits(default.texture), bits(explicit.texture))


@pytest.mark.parametrize("seed", range(30))
def test_one_and_eight_threads_give_the_same_bits(seed):
    """On a texture of 4 x the rows and 3 x the columns of a random case,
    more texels than one block or one chunk of rows holds."""
    args, options = random_fill_case(seed)
    rng = np.random.default_rng(seed)
    texture = np.repeat(np.repeat(args[0], 40, axis=0), 30, axis=1)
    mask = np.repeat(np.repeat(args[1], 40, axis=0), 30, axis=1)
    mask[rng.random(mask.shape) < 0.2] = 0
    args = (texture, mask, *args[2:])
    one = fill_texture(*args, **options, threads=1)
    many = fill_texture(*args, **options, threads=8)
    np.testing.assert_array_equal(bits(many.texture), bits(one.texture))
    np.testing.assert_array_equal(many.mask, one.mask)


@pytest.mark.parametrize("value, message", [(-1, "edge_band must be at least 0"), (33, "edge_band must be at most 32")])
def test_bad_bands_are_refused(value, message):
    args, options = random_fill_case(3)
    with pytest.raises(ValueError, match=message):
        fill_texture(*args, **options, edge_band=value)
