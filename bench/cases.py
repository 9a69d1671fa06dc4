"""Benchmark inputs, all generated in code and deterministic.

Every case is a dict of the six call arguments (texture, mask, vtx_pos,
vtx_uv, pos_idx, uv_idx) plus a few descriptive fields. A case is rebuilt
from its name alone, so a fresh process (the memory probe) gets exactly the
arrays the timing process used.
"""

import numpy as np

# Triangle counts of the grid family: (name, cells per side). A grid of n x n
# cells has 2 n^2 triangles and (n + 1)^2 vertices.
GRID_SIZES = {
    "grid-1e4": 71,  # 10 082 triangles
    "grid-1e5": 224,  # 100 352 triangles
    "grid-1e6": 707,  # 999 698 triangles
    "grid-4e6": 1414,  # 3 998 792 triangles
}
GRID_TEXTURE = 2048
MASK_BLOCK = 256

TEXTURE_HEAVY_SIZE = 4096
TEXTURE_HEAVY_CELLS = 12  # 288 triangles

# The grid that settles: 128-texel blocks on the grid-1e6 mesh (see settled_grid_case).
SETTLED_GRID_CELLS = GRID_SIZES["grid-1e6"]
SETTLED_GRID_BLOCK = 128

# A UV sphere of about 10^6 faces: 2000 segments around, 250 bands from pole to pole.
SPHERE_SEGMENTS = 2000
SPHERE_STACKS = 250
SPHERE_TEXTURE = 2048
SPHERE_CAMERA_DISTANCE = 10.0  # radii from the centre, on the polar axis
# The same case at about 1/16 of the faces, for counting instructions under cachegrind.
SPHERE_SMALL_SEGMENTS = 500
SPHERE_SMALL_STACKS = 63
SPHERE_SMALL_TEXTURE = 512

CHAIN_VERTICES = 100_001  # vertex 0 is the seed; 100 000 vertices to fill
CHAIN_TEXTURE = 64


def smooth_texture(size: int) -> np.ndarray:
    """A size x size x 3 float32 texture of smooth, non-repeating colours."""
    r = np.arange(size, dtype=np.float32) / np.float32(size - 1)
    rows, cols = r[:, None], r[None, :]
    texture = np.empty((size, size, 3), np.float32)
    texture[..., 0] = 0.5 + 0.5 * np.sin(9.0 * rows) * np.cos(4.0 * cols)
    texture[..., 1] = 0.7 * rows + 0.3 * cols
    texture[..., 2] = 0.5 + 0.5 * np.cos(13.0 * (rows + cols))
    return texture


def block_checkerboard(size: int, block: int) -> np.ndarray:
    """A size x size uint8 mask: 255 on even blocks of a block x block checkerboard, 0 on odd."""
    blocks = np.arange(size) // block
    return np.where((blocks[:, None] + blocks[None, :]) % 2 == 0, 255, 0).astype(np.uint8)


