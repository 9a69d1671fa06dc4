"""The per-mesh jobs behind `vexlume inpaint` and `vexlume colors`.

Each is a plain, picklable function of file paths and options that reads its
inputs, calls the module once per texture and writes its output, so that any
scheduler (the command's process pool, Dask's client.map, a batch system) can
run it. They raise UserError with a one-line message on a user's mistake, and
return a small summary with the warnings and notes for the user.

The per-texture work is inpaint_texture (or fill_texture) and
color_vertices: functions of arrays only, called once for each texture with
the faces that use it.
"""

from __future__ import annotations

import dataclasses
import os
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path
from typing import TypeVar

import numpy as np
import numpy.typing as npt
import vexlume

from vexlume_tools.errors import UserError
from vexlume_tools.fill import DEFAULT_COLORS, DEFAULT_MARGIN, FillCounts, fill_texture
from vexlume_tools.images import Raster, output_format, read_image, write_image
from vexlume_tools.masks import ModuleInput, mask_raster, module_input, module_output
from vexlume_tools.plywriter import write_ply
from vexlume_tools.pngread import DEFAULT_MAX_PIXELS
from vexlume_tools.textured_mesh import GLTF_SUFFIXES, TexturedMesh, is_gltf, load_mesh, mesh_format
from vexlume_tools.uvwrap import UV_WRAPS, UvWrap, axis_modes, wrap_uvs

PathArg = str | os.PathLike[str]
Pair = tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8]]
_Result = TypeVar("_Result")
METHODS = ("smooth", "forward")


@dataclass(frozen=True)
class InpaintResult:
    mesh: str
    output: str
    vertices: int
    faces: int
    texels_filled: int
    textures: int = 1
    warnings: tuple[str, ...] = ()
    notes: tuple[str, ...] = ()
    fill: FillCounts | None = None  # what the finished textures' fill did (fill=True), summed over the textures


@dataclass(frozen=True)
class ColorsResult:
    mesh: str
    output: str
    vertices: int
    faces: int
    sampled: int
    smoothed: int
    uncoloured: int
    textures: int = 1
    warnings: tuple[str, ...] = ()
    notes: tuple[str, ...] = ()


def inpaint_texture(
    texture: npt.NDArray[np.float32],
    mask: npt.NDArray[np.uint8],
    positions: npt.NDArray[np.float32],
    uvs: npt.NDArray[np.float32],
    pos_idx: npt.NDArray[np.int32],
    uv_idx: npt.NDArray[np.int32],
    wrap: UvWrap,
    method: str = "smooth",
) -> Pair:
    """One texture's repair: texture (H, W, C) float32 and mask (H, W) uint8,
    the mesh's shared positions (N, 3) and UVs (M, 2), and the triangles
    pos_idx / uv_idx (F, 3) that use this texture; UVs outside [0, 1] are
    first wrapped by `wrap`. Returns the new (texture, mask)."""
    return vexlume.meshVerticeInpaint(texture, mask, positions, wrap_uvs(uvs, wrap), pos_idx, uv_idx, method)


def color_vertices(
    texture: npt.NDArray[np.float32],
    mask: npt.NDArray[np.uint8],
    positions: npt.NDArray[np.float32],
    uvs: npt.NDArray[np.float32],
    pos_idx: npt.NDArray[np.int32],
    uv_idx: npt.NDArray[np.int32],
    wrap: UvWrap,
) -> Pair:
    """The vertex colours (N, C) float32 and states (N,) uint8 that one
    texture gives, with the arguments of inpaint_texture."""
    return vexlume.meshVerticeColor(texture, mask, positions, wrap_uvs(uvs, wrap), pos_idx, uv_idx, "smooth")


