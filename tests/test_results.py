"""The repaired texture and mask, and the vertex colours and states."""

import numpy as np
import pytest

import vexlume
from fixtures import bits, faces, positions, texel_strip

METHODS = ["smooth", "forward"]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("mask_shape", [(3, 4), (3, 4, 1)])
def test_no_faces_returns_copies_of_texture_and_mask(method, mask_shape):
    rng = np.random.default_rng(1)
    texture = rng.random((3, 4, 3), dtype=np.float32)
    mask = rng.integers(0, 256, mask_shape, dtype=np.uint8)
    new_texture, new_mask = vexlume.meshVerticeInpaint(
        texture, mask, positions((0, 0, 0)), np.zeros((1, 2), np.float32), faces(), faces(), method
    )
    assert new_texture.shape == (3, 4, 3) and new_mask.shape == (3, 4)
    np.testing.assert_array_equal(bits(new_texture), bits(texture))
    np.testing.assert_array_equal(new_mask, mask.reshape(3, 4))


def stamping_mesh():
    """Texels 0..4 hold 10, 20, 30, 40, 50; texel 2 is masked out, texel 3
    has mask byte 7 and texel 4 byte 9. Three vertices, all seeded:
      face (0, 1, 2) on texels (0, 1, 3)
      face (0, 2, 1) on texels (2, 3, 1)   vertex 0 also lands on texel 2
      face (1, 0, 2) on texels (2, 0, 3)   vertex 1 lands there later
    No corner touches texel 4."""
    texture, mask, vtx_uv = texel_strip([10, 20, 30, 40, 50], [True, True, False, True, True])
    mask[0, 3], mask[0, 4] = 7, 9
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (0, 1, 0))
    pos_idx = faces((0, 1, 2), (0, 2, 1), (1, 0, 2))
    uv_idx = faces((0, 1, 3), (2, 3, 1), (2, 0, 3))
    return texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx


def test_every_corner_of_a_coloured_vertex_is_stamped_and_later_corners_win():
    # "forward" keeps the seeded colours (nothing is left to reach), so each
    # stamp shows the colour of the vertex whose corner came last.
    texture, mask = vexlume.meshVerticeInpaint(*stamping_mesh(), "forward")
    assert texture[0, :, 0].tolist() == [10, 20, 20, 40, 50]
    assert mask.tolist() == [[255, 255, 255, 255, 9]]


@pytest.mark.parametrize("method", METHODS)
def test_vertices_without_colour_are_not_stamped(method):
    # Every corner lies on a masked texel: nothing to seed from.
    texture, mask, vtx_uv = texel_strip([1, 2, 3], [False, False, False])
    mask[0, 1] = 0
    new_texture, new_mask = vexlume.meshVerticeInpaint(
        texture, mask, positions((0, 0, 0), (1, 0, 0), (0, 1, 0)), vtx_uv, faces((0, 1, 2)), faces((0, 1, 2)), method
    )
    np.testing.assert_array_equal(bits(new_texture), bits(texture))
    np.testing.assert_array_equal(new_mask, mask)


@pytest.mark.parametrize("channels", [1, 2, 4])
@pytest.mark.parametrize("method", METHODS)
def test_other_channel_counts_keep_every_texel_in_place(channels, method):
    rng = np.random.default_rng(channels)
    texture = rng.random((4, 5, channels), dtype=np.float32)
    mask = np.full((4, 5), 255, np.uint8)
    mask[:, 2:] = 0
    vtx_uv = np.array([[0, 0], [0.25, 1], [1, 1], [1, 0]], np.float32)
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0))
    tris = faces((0, 1, 2), (0, 2, 3))
    new_texture, new_mask = vexlume.meshVerticeInpaint(texture, mask, vtx_pos, vtx_uv, tris, tris, method)
    assert new_texture.shape == (4, 5, channels)
    untouched = new_mask == mask
    np.testing.assert_array_equal(bits(new_texture[untouched]), bits(texture[untouched]))
    # Vertices 2 and 3 (column 4, masked) were filled from the sampled 0 and 1.
    colors, states = vexlume.meshVerticeColor(texture, mask, vtx_pos, vtx_uv, tris, tris)
    assert states.tolist() == [1, 1, 2, 2]
    assert new_mask[0, 4] == new_mask[3, 4] == 255
    if method == "smooth":
        np.testing.assert_array_equal(bits(new_texture[0, 4]), bits(colors[2]))
        np.testing.assert_array_equal(bits(new_texture[3, 4]), bits(colors[3]))


@pytest.mark.parametrize("channels", [0, 1, 4])
def test_vertex_colours_have_one_column_per_channel(channels):
    texture = np.arange(3 * channels, dtype=np.float32).reshape(1, 3, channels)
    _, mask, vtx_uv = texel_strip([0, 0, 0], [True, True, True])
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (0, 1, 0), (9, 9, 9))
    colors, states = vexlume.meshVerticeColor(texture, mask, vtx_pos, vtx_uv, faces((0, 1, 2)), faces((2, 1, 0)))
    assert colors.shape == (4, channels) and colors.dtype == np.float32
    assert states.tolist() == [1, 1, 1, 0]  # vertex 3 is in no face
    np.testing.assert_array_equal(colors, np.concatenate([texture[0, ::-1], np.zeros((1, channels), np.float32)]))


def test_no_vertices_gives_empty_results():
    texture = np.zeros((2, 2, 4), np.float32)
    colors, states = vexlume.meshVerticeColor(
        texture, np.zeros((2, 2), np.uint8), positions(), np.zeros((0, 2), np.float32), faces(), faces()
    )
    assert colors.shape == (0, 4) and states.shape == (0,)
    assert colors.dtype == np.float32 and states.dtype == np.uint8
