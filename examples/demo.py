"""Repairs the unseen half of a torus's texture and draws what happened.

The demo makes all of its data itself:

1. a torus whose UV layout has two seams (around the tube and around the
   ring): positions along a seam are shared, their UV vertices are not
   (bench/scenes.py's torus, which the fill benchmarks use too);
2. a checker texture that shows the UV layout (hue follows u, lightness v);
3. a mask that keeps only the texels a camera saw: the texture is rasterised
   in UV space and a texel counts as seen where the interpolated surface
   normal points towards the camera;
4. vexlume_tools.fill_texture, the finished texture, beside the module's
   stamps and, if OpenCV is installed, cv2.inpaint;
5. meshVerticeInpaint with "smooth" and "forward", and meshVerticeColor;
6. PNG pictures of the textures and masks, the finished texture mapped onto
   the torus where a seam crosses the unseen half, and renderings of the
   torus coloured by its vertex colours, seen from the camera, from the far
   side and from straight opposite the camera, where only filled-in colours
   show (a small NumPy rasteriser: barycentric interpolation and a z-buffer).

Run it with `bash scripts/example.sh [--out DIR]`.
"""

import argparse
import importlib.util
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass
from functools import partial
from pathlib import Path
from typing import Any

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import vexlume
from vexlume_tools import FilledTexture, fill_texture

try:
    import cv2
except ImportError:  # the cv2.inpaint panel is left out
    cv2 = None

# Inside build/, which git ignores: a run leaves the checkout clean. The
# README's pictures in docs/images/ are made with --out docs/images.
DEFAULT_OUT = Path(__file__).resolve().parent.parent / "build" / "demo"
SCENES = Path(__file__).resolve().parent.parent / "bench" / "scenes.py"
METHODS = ("smooth", "forward")

# Direction from the torus towards the camera, and towards its far side (the
# camera turned half way around the torus's axis). The renderings also look
# from straight opposite the camera, along -TO_CAMERA.
TO_CAMERA = np.array([-0.45, -1.0, 0.8])
TO_FAR_SIDE = TO_CAMERA * [-1.0, -1.0, 1.0]
# From the side where the seam around the tube (u = 0 = 1) crosses the part the camera did not see.
TO_SEAM = np.array([1.0, 0.3, -0.4])
BACKGROUND = np.array([1.0, 1.0, 1.0])
STATE_COLORS = np.array([[0.85, 0.1, 0.2], [0.62, 0.72, 0.8], [0.98, 0.6, 0.15]])  # none, sampled, smoothed


# ---------------------------------------------------------------------------
# Data: mesh, texture, mask
# ---------------------------------------------------------------------------


def load_scenes() -> Any:
    """bench/scenes.py, loaded from its file: the torus there is the one the fill
    benchmarks use as well. Registered in sys.modules (its dataclasses look their
    module up) under a name of its own, so that sys.path stays as it is."""
    spec = importlib.util.spec_from_file_location("vexlume_bench_scenes", SCENES)
    assert spec is not None and spec.loader is not None
    module = sys.modules.get(spec.name)
    if module is None:
        module = importlib.util.module_from_spec(spec)
        sys.modules[spec.name] = module
        spec.loader.exec_module(module)
    return module


scenes = load_scenes()
# A triangle mesh with separate position and UV indices per corner, and the
# torus with its two seams (see scenes.torus).
Mesh = scenes.Mesh
make_torus = scenes.torus


def hsv_to_rgb(h: np.ndarray, s: np.ndarray, v: np.ndarray) -> np.ndarray:
    """HSV in [0, 1] (any equal shapes S) to RGB (S..., 3)."""
    k = (np.stack([5.0, 3.0, 1.0]) + 6.0 * h[..., None]) % 6.0
    return v[..., None] - v[..., None] * s[..., None] * np.clip(np.minimum(k, 4.0 - k), 0.0, 1.0)


