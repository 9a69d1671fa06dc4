"""Texel addressing, seeding, and both propagation methods, on hand-made meshes."""

import numpy as np
import pytest

import vexlume
from fixtures import bits, faces, positions, texel_strip

f32 = np.float32


# (width, height, u, v) -> (column, row) of the texel the corner addresses.
TEXEL_CASES = [
    (6, 6, 0.5, 0.5, 3, 3),  # 5 * 0.5 = 2.5 and 0.5 * 5 = 2.5 both round up
    (1024, 2, f32(2.5 / 1023), 1.0, 3, 0),  # the float32 product is exactly 2.5
    (2, 1024, 0.0, f32(1 - 64.5 / 1023), 0, 64),  # (1 - v) * 1023 = 64.4999994636 in double
    (5, 4, 0.0, 0.0, 0, 3),  # the UV origin is the last stored row
    (5, 4, 1.0, 1.0, 4, 0),
    (1, 3, 0.7, 1.0, 0, 0),  # a single column takes every u
    (5, 4, -0.3, 0.5, 0, 2),  # outside [0, 1]: the nearest edge texel
    (5, 4, 1.7, -1.0, 4, 3),
    (5, 4, 0.5, 2.0, 2, 0),
    (5, 4, -1e30, 1e30, 0, 0),
]


@pytest.mark.parametrize("width, height, u, v, column, row", TEXEL_CASES)
def test_corner_samples_and_stamps_the_texel_under_its_uv(width, height, u, v, column, row):
    # One vertex, one degenerate face; every texel holds its own index and is
    # valid with mask byte 1, so the sampled colour names the texel and the
    # stamp turns exactly that byte into 255.
    texture = np.arange(width * height, dtype=np.float32).reshape(height, width, 1)
    mask = np.ones((height, width), np.uint8)
    vtx_uv = np.array([[u, v]], np.float32)
    tri = faces((0, 0, 0))
    colors, states = vexlume.meshVerticeColor(texture, mask, positions((0, 0, 0)), vtx_uv, tri, tri)
    assert states.tolist() == [1]
    assert colors[0, 0] == row * width + column

    for method in ("smooth", "forward"):
        new_texture, new_mask = vexlume.meshVerticeInpaint(texture, mask, positions((0, 0, 0)), vtx_uv, tri, tri, method)
        expected_mask = mask.copy()
        expected_mask[row, column] = 255
        np.testing.assert_array_equal(new_mask, expected_mask)
        np.testing.assert_array_equal(bits(new_texture), bits(texture))


def test_seeding_takes_the_last_valid_corner_and_ignores_unused_vertices():
    # Vertex 0 sits on texel 0 in face 0 and on texel 1 in face 1, both valid;
    # vertex 3 is in no face. No corner is masked, so nothing is smoothed.
    texture, mask, vtx_uv = texel_strip([[10, 11], [20, 21], [30, 31]], [True, True, True])
    mask[0, 1] = 1  # any non-zero byte is valid
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (0, 1, 0), (5, 5, 5))
    colors, states = vexlume.meshVerticeColor(
        texture, mask, vtx_pos, vtx_uv, faces((0, 1, 2), (0, 2, 1)), faces((0, 2, 2), (1, 2, 2))
    )
    np.testing.assert_array_equal(colors, [[20, 21], [30, 31], [30, 31], [0, 0]])
    assert states.tolist() == [1, 1, 1, 0]


def test_zero_channels_still_mark_seeded_and_smoothed_vertices():
    # Face (0, 1, 2): vertex 0 valid, vertices 1 and 2 on a masked texel.
    # Rings: 0 -> [1], 1 -> [2], 2 -> [0]; vertex 2 draws from 0, then 1 from 2.
    _, mask, vtx_uv = texel_strip([0, 0], [True, False])
    texture = np.zeros((1, 2, 0), np.float32)
    colors, states = vexlume.meshVerticeColor(
        texture, mask, positions((0, 0, 0), (1, 0, 0), (2, 0, 0)), vtx_uv, faces((0, 1, 2)), faces((0, 1, 1))
    )
    assert colors.shape == (3, 0)
    assert states.tolist() == [1, 2, 2]


def two_neighbour_mesh(distance, far_color, near_color):
    """Vertex 0 at the origin, masked; vertex 1 at (distance, 0, 0) and vertex 2
    at (0, 1, 0) are valid. Faces (0, 1, 2) and (0, 2, 1) give the rings
    0 -> [1, 2], 1 -> [2, 0], 2 -> [0, 1]."""
    texture, mask, vtx_uv = texel_strip([near_color, far_color, 0], [True, True, False])
    vtx_pos = positions((0, 0, 0), (distance, 0, 0), (0, 1, 0))
    return texture, mask, vtx_pos, vtx_uv, faces((0, 1, 2), (0, 2, 1)), faces((2, 1, 0), (2, 0, 1))


# (distance of the far neighbour, its colour, the near neighbour's colour, the
# weight of the far edge); the result is the float32 weighted mean.
WEIGHT_CASES = [
    (10.0, 1.0, 0.0, 0.010000000707805157),  # rounding 1/d^2 once would be one step lower
    (3.0, 1.0, 0.0, 0.111111119389534),
    (2.0, 0.0, 1.0, 0.25),  # gives 1.0 / 1.25 = 0.800000011920929
    (0.0, 1.0, 0.0, 1e8),  # coincident positions
    (0.00005, 1.0, 0.0, 1e8),  # closer than 1e-4 counts as 1e-4
]


