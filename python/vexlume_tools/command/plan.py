"""A run's outputs and the checks on them before any work: each mesh's
output names (plan_run), their folders, and the files that each mesh of a
run of several reads and writes, found before any work, so that no mesh's output lands on a file another mesh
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
from collections.abc import Callable, Iterator, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING
from urllib.parse import unquote

from vexlume_tools.errors import UserError, escaped, shown

if TYPE_CHECKING:
    from vexlume_tools.jobs import InpaintResult

_HEAD = 1 << 16  # bytes of an OBJ or PLY file looked at: where exporters write mtllib lines and the header


def plan_run(
    inpaint: bool, meshes: Sequence[str], output: str, mask_output: str | None, texture: str | None, mask: str | None
) -> list[tuple[str, str, str | None]]:
    """(mesh, output, mask output) of each mesh of a run of `inpaint` (else
    `colors`) that writes `output` (and `mask_output`), as the command
    names them; raises UserError, before any work, for a mesh of a kind not
    read, two meshes of one output name, an output folder that is missing
    or not writable, a mask output that is the texture output, and (for
    several meshes) an output of one mesh that another reads or writes. The
    folder -o names for several meshes is made here."""
    from vexlume_tools.formats.textured_mesh import mesh_format

    meshes = list(meshes)
    for mesh in meshes:
        mesh_format(mesh)  # a file of a kind not read stops the run before any work
    image_suffix = _given_texture_suffix if texture is not None else _image_suffix
    outputs = _outputs(meshes, output, image_suffix if inpaint else _ply_suffix, "-o")
    masks: list[str | None] = (
        [*_outputs(meshes, mask_output, _mask_suffix, "--mask-out")] if inpaint and mask_output else [None] * len(meshes)
    )
    _refuse_unwritable([*outputs, *masks])
    for out, mask_out in zip(outputs, masks):
        refuse_same_output(out, mask_out)
    if len(meshes) > 1:
        refuse_clashes([plan_mesh(mesh, out, mask_out, texture, mask) for mesh, out, mask_out in zip(meshes, outputs, masks)])
    return list(zip(meshes, outputs, masks))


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


def _image_suffix(mesh: str) -> tuple[str, bool]:
    """What `inpaint` writes for a mesh in a directory: a glTF mesh is written
    back as one; an OBJ or PLY mesh's textures are named by the job."""
    from vexlume_tools.formats.textured_mesh import is_gltf

    return (Path(mesh).suffix.lower(), False) if is_gltf(mesh) else (".png", True)


def _given_texture_suffix(mesh: str) -> tuple[str, bool]:
    """With --texture every mesh, glTF too, writes the one image the job names."""
    return ".png", True


def _mask_suffix(mesh: str) -> tuple[str, bool]:
    return "_mask.png", True


def _ply_suffix(mesh: str) -> tuple[str, bool]:
    return ".ply", False


def _outputs(meshes: list[str], target: str, suffix: Callable[[str], tuple[str, bool]], option: str) -> list[str]:
    """Output paths: `target` itself for one mesh, unless it is a directory
    the mesh's job does not name files in; for several meshes (or such a
    directory) target/<mesh name><suffix>. suffix(mesh) is (suffix, whether
    the job names its files in a directory itself)."""
    folder = Path(target)
    if len(meshes) == 1 and (not folder.is_dir() or suffix(meshes[0])[1]):
        return [target]
    if folder.exists() and not folder.is_dir():
        raise UserError(f"{option} {target}: must be a directory when several meshes are given")
    named: dict[str, str] = {}
    for mesh in meshes:
        output = str(folder / (Path(mesh).stem + suffix(mesh)[0]))
        if output in named:
            raise UserError(f"{mesh} and {named[output]} would both write {output}; give their files different names")
        named[output] = mesh
    # Only the folder itself is made, as for a mesh's several textures: a
    # missing parent is more likely a typing mistake than a wish, and the
    # check of the outputs' folders names it.
    if folder.parent.is_dir():
        try:
            folder.mkdir(exist_ok=True)
        except OSError as error:
            raise UserError(f"{option} {target}: cannot create the directory: {error.strerror or error}") from None
    return list(named)


def _refuse_unwritable(outputs: list[str | None]) -> None:
    """Raises UserError, before any work, for an output whose folder is
    missing or cannot be written in (a mesh's several textures go into a
    folder that its job creates: its parent must be writable then)."""
    paths = [Path(output) for output in outputs if output is not None]
    for folder in dict.fromkeys(path if path.is_dir() else path.parent for path in paths):
        shown = folder if str(folder) else Path(".")
        if not folder.is_dir():
            if folder.exists():
                raise UserError(f"cannot write into {shown}: it is not a directory")
            missing = folder  # the outermost folder that is missing, the one to create or correct
            while not missing.parent.exists() and missing.parent != missing:
                missing = missing.parent
            if not missing.parent.is_dir():
                raise UserError(f"cannot write into {shown}: {missing.parent} is not a directory")
            named = "" if missing == folder else f" {missing}"
            raise UserError(f"cannot write into {shown}: the directory{named} does not exist")
        if not os.access(folder, os.W_OK | os.X_OK):
            raise UserError(f"cannot write into {shown}: permission denied")


def fill_summary(result: InpaintResult) -> str:
    counts = result.fill
    assert counts is not None
    textures = f" ({result.textures} textures)" if result.textures > 1 else ""
    return (f"{result.mesh}: filled {counts.interior} texels inside the islands and {counts.margin} in the margin, "
            f"{counts.unfilled} inside the islands still masked; {counts.split_vertices} seam vertices split, "
            f"{counts.nearest_vertices} vertices coloured from the nearest vertex{textures}"
            + (f"; depth blend left out on {counts.depth_blend_skipped} texture(s), its smoothing would cost far "
               "more than the mesh's size" if counts.depth_blend_skipped else ""))


def stamp_summary(result: InpaintResult) -> str:
    """What `inpaint` without --fill wrote: the module's stamps under the
    vertices, not a filled hole (a user expecting one would see no change)."""
    textures = f" ({result.textures} textures)" if result.textures > 1 else ""
    return (f"{result.mesh}: stamped {result.texels_filled} texels under the vertices, {result.still_masked} still "
            f"masked{textures}; add --fill for the finished texture")
