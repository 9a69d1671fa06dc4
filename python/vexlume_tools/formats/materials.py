"""Finds an OBJ mesh's textures through its materials: `mtllib` names .mtl
files (relative to the .obj), `usemtl` picks materials, and a material's
`map_Kd` names the diffuse texture (relative to its .mtl file).
MaterialLibraries reads each .mtl file of one mesh once."""

from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import numpy.typing as npt

from vexlume_tools.errors import UserError, is_file, shown
from vexlume_tools.formats.objfile import Directive, ObjMesh, text_bytes

# Options a texture map statement may carry before its file name, with how
# many values each takes (a range for -o, -s and -t: u [v [w]]).
_MAP_OPTIONS: dict[str, tuple[int, int]] = {
    "-blendu": (1, 1),
    "-blendv": (1, 1),
    "-bm": (1, 1),
    "-boost": (1, 1),
    "-cc": (1, 1),
    "-clamp": (1, 1),
    "-imfchan": (1, 1),
    "-mm": (2, 2),
    "-o": (1, 3),
    "-s": (1, 3),
    "-t": (1, 3),
    "-texres": (1, 1),
    "-type": (1, 1),
}


@dataclass(frozen=True)
class TextureRef:
    """A map_Kd statement: the file it names, resolved, and where it stands."""

    path: Path
    written: str
    library: str
    line: int


def map_file_name(arguments: str) -> str:
    """The file name of a texture map statement's arguments, options removed."""
    tokens = arguments.split()
    position = 0
    while position < len(tokens) - 1 and tokens[position].startswith("-"):
        option = tokens[position].lower()
        least, most = _MAP_OPTIONS.get(option, (0, 3))
        position += 1
        taken = 0
        while taken < most and position < len(tokens) - 1 and (taken < least or _is_number(tokens[position])):
            position += 1
            taken += 1
    return " ".join(tokens[position:])


def read_material_library(path: Path, shown: str) -> dict[str, TextureRef | None]:
    """Material name -> its map_Kd (None for a material without one)."""
    try:
        text = path.read_bytes()
    except FileNotFoundError:
        raise UserError(f"{shown}: no such file") from None
    except OSError as error:
        raise UserError(f"{shown}: cannot read: {error.strerror or error}") from None
    materials: dict[str, TextureRef | None] = {}
    current: str | None = None
    for number, raw in enumerate(text_bytes(text, shown)[:].splitlines(), start=1):
        line = os.fsdecode(raw.split(b"#", 1)[0].strip())
        keyword, _, rest = line.partition(" ")
        keyword = keyword.lower()
        if keyword == "newmtl":
            current = rest.strip()
            materials.setdefault(current, None)
        elif keyword == "map_kd" and current is not None and materials[current] is None:
            written = map_file_name(rest)
            if not written:
                raise UserError(f"{shown}:{number}: map_Kd names no file")
            materials[current] = TextureRef(_locate(path.parent, written), written, shown, number)
    return materials


@dataclass(frozen=True)
class FaceTextures:
    """The textures a mesh's faces use, in order of first use, and per face
    (F,) int32 the index of its texture (-1 for a face without one)."""

    textures: tuple[TextureRef, ...]
    face_texture: npt.NDArray[np.int32]


