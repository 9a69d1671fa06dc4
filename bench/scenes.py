"""Textured meshes for the fill benchmarks, generated in code.

A scene is a mesh with separate position and UV indices, a true texture
baked from a colour field on the surface, and what the scores need: which
texels lie on the surface (under a UV triangle), each texel's surface
normal, and texel pairs across the UV seams.

- torus: the demo's torus; its UV seams run along the texture's borders.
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
    vtx_pos: np.ndarray  # (N, 3) float32
    vtx_normal: np.ndarray  # (N, 3) float32, unit length
    vtx_uv: np.ndarray  # (M, 2) float32
    pos_idx: np.ndarray  # (F, 3) int32
    uv_idx: np.ndarray  # (F, 3) int32


def torus(ring_segments: int, tube_segments: int, ring_radius: float = 1.0, tube_radius: float = 0.45) -> Mesh:
    """The demo's torus: u around the ring, v around the tube; the faces at u = 1 and v = 1 reuse the
    positions at u = 0 and v = 0 with UV vertices of their own."""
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


def cube_sphere(cells: int, gutter: float, bumps: float = 0.06) -> Mesh:
    """A sphere from a cube of 6 x cells x cells quads, bumped along its normals.

    Island f of the atlas (columns f % 3, rows f // 3) holds cube face f,
    turned by f quarter turns and ISLAND_TURNS[f], shrunk to fit and inset
    by `gutter` (in UV units) from its cell. Positions along the cube's edges
    are shared between faces.
    """
    ticks = np.linspace(-1.0, 1.0, cells + 1)
    a, b = np.meshgrid(ticks, ticks, indexing="ij")
    points, uvs, faces = [], [], []
    quad = np.arange(cells)[:, None] * (cells + 1) + np.arange(cells)[None, :]
    corner = quad.ravel()
    lower = np.stack([corner, corner + cells + 1, corner + cells + 2], axis=1)
    upper = np.stack([corner, corner + cells + 2, corner + 1], axis=1)
    grid_faces = np.stack([lower, upper], axis=1).reshape(-1, 3)  # a quad's two triangles together
    for f, (axis, sign) in enumerate(CUBE_FACES):
        cube = np.zeros(a.shape + (3,))
        others = [k for k in range(3) if k != axis]
        cube[..., axis] = sign
        cube[..., others[0]] = a * sign
        cube[..., others[1]] = b
        points.append(cube.reshape(-1, 3))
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
    cube_points = np.concatenate(points)
    # Share the positions along the cube's edges.
    keys = np.round(cube_points * cells * 4).astype(np.int64)
    _, first, position_of = np.unique(keys, axis=0, return_index=True, return_inverse=True)
    direction = cube_points[first] / np.linalg.norm(cube_points[first], axis=1, keepdims=True)
    x, y, z = direction.T
    radius = 1.0 + bumps * np.sin(5 * x + 1) * np.sin(4 * y + 2) * np.sin(6 * z)
    vtx_pos = direction * radius[:, None]
    uv_idx = np.concatenate(faces)
    pos_idx = position_of.ravel()[uv_idx]
    # Wind the faces outward.
    p0, p1, p2 = (vtx_pos[pos_idx[:, k]] for k in range(3))
    inward = np.einsum("ij,ij->i", np.cross(p1 - p0, p2 - p0), p0) < 0
    pos_idx[inward] = pos_idx[inward][:, ::-1]
    uv_idx[inward] = uv_idx[inward][:, ::-1]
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


def rasterize(mesh: Mesh, width: int, height: int, chunk: int = 65536) -> Raster:
    """The UV triangles rasterised at the texel centres (closed triangles, the later face on top)."""
    corners = texel_points(mesh.vtx_uv, width, height)[mesh.uv_idx]  # (F, 3, 2)
    lower = np.maximum(np.ceil(corners.min(axis=1) - 1e-9).astype(np.int64), 0)
    upper = np.minimum(np.floor(corners.max(axis=1) + 1e-9).astype(np.int64), [width - 1, height - 1])
    face_of = np.full(height * width, -1, np.int32)
    bary = np.zeros((height * width, 3), np.float32)
    span = upper - lower + 1
    for extent in np.unique(np.maximum(span, 0), axis=0):
        if extent.min() <= 0:
            continue
        group = np.flatnonzero(np.all(span == extent, axis=1))
        oy, ox = np.mgrid[0 : extent[1], 0 : extent[0]].reshape(2, -1)
        for start in range(0, len(group), chunk):
            f = group[start : start + chunk]
            xs, ys = lower[f, 0, None] + ox, lower[f, 1, None] + oy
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


def seen_mask(mesh: Mesh, raster: Raster, to_camera: np.ndarray) -> np.ndarray:
    """(H, W) uint8: 255 where the texel's surface faces the camera, 0 elsewhere (and in the gutter)."""
    normal = surface_values(mesh, raster, mesh.vtx_normal.astype(np.float64))
    seen = (raster.face >= 0) & (normal @ (to_camera / np.linalg.norm(to_camera)) > 0.0)
    return np.where(seen, 255, 0).astype(np.uint8)


# ---------------------------------------------------------------------------
# Seams
# ---------------------------------------------------------------------------


def seam_pairs(mesh: Mesh, raster: Raster, samples_per_edge: int = 6, inset: float = 1.5) -> np.ndarray:
    """(S, 2) texel indices: the texels on either side of the UV seams at the same surface point.

    A seam edge is a position edge whose two faces give it different UV
    vertices. Each is sampled at evenly spaced points; on each side the
    point moves `inset` texels into its face, and a pair is kept when both
    texels lie under their own face.
    """
    height, width = raster.face.shape
    points = texel_points(mesh.vtx_uv, width, height)
    edges: dict[tuple[int, int], list[tuple[int, int, int]]] = {}
    for a, b in ((0, 1), (1, 2), (2, 0)):
        for face, (p, q, s, t) in enumerate(zip(mesh.pos_idx[:, a], mesh.pos_idx[:, b], mesh.uv_idx[:, a],
                                                mesh.uv_idx[:, b])):
            key, uvs = ((int(p), int(q)), (int(s), int(t))) if p < q else ((int(q), int(p)), (int(t), int(s)))
            edges.setdefault(key, []).append((face, *uvs))
    fractions = (np.arange(samples_per_edge) + 0.5) / samples_per_edge
    pairs = []
    for sides in edges.values():
        if len(sides) != 2 or sides[0][1:] == sides[1][1:]:
            continue
        texels = []
        for face, s, t in sides:
            start, end = points[s], points[t]
            centroid = points[mesh.uv_idx[face]].mean(axis=0)
            along = start + fractions[:, None] * (end - start)
            inward = centroid - along
            inward /= np.maximum(np.linalg.norm(inward, axis=1, keepdims=True), 1e-12)
            x, y = np.rint(along + inset * inward).astype(np.int64).T
            inside = (x >= 0) & (x < width) & (y >= 0) & (y < height)
            x, y = np.clip(x, 0, width - 1), np.clip(y, 0, height - 1)
            texels.append(np.where(inside & (raster.face[y, x] == face), y * width + x, -1))
        keep = (texels[0] >= 0) & (texels[1] >= 0)
        pairs.append(np.stack([texels[0][keep], texels[1][keep]], axis=1))
    return np.concatenate(pairs) if pairs else np.zeros((0, 2), np.int64)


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


@dataclass
class Scene:
    """A mesh with its texture and everything the scores need."""

    name: str
    mesh: Mesh
    raster: Raster
    truth: np.ndarray  # (H, W, 3) float32
    seams: np.ndarray  # (S, 2) texel pairs

    @property
    def island(self) -> npt.NDArray[np.bool_]:
        return self.raster.face >= 0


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
                 seam_pairs(mesh, raster))


CAMERAS = {
    "front": np.array([-0.45, -1.0, 0.8]),
    "side": np.array([1.0, 0.35, -0.25]),
    "below": np.array([0.25, 0.5, -1.0]),
}