@pytest.mark.parametrize("distance, far_color, near_color, far_weight", WEIGHT_CASES)
def test_masked_vertex_takes_the_inverse_square_weighted_mean(distance, far_color, near_color, far_weight):
    args = two_neighbour_mesh(distance, far_color, near_color)
    w = f32(far_weight)
    expected = (w * f32(far_color) + f32(1) * f32(near_color)) / (w + f32(1))
    if far_weight == 0.25:
        assert expected == f32(0.800000011920929)

    colors, states = vexlume.meshVerticeColor(*args)
    assert states.tolist() == [2, 1, 1]
    assert bits(colors[0]) == bits(expected)
    for method in ("smooth", "forward"):
        texture, mask = vexlume.meshVerticeInpaint(*args, method)
        assert bits(texture[0, 2, 0]) == bits(expected), method
        assert mask.tolist() == [[255, 255, 255]]


def test_nan_position_blocks_smoothing_and_spreads_nan_forward():
    args = list(two_neighbour_mesh(1.0, 1.0, 0.0))
    args[2][1] = np.nan
    colors, states = vexlume.meshVerticeColor(*args)
    assert states.tolist() == [0, 1, 1]  # the NaN total leaves vertex 0 unfilled
    assert colors[0].tolist() == [0.0]
    texture, mask = vexlume.meshVerticeInpaint(*args, "smooth")
    assert mask[0, 2] == 0 and texture[0, 2, 0] == 0.0
    texture, mask = vexlume.meshVerticeInpaint(*args, "forward")
    assert mask[0, 2] == 255 and np.isnan(texture[0, 2, 0])


def test_zero_weight_leaves_smoothing_unfilled_and_finalises_forward_with_nan():
    # Neighbours 1e23 away: the float32 square of 1/d underflows to 0.
    args = list(two_neighbour_mesh(1e23, 1.0, 1.0))
    args[2][2] = (0, 1e23, 0)
    _, states = vexlume.meshVerticeColor(*args)
    assert states.tolist() == [0, 1, 1]
    texture, mask = vexlume.meshVerticeInpaint(*args, "forward")
    # Both contributions weigh 0, so vertex 0 is queued twice: 0 / -0 is NaN.
    assert mask[0, 2] == 255 and np.isnan(texture[0, 2, 0])


@pytest.mark.parametrize(
    "chain_faces, passes",
    [
        (faces((1, 0, 2)), 2),  # pending list (1, 2): 1 fills from 0, then 2 from 1
        (faces((2, 1, 0)), 6),  # pending list (2, 1): 2 waits a pass for 1
    ],
)
def test_pass_count_follows_the_pending_order(chain_faces, passes):
    # Chain: vertex 0 is valid; both face rows give the rings 1 -> [0],
    # 2 -> [1], 0 -> [2], but list the masked vertices 1 and 2 in opposite
    # orders. Vertex 3 is seeded and masked at once and, through the face
    # (3, 3, 4) with vertex 4 at the same spot, averages itself with vertex 4
    # in every pass: its colour halves once per pass.
    texture, mask, vtx_uv = texel_strip([1.0, 0.0, 0.0, 1.0], [True, True, False, True])
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (2, 0, 0), (5, 5, 5), (5, 5, 5))
    chain_uv = np.where(chain_faces == 0, 0, 2)
    pos_idx = np.concatenate([chain_faces, faces((3, 3, 4))])
    uv_idx = np.concatenate([chain_uv, faces((3, 2, 1))]).astype(np.int32)
    colors, states = vexlume.meshVerticeColor(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx)
    assert states.tolist() == [1, 2, 2, 2, 1]
    assert colors[:, 0].tolist() == [1.0, 1.0, 1.0, 0.5**passes, 0.0]


def round_half_away_clamped(x, last):
    """Reference rounding on exact float64 values: halves away from zero, then clamped."""
    whole = np.floor(x)
    rounded = whole + (x - whole >= 0.5)
    return np.clip(rounded, 0, last).astype(np.int64)


@pytest.mark.parametrize("width, height", [(1024, 1024), (7, 3), (6, 2049), (1, 1)])
def test_texel_addressing_near_halves_matches_exact_rounding(width, height):
    # Many vertices, each alone in a degenerate face with its own UV: near
    # texel halves (a few float steps either side), exactly on them, and
    # outside [0, 1]. Texel values are their own indices.
    rng = np.random.default_rng(width * 7 + height)
    halves_u = (rng.integers(-2, width + 2, 400) + 0.5) / max(width - 1, 1)
    halves_v = 1 - (rng.integers(-2, height + 2, 400) + 0.5) / max(height - 1, 1)
    steps = rng.integers(-3, 4, (2, 400))
    u = np.concatenate([halves_u, rng.uniform(-0.2, 1.2, 200)]).astype(np.float32)
    v = np.concatenate([halves_v, rng.uniform(-0.2, 1.2, 200)]).astype(np.float32)
    for _ in range(3):  # nudge the near-half UVs by whole float32 steps
        u[:400] = np.where(steps[0] > 0, np.nextafter(u[:400], np.float32(2)), u[:400])
        v[:400] = np.where(steps[1] < 0, np.nextafter(v[:400], np.float32(-2)), v[:400])
        steps = steps - np.sign(steps)
    count = len(u)
    texture = np.arange(width * height, dtype=np.float32).reshape(height, width, 1)
    mask = np.ones((height, width), np.uint8)
    tris = np.repeat(np.arange(count, dtype=np.int32)[:, None], 3, axis=1)
    colors, _ = vexlume.meshVerticeColor(
        texture, mask, np.zeros((count, 3), np.float32), np.stack([u, v], 1), tris, tris
    )
    column = round_half_away_clamped((np.float32(width - 1) * u).astype(np.float64), width - 1)
    row = round_half_away_clamped((1.0 - v.astype(np.float64)) * (height - 1), height - 1)
    np.testing.assert_array_equal(colors[:, 0].astype(np.int64), row * width + column)
