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

from vexlume_tools.errors import UserError, escaped, shown
from vexlume_tools.fill import DEFAULT_COLORS, DEFAULT_MARGIN, FillCounts, fill_texture
from vexlume_tools.fill_values import propagation_positions
from vexlume_tools.formats.images import Raster, output_format, read_image, write_image
from vexlume_tools.formats.outfile import write_file
from vexlume_tools.formats.pngread import DEFAULT_MAX_PIXELS
from vexlume_tools.formats.textured_mesh import GLTF_SUFFIXES, TexturedMesh, TextureImage, is_gltf, load_mesh, mesh_format
from vexlume_tools.masks import ModuleInput, mask_raster, module_input, module_output
from vexlume_tools.smoothing_cost import smoothing_refusal
from vexlume_tools.uvwrap import UV_WRAPS, UvWrap, axis_modes, wrap_uvs

PathArg = str | os.PathLike[str]
Color = tuple[int, int, int]
Pair = tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8]]
_Result = TypeVar("_Result")
METHODS = ("smooth", "forward")
_LET_GO = np.zeros((0, 0, 0), np.float32)  # in place of a module texture no longer needed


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
    still_masked: int = 0  # masked texels left in the written textures (all of them on untouched ones)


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
    first wrapped by `wrap`; a mesh too large for the module's weights is
    scaled down first (see vexlume_tools.fill_values). Returns the new
    (texture, mask)."""
    wrapped = wrap_uvs(uvs, wrap)
    if method == "smooth":
        _refuse_unbounded_smoothing(mask, wrapped, pos_idx, uv_idx, len(positions), "; --method forward or --fill "
                                    "propagate without it")
    return vexlume.meshVerticeInpaint(texture, mask, propagation_positions(positions), wrapped, pos_idx, uv_idx, method)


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
    wrapped = wrap_uvs(uvs, wrap)
    _refuse_unbounded_smoothing(mask, wrapped, pos_idx, uv_idx, len(positions), "")
    return vexlume.meshVerticeColor(texture, mask, propagation_positions(positions), wrapped, pos_idx, uv_idx, "smooth")


def _refuse_unbounded_smoothing(mask: npt.NDArray[np.uint8], uvs: npt.NDArray[np.float32],
                                pos_idx: npt.NDArray[np.int32], uv_idx: npt.NDArray[np.int32], count: int,
                                advice: str) -> None:
    """UserError where the module's smoothing would not end in bounded time
    (see vexlume_tools.smoothing_cost); the module itself takes any mesh."""
    reason = smoothing_refusal(mask, uvs, pos_idx, uv_idx, count)
    if reason is not None:
        raise UserError(f"cannot smooth the vertex colours: {reason}{advice}")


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
    hole_color: Color | None = None,
    hole_tolerance: int | None = None,
) -> InpaintResult:
    """Repairs the textures of the OBJ, PLY or glTF `mesh`, one call per
    texture with the faces that use it, and writes them to `output` (and the
    new masks to `mask_output`).

    The texture is `texture`, or else each face's material texture (map_Kd,
    glTF base colour, the PLY header's TextureFile). With one texture, `output` is the image file (in an
    existing directory: <dir>/<mesh name>.png); with several it is a
    directory (an image file name loses its extension) in which each
    texture keeps its file name. A .glb / .gltf output writes the glTF mesh
    back with its repaired images. See vexlume_tools.masks for the mask
    rules, `hole_color` and `hole_tolerance` (levels, None: by the texture's
    format); `mask` may be a directory of <texture stem>_mask.png
    files. A texture in which no texel is filled is written as a copy of
    its file (a glTF image stays as it is). No input file is overwritten.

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
    _check_hole_color(hole_color, hole_tolerance)
    write_back = Path(output).suffix.lower() in GLTF_SUFFIXES
    if write_back:
        _check_write_back(mesh, output, texture)
    loaded = load_mesh(mesh, texture, uv_wrap, max_pixels)
    used, warnings = _used_textures(mesh, loaded)
    names = [loaded.textures[t].name for t in used]
    placing: list[str] = []
    outputs = [Path(output)] * len(used) if write_back else _image_outputs(mesh, output, names, ".png", placing)
    mask_outputs: list[Path | None] = (
        [None] * len(used) if mask_output is None else [*_image_outputs(mesh, mask_output, names, "_mask.png", placing)]
    )
    masks = _mask_files(mesh, mask, names)
    # One path for all of a glTF's textures: its written-back file, written once.
    _refuse_overwriting(loaded, masks, [*dict.fromkeys(outputs), *mask_outputs])
    if len(used) > 1:
        _make_folders([*outputs, *mask_outputs])
    repaired: dict[int, Raster] = {}
    newly_valid = still_masked = 0
    counts: FillCounts | None = None
    notes = [*placing]
    for t, out, mask_file, mask_out in zip(used, outputs, masks, mask_outputs):
        image = loaded.textures[t]
        prepared = _prepare(loaded, t, mask_file, hole_color, hole_tolerance, max_pixels)
        notes += _alpha_notes(mesh, loaded, t, prepared) + _tolerance_notes(mesh, loaded, t, prepared, hole_tolerance)
        new_mask, result = prepared.mask, None
        if prepared.mask.all():
            warnings += (_nothing_masked(mesh, loaded, t, prepared, mask_file, hole_color),)
        else:
            arrays = _module_arrays(loaded, loaded.face_texture == t, prepared)
            # The module's float texture is held by `arrays` alone, and let go
            # once the module has made its own: not beside the new texture
            # while that becomes samples and a file (12 bytes a texel of RGB).
            prepared = dataclasses.replace(prepared, texture=_LET_GO)
            if fill:
                # The fill wraps the UVs itself: its triangles keep their unwrapped shape.
                filled = _call(mesh, fill_texture, *arrays, colors=method, margin=margin, uv_wrap=loaded.wraps[t],
                               threads=threads)
                new_texture, new_mask = filled
                counts = filled.counts if counts is None else _added(counts, filled.counts)
                del filled
            else:
                new_texture, new_mask = _call(mesh, inpaint_texture, *arrays, loaded.wraps[t], method)
            del arrays
            filled_here = int(np.count_nonzero((new_mask != 0) & (prepared.mask == 0)))
            newly_valid += filled_here
            still_masked += int(np.count_nonzero(new_mask == 0))
            result = module_output(prepared, new_texture, new_mask) if filled_here else None  # None: left as it is
            del new_texture
        if result is not None and write_back:
            assert image.index is not None
            repaired[image.index] = result
        elif not write_back:
            _write_texture(out, result, image, prepared)
        if mask_out is not None:
            write_image(mask_out, mask_raster(new_mask))
    if write_back:
        from vexlume_tools.formats import gltf  # loaded for glTF files only

        assert loaded.asset is not None
        gltf.write_gltf(loaded.asset, output, repaired)
    if fill and counts is None:  # no texture was masked: nothing was filled
        counts = FillCounts(*(0 for _ in dataclasses.fields(FillCounts)))
    return InpaintResult(
        os.fspath(mesh), os.fspath(output), len(loaded.positions), len(loaded.pos_idx), newly_valid, len(used),
        warnings, (*notes, *_notes(mesh, loaded, used)), counts, still_masked,
    )


