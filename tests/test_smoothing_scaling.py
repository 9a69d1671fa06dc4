"""Smoothing around a vertex that many faces share costs about what a
regular mesh of the same size costs.

Such a vertex is listed once per masked-out corner and its ring has a member
per corner, so evaluating every one of its entries in every pass would cost
the square of its face count. Each hostile shape below is timed against a
grid with about as many faces (the same number of corners to seed and list),
and must stay within a generous factor of it; at these sizes, evaluating each
entry of the shared vertex cost 30 to 300 times the grid.

A fan whose rim is masked out too is not here: there every rim entry changes
the hub's ring between two of its entries, so every hub entry must sum its
ring again, member by member in ring order (the sums are rounded at every
step), and that stays quadratic; see bench/hostile_smoothing.md.
"""

import io
import time

import numpy as np
import pytest

import vexlume

from fixtures import fastest, grid_mesh

# A generous bound: the shapes cost a few times the grid at most; the grid
# itself takes a few milliseconds.
FACTOR = 10


def palette(count, seed=0):
    """A 1 x 64 texture of random colours whose texel 0 alone is masked out,
    and `count` random valid texels."""
    rng = np.random.default_rng(seed)
    texture = rng.random((1, 64, 3)).astype(np.float32)
    mask = np.full((1, 64), 255, np.uint8)
    mask[0, 0] = 0
    return texture, mask, rng.integers(1, 64, count)


def texel_uvs(texels):
    """UVs that land on the given texels of a 1 x 64 texture."""
    return np.stack([texels / 63.0, np.full(len(texels), 0.5)], 1).astype(np.float32)


def hub_fan(faces):
    """A fan of `faces` triangles (0, i, i + 1) around hub 0, the hub on a
    masked-out texel (listed at every corner), the rim on valid ones."""
    rim = np.arange(1, faces + 1)
    pos_idx = np.stack([np.zeros(faces, np.int64), rim, rim + 1], 1).astype(np.int32)
    angle = np.linspace(0, 2 * np.pi, faces + 1)
    vtx_pos = np.vstack([[0, 0, 0], np.stack([np.cos(angle), np.sin(angle), np.zeros(faces + 1)], 1)])
    texture, mask, texels = palette(faces + 2)
    texels[0] = 0
    return texture, mask, vtx_pos.astype(np.float32), texel_uvs(texels), pos_idx, pos_idx.copy()


def repeated_triangle(faces):
    """One triangle (0, 1, 2) written `faces` times, all three vertices masked
    out, and a face (1, 3, 2) to a valid vertex 3: three rings of `faces`
    members, each vertex listed `faces` times."""
    vtx_pos = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], np.float32)
    pos_idx = np.vstack([np.tile([[0, 1, 2]], (faces, 1)), [[1, 3, 2]]]).astype(np.int32)
    texture, mask, _ = palette(0)
    return texture, mask, vtx_pos, texel_uvs(np.array([0, 0, 0, 5])), pos_idx, pos_idx.copy()


def own_ring_triangle(faces):
    """The face (0, 1, 1) written `faces` times and (1, 2, 0) to a valid
    vertex 2: vertex 1 is in its own ring, `faces` times over."""
    vtx_pos = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.float32)
    pos_idx = np.vstack([np.tile([[0, 1, 1]], (faces, 1)), [[1, 2, 0]]]).astype(np.int32)
    texture, mask, _ = palette(0)
    return texture, mask, vtx_pos, texel_uvs(np.array([0, 0, 5])), pos_idx, pos_idx.copy()