def inpaint_file(
    mesh: PathArg,
    output: PathArg,
    *,
    texture: PathArg | None = None,
    mask: PathArg | None = None,
    method: str | None = None,
    mask_output: PathArg | None = None,
    uv_wrap: str | None = None,
    fill: bool = False,
    margin: int = DEFAULT_MARGIN,
    threads: int | None = None,
    max_pixels: int = DEFAULT_MAX_PIXELS,
) -> InpaintResult:
    """Repairs the textures of the OBJ, PLY or glTF `mesh`, one call per
    texture with the faces that use it, and writes them to `output` (and the
    new masks to `mask_output`).

    The texture is `texture`, or else each face's material texture (map_Kd,
    glTF base colour, the PLY header's TextureFile). With one texture, `output` is the image file (in an
    existing directory: <dir>/<mesh name>.png); with several it is a
    directory (an image file name loses its extension) in which each
    texture keeps its file name. A .glb / .gltf output writes the glTF mesh
    back with its repaired images. See vexlume_tools.masks for the mask rules.

    With `fill`, each result is the finished texture of fill_texture, with
    `method`'s vertex colours (default "forward") and `margin` texels of
    padding, on `threads` threads; otherwise the module's (method default
    "smooth"). Images of more than `max_pixels` pixels are refused.
    """
    mesh_format(mesh)
    method = method if method is not None else DEFAULT_COLORS if fill else "smooth"
    _check_choice("method", method, METHODS)
    if uv_wrap is not None:
        _check_choice("UV wrap", uv_wrap, UV_WRAPS)
    if margin < 0:
        raise UserError(f"the margin must be at least 0 texels, got {margin}")
    write_back = Path(output).suffix.lower() in GLTF_SUFFIXES
    if write_back:
        _check_write_back(mesh, output, texture)
    loaded = load_mesh(mesh, texture, uv_wrap, max_pixels)
    used, warnings = _used_textures(mesh, loaded)
    names = [loaded.textures[t].name for t in used]
    outputs = [Path(output)] * len(used) if write_back else _image_outputs(mesh, output, names, ".png", loaded)
    mask_outputs = [None] * len(used) if mask_output is None else _image_outputs(mesh, mask_output, names, "_mask.png")
    mask_image = _mask_image(mesh, mask, used, max_pixels)
    repaired: dict[int, Raster] = {}
    newly_valid = 0
    counts: FillCounts | None = None
    for t, out, mask_out in zip(used, outputs, mask_outputs):
        prepared = _prepare(loaded, t, mask_image, mask, max_pixels)
        arrays = _module_arrays(loaded, loaded.face_texture == t, prepared)
        if fill:
            # The fill wraps the UVs itself: its triangles keep their unwrapped shape.
            filled = _call(mesh, fill_texture, *arrays, colors=method, margin=margin, uv_wrap=loaded.wraps[t],
                           threads=threads)
            new_texture, new_mask = filled
            counts = filled.counts if counts is None else _added(counts, filled.counts)
        else:
            new_texture, new_mask = _call(mesh, inpaint_texture, *arrays, loaded.wraps[t], method)
        result = module_output(prepared, new_texture, new_mask)
        if write_back:
            index = loaded.textures[t].index
            assert index is not None
            repaired[index] = result
        else:
            write_image(out, result)
        if mask_out is not None:
            write_image(mask_out, mask_raster(new_mask))
        newly_valid += int(np.count_nonzero((new_mask != 0) & (prepared.mask == 0)))
    if write_back:
        from vexlume_tools import gltf  # loaded for glTF files only

        assert loaded.asset is not None
        gltf.write_gltf(loaded.asset, output, repaired)
    return InpaintResult(
        os.fspath(mesh), os.fspath(output), len(loaded.positions), len(loaded.pos_idx), newly_valid, len(used),
        warnings, _notes(mesh, loaded, used), counts,
    )


def colors_file(
    mesh: PathArg,
    output: PathArg,
    *,
    texture: PathArg | None = None,
    mask: PathArg | None = None,
    uv_wrap: str | None = None,
    max_pixels: int = DEFAULT_MAX_PIXELS,
) -> ColorsResult:
    """Colours the vertices of the OBJ, PLY or glTF `mesh` from its textures
    and writes them, with their states and the mesh's triangles, to the PLY
    `output` (a name ending in .ply). A vertex takes its colour from the
    texture of the faces around it: one that samples it beats one that only
    smooths it, and between two of the same kind, the texture of the later
    face wins. Vertices that no texture reaches have state 0. Images of more
    than `max_pixels` pixels are refused."""
    mesh_format(mesh)
    if Path(output).suffix.lower() != ".ply":
        raise UserError(f"{os.fspath(output)}: colors writes a PLY file: name the output *.ply, or give a directory")
    if uv_wrap is not None:
        _check_choice("UV wrap", uv_wrap, UV_WRAPS)
    loaded = load_mesh(mesh, texture, uv_wrap, max_pixels)
    used, warnings = _used_textures(mesh, loaded)
    mask_image = _mask_image(mesh, mask, used, max_pixels)
    face_sets = [loaded.face_texture == t for t in used]
    per_texture = [
        _call(mesh, color_vertices, *_module_arrays(loaded, faces, _prepare(loaded, t, mask_image, mask, max_pixels)),
              loaded.wraps[t])
        for t, faces in zip(used, face_sets)
    ]
    colors, states = _combine_colors(per_texture, face_sets, loaded.pos_idx)
    write_ply(output, loaded.positions, colors, states, loaded.pos_idx)
    counts = np.bincount(states, minlength=3)
    return ColorsResult(
        os.fspath(mesh), os.fspath(output), len(loaded.positions), len(loaded.pos_idx),
        int(counts[1]), int(counts[2]), int(counts[0]), len(used), warnings, _notes(mesh, loaded, used),
    )