def colors_file(
    mesh: PathArg,
    output: PathArg,
    *,
    texture: PathArg | None = None,
    mask: PathArg | None = None,
    uv_wrap: str | None = None,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    hole_color: Color | None = None,
    hole_tolerance: int | None = None,
) -> ColorsResult:
    """Colours the vertices of the OBJ, PLY or glTF `mesh` from its textures
    and writes them, with their states and the mesh's triangles, to the PLY
    `output` (a name ending in .ply). A vertex takes its colour from the
    texture of the faces around it: one that samples it beats one that only
    smooths it, and between two of the same kind, the texture of the later
    face wins. Vertices that no texture reaches have state 0. Images of more
    than `max_pixels` pixels are refused. `mask`, `hole_color` and
    `hole_tolerance` as for inpaint_file."""
    mesh_format(mesh)
    if Path(output).suffix.lower() != ".ply":
        raise UserError(f"{os.fspath(output)}: colors writes a PLY file: name the output *.ply, or give a directory")
    if uv_wrap is not None:
        _check_choice("UV wrap", uv_wrap, UV_WRAPS)
    _check_hole_color(hole_color, hole_tolerance)
    loaded = load_mesh(mesh, texture, uv_wrap, max_pixels)
    used, warnings = _used_textures(mesh, loaded)
    masks = _mask_files(mesh, mask, [loaded.textures[t].name for t in used])
    _refuse_overwriting(loaded, masks, [Path(output)])
    face_sets = [loaded.face_texture == t for t in used]
    per_texture, notes = [], []
    for t, faces, mask_file in zip(used, face_sets, masks):
        prepared = _prepare(loaded, t, mask_file, hole_color, hole_tolerance, max_pixels)
        notes += _alpha_notes(mesh, loaded, t, prepared) + _tolerance_notes(mesh, loaded, t, prepared, hole_tolerance)
        per_texture.append(_call(mesh, color_vertices, *_module_arrays(loaded, faces, prepared), loaded.wraps[t]))
    colors, states = _combine_colors(per_texture, face_sets, loaded.pos_idx)
    positions = loaded.positions
    if loaded.asset is not None and loaded.position_mesh is not None:  # glTF: where its scene's nodes put each mesh
        from vexlume_tools.formats.gltf.nodes import placed_positions

        positions, placing = placed_positions(loaded.asset, positions, loaded.position_mesh)
        notes += placing
    from vexlume_tools.formats.plywrite import write_ply  # with plyfile: an inpaint run needs neither

    write_ply(output, positions, colors, states, loaded.pos_idx)
    counts = np.bincount(states, minlength=3)
    return ColorsResult(
        os.fspath(mesh), os.fspath(output), len(loaded.positions), len(loaded.pos_idx),
        int(counts[1]), int(counts[2]), int(counts[0]), len(used), warnings, (*notes, *_notes(mesh, loaded, used)),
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
    warnings: tuple[str, ...] = loaded.warnings
    if skipped and not loaded.warnings:  # the reader's warnings tell which faces and why
        total = len(loaded.face_texture)
        warnings = (f"{os.fspath(mesh)}: {skipped} of {total} faces have no texture and were skipped",)
    return used, warnings


def _image_outputs(mesh: PathArg, target: PathArg, names: list[str], suffix: str, notes: list[str]) -> list[Path]:
    """Where each used texture's image goes: `target` itself for one texture
    (<target>/<mesh name><suffix> if it is a directory); for several,
    <folder>/<texture name> (suffix ".png") or <folder>/<texture stem><suffix>,
    the folder being target without its extension (and a note in `notes`
    saying so). Formats and name clashes are checked before any work."""
    target = Path(target)
    if len(names) == 1:
        path = target / (Path(mesh).stem + suffix) if target.is_dir() else target
        output_format(path)
        return [path]
    listed = ", ".join(shown(name, 40) for name in names)
    folder = target if target.is_dir() or not target.suffix else target.with_suffix("")
    if folder.exists() and not folder.is_dir():
        raise UserError(f"{folder}: must be a directory: the mesh has {len(names)} textures ({listed})")
    if folder != target:
        notes.append(f"{os.fspath(mesh)}: the mesh has {len(names)} textures: {target} names the directory {folder}")
    for name in names:
        if not name.isprintable():  # it would be created as it is, and show as it is in a listing
            raise UserError(f"{os.fspath(mesh)}: the texture file name {shown(name, 40)} holds control characters; "
                            "rename the file")
    paths = [folder / (name if suffix == ".png" else Path(name).stem + suffix) for name in names]
    if len(set(paths)) < len(paths):
        raise UserError(f"{os.fspath(mesh)}: two of its textures have the same file name ({listed})")
    for path in paths:
        output_format(path)
    return paths


def _make_folders(outputs: list[Path | None]) -> None:
    """Creates the directories that the textures of a mesh with several go to."""
    for folder in dict.fromkeys(path.parent for path in outputs if path is not None):
        try:
            folder.mkdir(parents=True, exist_ok=True)
        except OSError as error:
            raise UserError(f"{folder}: cannot create the directory: {error.strerror or error}") from None


def _refuse_overwriting(loaded: TexturedMesh, masks: list[Path | None], outputs: list[Path | None]) -> None:
    """Raises UserError, before anything is written, when an output is a
    file the run reads (the mesh, its .mtl, .bin or images, a texture or a
    mask), by its resolved path or as the same file under another name (a
    hard link), or when two outputs are one file."""
    kinds = {path: "file" for path in loaded.inputs}
    kinds.update({t.path: "texture" for t in loaded.textures if t.path is not None})
    kinds.update({path: "mask" for path in masks if path is not None})
    resolved = {path.resolve(): path for path in kinds}
    written: dict[Path, Path] = {}
    for output in (path for path in outputs if path is not None):
        where = output.resolve()
        source = resolved.get(where) or next((p for p in kinds if _same_file(output, p)), None)
        if source is not None:
            raise UserError(f"{output}: would overwrite the input {kinds[source]} {_shown_path(source)}; "
                            "choose another output")
        earlier = written.get(where) or next((p for p in written.values() if _same_file(output, p)), None)
        if earlier is not None:
            raise UserError(f"{output}: two outputs would be this one file ({_shown_path(earlier)} and "
                            f"{_shown_path(output)}); give them different names")
        written[where] = output


def _shown_path(path: Path) -> str:
    """A path for a message whose file name may come from a file: escaped, the name cut."""
    return os.path.join(escaped(os.fspath(path.parent)), shown(path.name))


def _same_file(first: Path, second: Path) -> bool:
    try:
        return first.exists() and second.exists() and os.path.samefile(first, second)
    except OSError:
        return False


def _mask_files(mesh: PathArg, mask: PathArg | None, names: list[str]) -> list[Path | None]:
    """The mask file of each used texture: the --mask image (one texture
    only), or in a --mask directory <texture stem>_mask.png, the name that
    --mask-out writes (for a mesh of one texture also <mesh name>_mask.png).
    A texture without its file is an error, before any work."""
    if mask is None:
        return [None] * len(names)
    folder = Path(mask)
    if not folder.is_dir():
        if len(names) > 1:
            raise UserError(
                f"{os.fspath(mesh)}: --mask needs a mesh with one texture; this one has {len(names)}: "
                "give a directory of <texture stem>_mask.png files"
            )
        return [folder]
    found: list[Path | None] = []
    for name in names:
        candidates = [folder / f"{Path(name).stem}_mask.png"]
        if len(names) == 1:
            candidates.append(folder / f"{Path(mesh).stem}_mask.png")
        path = next((c for c in candidates if c.is_file()), None)
        if path is None:
            raise UserError(f"{os.fspath(mesh)}: texture {shown(name)} has no mask: {_shown_path(candidates[0])} not found")
        found.append(path)
    return found


def _prepare(
    loaded: TexturedMesh, t: int, mask_file: Path | None, hole_color: Color | None, hole_tolerance: int | None,
    max_pixels: int,
) -> ModuleInput:
    image = loaded.textures[t]
    mask_image = None if mask_file is None else read_image(mask_file, max_pixels=max_pixels)
    alpha_is_mask = loaded.alpha_mode(t) == "OPAQUE"
    return module_input(image.read(max_pixels), mask_image, shown(image.name), None if mask_file is None else
                        os.fspath(mask_file), hole_color, alpha_is_mask, hole_tolerance)


def _tolerance_notes(
    mesh: PathArg, loaded: TexturedMesh, t: int, prepared: ModuleInput, given: int | None
) -> list[str]:
    """The note that a lossy texture's hole colour was matched within the default tolerance."""
    if given is not None or prepared.hole_tolerance == 0:
        return []
    return [f"{os.fspath(mesh)}: {shown(loaded.textures[t].name)}: a JPEG texture: the --hole-color is matched "
            f"within {prepared.hole_tolerance} levels, and the ringing around it too (--hole-tolerance 0: exactly)"]


def _alpha_notes(mesh: PathArg, loaded: TexturedMesh, t: int, prepared: ModuleInput) -> list[str]:
    """The note that a texture's alpha is transparency, kept and not read as a mask."""
    if not prepared.keep_alpha:
        return []
    return [f"{os.fspath(mesh)}: {shown(loaded.textures[t].name)}: its material's alphaMode is "
            f"{loaded.alpha_mode(t)}: the alpha is transparency, not a mask, and is written back unchanged"]


def _nothing_masked(
    mesh: PathArg, loaded: TexturedMesh, t: int, prepared: ModuleInput, mask_file: Path | None, hole: Color | None
) -> str:
    """The warning for a texture in which no texel is masked, naming what was looked at."""
    looked = [f"mask {mask_file} is valid everywhere" if mask_file is not None else "no --mask"]
    looked.append(f"no texel has the --hole-color {','.join(map(str, hole))}" if hole is not None else "no --hole-color")
    if mask_file is None:
        if prepared.keep_alpha:
            looked.append(f"the alpha is transparency (alphaMode {loaded.alpha_mode(t)})")
        else:
            looked.append("alpha > 0 everywhere" if prepared.source.alpha else "no alpha")
    return (f"{os.fspath(mesh)}: {shown(loaded.textures[t].name)}: no texel is masked ({', '.join(looked)}); "
            "nothing to repair, the texture is written unchanged")


def _write_texture(out: Path, result: Raster | None, image: TextureImage, prepared: ModuleInput) -> None:
    """Writes the repaired texture; one in which nothing changed (result
    None) as a copy of its file when the output has the file's format."""
    if result is not None:
        write_image(out, result)
        return
    data = image.file_bytes()
    if _file_format(data, image.name) != output_format(out):
        write_image(out, prepared.source)
        return
    try:
        write_file(out, data)
    except OSError as error:
        raise UserError(f"{out}: cannot write: {error.strerror or error}") from None


def _file_format(data: bytes, name: str) -> str | None:
    """The image format of a file's bytes (PNG and JPEG by their signature), else of its name."""
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "PNG"
    if data.startswith(b"\xff\xd8\xff"):
        return "JPEG"
    try:
        return output_format(name)
    except UserError:
        return None


def _check_hole_color(color: Color | None, tolerance: int | None = None) -> None:
    if color is not None and (len(color) != 3 or not all(isinstance(c, int) and 0 <= c <= 255 for c in color)):
        raise UserError(f"the hole colour must be three integers in 0..255, got {shown(color, 40)}")
    if tolerance is not None and (not isinstance(tolerance, int) or isinstance(tolerance, bool)
                                  or not 0 <= tolerance <= 255):
        raise UserError(f"the hole colour's tolerance must be an integer in 0..255, got {shown(tolerance, 40)}")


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


def _percent(share: float) -> str:
    return f"{100 * share:.2g}%" if share < 0.1 else f"{100 * share:.0f}%"


def _check_choice(what: str, value: str, choices: tuple[str, ...]) -> None:
    if value not in choices:
        raise UserError(f"unknown {what} {value!r}; use one of: {', '.join(choices)}")