def ply_polygon(corners):
    """One polygon of `corners` corners read from a binary PLY file, which the
    reader splits into a fan around its first corner; UVs per vertex, the
    first vertex's on a masked-out texel."""
    plyfile = pytest.importorskip("plyfile")
    from vexlume_tools.formats.plyread import parse_ply

    angle = np.linspace(0, 2 * np.pi, corners, endpoint=False)
    texture, mask, texels = palette(corners)
    texels[0] = 0
    uvs = texel_uvs(texels)
    vertex = np.empty(corners, [("x", "f4"), ("y", "f4"), ("z", "f4"), ("s", "f4"), ("t", "f4")])
    vertex["x"], vertex["y"], vertex["z"] = np.cos(angle), np.sin(angle), 0
    vertex["s"], vertex["t"] = uvs[:, 0], uvs[:, 1]
    face = np.empty(1, [("vertex_indices", "O")])
    face["vertex_indices"][0] = np.arange(corners, dtype=np.int32)
    data = io.BytesIO()
    faces = plyfile.PlyElement.describe(face, "face", len_types={"vertex_indices": "u4"}, val_types={"vertex_indices": "i4"})
    plyfile.PlyData([plyfile.PlyElement.describe(vertex, "vertex"), faces]).write(data)
    mesh = parse_ply(data.getvalue())
    assert len(mesh.pos_idx) == corners - 2
    return texture, mask, mesh.positions, mesh.uvs, mesh.pos_idx, mesh.uv_idx


def control(faces):
    """A grid of about `faces` triangles, half of it masked out."""
    return grid_mesh(max(int(np.sqrt(faces / 2)), 1), texture_size=64)


SHAPES = {
    "fan of 32000 faces, hub masked out": (hub_fan, 32_000),
    "one triangle 20000 times": (repeated_triangle, 20_000),
    "a vertex 10000 times in its own ring": (own_ring_triangle, 10_000),
    "PLY polygon of 32000 corners": (ply_polygon, 32_000),
}


@pytest.mark.parametrize("function", [vexlume.meshVerticeColor, vexlume.meshVerticeInpaint], ids=["color", "inpaint"])
@pytest.mark.parametrize("name", SHAPES)
def test_smoothing_around_a_shared_vertex_costs_about_a_grid(name, function):
    make, faces = SHAPES[name]
    hostile, grid = make(faces), control(faces)
    function(*hostile)  # warm-up: the pages of the first call
    elapsed, expected = fastest(lambda: function(*hostile), 5), fastest(lambda: function(*grid), 5)
    assert elapsed <= FACTOR * expected, f"{name}: {elapsed:.4f} s against {expected:.4f} s for the grid"


def masked_fan(faces):
    """A fan of `faces` triangles round a hub at the centre of a 64 x 64
    texture, its rim on a circle of UVs, everything masked out but a few
    texels under the rim: the shape whose smoothing stays quadratic."""
    angle = np.linspace(0, 2 * np.pi, faces + 1)
    rim = np.arange(1, faces + 1)
    pos_idx = np.stack([np.zeros(faces, np.int64), rim, rim + 1], 1).astype(np.int32)
    vtx_pos = np.vstack([[0, 0, 0], np.stack([np.cos(angle), np.sin(angle), np.zeros(faces + 1)], 1)])
    vtx_uv = np.vstack([[0.5, 0.5], 0.5 + 0.4 * np.stack([np.cos(angle), np.sin(angle)], 1)])
    texture = np.random.default_rng(1).random((64, 64, 3), dtype=np.float32)
    mask = np.zeros((64, 64), np.uint8)
    mask[30:34, 56:59] = 255  # under the rim at angle 0
    return texture, mask, vtx_pos.astype(np.float32), vtx_uv.astype(np.float32), pos_idx, pos_idx.copy()


def test_the_fill_leaves_out_a_depth_blend_whose_smoothing_would_be_quadratic():
    """The default fill's depth blend calls the module's smoothing; round a
    masked hub with a masked rim that would cost the square of the faces
    (a second at 32000), so the fill leaves the blend out and says so."""
    from vexlume_tools import fill_texture

    hostile, grid = masked_fan(32_000), control(32_000)
    filled = fill_texture(*hostile)
    assert filled.counts.depth_blend_skipped == 1
    assert fill_texture(*grid).counts.depth_blend_skipped == 0
    elapsed, expected = fastest(lambda: fill_texture(*hostile)), fastest(lambda: fill_texture(*grid))
    assert elapsed <= FACTOR * expected + 0.05, f"{elapsed:.4f} s against {expected:.4f} s for the grid"


