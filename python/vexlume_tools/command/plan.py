"""The files that each mesh of a run of several reads and writes, found
before any work, so that no mesh's output lands on a file another mesh
reads or writes (each job checks its own files against each other itself,
exactly, once its mesh is read).

The lists come from what is cheap to read: the OBJ's material libraries
named in its head and their map_Kd files, a PLY header's TextureFile lines,
a glTF file's buffer and image URIs, and the --texture and --mask files.
Both lists may hold more than the job will touch (every texture the
libraries name, not only those the faces use; the folder a mesh of several
textures would fill), so a clash they show is at worst one that a
differently made mesh would have: the run is refused before it starts.
"""

from __future__ import annotations

import os
from collections.abc import Iterator, Sequence
from dataclasses import dataclass
from pathlib import Path
from urllib.parse import unquote

from vexlume_tools.errors import UserError, escaped, shown

_HEAD = 1 << 16  # bytes of an OBJ or PLY file looked at: where exporters write mtllib lines and the header


@dataclass(frozen=True)
class MeshFiles:
    """What one mesh's job reads and may write."""

    mesh: str
    inputs: tuple[Path, ...]
    outputs: tuple[Path, ...]


def plan_mesh(mesh: str, output: str, mask_output: str | None, texture: str | None, mask: str | None) -> MeshFiles:
    """The files of mesh's job that writes `output` (and `mask_output`)."""
    from vexlume_tools.formats.textured_mesh import GLTF_SUFFIXES, mesh_format

    textures = [Path(texture)] if texture is not None else list(_named_textures(mesh))
    inputs = [Path(mesh), *textures]
    if mesh_format(mesh) == "gltf":
        inputs += _gltf_files(Path(mesh))
    elif mesh_format(mesh) == "obj":
        inputs += _obj_libraries(Path(mesh))
    stems = [Path(mesh).stem, *(t.stem for t in textures)]
    if mask is not None:
        folder = Path(mask)
        inputs += [folder / f"{stem}_mask.png" for stem in stems] if folder.is_dir() else [folder]
    out = Path(output)
    outputs = [out]
    if out.suffix.lower() in GLTF_SUFFIXES:  # written back, with the files beside it
        outputs += [out.parent / f"{out.stem}_{Path(unquote(uri)).name}" for uri in _gltf_uris(Path(mesh))]
    elif len(textures) > 1:
        outputs += [out.with_suffix("") / t.name for t in textures]
    if mask_output is not None:
        masks = Path(mask_output)
        outputs.append(masks)
        if len(textures) > 1:
            outputs += [masks.with_suffix("") / f"{t.stem}_mask.png" for t in textures]
    return MeshFiles(mesh, tuple(inputs), tuple(outputs))


def refuse_same_output(output: str, mask_output: str | None) -> None:
    """Raises UserError when a mesh's mask output is its texture output."""
    if mask_output is not None and set(_keys(Path(output))) & set(_keys(Path(mask_output))):
        raise UserError(f"{escaped(mask_output)}: two outputs would be this one file (-o {escaped(output)} and "
                        f"--mask-out {escaped(mask_output)}); give them different names")


def refuse_clashes(plans: Sequence[MeshFiles]) -> None:
    """Raises UserError, naming the file and both meshes, when an output of
    one mesh is an input or an output of another. Files are compared by
    their resolved path, and existing ones also as files (a hard link)."""
    read: dict[object, MeshFiles] = {}
    written: dict[object, MeshFiles] = {}
    for plan in plans:
        for path in plan.inputs:
            for key in _keys(path):
                read.setdefault(key, plan)
    for plan in plans:
        for path in dict.fromkeys(plan.outputs):
            for key in _keys(path):
                reader = read.get(key)
                if reader is not None and reader is not plan:
                    raise UserError(f"{_shown(path)}: an output of {escaped(plan.mesh)} would overwrite a file that "
                                    f"{escaped(reader.mesh)} reads; choose another output")
                writer = written.setdefault(key, plan)
                if writer is not plan:
                    raise UserError(f"{_shown(path)}: both {escaped(writer.mesh)} and {escaped(plan.mesh)} would write "
                                    "this file; give their outputs different names")


def _keys(path: Path) -> Iterator[object]:
    """The resolved path, and the file's identity if it exists."""
    yield os.path.realpath(path)
    try:
        status = os.stat(path)
    except (OSError, ValueError):
        return
    yield (status.st_dev, status.st_ino)


def _shown(path: Path) -> str:
    return os.path.join(escaped(os.fspath(path.parent)), shown(path.name))


def _named_textures(mesh: str) -> Iterator[Path]:
    """The texture files the mesh's materials or header name (not checked to exist)."""
    from vexlume_tools.formats.textured_mesh import mesh_format

    kind = mesh_format(mesh)
    if kind == "obj":
        from vexlume_tools.formats.materials import MaterialLibraries
        from vexlume_tools.formats.objfile import head_libraries

        try:
            materials = MaterialLibraries(mesh).materials(head_libraries(mesh, _HEAD))
        except UserError:  # the job says what is wrong
            return
        yield from dict.fromkeys(ref.path for ref in materials.values() if ref is not None)
    elif kind == "ply":
        folder = Path(mesh).parent
        for written in _ply_texture_names(Path(mesh)):
            slashed = written.replace("\\", "/")
            yield from (folder / written, folder / slashed, folder / slashed.rsplit("/", 1)[-1])
    else:
        for uri in _gltf_uris(Path(mesh), "images"):
            yield Path(mesh).parent / unquote(uri)


def _obj_libraries(mesh: Path) -> list[Path]:
    from vexlume_tools.formats.objfile import head_libraries

    return [mesh.parent / name for d in head_libraries(mesh, _HEAD) for name in dict.fromkeys([d.value, *d.value.split()])]


def _ply_texture_names(mesh: Path) -> list[str]:
    """The TextureFile names of the PLY header, from the file's head."""
    try:
        with open(mesh, "rb") as stream:
            head = stream.read(_HEAD)
    except OSError:
        return []
    names = []
    for line in head.split(b"end_header", 1)[0].splitlines():
        words = line.decode("latin-1").strip().split(None, 2)
        if len(words) == 3 and words[0] == "comment" and words[1].lower() == "texturefile":
            names.append(words[2].strip())
    return names


def _gltf_files(mesh: Path) -> list[Path]:
    return [mesh.parent / unquote(uri) for uri in _gltf_uris(mesh)]


def _gltf_uris(mesh: Path, key: str | None = None) -> list[str]:
    """The file URIs of a glTF file's buffers and images (or of `key` only); [] when it cannot be read."""
    from vexlume_tools.formats.gltf.reader import document_of

    document = document_of(mesh)
    uris = []
    for array in (key,) if key is not None else ("buffers", "images"):
        entries = document.get(array)
        for entry in entries if isinstance(entries, list) else []:
            uri = entry.get("uri") if isinstance(entry, dict) else None
            if isinstance(uri, str) and not uri.startswith("data:"):
                uris.append(uri)
    return uris