def _check_write_back(mesh: PathArg, output: PathArg, texture: PathArg | None) -> None:
    suffix = Path(output).suffix.lower()
    if not is_gltf(mesh) or Path(mesh).suffix.lower() != suffix:
        raise UserError(f"{os.fspath(output)}: a {suffix} output is written back from a {suffix} mesh only")
    if texture is not None:
        raise UserError(f"{os.fspath(output)}: with --texture the output is an image file, not {suffix}")


def _used_textures(mesh: PathArg, loaded: TexturedMesh) -> tuple[list[int], tuple[str, ...]]:
    """The textures that faces use, in order, and the warning about faces without one."""
    used = np.flatnonzero(np.bincount(loaded.face_texture + 1, minlength=1)[1:]).tolist()
    if not used:
        raise UserError(f"{os.fspath(mesh)}: no face has a texture; pass --texture")
    skipped = int(np.count_nonzero(loaded.face_texture < 0))
    warnings: tuple[str, ...] = ()
    if skipped:
        total = len(loaded.face_texture)
        warnings = (f"{os.fspath(mesh)}: {skipped} of {total} faces have no texture and were skipped",)
    return used, warnings


def _image_outputs(
    mesh: PathArg, target: PathArg, names: list[str], suffix: str, loaded: TexturedMesh | None = None
) -> list[Path]:
    """Where each used texture's image goes: `target` itself for one texture
    (<target>/<mesh name><suffix> if it is a directory); for several,
    <folder>/<texture name> (suffix ".png") or <folder>/<texture stem><suffix>,
    the folder being target without its extension. Formats, name clashes
    and overwriting an input texture are checked before any work."""
    target = Path(target)
    if len(names) == 1:
        path = target / (Path(mesh).stem + suffix) if target.is_dir() else target
        output_format(path)
        return [path]
    folder = target if target.is_dir() or not target.suffix else target.with_suffix("")
    if folder.exists() and not folder.is_dir():
        raise UserError(f"{folder}: must be a directory: the mesh has {len(names)} textures ({', '.join(names)})")
    paths = [folder / (name if suffix == ".png" else Path(name).stem + suffix) for name in names]
    if len(set(paths)) < len(paths):
        raise UserError(f"{os.fspath(mesh)}: two of its textures have the same file name ({', '.join(names)})")
    inputs = {t.path.resolve() for t in (loaded.textures if loaded else ()) if t.path is not None}
    for path in paths:
        output_format(path)
        if path.resolve() in inputs:
            raise UserError(f"{path}: would overwrite the input texture; write the textures to another directory")
    try:
        folder.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        raise UserError(f"{folder}: cannot create the directory: {error.strerror or error}") from None
    return paths


def _prepare(
    loaded: TexturedMesh, t: int, mask_image: Raster | None, mask: PathArg | None, max_pixels: int
) -> ModuleInput:
    image = loaded.textures[t]
    return module_input(image.read(max_pixels), mask_image, image.name, None if mask is None else os.fspath(mask))


def _call(mesh: PathArg, function: Callable[..., _Result], *arguments: object, **options: object) -> _Result:
    """function(*arguments, **options), with the complaints of the module
    (and the fill) about a mesh's arrays as the user's error."""
    try:
        return function(*arguments, **options)
    except ValueError as error:
        raise UserError(f"{os.fspath(mesh)}: {error}") from None
    except MemoryError:
        raise UserError(f"{os.fspath(mesh)}: out of memory") from None