def make_texture(size: int, cells: tuple[int, int], phase: tuple[float, float]) -> np.ndarray:
    """A (size, size, 3) float32 checker that shows the UV layout; row 0 is v = 1.

    cells: (across u, across v). Each cell is flat: its hue follows u, its
    lightness v, and neighbouring cells alternate in saturation; dark lines
    separate the cells. phase (in UV units) shifts the cells so that the
    mesh's vertices do not sit on the lines. The pattern wraps at the seams.
    """
    u, v = np.meshgrid(np.arange(size) / (size - 1), 1.0 - np.arange(size) / (size - 1))
    cu, cv = (u + phase[0]) * cells[0], (v + phase[1]) * cells[1]  # cell coordinates
    iu, iv = np.floor(cu).astype(int) % cells[0], np.floor(cv).astype(int) % cells[1]
    hue = iu / cells[0]
    value = 0.55 + 0.4 * np.abs(2.0 * iv / cells[1] - 1.0)
    saturation = np.where((iu + iv) % 2 == 0, 0.85, 0.5)
    texture = hsv_to_rgb(hue, saturation, value)

    half_width = 1.5 / size  # of the lines, in UV units
    on_line = (np.abs(cu - np.round(cu)) / cells[0] < half_width) | (np.abs(cv - np.round(cv)) / cells[1] < half_width)
    texture[on_line] = 0.15
    return texture.astype(np.float32)


def uv_to_pixels(vtx_uv: np.ndarray, size: int) -> np.ndarray:
    """UVs (M, 2) to texel coordinates (M, 2) = (column, row), texel centres at integers, row 0 at v = 1."""
    return np.stack([vtx_uv[:, 0] * (size - 1), (1.0 - vtx_uv[:, 1]) * (size - 1)], axis=1)


def seen_mask(mesh: Mesh, size: int, to_camera: np.ndarray) -> np.ndarray:
    """(size, size) uint8 mask: 255 where the surface under the texel faces the camera, else 0."""
    face_id, bary, _ = rasterize(uv_to_pixels(mesh.vtx_uv, size), mesh.uv_idx, size, size)
    normal = interpolate(face_id, bary, mesh.vtx_normal[mesh.pos_idx])
    seen = (face_id >= 0) & (normal @ to_camera > 0.0)
    return np.where(seen, 255, 0).astype(np.uint8)


# ---------------------------------------------------------------------------
# Rasterising
# ---------------------------------------------------------------------------