def grid_mesh(cells: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """A regular cells x cells grid over the unit square, two triangles per cell.

    Positions are (u, v, gentle height), UVs are (u, v), and a vertex has one
    UV vertex of the same index. Cells are listed row by row, the two
    triangles of a cell one after the other.
    Returns (vtx_pos #V x 3 float32, vtx_uv #V x 2 float32, faces #F x 3 int32).
    """
    ticks = np.linspace(0.0, 1.0, cells + 1, dtype=np.float32)
    u, v = np.meshgrid(ticks, ticks)
    height = (0.05 * np.sin(7.0 * u) * np.cos(5.0 * v)).astype(np.float32)
    vtx_pos = np.stack([u, v, height], axis=-1).reshape(-1, 3)
    vtx_uv = np.stack([u, v], axis=-1).reshape(-1, 2)
    corner = (np.arange(cells)[:, None] * (cells + 1) + np.arange(cells)[None, :]).ravel()
    lower = np.stack([corner, corner + 1, corner + cells + 2], axis=1)
    upper = np.stack([corner, corner + cells + 2, corner + cells + 1], axis=1)
    faces = np.stack([lower, upper], axis=1).reshape(-1, 3).astype(np.int32)
    return np.ascontiguousarray(vtx_pos, np.float32), np.ascontiguousarray(vtx_uv, np.float32), faces


def grid_case(name: str) -> dict:
    """A grid of the family on a 2048 x 2048 smooth texture whose 256-texel checkerboard blocks are half masked out."""
    vtx_pos, vtx_uv, faces = grid_mesh(GRID_SIZES[name])
    return {
        "name": name,
        "texture": smooth_texture(GRID_TEXTURE),
        "mask": block_checkerboard(GRID_TEXTURE, MASK_BLOCK),
        "vtx_pos": vtx_pos,
        "vtx_uv": vtx_uv,
        "pos_idx": faces,
        "uv_idx": faces,
    }


def settled_grid_case() -> dict:
    """The grid-1e6 mesh with its faces wound clockwise, on the smooth texture masked in 128-texel blocks, the block
    at the UV origin valid.

    The pending list runs row by row from v = 0. Wound this way, every vertex of a masked block, the ones on the
    grid's edges included, has a ring member that is valid or comes earlier in the list, so the first pass fills
    every entry and smoothing stops after two passes: the case measures the cost of the stages, not of the stop rule.
    """
    vtx_pos, vtx_uv, faces = grid_mesh(SETTLED_GRID_CELLS)
    faces = np.ascontiguousarray(faces[:, [0, 2, 1]])
    return {
        "name": "grid-settled",
        "texture": smooth_texture(GRID_TEXTURE),
        "mask": 255 - block_checkerboard(GRID_TEXTURE, SETTLED_GRID_BLOCK),
        "vtx_pos": vtx_pos,
        "vtx_uv": vtx_uv,
        "pos_idx": faces,
        "uv_idx": faces,
    }


def uv_sphere(segments: int, stacks: int) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
    """A unit UV sphere laid out as exporters write one.

    Latitude rings run from the north pole (v = 1) to the south pole (v = 0), each of `segments` position vertices
    starting at longitude 0; u grows with the longitude. The seam at longitude 0 has one position vertex per ring
    and two UV vertices, u = 0 and u = 1. Each pole is one position vertex with one UV vertex per segment, at the
    middle of its segment. Faces run band by band from the north pole: a fan at each pole and, in between, the two
    triangles of each quad one after the other; all are wound counter-clockwise seen from outside.
    Returns (vtx_pos #V x 3 float32, vtx_uv #UV x 2 float32, pos_idx #F x 3 int32, uv_idx #F x 3 int32).
    """
    latitude = np.pi / 2 - np.pi * np.arange(1, stacks) / stacks
    longitude = 2 * np.pi * np.arange(segments) / segments
    ring = np.stack(
        [
            np.cos(latitude)[:, None] * np.cos(longitude)[None, :],
            np.cos(latitude)[:, None] * np.sin(longitude)[None, :],
            np.sin(latitude)[:, None] * np.ones(segments)[None, :],
        ],
        axis=-1,
    ).reshape(-1, 3)
    vtx_pos = np.vstack([[0.0, 0.0, 1.0], ring, [0.0, 0.0, -1.0]]).astype(np.float32)
    south = len(vtx_pos) - 1

    u = np.arange(segments + 1) / segments
    v = 1.0 - np.arange(1, stacks) / stacks
    ring_uv = np.stack(np.broadcast_arrays(u[None, :], v[:, None]), axis=-1).reshape(-1, 2)
    pole_u = (np.arange(segments) + 0.5) / segments
    north_uv, south_uv = len(ring_uv), len(ring_uv) + segments
    vtx_uv = np.vstack(
        [ring_uv, np.stack([pole_u, np.ones(segments)], axis=1), np.stack([pole_u, np.zeros(segments)], axis=1)]
    ).astype(np.float32)

    j = np.arange(segments)

    def position(ring_index, segment):
        return 1 + ring_index * segments + segment % segments

    def texcoord(ring_index, segment):
        return ring_index * (segments + 1) + segment

    pos_bands = [np.stack([np.zeros(segments, np.int64), position(0, j), position(0, j + 1)], axis=1)]
    uv_bands = [np.stack([north_uv + j, texcoord(0, j), texcoord(0, j + 1)], axis=1)]
    for i in range(stacks - 2):
        a, b, c, d = position(i, j), position(i, j + 1), position(i + 1, j + 1), position(i + 1, j)
        ta, tb, tc, td = texcoord(i, j), texcoord(i, j + 1), texcoord(i + 1, j + 1), texcoord(i + 1, j)
        pos_bands.append(np.stack([a, d, c, a, c, b], axis=1).reshape(-1, 3))
        uv_bands.append(np.stack([ta, td, tc, ta, tc, tb], axis=1).reshape(-1, 3))
    last = stacks - 2
    pos_bands.append(np.stack([position(last, j), np.full(segments, south), position(last, j + 1)], axis=1))
    uv_bands.append(np.stack([texcoord(last, j), south_uv + j, texcoord(last, j + 1)], axis=1))
    pos_idx = np.concatenate(pos_bands).astype(np.int32)
    uv_idx = np.concatenate(uv_bands).astype(np.int32)
    return vtx_pos, vtx_uv, pos_idx, uv_idx


def facing_mask(size: int, camera: tuple[float, float, float]) -> np.ndarray:
    """A size x size uint8 mask over the unit sphere's lat-long texture: 255 where the surface faces the camera,
    0 where it faces away."""
    t = np.arange(size) / (size - 1)
    latitude = (np.pi * (0.5 - t))[:, None]  # row 0 is v = 1, the north pole
    longitude = (2 * np.pi * t)[None, :]
    normal = np.stack(
        np.broadcast_arrays(
            np.cos(latitude) * np.cos(longitude), np.cos(latitude) * np.sin(longitude), np.sin(latitude)
        ),
        axis=-1,
    )
    facing = ((np.asarray(camera) - normal) * normal).sum(axis=-1) > 0
    return np.where(facing, 255, 0).astype(np.uint8)


def in_two_halves(pos_idx: np.ndarray, uv_idx: np.ndarray, segments: int) -> tuple[np.ndarray, np.ndarray]:
    """The faces of uv_sphere listed as other exporters write them: the north fan, all first triangles of the
    quads, all second ones, the south fan. Every vertex of a band is then met about half the list apart."""
    fan, quads, south = slice(0, segments), slice(segments, len(pos_idx) - segments), slice(len(pos_idx) - segments, None)
    order = np.arange(len(pos_idx))
    halves = np.concatenate([order[fan], order[quads][0::2], order[quads][1::2], order[south]])
    return np.ascontiguousarray(pos_idx[halves]), np.ascontiguousarray(uv_idx[halves])


def sphere_case(name: str) -> dict:
    """The UV sphere on the smooth texture, masked where the surface faces away from a camera below it
    ("sphere-below") or above it ("sphere-above"); "-small" names the sphere of 1/16 of the faces, "-halves" the
    sphere whose faces are listed in two halves (in_two_halves).

    The faces run from the north pole down. Seen from below, the masked north gets its colour from the south, and
    the pending list runs against the way colour travels: each pass carries it about one band further. Seen from
    above, the list runs along it and smoothing settles at once.
    """
    small = name.endswith("-small")
    segments, stacks, size = (
        (SPHERE_SMALL_SEGMENTS, SPHERE_SMALL_STACKS, SPHERE_SMALL_TEXTURE)
        if small
        else (SPHERE_SEGMENTS, SPHERE_STACKS, SPHERE_TEXTURE)
    )
    vtx_pos, vtx_uv, pos_idx, uv_idx = uv_sphere(segments, stacks)
    if "-halves" in name:
        pos_idx, uv_idx = in_two_halves(pos_idx, uv_idx, segments)
    height = -SPHERE_CAMERA_DISTANCE if name.startswith("sphere-below") else SPHERE_CAMERA_DISTANCE
    return {
        "name": name,
        "texture": smooth_texture(size),
        "mask": facing_mask(size, (0.0, 0.0, height)),
        "vtx_pos": vtx_pos,
        "vtx_uv": vtx_uv,
        "pos_idx": pos_idx,
        "uv_idx": uv_idx,
    }


def texture_heavy_case() -> dict:
    """A few hundred faces on a 4096 x 4096 x 3 texture: the bulk copies dominate."""
    vtx_pos, vtx_uv, faces = grid_mesh(TEXTURE_HEAVY_CELLS)
    return {
        "name": "texture-4096",
        "texture": smooth_texture(TEXTURE_HEAVY_SIZE),
        "mask": block_checkerboard(TEXTURE_HEAVY_SIZE, MASK_BLOCK),
        "vtx_pos": vtx_pos,
        "vtx_uv": vtx_uv,
        "pos_idx": faces,
        "uv_idx": faces,
    }


def chain_faces(vertex_count: int, against: bool) -> np.ndarray:
    """Triangles along a zigzag chain 0, 1, 2, ... whose rings carry colour from low to high indices.

    For every odd i the triangle (i, i - 1, i + 1) puts i - 1 in the ring of
    i, i + 1 in the ring of i - 1 and i in the ring of i + 1, so vertex j
    draws from j - 1 (and an even j also from j + 2). Colour seeded at vertex
    0 therefore moves up the chain one vertex at a time.

    The pending list follows the corners in face, then corner order. With
    `against`, the triangles run from the far end to vertex 0 and each is
    rotated to (i + 1, i, i - 1): the list then descends, and a pass fills
    only the one vertex next to the known part. Otherwise they run from
    vertex 0 outward as (i - 1, i + 1, i), and one pass fills almost all.
    A rotation keeps a triangle's rings, so both orders have the same rings.
    """
    odd = np.arange(1, vertex_count - 1, 2, dtype=np.int32)
    if against:
        odd = odd[::-1]
        faces = np.stack([odd + 1, odd, odd - 1], axis=1)
    else:
        faces = np.stack([odd - 1, odd + 1, odd], axis=1)
    return np.ascontiguousarray(faces, np.int32)


def chain_case(name: str) -> dict:
    """100 000 masked vertices in a chain that draws colour from one seeded vertex at its start."""
    count = CHAIN_VERTICES
    index = np.arange(count)
    # Zigzag: odd vertices one unit above the even ones, so no triangle is degenerate.
    vtx_pos = np.stack([index, index % 2, np.zeros(count)], axis=1).astype(np.float32)
    # Vertex 0 sits on the only valid texel, at UV (0, 0); all others on a masked one at (1, 1).
    vtx_uv = np.ones((count, 2), np.float32)
    vtx_uv[0] = 0.0
    texture = np.zeros((CHAIN_TEXTURE, CHAIN_TEXTURE, 3), np.float32)
    texture[CHAIN_TEXTURE - 1, 0] = (0.8, 0.35, 0.1)
    mask = np.zeros((CHAIN_TEXTURE, CHAIN_TEXTURE), np.uint8)
    mask[CHAIN_TEXTURE - 1, 0] = 255
    faces = chain_faces(count, against=name == "chain-against")
    return {
        "name": name,
        "texture": texture,
        "mask": mask,
        "vtx_pos": vtx_pos,
        "vtx_uv": vtx_uv,
        "pos_idx": faces,
        "uv_idx": faces,
    }


SPHERE_NAMES = ("sphere-below", "sphere-above", "sphere-below-halves")
SMALL_SPHERE_NAMES = ("sphere-below-small", "sphere-above-small", "sphere-below-halves-small")
CASE_NAMES = [*GRID_SIZES, "grid-settled", *SPHERE_NAMES, "texture-4096", "chain-against", "chain-along"]


def build_case(name: str) -> dict:
    if name in GRID_SIZES:
        return grid_case(name)
    if name == "grid-settled":
        return settled_grid_case()
    if name in SPHERE_NAMES or name in SMALL_SPHERE_NAMES:
        return sphere_case(name)
    if name == "texture-4096":
        return texture_heavy_case()
    if name in ("chain-against", "chain-along"):
        return chain_case(name)
    raise KeyError(f"unknown case {name!r}; known: {', '.join(CASE_NAMES)}")


ARRAY_KEYS = ("texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx")


def call_arguments(case: dict) -> tuple:
    return tuple(case[key] for key in ARRAY_KEYS)


def describe(case: dict) -> str:
    height, width, channels = case["texture"].shape
    return (
        f"{len(case['pos_idx'])} triangles, {len(case['vtx_pos'])} vertices, "
        f"{height}x{width}x{channels} texture, {np.count_nonzero(case['mask'])} of {case['mask'].size} texels valid"
    )
