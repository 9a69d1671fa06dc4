"""Textured meshes for the fill benchmarks, generated in code.

A scene is a mesh with separate position and UV indices, a true texture
baked from a colour field on the surface, and what the scores need: which
texels lie on the surface (under a UV triangle), each texel's surface
normal, and texel pairs across the UV seams.

- torus: its UV seams run along the texture's borders; examples/demo.py
  draws this torus too.
- cube-sphere: a bumpy sphere made of the six faces of a cube, each an island
  of a 3 x 2 atlas with a gutter, turned by a quarter turn per face, so that
  a seam joins image regions that have nothing to do with each other.

Texel centres follow the module's rule: column x at u = x / (W - 1), row y
at v = 1 - y / (H - 1).
"""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

Field = Callable[[np.ndarray, np.ndarray], np.ndarray]  # (K, 3) surface points, (K, 2) UVs -> (K, 3) colours


@dataclass
class Mesh:
    """A triangle mesh with separate position and UV indices per corner."""

    vtx_pos: np.ndarray  # (N, 3) float32
    vtx_normal: np.ndarray  # (N, 3) float32, unit length
    vtx_uv: np.ndarray  # (M, 2) float32
    pos_idx: np.ndarray  # (F, 3) int32 into vtx_pos
    uv_idx: np.ndarray  # (F, 3) int32 into vtx_uv


def torus(ring_segments: int, tube_segments: int, ring_radius: float = 1.0, tube_radius: float = 0.45) -> Mesh:
    """A torus around the z axis: ring_segments x tube_segments quads, two triangles each (the one
    examples/demo.py draws as well).

    u runs around the ring, v around the tube. Positions form a closed ring_segments x tube_segments
    grid; UVs an open (ring_segments + 1) x (tube_segments + 1) grid, so the faces at u = 1 and v = 1
    reuse the positions at u = 0 and v = 0 with UV vertices of their own: the seams. Counter-clockwise
    seen from outside.
    """
    theta = 2 * np.pi * np.arange(ring_segments) / ring_segments
    phi = 2 * np.pi * np.arange(tube_segments) / tube_segments
    theta, phi = np.meshgrid(theta, phi, indexing="ij")
    normal = np.stack([np.cos(phi) * np.cos(theta), np.cos(phi) * np.sin(theta), np.sin(phi)], axis=-1)
    centre = ring_radius * np.stack([np.cos(theta), np.sin(theta), np.zeros_like(theta)], axis=-1)
    vtx_pos = centre + tube_radius * normal
    u, v = np.meshgrid(np.arange(ring_segments + 1) / ring_segments, np.arange(tube_segments + 1) / tube_segments,
                       indexing="ij")
    i, j = (index.ravel() for index in np.meshgrid(np.arange(ring_segments), np.arange(tube_segments), indexing="ij"))

    def pos(di: int, dj: int) -> np.ndarray:
        return ((i + di) % ring_segments) * tube_segments + (j + dj) % tube_segments

    def uv(di: int, dj: int) -> np.ndarray:
        return (i + di) * (tube_segments + 1) + (j + dj)

    triangles = [((0, 0), (1, 0), (1, 1)), ((0, 0), (1, 1), (0, 1))]
    pos_idx = np.concatenate([np.stack([pos(*c) for c in tri], axis=1) for tri in triangles])
    uv_idx = np.concatenate([np.stack([uv(*c) for c in tri], axis=1) for tri in triangles])
    return Mesh(vtx_pos.reshape(-1, 3).astype(np.float32), normal.reshape(-1, 3).astype(np.float32),
                np.stack([u, v], axis=-1).reshape(-1, 2).astype(np.float32), pos_idx.astype(np.int32),
                uv_idx.astype(np.int32))


# The cube's faces: (normal axis, sign); the other two axes span the face.
CUBE_FACES = [(0, 1.0), (0, -1.0), (1, 1.0), (1, -1.0), (2, 1.0), (2, -1.0)]


# How far each cube face's island is turned in its cell beyond its quarter turns, in radians: the islands' borders
# cross the texel grid at all angles, as on a packed atlas.
ISLAND_TURNS = [0.12, 0.35, 0.21, 0.5, 0.08, 0.27]


def cube_surface(cells: int) -> tuple[list[np.ndarray], np.ndarray, np.ndarray, np.ndarray]:
    """The six faces of the cube [-1, 1]^3 as grids of cells x cells quads, not yet joined: (points (cells + 1,
    cells + 1, 3) per face, the grid coordinates a, b in [-1, 1] across a face, and the (2 cells^2, 3) triangles of one
    face's grid, a quad's two triangles together)."""
    ticks = np.linspace(-1.0, 1.0, cells + 1)
    a, b = np.meshgrid(ticks, ticks, indexing="ij")
    quad = np.arange(cells)[:, None] * (cells + 1) + np.arange(cells)[None, :]
    corner = quad.ravel()
    lower = np.stack([corner, corner + cells + 1, corner + cells + 2], axis=1)
    upper = np.stack([corner, corner + cells + 2, corner + 1], axis=1)
    grid_faces = np.stack([lower, upper], axis=1).reshape(-1, 3)
    points = []
    for axis, sign in CUBE_FACES:
        cube = np.zeros(a.shape + (3,))
        others = [k for k in range(3) if k != axis]
        cube[..., axis] = sign
        cube[..., others[0]] = a * sign
        cube[..., others[1]] = b
        points.append(cube)
    return points, a, b, grid_faces