def rasterize(
    points: np.ndarray, faces: np.ndarray, width: int, height: int, depth: np.ndarray | None = None
) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Which triangle covers each pixel centre, and where.

    points: (P, 2) pixel coordinates (x right, y down, pixel centres at
    integers); faces: (F, 3) indices into points; depth: (P,) or None. With
    depth the nearest triangle wins, without it the one listed last.
    Returns face_id (height, width) int32, -1 where nothing covers the pixel;
    bary (height, width, 3) float32 barycentric coordinates in that face;
    zbuffer (height, width) float64, inf where nothing covers the pixel.
    """
    corners = points[faces].astype(np.float64)  # (F, 3, 2)
    lower = np.maximum(np.floor(corners.min(axis=1)).astype(int), 0)
    upper = np.minimum(np.ceil(corners.max(axis=1)).astype(int), [width - 1, height - 1])
    fragments = []  # per chunk of faces: (pixel, face, barycentric coordinates) of the covered pixel centres
    for start in range(0, len(faces), 1024):
        f = np.arange(start, min(start + 1024, len(faces)))
        span = upper[f] - lower[f] + 1
        if span.max(initial=0) <= 0:
            continue
        # Every face of the chunk tests the same window size, the largest bounding box.
        oy, ox = np.mgrid[0 : span[:, 1].max(), 0 : span[:, 0].max()].reshape(2, 1, -1)
        xs, ys = lower[f, 0, None] + ox[0], lower[f, 1, None] + oy[0]  # (B, K)
        (x0, x1, x2), (y0, y1, y2) = (corners[f, :, 0].T[:, :, None], corners[f, :, 1].T[:, :, None])
        det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2)
        det = np.where(np.abs(det) < 1e-12, np.nan, det)  # degenerate faces cover nothing
        w0 = ((y1 - y2) * (xs - x2) + (x2 - x1) * (ys - y2)) / det
        w1 = ((y2 - y0) * (xs - x2) + (x0 - x2) * (ys - y2)) / det
        w2 = 1.0 - w0 - w1
        eps = 1e-6
        inside = (xs <= upper[f, 0, None]) & (ys <= upper[f, 1, None])
        inside &= (w0 >= -eps) & (w1 >= -eps) & (w2 >= -eps)
        face = np.broadcast_to(f[:, None], xs.shape)
        fragments.append((ys[inside] * width + xs[inside], face[inside], np.stack([w0, w1, w2], -1)[inside]))

    if not fragments:
        fragments = [(np.zeros(0, int), np.zeros(0, int), np.zeros((0, 3)))]
    pixel, face, weights = (np.concatenate(parts) for parts in zip(*fragments))
    z = np.zeros(len(face)) if depth is None else np.einsum("pk,pk->p", weights, depth[faces[face]])
    # Per pixel keep the nearest fragment; among equal depths the last face.
    order = np.lexsort((-face, z, pixel))
    first = np.r_[True, pixel[order][1:] != pixel[order][:-1]]
    keep = order[first]

    face_id = np.full(height * width, -1, np.int32)
    bary = np.zeros((height * width, 3), np.float32)
    zbuffer = np.full(height * width, np.inf)
    face_id[pixel[keep]] = face[keep]
    bary[pixel[keep]] = weights[keep]
    zbuffer[pixel[keep]] = z[keep]
    return face_id.reshape(height, width), bary.reshape(height, width, 3), zbuffer.reshape(height, width)


def interpolate(face_id: np.ndarray, bary: np.ndarray, corner_values: np.ndarray) -> np.ndarray:
    """Barycentric interpolation of per-corner values (F, 3, K) to (H, W, K); zeros where face_id is -1."""
    out = np.zeros(face_id.shape + corner_values.shape[2:], np.float32)
    covered = face_id >= 0
    out[covered] = np.einsum("pk,pkc->pc", bary[covered], corner_values[face_id[covered]])
    return out


@dataclass
class View:
    """A rasterised orthographic view of a mesh, rendered at `scale` times the panel size."""

    to_camera: np.ndarray  # (3,) unit vector from the mesh towards the camera
    points: np.ndarray  # (N, 2) projected vertex positions, pixels
    depth: np.ndarray  # (N,) distance along the viewing direction
    face_id: np.ndarray  # (scale * h, scale * w) int32
    bary: np.ndarray  # (scale * h, scale * w, 3) float32
    zbuffer: np.ndarray  # (scale * h, scale * w) float64
    lighting: np.ndarray  # (scale * h, scale * w) float, brightness factor of the surface
    scale: int


def make_view(mesh: Mesh, to_camera: np.ndarray, width: int, height: int, scale: int = 2) -> View:
    """Projects the mesh orthographically for a camera in direction to_camera (z up on
    screen), fits it into width x height pixels and rasterises it at scale times that."""
    to_camera = to_camera / np.linalg.norm(to_camera)
    right = np.cross(-to_camera, [0.0, 0.0, 1.0])
    right /= np.linalg.norm(right)
    up = np.cross(right, -to_camera)
    pos = mesh.vtx_pos.astype(np.float64)
    screen = np.stack([pos @ right, -(pos @ up)], axis=1)
    low, high = screen.min(axis=0), screen.max(axis=0)
    size = np.array([width, height]) * scale
    pixels_per_unit = 0.94 * np.min(size / (high - low))
    points = (screen - (low + high) / 2.0) * pixels_per_unit + (size - 1) / 2.0
    depth = -(pos @ to_camera)
    # The torus is closed: faces turned away from the camera are hidden anyway.
    corners = pos[mesh.pos_idx]
    front = np.flatnonzero(np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0]) @ to_camera > 0)
    face_id, bary, zbuffer = rasterize(points, mesh.pos_idx[front], size[0], size[1], depth)
    face_id = np.where(face_id >= 0, front[face_id], -1).astype(np.int32)

    normal = interpolate(face_id, bary, mesh.vtx_normal[mesh.pos_idx])
    normal /= np.maximum(np.linalg.norm(normal, axis=-1, keepdims=True), 1e-6)
    light = to_camera + 0.6 * up  # from above the camera
    lighting = 0.45 + 0.55 * np.clip(normal @ (light / np.linalg.norm(light)), 0.0, 1.0)
    return View(to_camera, points, depth, face_id, bary, zbuffer, lighting, scale)


def shade(view: View, albedo: np.ndarray) -> np.ndarray:
    """Lights per-pixel colours (scale * h, scale * w, 3), puts them on the background
    and averages scale x scale blocks. Returns (h, w, 3) float in [0, 1]."""
    image = np.where((view.face_id >= 0)[..., None], albedo * view.lighting[..., None], BACKGROUND)
    s = view.scale
    return image.reshape(image.shape[0] // s, s, image.shape[1] // s, s, 3).mean(axis=(1, 3))


def paint_vertex_colors(view: View, mesh: Mesh, colors: np.ndarray) -> np.ndarray:
    """The mesh with vertex colours (N, 3) interpolated over its faces. Returns (h, w, 3)."""
    return shade(view, interpolate(view.face_id, view.bary, colors[mesh.pos_idx]))


def paint_vertex_states(view: View, mesh: Mesh, states: np.ndarray) -> np.ndarray:
    """The mesh with each pixel coloured by the state (N,) of its face's nearest corner."""
    nearest = np.argmax(view.bary, axis=-1)
    vertex = mesh.pos_idx[np.maximum(view.face_id, 0), nearest]
    return shade(view, STATE_COLORS[states[vertex]])