class MaterialLibraries:
    """The material libraries of one OBJ file, each .mtl file read once
    however often it is asked for: the guess at the texture from the
    libraries in the file's head (sole_texture) and the faces' textures
    afterwards (face_textures) share what was read, a library's fault
    included."""

    def __init__(self, obj_path: str | os.PathLike[str]) -> None:
        self.obj_name = os.fspath(obj_path)
        self.folder = Path(obj_path).parent
        self._read: dict[Path, dict[str, TextureRef | None] | UserError] = {}

    def face_textures(self, mesh: ObjMesh) -> FaceTextures:
        """Each face's texture: the map_Kd of the last usemtl before it. Faces
        before any usemtl take the texture of the libraries' materials when
        these name exactly one. Raises UserError when the mesh names no
        library, a library is missing, or no face has a texture."""
        if not mesh.material_libraries:
            raise UserError(f"{self.obj_name}: no texture: the mesh names no material library (mtllib); pass --texture")
        materials = self.materials(mesh.material_libraries)
        named = {ref.path: ref for ref in materials.values() if ref is not None}
        before_any = next(iter(named.values())) if len(named) == 1 else None
        # Directive i's texture sits at i + 1; faces before any usemtl use slot 0.
        slots = [before_any] + [materials.get(directive.value) for directive in mesh.materials]
        # Faces come in runs of one material: their first faces, in file order.
        slot_of_face = mesh.face_material + 1
        run_starts = np.flatnonzero(np.diff(slot_of_face, prepend=-1))
        textures: dict[Path, int] = {}
        slot_texture = np.full(len(slots), -1, np.int32)
        for slot in dict.fromkeys(slot_of_face[run_starts].tolist()):
            ref = slots[slot]
            if ref is not None:
                slot_texture[slot] = textures.setdefault(ref.path, len(textures))
        if not textures:
            raise UserError(f"{self.obj_name}: no texture: none of the mesh's materials has a map_Kd; pass --texture")
        refs = tuple(named[path] for path in textures)
        for ref in refs:
            if not is_file(ref.path):
                raise UserError(f"{shown(ref.library)}:{ref.line}: texture {shown(ref.written)} not found")
        return FaceTextures(refs, slot_texture[slot_of_face])

    def sole_texture(self, directives: tuple[Directive, ...]) -> Path | None:
        """The texture file of the materials of these mtllib directives' libraries
        when they name exactly one, else None; None also when a library cannot
        be read."""
        try:
            materials = self.materials(directives)
        except UserError:
            return None
        named = {ref.path for ref in materials.values() if ref is not None}
        return named.pop() if len(named) == 1 else None

    def materials(self, directives: tuple[Directive, ...]) -> dict[str, TextureRef | None]:
        """Material name -> map_Kd over the libraries of the mtllib directives;
        the first library that gives a material a texture wins."""
        materials: dict[str, TextureRef | None] = {}
        for directive in directives:
            path = self.folder / directive.value
            if not is_file(path) and len(directive.value.split()) > 1:
                libraries = [self.folder / name for name in directive.value.split()]
            else:
                libraries = [path]
            for library in libraries:
                if not is_file(library):
                    raise UserError(f"{self.obj_name}:{directive.line}: material library {shown(library)} not found")
                for name, ref in self._library(library).items():
                    if materials.get(name) is None:
                        materials[name] = ref
        return materials

    def files(self, mesh: ObjMesh) -> tuple[Path, ...]:
        """The .mtl files the OBJ's mtllib lines may name (a line naming several, each of them)."""
        directives = mesh.material_libraries
        return tuple(self.folder / name for d in directives for name in dict.fromkeys([d.value, *d.value.split()]))

    def _library(self, library: Path) -> dict[str, TextureRef | None]:
        found = self._read.get(library)
        if found is None:
            try:
                found = read_material_library(library, shown(library))
            except UserError as error:
                found = error
            self._read[library] = found
        if isinstance(found, UserError):
            raise UserError(str(found)) from None
        return found


def _locate(folder: Path, written: str) -> Path:
    """The texture file a map statement means: relative to the .mtl's folder;
    Windows separators are accepted, and a path that does not exist there
    (often an absolute path from another machine) falls back to its bare
    file name next to the .mtl."""
    for candidate in (written, written.replace("\\", "/")):
        path = folder / candidate
        if is_file(path):
            return path
    bare = folder / written.replace("\\", "/").rsplit("/", 1)[-1]
    return bare if is_file(bare) else folder / written.replace("\\", "/")


def _is_number(token: str) -> bool:
    try:
        float(token)
    except ValueError:
        return token.lower() in ("on", "off")
    return True
