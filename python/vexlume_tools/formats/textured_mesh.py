"""A mesh as the jobs work on it, whatever file it came from: shared
positions and UVs, triangles, the texture each triangle uses, and the files
it was read from. load_mesh reads it in one call of the format's reader.

OBJ faces take the map_Kd of their material (or the --texture image); glTF
primitives the base-colour texture of theirs (see vexlume_tools.formats.gltf);
PLY faces the TextureFile of the header their texnumber picks (see
vexlume_tools.formats.plyread). MESH_FORMATS says which file suffix is which.
"""

from __future__ import annotations

import dataclasses
import os
from concurrent.futures import Future, ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import TYPE_CHECKING

import numpy as np
import numpy.typing as npt

from vexlume_tools.errors import UserError, escaped, shown
from vexlume_tools.formats.images import Raster, decode_image
from vexlume_tools.formats.materials import MaterialLibraries
from vexlume_tools.formats.mesh_arrays import MeshArrays
from vexlume_tools.formats.objfile import ObjMesh, head_libraries, read_obj
from vexlume_tools.formats.pngread import DEFAULT_MAX_PIXELS
from vexlume_tools.formats.weld import weld_positions
from vexlume_tools.uvwrap import UvWrap

if TYPE_CHECKING:
    from vexlume_tools.formats import gltf

# The mesh files the command reads, by suffix (compared in lower case).
MESH_FORMATS = {".obj": "obj", ".ply": "ply", ".gltf": "gltf", ".glb": "gltf"}
GLTF_SUFFIXES = tuple(suffix for suffix, kind in MESH_FORMATS.items() if kind == "gltf")


@dataclass(frozen=True)
class TextureImage:
    """A texture: `name` is its file name (for messages and output names);
    its bytes are the file at `path` or `data`, embedded in the mesh file."""

    name: str
    path: Path | None = None
    data: bytes | None = None
    index: int | None = None  # the image's index in a glTF file
    decoding: Future[Raster] | None = None  # the file's read, started early

    def read(self, max_pixels: int = DEFAULT_MAX_PIXELS) -> Raster:
        if self.decoding is not None:  # started with the max_pixels of load_mesh
            return self.decoding.result()
        if self.data is not None:
            return decode_image(self.data, escaped(self.name), max_pixels=max_pixels)
        assert self.path is not None
        return decode_image(os.fspath(self.path), escaped(os.fspath(self.path)), max_pixels=max_pixels)

    def file_bytes(self) -> bytes:
        """The image file's bytes as they stand, for a copy that is no re-encode."""
        if self.data is not None:
            return self.data
        assert self.path is not None
        try:
            return self.path.read_bytes()
        except OSError as error:
            raise UserError(f"{shown(self.path)}: cannot read: {error.strerror or error}") from None


@dataclass(frozen=True)
class TexturedMesh(MeshArrays):
    """The mesh's arrays (as MeshArrays) and per face (F,) the index of its
    texture in `textures` (-1: none). wraps[t] is how texture t's UVs
    outside [0, 1] address it; `wrap_by_default` says the clamp came from
    no one's choice (an OBJ without --uv-wrap). alpha_modes[t] is the glTF
    alphaMode of texture t's materials (OPAQUE, BLEND or MASK; OPAQUE for
    OBJ and PLY). notes and warnings are one-line remarks on how the file
    was read; inputs are the files it was read from (mesh, .mtl, .bin,
    images); asset is the glTF file for writing it back."""

    face_texture: npt.NDArray[np.int32]
    textures: tuple[TextureImage, ...]
    wraps: tuple[UvWrap, ...]
    wrap_by_default: bool = False
    notes: tuple[str, ...] = field(default=())
    asset: gltf.GltfAsset | None = None
    alpha_modes: tuple[str, ...] = ()
    warnings: tuple[str, ...] = ()
    inputs: tuple[Path, ...] = ()
    position_mesh: npt.NDArray[np.int32] | None = None  # glTF: the mesh of each position, for its node transform

    def alpha_mode(self, t: int) -> str:
        return self.alpha_modes[t] if self.alpha_modes else "OPAQUE"