def paint_texture(view: View, mesh: Mesh, picture: np.ndarray) -> np.ndarray:
    """The mesh with a (H, W, 3) picture mapped by its UVs (nearest texel). Returns (h, w, 3)."""
    uv = interpolate(view.face_id, view.bary, mesh.vtx_uv[mesh.uv_idx])
    h, w = picture.shape[:2]
    cols = np.clip(np.rint(uv[..., 0] * (w - 1)), 0, w - 1).astype(int)
    rows = np.clip(np.rint((1.0 - uv[..., 1]) * (h - 1)), 0, h - 1).astype(int)
    return shade(view, picture[rows, cols])


def seam_edges(mesh: Mesh) -> np.ndarray:
    """(E, 2) position-index pairs, sorted, of the edges whose two faces use different UV vertices for them."""
    edges: dict[tuple[int, int], set[tuple[int, int]]] = {}
    for a, b in ((0, 1), (1, 2), (2, 0)):
        for p, q, s, t in zip(mesh.pos_idx[:, a], mesh.pos_idx[:, b], mesh.uv_idx[:, a], mesh.uv_idx[:, b]):
            key, uvs = ((p, q), (s, t)) if p < q else ((q, p), (t, s))
            edges.setdefault(key, set()).add(uvs)
    return np.array(sorted(key for key, uvs in edges.items() if len(uvs) > 1), np.int64).reshape(-1, 2)


def draw_seams(image: Image.Image, view: View, mesh: Mesh, seams: np.ndarray) -> None:
    """Draws the seam edges facing the camera and not hidden behind the surface as dashed white lines."""
    draw = ImageDraw.Draw(image)
    height, width = view.zbuffer.shape
    facing = mesh.vtx_normal @ view.to_camera > 0.05
    pixel = np.clip(np.rint(view.points).astype(int), 0, [width - 1, height - 1])
    unhidden = view.depth <= view.zbuffer[pixel[:, 1], pixel[:, 0]] + 0.02
    visible = facing & unhidden
    for k, (a, b) in enumerate(seams):
        if visible[a] and visible[b] and k % 2 == 0:  # every other edge: dashes
            (xa, ya), (xb, yb) = view.points[a] / view.scale, view.points[b] / view.scale
            draw.line([(xa, ya), (xb, yb)], fill=(255, 255, 255), width=2)


# ---------------------------------------------------------------------------
# Pictures
# ---------------------------------------------------------------------------


