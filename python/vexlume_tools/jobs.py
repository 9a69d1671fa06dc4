"""The per-mesh jobs behind `vexlume inpaint` and `vexlume colors`.

Each is a plain, picklable function of file paths and options that reads its
inputs, calls the module and writes its output, so that any scheduler (the
command's process pool, Dask's client.map, a batch system) can run it. They
raise UserError with a one-line message on a user's mistake, and return a
small summary.
"""

from __future__ import annotations

import dataclasses
import os
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import numpy.typing as npt
import vexlume

from vexlume_tools.errors import UserError
from vexlume_tools.fill import DEFAULT_COLORS, DEFAULT_MARGIN, FillCounts, fill_texture
from vexlume_tools.images import Raster, output_format, read_image, write_image
from vexlume_tools.masks import ModuleInput, mask_raster, module_input, module_output
from vexlume_tools.materials import find_texture
from vexlume_tools.objfile import ObjMesh, read_obj
from vexlume_tools.plywriter import write_ply
from vexlume_tools.uvwrap import UV_WRAPS, wrap_uvs

PathArg = str | os.PathLike[str]
Pipeline = Callable[..., tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8]]]
METHODS = ("smooth", "forward")


@dataclass(frozen=True)
class InpaintResult:
    mesh: str
    output: str
    vertices: int
    faces: int
    texels_filled: int
    fill: FillCounts | None = None  # what the finished texture's fill did (fill=True)


@dataclass(frozen=True)
class ColorsResult:
    mesh: str
    output: str
    vertices: int
    faces: int
    sampled: int
    smoothed: int
    uncoloured: int


def inpaint_file(
    mesh: PathArg,
    output: PathArg,
    *,
    texture: PathArg | None = None,
    mask: PathArg | None = None,
    method: str | None = None,
    mask_output: PathArg | None = None,
    uv_wrap: str = "clamp",
    fill: bool = False,
    margin: int = DEFAULT_MARGIN,
    threads: int | None = None,
) -> InpaintResult:
    """Repairs the texture of the OBJ `mesh` and writes it to `output` (and
    the new mask to `mask_output`). The texture is `texture` or else the
    map_Kd of the mesh's material; see vexlume_tools.masks for the mask rules.
    With `fill`, the result is the finished texture of fill_texture, with
    `method`'s vertex colours and `margin` texels of padding, on `threads`
    threads; otherwise the module's (method default "smooth")."""
    method = method if method is not None else DEFAULT_COLORS if fill else "smooth"
    _check_choice("method", method, METHODS)
    _check_choice("UV wrap", uv_wrap, UV_WRAPS)
    if margin < 0:
        raise UserError(f"the margin must be at least 0 texels, got {margin}")
    output_format(output)
    if mask_output is not None:
        output_format(mask_output)
    # The fill wraps the UVs itself: its triangles keep their unwrapped shape.
    obj, prepared = _load(mesh, texture, mask, "clamp" if fill else uv_wrap)
    counts = None
    if fill:
        with _as_user_error(mesh):
            filled = fill_texture(prepared.texture, prepared.mask, obj.positions, obj.uvs, obj.pos_idx, obj.uv_idx,
                                  colors=method, margin=margin, uv_wrap=uv_wrap, threads=threads)
        new_texture, new_mask, counts = filled.texture, filled.mask, filled.counts
    else:
        new_texture, new_mask = _call(mesh, vexlume.meshVerticeInpaint, prepared, obj, method)
    write_image(output, module_output(prepared, new_texture, new_mask))
    if mask_output is not None:
        write_image(mask_output, mask_raster(new_mask))
    newly_valid = int(np.count_nonzero((new_mask != 0) & (prepared.mask == 0)))
    return InpaintResult(os.fspath(mesh), os.fspath(output), len(obj.positions), len(obj.pos_idx), newly_valid,
                         counts)


def colors_file(
    mesh: PathArg,
    output: PathArg,
    *,
    texture: PathArg | None = None,
    mask: PathArg | None = None,
    uv_wrap: str = "clamp",
) -> ColorsResult:
    """Colours the vertices of the OBJ `mesh` from its texture and writes
    them, with their states and the mesh's triangles, to the PLY `output`."""
    _check_choice("UV wrap", uv_wrap, UV_WRAPS)
    obj, prepared = _load(mesh, texture, mask, uv_wrap)
    colors, states = _call(mesh, vexlume.meshVerticeColor, prepared, obj, "smooth")
    write_ply(output, obj.positions, colors, states, obj.pos_idx)
    counts = np.bincount(states, minlength=3)
    return ColorsResult(
        os.fspath(mesh), os.fspath(output), len(obj.positions), len(obj.pos_idx),
        int(counts[1]), int(counts[2]), int(counts[0]),
    )


def _load(mesh: PathArg, texture: PathArg | None, mask: PathArg | None, uv_wrap: str) -> tuple[ObjMesh, ModuleInput]:
    obj = read_obj(mesh)
    texture_path: Path | PathArg = texture if texture is not None else find_texture(obj, mesh)
    texture_image: Raster = read_image(texture_path)
    mask_image = read_image(mask) if mask is not None else None
    prepared = module_input(
        texture_image, mask_image, os.fspath(texture_path), None if mask is None else os.fspath(mask)
    )
    return dataclasses.replace(obj, uvs=wrap_uvs(obj.uvs, uv_wrap)), prepared


def _call(
    mesh: PathArg, pipeline: Pipeline, prepared: ModuleInput, obj: ObjMesh, method: str
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8]]:
    with _as_user_error(mesh):
        return pipeline(prepared.texture, prepared.mask, obj.positions, obj.uvs, obj.pos_idx, obj.uv_idx, method)


@contextmanager
def _as_user_error(mesh: PathArg) -> Iterator[None]:
    """The module's complaints about a mesh's arrays, as the user's error."""
    try:
        yield
    except ValueError as error:
        raise UserError(f"{os.fspath(mesh)}: {error}") from None
    except MemoryError:
        raise UserError(f"{os.fspath(mesh)}: out of memory") from None


def _check_choice(what: str, value: str, choices: tuple[str, ...]) -> None:
    if value not in choices:
        raise UserError(f"unknown {what} {value!r}; use one of: {', '.join(choices)}")