def _combine_colors(
    per_texture: list[Pair], face_sets: list[npt.NDArray[np.bool_]], pos_idx: npt.NDArray[np.int32]
) -> Pair:
    """One colour and state per vertex from the results of several textures:
    sampled (1) beats smoothed (2) beats none (0); between equals, the
    texture with the later face at the vertex. Colours become RGB(A) when
    the textures' channel counts differ."""
    if len(per_texture) == 1:
        return per_texture[0]
    channels = {colors.shape[1] for colors, _ in per_texture}
    width = channels.pop() if len(channels) == 1 else (4 if channels & {2, 4} else 3)
    count = len(per_texture[0][1])
    best_rank = np.full(count, -1, np.int64)
    colors = np.zeros((count, width), np.float32)
    states = np.zeros(count, np.uint8)
    face_number = np.arange(len(pos_idx), dtype=np.int64)
    for (texture_colors, texture_states), faces in zip(per_texture, face_sets):
        last_face = np.full(count, -1, np.int64)
        np.maximum.at(last_face, pos_idx[faces].ravel(), np.repeat(face_number[faces], 3))
        kind = np.choose(texture_states, [0, 2, 1]).astype(np.int64)
        rank = np.where(texture_states > 0, kind * (len(pos_idx) + 1) + last_face, -1)
        better = rank > best_rank
        best_rank[better] = rank[better]
        colors[better] = _as_width(texture_colors[better], width)
        states[better] = texture_states[better]
    return colors, states


def _as_width(colors: npt.NDArray[np.float32], width: int) -> npt.NDArray[np.float32]:
    """Colours of C channels as `width` (3: RGB, 4: RGBA) channels; grey is
    repeated, missing alpha is 1."""
    channels = colors.shape[1]
    if channels == width:
        return colors
    alpha = colors[:, -1:] if channels in (2, 4) else np.ones((len(colors), 1), np.float32)
    rgb = colors[:, :3] if channels >= 3 else np.repeat(colors[:, :1], 3, axis=1)
    return rgb if width == 3 else np.concatenate([rgb, alpha], axis=1)


def _notes(mesh: PathArg, loaded: TexturedMesh, used: list[int]) -> tuple[str, ...]:
    """The reader's notes, and one on UVs outside [0, 1] that clamp by default."""
    notes = list(loaded.notes)
    clamped = sorted({axis for t in used for axis, mode in enumerate(axis_modes(loaded.wraps[t])) if mode == "clamp"})
    if loaded.wrap_by_default and clamped:
        outside = np.any((loaded.uvs[:, clamped] < 0) | (loaded.uvs[:, clamped] > 1), axis=1)
        if outside.any():
            corners = _faces_of(loaded.face_texture >= 0, loaded.uv_idx)
            share = np.count_nonzero(outside[corners]) / corners.size
            if share:
                notes.append(
                    f"{os.fspath(mesh)}: {_percent(share)} of the face corners have UVs outside [0, 1], "
                    "which address the edge texels; pass --uv-wrap repeat if the texture tiles"
                )
    return tuple(notes)


def _added(first: FillCounts, second: FillCounts) -> FillCounts:
    return FillCounts(*(a + b for a, b in zip(dataclasses.astuple(first), dataclasses.astuple(second))))


def _faces_of(faces: npt.NDArray[np.bool_], indices: npt.NDArray[np.int32]) -> npt.NDArray[np.int32]:
    """indices (F, 3) of the chosen faces; the array itself when all are chosen."""
    return indices if faces.all() else indices[faces]


def _module_arrays(
    loaded: TexturedMesh, faces: npt.NDArray[np.bool_], prepared: ModuleInput
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8], npt.NDArray[np.float32], npt.NDArray[np.float32],
           npt.NDArray[np.int32], npt.NDArray[np.int32]]:
    """The module's texture, mask, positions, UVs, pos_idx and uv_idx for
    one texture: its image and the mesh's chosen faces."""
    return (prepared.texture, prepared.mask, loaded.positions, loaded.uvs,
            _faces_of(faces, loaded.pos_idx), _faces_of(faces, loaded.uv_idx))


def _mask_image(mesh: PathArg, mask: PathArg | None, used: list[int], max_pixels: int) -> Raster | None:
    """The --mask image, which serves a mesh of one texture only."""
    if mask is None:
        return None
    if len(used) > 1:
        raise UserError(f"{os.fspath(mesh)}: --mask needs a mesh with one texture; this one has {len(used)}")
    return read_image(mask, max_pixels=max_pixels)


def _percent(share: float) -> str:
    return f"{100 * share:.2g}%" if share < 0.1 else f"{100 * share:.0f}%"


def _check_choice(what: str, value: str, choices: tuple[str, ...]) -> None:
    if value not in choices:
        raise UserError(f"unknown {what} {value!r}; use one of: {', '.join(choices)}")