def texture_picture(
    texture: np.ndarray, mask: np.ndarray, highlight: np.ndarray | None = None, hatch: bool = True
) -> np.ndarray:
    """The texture (H, W, 3) with its masked-out texels dark (and hatched).

    highlight: (H, W) bool or None; those texels are drawn as enlarged
    5 x 5 dots so that single stamped texels are visible.
    Returns (H, W, 3) float in [0, 1].
    """
    picture = texture.astype(np.float64).copy()
    invalid = mask == 0
    picture[invalid] = 0.12 + 0.2 * picture[invalid]
    if hatch:
        rows, cols = np.indices(mask.shape)
        picture[invalid & (((rows + cols) // 3) % 3 == 0)] = 0.3
    if highlight is not None:
        ys, xs = np.nonzero(highlight)
        h, w = mask.shape
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                picture[np.clip(ys + dy, 0, h - 1), np.clip(xs + dx, 0, w - 1)] = texture[ys, xs]
    return np.clip(picture, 0.0, 1.0)


def font(size: int) -> ImageFont.ImageFont | ImageFont.FreeTypeFont:
    """A font for labels: the scalable default where Pillow has one."""
    try:
        return ImageFont.load_default(size=size)
    except TypeError:  # Pillow < 10.1
        return ImageFont.load_default()


def labelled(image: Image.Image, title: str, subtitle: str = "") -> Image.Image:
    """The image below a white band with a title (and a smaller subtitle)."""
    band = 44 if subtitle else 26
    out = Image.new("RGB", (image.width, image.height + band), "white")
    out.paste(image, (0, band))
    draw = ImageDraw.Draw(out)
    draw.text((6, 4), title, fill=(20, 20, 20), font=font(16))
    if subtitle:
        draw.text((6, 24), subtitle, fill=(90, 90, 90), font=font(12))
    return out


def to_image(rgb: np.ndarray) -> Image.Image:
    """(H, W, 3) float in [0, 1] to an RGB image."""
    return Image.fromarray(np.rint(np.clip(rgb, 0.0, 1.0) * 255).astype(np.uint8), "RGB")


def grid(images: list[list[Image.Image]], gap: int = 4) -> Image.Image:
    """Pastes rows of equally sized images into one white image."""
    w, h = images[0][0].size
    out = Image.new("RGB", (len(images[0]) * (w + gap) - gap, len(images) * (h + gap) - gap), "white")
    for r, row in enumerate(images):
        for c, image in enumerate(row):
            out.paste(image, (c * (w + gap), r * (h + gap)))
    return out


def save_png(image: Image.Image, path: Path) -> Path:
    """Saves as an 8-bit RGB PNG: a palette would dither the smooth gradients
    of the repaired textures and the renderings into speckles."""
    image.convert("RGB").save(path, optimize=True)
    return path


# ---------------------------------------------------------------------------
# The demo
# ---------------------------------------------------------------------------


def stamped_vertex_colors(texture: np.ndarray, mask: np.ndarray, mesh: Mesh) -> np.ndarray:
    """Reads back each vertex's colour from the valid texels under its corners.

    texture (H, W, C), mask (H, W) as returned by meshVerticeInpaint; square.
    Returns (N, C) float32 colours, zero for a vertex without a valid texel.
    """
    cols, rows = np.rint(uv_to_pixels(mesh.vtx_uv, mask.shape[1])).astype(int)[mesh.uv_idx.ravel()].T
    vertices = mesh.pos_idx.ravel()
    valid = mask[rows, cols] != 0
    colors = np.zeros((len(mesh.vtx_pos), texture.shape[2]), np.float32)
    colors[vertices[valid]] = texture[rows[valid], cols[valid]]
    return colors


@dataclass
class Repair:
    """What meshVerticeInpaint did with one method."""

    texture: np.ndarray  # (H, W, 3) float32, the new texture
    mask: np.ndarray  # (H, W) uint8, the new mask
    newly_valid: np.ndarray  # (H, W) bool, texels stamped where the input mask was 0
    recolored: np.ndarray  # (H, W) bool, valid input texels whose colour changed
    vertex_colors: np.ndarray  # (N, 3) float32, read back from the texels under the corners


def repair(texture: np.ndarray, mask: np.ndarray, mesh: Mesh, method: str) -> Repair:
    """Runs meshVerticeInpaint on the (H, W, 3) texture and (H, W) mask."""
    new_texture, new_mask = vexlume.meshVerticeInpaint(
        texture, mask, mesh.vtx_pos, mesh.vtx_uv, mesh.pos_idx, mesh.uv_idx, method=method
    )
    newly_valid = (new_mask != 0) & (mask == 0)
    recolored = (mask != 0) & np.any(new_texture != texture, axis=-1)
    return Repair(new_texture, new_mask, newly_valid, recolored, stamped_vertex_colors(new_texture, new_mask, mesh))


def write_texture_pictures(texture: np.ndarray, mask: np.ndarray, repairs: dict[str, Repair], out: Path) -> list[Path]:
    """texture_input.png, and texture_<method>.png per repair; returns their paths."""
    files = [
        save_png(
            labelled(to_image(texture_picture(texture, mask)), "input texture and mask",
                     "hatched: texels the camera did not see"),
            out / "texture_input.png",
        )
    ]
    for method, result in repairs.items():
        stamped = result.newly_valid | result.recolored
        picture = texture_picture(result.texture, result.mask, highlight=stamped, hatch=False)
        files.append(
            save_png(
                labelled(to_image(picture), f'meshVerticeInpaint, "{method}"',
                         "dots: stamped texels (drawn 5 x 5); dark: still invalid"),
                out / f"texture_{method}.png",
            )
        )
    return files


def inpainted_by_cv2(texture: np.ndarray, mask: np.ndarray) -> np.ndarray | None:
    """cv2.inpaint(..., 3, INPAINT_NS) of every masked texel, as (H, W, 3) float32; None without OpenCV."""
    if cv2 is None:
        return None
    image = np.rint(np.clip(texture, 0.0, 1.0) * 255).astype(np.uint8)
    holes = np.where(mask == 0, 255, 0).astype(np.uint8)
    return cv2.inpaint(image, holes, 3, cv2.INPAINT_NS).astype(np.float32) / 255.0


# (title, subtitle, texture (H, W, 3), mask (H, W), texels drawn enlarged (H, W) bool or None) of a repair shown
# beside the others.
Panel = tuple[str, str, np.ndarray, np.ndarray, np.ndarray | None]


def repaired_textures(stamps: Repair, finished: FilledTexture, by_cv2: np.ndarray | None) -> list[Panel]:
    """The repairs shown side by side: the stamps, the finished texture and cv2.inpaint's (if there is one)."""
    stamped = stamps.newly_valid | stamps.recolored
    panels: list[Panel] = [
        ('meshVerticeInpaint "forward"', "dots: its stamps (drawn 5 x 5); dark: still masked", stamps.texture,
         stamps.mask, stamped),
        ("fill_texture", "the finished texture", finished.texture, finished.mask, None),
    ]
    if by_cv2 is not None:
        everything = np.full(stamps.mask.shape, 255, np.uint8)
        panels.append(("cv2.inpaint", "Navier-Stokes, radius 3", by_cv2, everything, None))
    return panels


def write_finished_pictures(panels: list[Panel], out: Path) -> Path:
    """finished.png: the repaired textures side by side; returns its path."""
    images = [labelled(to_image(texture_picture(texture, mask, highlight, hatch=False)), title, subtitle)
              for title, subtitle, texture, mask, highlight in panels]
    return save_png(grid([images], gap=8), out / "finished.png")


def write_seam_renders(mesh: Mesh, panels: list[Panel], panel: int, out: Path) -> Path:
    """seam.png: each repaired texture on the torus, seen where a seam crosses the unseen part; returns its path."""
    width = round(1.5 * panel)
    view = make_view(mesh, TO_SEAM, width, round(0.7 * width))
    images = []
    for title, _, texture, mask, _ in panels:
        picture = texture_picture(texture, mask, hatch=False)
        images.append(labelled(to_image(paint_texture(view, mesh, picture)), title, "seams: down the middle and round the rim"))
    return save_png(grid([images], gap=8), out / "seam.png")


def write_renders(
    mesh: Mesh, texture: np.ndarray, mask: np.ndarray, vertex_colors: dict[str, np.ndarray], states: np.ndarray,
    out: Path, panel: int,
) -> Path:
    """renders.png: one row per view, one column per colouring; returns its path.

    vertex_colors: method -> (N, 3) colours; states: (N,) from meshVerticeColor.
    """
    seams = seam_edges(mesh)
    seen_picture = texture_picture(texture, mask, hatch=False)
    # (title, painter of a view, whether the seams are drawn)
    columns: list[tuple[str, Callable[[View], np.ndarray], bool]] = [
        ("input texture", partial(paint_texture, mesh=mesh, picture=seen_picture), True),
        *(
            (f'vertex colours, "{method}"', partial(paint_vertex_colors, mesh=mesh, colors=colors), True)
            for method, colors in vertex_colors.items()
        ),
        ("vertex states", partial(paint_vertex_states, mesh=mesh, states=states), False),
    ]

    rows = []
    views = (("the camera", TO_CAMERA), ("the far side", TO_FAR_SIDE), ("opposite the camera", -TO_CAMERA))
    for where, direction in views:
        view = make_view(mesh, direction, panel, round(0.75 * panel))
        row = []
        for title, paint, with_seams in columns:
            image = to_image(paint(view))
            if with_seams:
                draw_seams(image, view, mesh, seams)
            subtitle = f"seen from {where}" if with_seams else "blue: sampled, orange: smoothed"
            row.append(labelled(image, title, subtitle))
        rows.append(row)
    return save_png(grid(rows), out / "renders.png")


def write_mesh_files(mesh: Mesh, texture: np.ndarray, mask: np.ndarray, folder: Path) -> Path:
    """The torus as a pipeline would hand it to the command: torus.obj, its
    torus.mtl and torus.png, an RGBA texture whose alpha is 0 where the
    camera did not see (the command's default mask). Returns the OBJ's path."""
    folder.mkdir(parents=True, exist_ok=True)
    rgb = np.clip(np.rint(texture[..., :3] * 255), 0, 255).astype(np.uint8)
    alpha = np.where(mask != 0, 255, 0).astype(np.uint8)
    Image.fromarray(np.dstack([rgb, alpha]), "RGBA").save(folder / "torus.png")
    (folder / "torus.mtl").write_text("newmtl torus\nmap_Kd torus.png\n")
    lines = ["mtllib torus.mtl", "usemtl torus"]
    lines += [f"v {x!r} {y!r} {z!r}" for x, y, z in mesh.vtx_pos.tolist()]
    lines += [f"vt {u!r} {v!r}" for u, v in mesh.vtx_uv.tolist()]
    lines += [f"f {a + 1}/{d + 1} {b + 1}/{e + 1} {c + 1}/{f + 1}"
              for (a, b, c), (d, e, f) in zip(mesh.pos_idx.tolist(), mesh.uv_idx.tolist())]
    (folder / "torus.obj").write_text("\n".join(lines) + "\n")
    return folder / "torus.obj"


def parse_args(argv: list[str] | None) -> argparse.Namespace:
    """The command line; argv None reads sys.argv."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add = parser.add_argument
    add("--out", type=Path, default=DEFAULT_OUT, help="directory for the PNG files (default: build/demo)")
    add("--size", type=int, default=512, help="texture width and height in texels (default: 512)")
    add("--segments", type=int, default=64, help="quads around the ring, half as many around the tube (default: 64)")
    add("--panel", type=int, default=256, help="width of each rendered view in pixels (default: 256)")
    return parser.parse_args(argv)


def main(argv: list[str] | None = None) -> dict[str, Any]:
    """Runs the demo with command-line arguments argv; returns the printed counts."""
    args = parse_args(argv)
    start = time.perf_counter()
    args.out.mkdir(parents=True, exist_ok=True)

    ring, tube = args.segments, max(args.segments // 2, 3)
    mesh = make_torus(ring, tube)
    texture = make_texture(args.size, cells=(16, 8), phase=(0.5 / ring, 0.5 / tube))
    mask = seen_mask(mesh, args.size, TO_CAMERA / np.linalg.norm(TO_CAMERA))
    counts: dict[str, Any] = {
        "positions": len(mesh.vtx_pos),
        "uv_vertices": len(mesh.vtx_uv),
        "faces": len(mesh.pos_idx),
        "texels": mask.size,
        "seen": int(np.count_nonzero(mask)),
    }
    print(f"mesh: torus, {counts['positions']} positions, {counts['uv_vertices']} UV vertices, "
          f"{counts['faces']} faces, {len(seam_edges(mesh))} seam edges")
    print(f"texture: {args.size} x {args.size} texels, {counts['seen']} seen by the camera "
          f"({100.0 * counts['seen'] / counts['texels']:.1f} %)")

    start_fill = time.perf_counter()
    finished = fill_texture(texture, mask, mesh.vtx_pos, mesh.vtx_uv, mesh.pos_idx, mesh.uv_idx)
    fill_seconds = time.perf_counter() - start_fill
    fill = finished.counts
    counts["fill"] = {"interior": fill.interior, "margin": fill.margin, "unfilled": fill.unfilled}
    print(f"fill_texture: filled {fill.interior} unseen texels inside the islands, {fill.margin} in the margin, "
          f"{fill.unfilled} still masked; seen texels unchanged ({fill_seconds:.2f} s)")
    start_cv2 = time.perf_counter()
    by_cv2 = inpainted_by_cv2(texture, mask)
    if by_cv2 is None:
        print("cv2.inpaint: OpenCV is not installed, its panel is left out")
    else:
        print(f"cv2.inpaint (Navier-Stokes, radius 3): every unseen texel ({time.perf_counter() - start_cv2:.2f} s)")

    repairs = {method: repair(texture, mask, mesh, method) for method in METHODS}
    for method, result in repairs.items():
        stamped, recolored = int(result.newly_valid.sum()), int(result.recolored.sum())
        valid = int(np.count_nonzero(result.mask))
        counts[method] = {"stamped": stamped, "recolored": recolored, "valid": valid}
        print(f'meshVerticeInpaint "{method}": stamped {stamped} unseen texels, recoloured {recolored} seen ones; '
              f"{valid} texels valid now")

    colors, states = vexlume.meshVerticeColor(
        texture, mask, mesh.vtx_pos, mesh.vtx_uv, mesh.pos_idx, mesh.uv_idx, method="smooth"
    )
    none, sampled, smoothed = (int(n) for n in np.bincount(states, minlength=3))
    counts["states"] = {"none": none, "sampled": sampled, "smoothed": smoothed}
    print(f"meshVerticeColor: {len(states)} vertices, {none} without colour (state 0), {sampled} sampled (1), "
          f"{smoothed} smoothed (2)")
    same = np.array_equal(colors[states > 0], repairs["smooth"].vertex_colors[states > 0])
    print(f'meshVerticeColor\'s colours are {"the" if same else "NOT the"} colours stamped by "smooth"')

    vertex_colors = {"smooth": colors, "forward": repairs["forward"].vertex_colors}
    panels = repaired_textures(repairs["forward"], finished, by_cv2)
    files = [write_finished_pictures(panels, args.out), write_seam_renders(mesh, panels, args.panel, args.out)]
    files += write_texture_pictures(texture, mask, repairs, args.out)
    files.append(write_renders(mesh, texture, mask, vertex_colors, states, args.out, args.panel))
    where = args.out.resolve()
    shown = where.relative_to(Path.cwd()) if where.is_relative_to(Path.cwd()) else where
    print(f"pictures in {shown}/:")
    for path in files:
        print(f"  {path.name} ({path.stat().st_size // 1024} KB)")
    counts["mesh"] = write_mesh_files(mesh, texture, mask, args.out / "torus")
    print(f"the torus for the command: {shown}/torus/torus.obj, with torus.mtl and torus.png (alpha 0 where unseen)")
    print(f"done in {time.perf_counter() - start:.1f} s")
    counts["files"] = files
    return counts


if __name__ == "__main__":
    main()