@pytest.mark.parametrize("name, make, faces, too_costly", [
    ("grid", control, 200_000, False),
    ("fan, hub masked, rim seen", hub_fan, 64_000, False),
    ("fan, hub and rim masked, small", masked_fan, 8_000, False),
    ("fan, hub and rim masked", masked_fan, 64_000, True),
])
def test_the_smoothing_estimate_tells_the_quadratic_shape_alone(name, make, faces, too_costly):
    from vexlume_tools.smoothing_cost import smoothing_too_costly

    texture, mask, _, vtx_uv, pos_idx, _ = make(faces)
    height, width = mask.shape
    # The texel under each vertex, as the module rounds it.
    columns = np.rint(vtx_uv[:, 0] * (width - 1)).astype(int)
    rows = np.rint((1 - vtx_uv[:, 1]) * (height - 1)).astype(int)
    assert smoothing_too_costly(pos_idx, mask[rows, columns]) == too_costly


def test_the_command_refuses_a_smoothing_that_would_not_end_in_bounded_time(tmp_path, capsys):
    """A PLY polygon of 150 000 masked corners, split into a fan round its
    first: its smoothing would cost about 2 * 150000^2 ring sums (minutes),
    so `inpaint` (smooth by default) and `colors` refuse it in one error
    line, in about the time the forward wavefront takes."""
    plyfile = pytest.importorskip("plyfile")
    Image = pytest.importorskip("PIL.Image")
    from vexlume_tools.command.main import main

    corners = 150_000
    angle = np.linspace(0, 2 * np.pi, corners, endpoint=False)
    vertex = np.empty(corners, [("x", "f4"), ("y", "f4"), ("z", "f4"), ("s", "f4"), ("t", "f4")])
    vertex["x"], vertex["y"], vertex["z"] = np.cos(angle), np.sin(angle), 0
    vertex["s"], vertex["t"] = 0.5 + 0.4 * np.cos(angle), 0.5 + 0.4 * np.sin(angle)
    face = np.empty(1, [("vertex_indices", "O")])
    face["vertex_indices"][0] = np.arange(corners, dtype=np.int32)
    faces = plyfile.PlyElement.describe(face, "face", len_types={"vertex_indices": "u4"},
                                        val_types={"vertex_indices": "i4"})
    rgba = np.zeros((64, 64, 4), np.uint8)
    rgba[..., :3] = 200
    rgba[5:8, 30:35, 3] = 255  # seen: a few texels under the rim at a quarter turn, away from the hub
    Image.fromarray(rgba).save(tmp_path / "t.png")
    ply = plyfile.PlyData([plyfile.PlyElement.describe(vertex, "vertex"), faces],
                          comments=["TextureFile t.png"])
    ply.write(str(tmp_path / "polygon.ply"))

    def run(*arguments):
        capsys.readouterr()
        start = time.perf_counter()
        code = main([str(a) for a in arguments])
        return code, time.perf_counter() - start, capsys.readouterr().err

    code, forward, _ = run("inpaint", tmp_path / "polygon.ply", "--method", "forward", "-o", tmp_path / "f.png", "-q")
    assert code == 0
    for command in (["inpaint", tmp_path / "polygon.ply", "-o", tmp_path / "s.png"],
                    ["colors", tmp_path / "polygon.ply", "-o", tmp_path / "c.ply"]):
        code, elapsed, stderr = run(*command)
        assert code == 1 and stderr.count("\n") == 1, stderr
        assert stderr.startswith("vexlume: error: ") and "cannot smooth the vertex colours" in stderr, stderr
        assert "150000 faces" not in stderr and "shared by 149998 faces" in stderr, stderr
        assert elapsed <= 10 * forward + 0.5, f"{command[0]}: {elapsed:.2f} s against {forward:.2f} s for forward"