def weld(points: np.ndarray, cells: int) -> tuple[np.ndarray, np.ndarray]:
    """Cube points (K, 3) on a grid of `cells` per side, the ones at the same place made one: (their first index per
    place, the place of each point)."""
    keys = np.round(points * cells * 4).astype(np.int64)
    _, first, position_of = np.unique(keys, axis=0, return_index=True, return_inverse=True)
    return first, position_of.ravel()


def wind_outward(vtx_pos: np.ndarray, pos_idx: np.ndarray, *more: np.ndarray) -> None:
    """Turns the faces of a closed surface around the origin outward, in place (and the same faces of `more`)."""
    p0, p1, p2 = (vtx_pos[pos_idx[:, k]] for k in range(3))
    inward = np.einsum("ij,ij->i", np.cross(p1 - p0, p2 - p0), p0) < 0
    for indices in (pos_idx, *more):
        indices[inward] = indices[inward][:, ::-1]


def cube_sphere(cells: int, gutter: float, bumps: float = 0.06) -> Mesh:
    """A sphere from a cube of 6 x cells x cells quads, bumped along its normals.

    Island f of the atlas (columns f % 3, rows f // 3) holds cube face f,
    turned by f quarter turns and ISLAND_TURNS[f], shrunk to fit and inset
    by `gutter` (in UV units) from its cell. Positions along the cube's edges
    are shared between faces.
    """
    face_points, a, b, grid_faces = cube_surface(cells)
    uvs, faces = [], []
    for f in range(len(CUBE_FACES)):
        s, t = (a + 1) / 2, (b + 1) / 2
        for _ in range(f % 4):
            s, t = t, 1 - s
        turn = ISLAND_TURNS[f]
        fit = 1.0 / (abs(np.cos(turn)) + abs(np.sin(turn)))
        s, t = (0.5 + fit * (np.cos(turn) * (s - 0.5) - np.sin(turn) * (t - 0.5)),
                0.5 + fit * (np.sin(turn) * (s - 0.5) + np.cos(turn) * (t - 0.5)))
        column, row = f % 3, f // 3
        u = (column + gutter + s * (1 - 2 * gutter)) / 3
        v = (row + gutter * 1.5 + t * (1 - 3 * gutter)) / 2
        uvs.append(np.stack([u, v], axis=-1).reshape(-1, 2))
        faces.append(grid_faces + f * (cells + 1) ** 2)
    cube_points = np.concatenate([points.reshape(-1, 3) for points in face_points])
    first, position_of = weld(cube_points, cells)
    direction = cube_points[first] / np.linalg.norm(cube_points[first], axis=1, keepdims=True)
    x, y, z = direction.T
    radius = 1.0 + bumps * np.sin(5 * x + 1) * np.sin(4 * y + 2) * np.sin(6 * z)
    vtx_pos = direction * radius[:, None]
    uv_idx = np.concatenate(faces)
    pos_idx = position_of[uv_idx]
    wind_outward(vtx_pos, pos_idx, uv_idx)
    return Mesh(vtx_pos.astype(np.float32), vertex_normals(vtx_pos, pos_idx), np.concatenate(uvs).astype(np.float32),
                pos_idx.astype(np.int32), uv_idx.astype(np.int32))


def vertex_normals(vtx_pos: np.ndarray, pos_idx: np.ndarray) -> np.ndarray:
    """Area-weighted vertex normals (N, 3) float32."""
    p0, p1, p2 = (vtx_pos[pos_idx[:, k]] for k in range(3))
    face_normal = np.cross(p1 - p0, p2 - p0)
    normal = np.zeros_like(vtx_pos, dtype=np.float64)
    for k in range(3):
        np.add.at(normal, pos_idx[:, k], face_normal)
    return (normal / np.maximum(np.linalg.norm(normal, axis=1, keepdims=True), 1e-12)).astype(np.float32)