def mesh_format(path: str | os.PathLike[str]) -> str:
    """"obj", "ply" or "gltf" by the file's suffix; UserError for any other."""
    suffix = Path(path).suffix.lower()
    if suffix in MESH_FORMATS:
        return MESH_FORMATS[suffix]
    known = list(MESH_FORMATS)
    what = f"{shown(suffix, 40)} meshes" if suffix else "a mesh without a suffix"
    raise UserError(f"{os.fspath(path)}: cannot read {what}; use {', '.join(known[:-1])} or {known[-1]}")


def is_gltf(path: str | os.PathLike[str]) -> bool:
    return Path(path).suffix.lower() in GLTF_SUFFIXES


def load_mesh(
    path: str | os.PathLike[str],
    texture: str | os.PathLike[str] | None,
    uv_wrap: UvWrap | None,
    max_pixels: int = DEFAULT_MAX_PIXELS,
) -> TexturedMesh:
    """Reads an OBJ, PLY or glTF mesh and finds its faces' textures: one
    reader for the file's format, which reads the mesh and what it refers
    to (.mtl files, .bin buffers) once each and returns all that the jobs
    need. With `texture`, every face uses that image and the materials (or
    the PLY header's TextureFile lines) are not read. uv_wrap overrides the
    wraps of glTF samplers; OBJ and PLY UVs clamp without it (a glTF mesh
    keeps its samplers' wraps with `texture` too). max_pixels is the limit
    of the textures' size. Raises UserError when no face has a texture."""
    return _READERS[mesh_format(path)](path, texture, uv_wrap, max_pixels)


def _obj_mesh(
    path: str | os.PathLike[str], texture: str | os.PathLike[str] | None, uv_wrap: UvWrap | None, max_pixels: int
) -> TexturedMesh:
    """An OBJ mesh with the textures of its faces' materials, or with the
    one `texture` on every face."""
    libraries = MaterialLibraries(path)
    obj, early = _read_obj_and_texture(path, texture, libraries, max_pixels)
    files = (Path(path), *libraries.files(obj))
    if texture is not None:
        return _given_texture(obj, texture, uv_wrap, files, early[1] if early is not None else None)
    found = libraries.face_textures(obj)
    textures = tuple(
        TextureImage(Path(ref.written.replace("\\", "/")).name, ref.path,
                     decoding=early[1] if early is not None and early[0] == ref.path else None)
        for ref in found.textures
    )
    return TexturedMesh(
        obj.positions, obj.uvs, obj.pos_idx, obj.uv_idx, found.face_texture, textures,
        tuple(uv_wrap or "clamp" for _ in textures), wrap_by_default=uv_wrap is None,
        inputs=(*files, *(t.path for t in textures if t.path is not None)),
    )


def _read_obj_and_texture(
    path: str | os.PathLike[str], texture: str | os.PathLike[str] | None, libraries: MaterialLibraries, max_pixels: int
) -> tuple[ObjMesh, tuple[Path, Future[Raster]] | None]:
    """Reads the OBJ file and, meanwhile, decodes the texture: the given one,
    or the one it most likely uses: the only one its material libraries
    name, when the libraries stand in the file's head as exporters write
    them (`libraries` keeps what was read of them for the faces' textures).
    Which texture the faces really use is decided afterwards; the early
    read serves only if it is that one. A fault of the early read shows
    only when the texture is used, after the mesh's own faults."""
    pool = ThreadPoolExecutor(2)
    try:
        reading = pool.submit(read_obj, path)
        likely = Path(texture) if texture is not None else libraries.sole_texture(head_libraries(path))
        early = None if likely is None else (likely, pool.submit(decode_image, os.fspath(likely), escaped(os.fspath(likely)),
                                                              max_pixels=max_pixels))
        return reading.result(), early
    finally:
        pool.shutdown(wait=False)