def sphere_parts(cells: int, bumps: float = 0.04, radius: float = 1.0,
                 centre: tuple[float, float, float] = (0.0, 0.0, 0.0), round_: bool = True,
                 ) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
    """A cube of 6 x cells x cells quads blown up to a sphere with bumps even in x (or, with round_=False, left a
    box), scaled and moved: (positions (N, 3), pos_idx (F, 3) wound outward, the cube face of each face (F,), and its
    quad's (row, column) on that face (F, 2)) -- the faces to cut into islands with `chart`."""
    face_points, _, _, grid_faces = cube_surface(cells)
    cube_points = np.concatenate([points.reshape(-1, 3) for points in face_points])
    first, position_of = weld(cube_points, cells)
    points = cube_points[first]
    if round_:
        direction = points / np.linalg.norm(points, axis=1, keepdims=True)
        x, y, z = direction.T
        points = direction * (1.0 + bumps * np.cos(5 * x) * np.sin(4 * y + 2) * np.sin(6 * z))[:, None]
    pos_idx = position_of[np.concatenate([grid_faces + f * (cells + 1) ** 2 for f in range(len(CUBE_FACES))])]
    wind_outward(points, pos_idx)
    side = np.repeat(np.arange(len(CUBE_FACES)), len(grid_faces))
    quad = np.tile(np.arange(len(grid_faces)) // 2, len(CUBE_FACES))
    return points * radius + np.asarray(centre), pos_idx, side, np.stack([quad // cells, quad % cells], axis=1)


def chart(vtx_pos: np.ndarray, pos_idx: np.ndarray, island: np.ndarray, size: int, gutter: float = 8.0,
          source: np.ndarray | None = None, seed: int = 0) -> Mesh:
    """The mesh with UVs, cut into islands: face f lies on island[f].

    Each island is projected onto the plane across its mean normal, turned
    by a seeded angle and put into its own cell of a square grid over a
    size x size texture, all islands at one texel density, the largest with
    `gutter` texels to its cell's border. Position vertex p of island i has
    the UV vertex (i, source[p]): `source` names the vertex whose place p
    takes in the UVs (its mirror image on a mirrored half, the same vertex
    of the first of stacked parts), so that faces of several parts share
    texels; by default every vertex has its own place.
    """
    count = len(vtx_pos)
    source = np.arange(count) if source is None else source
    keys, uv_idx = np.unique(island[:, None].astype(np.int64) * count + source[pos_idx], return_inverse=True)
    uv_idx = uv_idx.reshape(-1, 3)
    key_island, key_vertex = np.divmod(keys, count)
    islands = np.unique(island)
    turns = np.random.default_rng(seed).uniform(0.0, np.pi / 2, len(islands))
    flat = np.zeros((len(keys), 2))
    extents = []
    own = np.all(source[pos_idx] == pos_idx, axis=1)  # not a mirror image or a copy, whose winding may differ
    for label, turn in zip(islands, turns):
        p0, p1, p2 = (vtx_pos[pos_idx[own & (island == label), k]] for k in range(3))
        normal = np.cross(p1 - p0, p2 - p0).sum(axis=0)
        normal /= np.linalg.norm(normal)
        helper = np.array([0.0, 0.0, 1.0]) if abs(normal[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
        across = np.cross(normal, helper)
        across /= np.linalg.norm(across)
        axes = np.stack([across, np.cross(normal, across)], axis=1)
        rotation = np.array([[np.cos(turn), -np.sin(turn)], [np.sin(turn), np.cos(turn)]])
        mine = key_island == label
        plane = vtx_pos[key_vertex[mine]] @ axes @ rotation.T
        plane -= plane.min(axis=0)
        flat[mine] = plane
        extents.append(plane.max(axis=0))
    grid = int(np.ceil(np.sqrt(len(islands))))
    cell = (size - 1) / grid
    density = (cell - 2 * gutter) / np.max(extents)
    texel = np.zeros_like(flat)
    for k, (label, extent) in enumerate(zip(islands, extents)):
        mine = key_island == label
        origin = np.array([k % grid, k // grid]) * cell + (cell - density * extent) / 2
        texel[mine] = origin + density * flat[mine]
    uv = np.stack([texel[:, 0] / (size - 1), 1.0 - texel[:, 1] / (size - 1)], axis=1)
    return Mesh(vtx_pos.astype(np.float32), vertex_normals(vtx_pos, pos_idx), uv.astype(np.float32),
                pos_idx.astype(np.int32), uv_idx.astype(np.int32))


def submesh(mesh: Mesh, faces: np.ndarray) -> Mesh:
    """The same vertices with some of the faces."""
    return Mesh(mesh.vtx_pos, mesh.vtx_normal, mesh.vtx_uv, mesh.pos_idx[faces], mesh.uv_idx[faces])


# ---------------------------------------------------------------------------
# Baking
# ---------------------------------------------------------------------------


@dataclass
class Raster:
    """Which face covers each texel centre and where: face (H, W) int32, -1 under none; bary (H, W, 3)."""

    face: np.ndarray
    bary: np.ndarray


def texel_points(vtx_uv: np.ndarray, width: int, height: int) -> np.ndarray:
    """UVs (M, 2) to texel-plane points (M, 2) = (column, row)."""
    uv = vtx_uv.astype(np.float64)
    return np.stack([uv[:, 0] * (width - 1), (1.0 - uv[:, 1]) * (height - 1)], axis=1)


def box_chunks(lower: np.ndarray, upper: np.ndarray, chunk: int):
    """Yields (faces, xs, ys): runs of up to `chunk` faces whose texel boxes lower .. upper (F, 2), inclusive, are
    of one size, with the texel columns and rows of each face's box (faces x box texels); empty boxes are left out."""
    span = upper - lower + 1
    for extent in np.unique(np.maximum(span, 0), axis=0):
        if extent.min() <= 0:
            continue
        group = np.flatnonzero(np.all(span == extent, axis=1))
        oy, ox = np.mgrid[0 : extent[1], 0 : extent[0]].reshape(2, -1)
        for start in range(0, len(group), chunk):
            faces = group[start : start + chunk]
            yield faces, lower[faces, 0, None] + ox, lower[faces, 1, None] + oy


def rasterize(mesh: Mesh, width: int, height: int, chunk: int = 65536) -> Raster:
    """The UV triangles rasterised at the texel centres (closed triangles, the later face on top)."""
    corners = texel_points(mesh.vtx_uv, width, height)[mesh.uv_idx]  # (F, 3, 2)
    lower = np.maximum(np.ceil(corners.min(axis=1) - 1e-9).astype(np.int64), 0)
    upper = np.minimum(np.floor(corners.max(axis=1) + 1e-9).astype(np.int64), [width - 1, height - 1])
    face_of = np.full(height * width, -1, np.int32)
    bary = np.zeros((height * width, 3), np.float32)
    for f, xs, ys in box_chunks(lower, upper, chunk):
        (x0, x1, x2), (y0, y1, y2) = corners[f, :, 0].T[..., None], corners[f, :, 1].T[..., None]
        det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2)
        with np.errstate(divide="ignore", invalid="ignore"):
            w0 = ((y1 - y2) * (xs - x2) + (x2 - x1) * (ys - y2)) / det
            w1 = ((y2 - y0) * (xs - x2) + (x0 - x2) * (ys - y2)) / det
        w2 = 1.0 - w0 - w1
        inside = (w0 >= -1e-9) & (w1 >= -1e-9) & (w2 >= -1e-9) & (np.abs(det) > 1e-12)
        hit_face, hit = np.nonzero(inside)
        texel = ys[hit_face, hit] * width + xs[hit_face, hit]
        order = np.argsort(f[hit_face], kind="stable")  # later faces written last
        face_of[texel[order]] = f[hit_face][order]
        bary[texel[order]] = np.stack([w0, w1, w2], -1)[hit_face, hit][order]
    return Raster(face_of.reshape(height, width), bary.reshape(height, width, 3))


def fill_coverage(mesh: Mesh, width: int, height: int, chunk: int = 65536) -> np.ndarray:
    """(H, W) bool: the texel centres under a UV triangle by the fill's own rule -- corners snapped to 1/256 texel
    (half up), closed triangles, exact integer edge functions, triangles of no area covering nothing."""
    corners = np.floor(texel_points(mesh.vtx_uv, width, height)[mesh.uv_idx] * 256 + 0.5).astype(np.int64)
    lower = np.maximum(-((-corners.min(axis=1)) >> 8), 0)
    upper = np.minimum(corners.max(axis=1) >> 8, [width - 1, height - 1])
    covered = np.zeros(height * width, bool)
    for f, xs, ys in box_chunks(lower, upper, chunk):
        (x0, x1, x2), (y0, y1, y2) = corners[f, :, 0].T[..., None], corners[f, :, 1].T[..., None]
        det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2)
        w0 = ((y1 - y2) * (256 * xs - x2) + (x2 - x1) * (256 * ys - y2)) * np.sign(det)
        w1 = ((y2 - y0) * (256 * xs - x2) + (x0 - x2) * (256 * ys - y2)) * np.sign(det)
        inside = (w0 >= 0) & (w1 >= 0) & (np.abs(det) - w0 - w1 >= 0) & (det != 0)
        hit_face, hit = np.nonzero(inside)
        covered[ys[hit_face, hit] * width + xs[hit_face, hit]] = True
    return covered.reshape(height, width)


def surface_values(mesh: Mesh, raster: Raster, per_vertex: np.ndarray) -> np.ndarray:
    """Per-position-vertex values (N, K) interpolated to the covered texels: (H, W, K), zero elsewhere."""
    covered = raster.face >= 0
    out = np.zeros(raster.face.shape + per_vertex.shape[1:], np.float64)
    corners = per_vertex[mesh.pos_idx[raster.face[covered]]]  # (P, 3, K)
    out[covered] = np.einsum("pk,pkc->pc", raster.bary[covered].astype(np.float64), corners)
    return out


def bake(mesh: Mesh, raster: Raster, field: Field) -> np.ndarray:
    """The true texture (H, W, 3) float32: the field at each covered texel's surface point and UV; grey elsewhere."""
    points = surface_values(mesh, raster, mesh.vtx_pos.astype(np.float64))
    covered = raster.face >= 0
    height, width = raster.face.shape
    rows, columns = np.nonzero(covered)
    uv = np.stack([columns / max(width - 1, 1), 1.0 - rows / max(height - 1, 1)], axis=1)
    texture = np.full(points.shape, 0.5)
    texture[covered] = field(points[covered], uv)
    return np.clip(texture, 0.0, 1.0).astype(np.float32)


def bake_faces(mesh: Mesh, raster: Raster, colour: Callable[[np.ndarray, np.ndarray], np.ndarray]) -> np.ndarray:
    """As `bake`, for colours that depend on the part or island a texel lies on: colour((K, 3) surface points, (K,)
    the face under each) -> (K, 3)."""
    points = surface_values(mesh, raster, mesh.vtx_pos.astype(np.float64))
    covered = raster.face >= 0
    texture = np.full(points.shape, 0.5)
    texture[covered] = colour(points[covered], raster.face[covered])
    return np.clip(texture, 0.0, 1.0).astype(np.float32)


def seen_mask(mesh: Mesh, raster: Raster, to_camera: np.ndarray, facing: float = 0.0) -> np.ndarray:
    """(H, W) uint8: 255 where the texel's surface faces the camera (the cosine of its normal to the camera above
    `facing`), 0 elsewhere (and in the gutter)."""
    normal = surface_values(mesh, raster, mesh.vtx_normal.astype(np.float64))
    seen = (raster.face >= 0) & (normal @ (to_camera / np.linalg.norm(to_camera)) > facing)
    return np.where(seen, 255, 0).astype(np.uint8)


# ---------------------------------------------------------------------------
# Seams
# ---------------------------------------------------------------------------


def seam_edges(mesh: Mesh) -> tuple[np.ndarray, np.ndarray]:
    """The UV seams: (faces (E, 2), the two faces of each seam edge; uv (E, 2, 2), the UV vertices of each face at the
    edge's lower and higher position vertex). A seam edge is a position edge of two faces that give it different UV
    vertices."""
    pairs = ((0, 1), (1, 2), (2, 0))
    p = np.concatenate([mesh.pos_idx[:, a] for a, _ in pairs]).astype(np.int64)
    q = np.concatenate([mesh.pos_idx[:, b] for _, b in pairs]).astype(np.int64)
    s = np.concatenate([mesh.uv_idx[:, a] for a, _ in pairs])
    t = np.concatenate([mesh.uv_idx[:, b] for _, b in pairs])
    face = np.tile(np.arange(len(mesh.pos_idx)), len(pairs))
    swap = p > q
    p, q = np.where(swap, q, p), np.where(swap, p, q)
    s, t = np.where(swap, t, s), np.where(swap, s, t)
    key = p * len(mesh.vtx_pos) + q
    order = np.argsort(key, kind="stable")
    _, first, count = np.unique(key[order], return_index=True, return_counts=True)
    one, other = order[first[count == 2]], order[first[count == 2] + 1]
    seam = (s[one] != s[other]) | (t[one] != t[other])
    one, other = one[seam], other[seam]
    return (np.stack([face[one], face[other]], axis=1),
            np.stack([np.stack([s[one], t[one]], axis=1), np.stack([s[other], t[other]], axis=1)], axis=1))


def seam_pairs(mesh: Mesh, raster: Raster, samples_per_edge: int = 6, inset: float = 1.5) -> np.ndarray:
    """(S, 2) texel indices: the texels on either side of the UV seams at the same surface point.

    Each seam edge is sampled at evenly spaced points; on each side the
    point moves `inset` texels into its face, and a pair is kept when both
    texels lie under their own face.
    """
    height, width = raster.face.shape
    points = texel_points(mesh.vtx_uv, width, height)
    faces, uvs = seam_edges(mesh)
    fractions = (np.arange(samples_per_edge) + 0.5) / samples_per_edge
    texels = []
    for side in range(2):
        face = faces[:, side]
        start, end = points[uvs[:, side, 0]], points[uvs[:, side, 1]]
        centroid = points[mesh.uv_idx[face]].mean(axis=1)
        along = start[:, None] + fractions[None, :, None] * (end - start)[:, None]
        inward = centroid[:, None] - along
        inward /= np.maximum(np.linalg.norm(inward, axis=2, keepdims=True), 1e-12)
        x, y = np.moveaxis(np.rint(along + inset * inward).astype(np.int64), 2, 0)
        inside = (x >= 0) & (x < width) & (y >= 0) & (y < height)
        x, y = np.clip(x, 0, width - 1), np.clip(y, 0, height - 1)
        texels.append(np.where(inside & (raster.face[y, x] == face[:, None]), y * width + x, -1).ravel())
    keep = (texels[0] >= 0) & (texels[1] >= 0)
    return np.stack([texels[0][keep], texels[1][keep]], axis=1)


def seam_points(mesh: Mesh, width: int, height: int) -> np.ndarray:
    """(P, 2, 2) texel-plane points (column, row) on the two sides of the UV seams at the same surface points: each
    seam edge sampled at the middles of as many equal steps as its longer side has texels (at least one)."""
    points = texel_points(mesh.vtx_uv, width, height)
    _, uvs = seam_edges(mesh)
    ends = points[uvs]  # (E, 2 sides, 2 ends, 2)
    length = np.linalg.norm(ends[:, :, 1] - ends[:, :, 0], axis=2).max(axis=1)
    steps = np.maximum(np.ceil(length), 1).astype(np.int64)
    edge = np.repeat(np.arange(len(steps)), steps)
    fraction = (np.arange(len(edge)) - np.repeat(np.cumsum(steps) - steps, steps) + 0.5) / steps[edge]
    start, end = ends[edge, :, 0], ends[edge, :, 1]
    return start + fraction[:, None, None] * (end - start)


# ---------------------------------------------------------------------------
# Colour fields on the surface
# ---------------------------------------------------------------------------


def smooth_field(points: np.ndarray, uv: np.ndarray | None = None) -> np.ndarray:
    """Slowly varying colours: one low-frequency wave per channel."""
    x, y, z = points.T
    return np.stack([
        0.5 + 0.35 * np.sin(1.7 * x + 0.8 * y + 0.3),
        0.5 + 0.35 * np.sin(1.3 * y - 1.1 * z + 1.9),
        0.5 + 0.35 * np.cos(1.2 * z + 0.9 * x - 0.4),
    ], axis=1)


def detailed_field(points: np.ndarray, uv: np.ndarray | None = None) -> np.ndarray:
    """A painted look: the smooth colours with bands, spots and fine ripples on top."""
    x, y, z = points.T
    base = smooth_field(points)
    bands = 0.18 * np.sign(np.sin(9.0 * (x + 0.5 * z)))
    spots = 0.22 * (np.sin(14.0 * x) * np.sin(13.0 * y) * np.sin(15.0 * z) > 0.35)
    ripples = 0.06 * np.sin(41.0 * y + 23.0 * z)
    return base + (bands - spots + ripples)[:, None] * np.array([0.9, 0.6, 1.0])


def patchwork_field(points: np.ndarray, uv: np.ndarray) -> np.ndarray:
    """The detailed colours tinted along the UVs: smooth within an island, but the two sides of a seam, far apart in
    UV, differ, as on an atlas painted island by island."""
    tint = uv[:, 0] + uv[:, 1] - 1.0
    return detailed_field(points) + 0.25 * tint[:, None] * np.array([1.0, -0.6, 0.5])


FIELDS: dict[str, Field] = {"smooth": smooth_field, "detailed": detailed_field, "patchwork": patchwork_field}


CAMERAS = {
    "front": np.array([-0.45, -1.0, 0.8]),
    "side": np.array([1.0, 0.35, -0.25]),
    "below": np.array([0.25, 0.5, -1.0]),
}


@dataclass
class Scene:
    """A mesh with its texture, the masks of the cameras that see it, and everything the scores need."""

    name: str
    mesh: Mesh
    raster: Raster
    truth: np.ndarray  # (H, W, 3) float32
    views: dict[str, np.ndarray]  # camera name -> (H, W) uint8 mask
    plain_views: bool = True  # the masks are the texels facing the camera, nothing else

    def __post_init__(self) -> None:
        height, width = self.raster.face.shape
        self.seams = seam_pairs(self.mesh, self.raster)  # (S, 2) texel pairs
        self.crack_points = seam_points(self.mesh, width, height)  # (P, 2, 2) texel-plane points
        self.fill_island = fill_coverage(self.mesh, width, height)  # (H, W) bool: under a triangle for the fill

    @property
    def island(self) -> npt.NDArray[np.bool_]:
        return self.raster.face >= 0


def camera_views(mesh: Mesh, raster: Raster, cameras: tuple[str, ...] = tuple(CAMERAS)) -> dict[str, np.ndarray]:
    return {camera: seen_mask(mesh, raster, CAMERAS[camera]) for camera in cameras}


def build_scene(mesh_name: str, field_name: str, size: int, cells: int) -> Scene:
    """mesh_name: torus or cube-sphere; cells: the mesh's resolution (quads per side of a cube face, or around the
    torus's tube)."""
    if mesh_name == "torus":
        mesh = torus(2 * cells, cells)
    elif mesh_name == "cube-sphere":
        mesh = cube_sphere(cells, gutter=8.0 / size)
    else:
        raise KeyError(mesh_name)
    raster = rasterize(mesh, size, size)
    return Scene(f"{mesh_name}/{field_name}", mesh, raster, bake(mesh, raster, FIELDS[field_name]),
                 camera_views(mesh, raster))


# ---------------------------------------------------------------------------
# Scenes with what real assets have
# ---------------------------------------------------------------------------


def unit(vector: np.ndarray) -> np.ndarray:
    return vector / np.linalg.norm(vector)


def towards(direction: np.ndarray, degrees: float, turn: float = 0.0) -> np.ndarray:
    """The unit direction `degrees` away from `direction`, on the side picked by `turn` (radians about it)."""
    axis = unit(direction)
    across = unit(np.cross(axis, [0.0, 0.0, 1.0]))
    across = np.cos(turn) * across + np.sin(turn) * np.cross(axis, across)
    angle = np.radians(degrees)
    return np.cos(angle) * axis + np.sin(angle) * across


def gentle(points: np.ndarray, levels: float) -> np.ndarray:
    """A slow wave of +-`levels` (0-255) per channel, to keep flat colours from being perfectly flat."""
    return (levels / 255.0) * (smooth_field(points) - 0.5) / 0.35


def eye_scene(size: int) -> Scene:
    """A bright head with two dark eyes, each a small disc island of its own whose border is a UV seam with a real
    colour jump: one eye mostly in view of the front camera, one mostly out of it."""
    vtx_pos, pos_idx, side, _ = sphere_parts(32)
    camera = CAMERAS["front"]
    eyes = [towards(camera, 84.0, 0.3), towards(camera, 97.0, -0.3)]
    centroid = vtx_pos[pos_idx].mean(axis=1)
    centroid /= np.linalg.norm(centroid, axis=1, keepdims=True)
    island = side.copy()
    for k, eye in enumerate(eyes):
        island[centroid @ eye > np.cos(np.radians(12.0))] = len(CUBE_FACES) + k
    mesh = chart(vtx_pos, pos_idx, island, size, seed=1)
    raster = rasterize(mesh, size, size)
    skin, dark = np.array([0.88, 0.71, 0.6]), np.array([0.1, 0.08, 0.13])

    def colour(points: np.ndarray, faces: np.ndarray) -> np.ndarray:
        on_eye = (island[faces] >= len(CUBE_FACES))[:, None]
        return np.where(on_eye, dark + gentle(points, 8), skin + gentle(points, 10))

    return Scene("eye/head", mesh, raster, bake_faces(mesh, raster, colour), camera_views(mesh, raster, ("front",)))


def atlas_scene(size: int, seed: int = 3) -> Scene:
    """A sphere cut into 24 islands (each cube face in four), each painted a colour of its own, every other one
    gently varying: the truth itself jumps by 16-44 levels (the largest channel) across every seam."""
    vtx_pos, pos_idx, side, quad = sphere_parts(32)
    island = 4 * side + 2 * (quad[:, 0] >= 16) + (quad[:, 1] >= 16)
    mesh = chart(vtx_pos, pos_idx, island, size, seed=seed)
    # Every island a point of the lattice {0, 20, 40}^3 levels of its own: any two differ by 20 or 40 levels in
    # their largest channel, and the +-4 of the gentle ones, a wave on the surface, keeps that within 16-44.
    lattice = np.stack(np.meshgrid(*[np.array([0.0, 20.0, 40.0])] * 3, indexing="ij"), axis=-1).reshape(-1, 3)
    colours = np.array([0.42, 0.33, 0.27]) + np.random.default_rng(seed).permutation(lattice)[:24] / 255
    raster = rasterize(mesh, size, size)

    def colour(points: np.ndarray, faces: np.ndarray) -> np.ndarray:
        labels = island[faces]
        return colours[labels] + (labels % 2 == 1)[:, None] * gentle(points, 4)

    return Scene("atlas/painted", mesh, raster, bake_faces(mesh, raster, colour), camera_views(mesh, raster))


DECAL_VIEWS = {"front": 0.3, "side": 2.0}  # camera -> turn (radians) that puts its decal on the border


def decal_scene(size: int, cells: int = 32) -> Scene:
    """A dark body of which each camera sees only a cap (the surface within 45 degrees of facing it), with a bright
    decal on each cap's border: half the decal is seen, the dark body around it mostly not."""
    mesh = cube_sphere(cells, gutter=8.0 / size)
    raster = rasterize(mesh, size, size)
    decals = [towards(CAMERAS[camera], 45.0, turn) for camera, turn in DECAL_VIEWS.items()]

    def field(points: np.ndarray, uv: np.ndarray) -> np.ndarray:
        direction = points / np.linalg.norm(points, axis=1, keepdims=True)
        on_decal = (np.max(direction @ np.array(decals).T, axis=1) > np.cos(np.radians(13.0)))[:, None]
        return np.where(on_decal, np.array([0.95, 0.86, 0.35]) + gentle(points, 6),
                        np.array([0.14, 0.17, 0.23]) + gentle(points, 12))

    views = {camera: seen_mask(mesh, raster, CAMERAS[camera], facing=np.cos(np.radians(45.0)))
             for camera in DECAL_VIEWS}
    return Scene("decal/dark-body", mesh, raster, bake(mesh, raster, field), views, plain_views=False)


def hidden_part_scene(size: int) -> Scene:
    """A body with a small box behind it, a separate component that no camera sees: the box's six islands are masked
    whole, so no vertex of it has a colour to spread."""
    body_pos, body_idx, body_side, _ = sphere_parts(32)
    box_pos, box_idx, box_side, _ = sphere_parts(4, radius=0.3, centre=tuple(-1.5 * unit(CAMERAS["front"])),
                                                 round_=False)
    vtx_pos = np.concatenate([body_pos, box_pos])
    pos_idx = np.concatenate([body_idx, box_idx + len(body_pos)])
    island = np.concatenate([body_side, box_side + len(CUBE_FACES)])
    mesh = chart(vtx_pos, pos_idx, island, size, seed=4)
    raster = rasterize(mesh, size, size)
    on_box = raster.face >= len(body_idx)

    def colour(points: np.ndarray, faces: np.ndarray) -> np.ndarray:
        return np.where((faces >= len(body_idx))[:, None], np.array([0.72, 0.22, 0.16]) + gentle(points, 10),
                        detailed_field(points))

    views = {camera: np.where(on_box, 0, mask).astype(np.uint8)
             for camera, mask in camera_views(mesh, raster, ("front", "side")).items()}
    return Scene("hidden-part/box", mesh, raster, bake_faces(mesh, raster, colour), views, plain_views=False)


KNOB_RADIUS = 0.28
KNOBS = [towards(CAMERAS["front"], 50.0, 1.0), towards(CAMERAS["side"], 60.0, 2.5), towards(CAMERAS["below"], 100.0)]


def mirrored_stacked_scene(size: int) -> Scene:
    """A body whose halves x > 0 and x < 0 share their texels, the second mirrored, and three knobs beside it mapped
    onto the same islands: the truth is symmetric in x and alike on the knobs; a texel counts as seen where any part
    over it faces the camera."""
    body_pos, body_idx, body_side, _ = sphere_parts(32)
    keys = np.rint(body_pos * 1e5).astype(np.int64)
    order = np.lexsort(keys.T[::-1])
    mirrored = keys * np.array([-1, 1, 1])
    place = np.searchsorted(_row_codes(keys[order]), _row_codes(mirrored))
    partner = order[place]
    if not np.array_equal(keys[partner], mirrored):
        raise RuntimeError("the body is not symmetric in x")
    left = body_pos[body_idx].mean(axis=1)[:, 0] < 0
    body_source = np.where(left[:, None], partner[body_idx], body_idx)
    body_island = np.where(body_side == 1, 0, body_side)  # the -x face is the mirror image of the +x face
    knob_pos, knob_idx, knob_side, _ = sphere_parts(6, bumps=0.0, radius=KNOB_RADIUS)
    vtx, idx, src, isl = [body_pos], [body_idx], [body_source], [body_island]
    offset = len(body_pos)
    for centre in KNOBS:
        vtx.append(knob_pos + 1.4 * centre)
        idx.append(knob_idx + offset)
        src.append(knob_idx + len(body_pos))  # the first knob's vertices
        isl.append(knob_side + len(CUBE_FACES))
        offset += len(knob_pos)
    vtx_pos, pos_idx = np.concatenate(vtx), np.concatenate(idx)
    source = np.arange(len(vtx_pos))
    source[pos_idx] = np.concatenate(src)
    mesh = chart(vtx_pos, pos_idx, np.concatenate(isl), size, source=source, seed=5)
    raster = rasterize(mesh, size, size)
    body_faces = len(body_idx)
    knob_faces = len(knob_idx)
    layers = [np.concatenate([np.flatnonzero(~left), body_faces + np.arange(knob_faces)]), np.flatnonzero(left)]
    layers += [body_faces + k * knob_faces + np.arange(knob_faces) for k in (1, 2)]
    rasters = [(submesh(mesh, faces), rasterize(submesh(mesh, faces), size, size)) for faces in layers]
    views = {}
    for camera in ("front", "below"):
        seen = np.zeros((size, size), bool)
        for part, part_raster in rasters:
            seen |= seen_mask(part, part_raster, CAMERAS[camera]) != 0
        views[camera] = np.where(seen, 255, 0).astype(np.uint8)
    centres = 1.4 * np.array(KNOBS)

    def colour(points: np.ndarray, faces: np.ndarray) -> np.ndarray:
        on_knob = faces >= body_faces
        local = (points - centres[np.clip((faces - body_faces) // knob_faces, 0, 2)]) / KNOB_RADIUS
        stripes = 0.2 * np.sign(np.sin(7.0 * local[:, 2] + 2.0 * local[:, 0]))
        knob = np.array([0.78, 0.74, 0.62]) + stripes[:, None] * np.array([1.0, 0.8, 0.3])
        body = detailed_field(np.abs(points) * [1.0, 0.0, 0.0] + points * [0.0, 1.0, 1.0])
        return np.where(on_knob[:, None], knob, body)

    return Scene("mirrored-stacked/body-knobs", mesh, raster, bake_faces(mesh, raster, colour), views,
                 plain_views=False)


def _row_codes(keys: np.ndarray) -> np.ndarray:
    """Integer rows (K, 3) of small values as single sortable codes."""
    span = 2 * int(np.abs(keys).max()) + 1
    shifted = keys + span // 2
    return (shifted[:, 0] * span + shifted[:, 1]) * span + shifted[:, 2]


def low_poly_scene(size: int) -> Scene:
    """The cube-sphere with 8 x 8 quads per face: triangles of hundreds of texels each."""
    return _cube_sphere_scene("cube-sphere-low-poly/detailed", size, 8)


def dense_scene(size: int) -> Scene:
    """The cube-sphere with 6 x 2 x 224^2 = 602 112 faces, most of them under no texel centre: whether the fill's
    parameters hold at any density."""
    return _cube_sphere_scene("cube-sphere-dense/detailed", size, 224)


def _cube_sphere_scene(name: str, size: int, cells: int) -> Scene:
    mesh = cube_sphere(cells, gutter=8.0 / size)
    raster = rasterize(mesh, size, size)
    return Scene(name, mesh, raster, bake(mesh, raster, detailed_field), camera_views(mesh, raster))


ASSET_SCENES: dict[str, Callable[[int], Scene]] = {
    "eye": eye_scene,
    "atlas": atlas_scene,
    "decal": decal_scene,
    "hidden-part": hidden_part_scene,
    "mirrored-stacked": mirrored_stacked_scene,
    "low-poly": low_poly_scene,
    "dense": dense_scene,
}