def _ply_mesh(
    path: str | os.PathLike[str], texture: str | os.PathLike[str] | None, uv_wrap: UvWrap | None, max_pixels: int
) -> TexturedMesh:
    """A PLY mesh with the textures of its header, or with the one `texture`
    on every face."""
    from vexlume_tools.formats.plyread import ply_textures, read_ply  # with plyfile, for PLY files only

    ply = read_ply(path)
    notes: tuple[str, ...] = ()
    if len(ply.uvs) == len(ply.positions) and np.array_equal(ply.pos_idx, ply.uv_idx):
        # One UV per vertex (s/t and the like): a seam's vertices are copies
        # at one position, welded so that colour crosses the seam, as for glTF.
        positions, pos_idx, welded = weld_positions(ply.positions, ply.pos_idx)
        if welded:
            ply = dataclasses.replace(ply, positions=positions, pos_idx=pos_idx)
            count = len(positions) + welded
            notes = (f"{os.fspath(path)}: welded {count} vertices into {len(positions)} (bit-identical positions "
                     "of vertices with one UV each)",)
    if texture is not None:
        return dataclasses.replace(_given_texture(ply, texture, uv_wrap, (Path(path),)), notes=notes)
    paths, face_texture = ply_textures(ply, path)
    return TexturedMesh(
        ply.positions, ply.uvs, ply.pos_idx, ply.uv_idx, face_texture,
        tuple(TextureImage(texture.name, texture) for texture in paths),
        tuple(uv_wrap or "clamp" for _ in paths), wrap_by_default=uv_wrap is None, inputs=(Path(path), *paths),
        notes=notes,
    )


def _gltf_mesh(
    path: str | os.PathLike[str], texture: str | os.PathLike[str] | None, uv_wrap: UvWrap | None, max_pixels: int
) -> TexturedMesh:
    """A glTF mesh with its base-colour textures, or with the one `texture`
    on every face that has UVs, wrapped as the faces' samplers say."""
    from vexlume_tools.formats import gltf  # loaded for glTF files only: the OBJ path starts faster

    scene = gltf.read_gltf(path, uv_wrap, one_texture=texture is not None)
    if texture is None:
        if not scene.images:
            raise UserError(f"{os.fspath(path)}: no texture: no material of the mesh has a base-colour texture; "
                            "pass --texture")
        textures = tuple(TextureImage(image.name, image.path, image.data, image.index) for image in scene.images)
    else:
        textures = (TextureImage(Path(texture).name, Path(texture)),)
    inputs = gltf.asset_files(scene.asset) + (() if texture is None else (Path(texture),))
    return TexturedMesh(
        scene.positions, scene.uvs, scene.pos_idx, scene.uv_idx,
        np.where(scene.face_texture == gltf.NO_UVS, -1, scene.face_texture).astype(np.int32),
        textures, scene.wraps, notes=scene.notes, asset=scene.asset, alpha_modes=scene.alpha_modes,
        warnings=scene.warnings, inputs=inputs, position_mesh=scene.position_mesh,
    )


def _given_texture(
    mesh: MeshArrays, texture: str | os.PathLike[str], uv_wrap: UvWrap | None, inputs: tuple[Path, ...],
    decoding: Future[Raster] | None = None,
) -> TexturedMesh:
    """The mesh with `texture` on every face, its UVs clamped unless uv_wrap
    says otherwise; `inputs` are the files the mesh was read from."""
    return TexturedMesh(
        mesh.positions, mesh.uvs, mesh.pos_idx, mesh.uv_idx, np.zeros(len(mesh.pos_idx), np.int32),
        (TextureImage(Path(texture).name, Path(texture), decoding=decoding),), (uv_wrap or "clamp",),
        wrap_by_default=uv_wrap is None, inputs=(*inputs, Path(texture)),
    )


# One reader a format, each called as (path, texture, uv_wrap, max_pixels);
# only the OBJ reader decodes a texture while it reads, and so uses max_pixels.
_READERS = {"obj": _obj_mesh, "ply": _ply_mesh, "gltf": _gltf_mesh}
