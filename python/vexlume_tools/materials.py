"""Finds a mesh's texture through its materials: `mtllib` names .mtl files
(relative to the .obj), `usemtl` picks materials, and a material's `map_Kd`
names the diffuse texture (relative to its .mtl file)."""

from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path

from vexlume_tools.errors import UserError
from vexlume_tools.objfile import ObjMesh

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
    for number, raw in enumerate(text.splitlines(), start=1):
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


def find_texture(mesh: ObjMesh, obj_path: str | os.PathLike[str]) -> Path:
    """The texture named by the materials the mesh uses (all materials of its
    libraries if it has no usemtl). Raises UserError when there is none, or
    when the used materials name more than one texture."""
    obj_name = os.fspath(obj_path)
    if not mesh.material_libraries:
        raise UserError(f"{obj_name}: no texture: the mesh names no material library (mtllib); pass --texture")
    folder = Path(obj_path).parent
    materials: dict[str, TextureRef | None] = {}
    for directive in mesh.material_libraries:
        path = folder / directive.value
        if not path.is_file() and len(directive.value.split()) > 1:
            libraries = [folder / name for name in directive.value.split()]
        else:
            libraries = [path]
        for library in libraries:
            if not library.is_file():
                raise UserError(f"{obj_name}:{directive.line}: material library {library} not found")
            for name, ref in read_material_library(library, str(library)).items():
                if materials.get(name) is None:
                    materials[name] = ref
    used = [d.value for d in mesh.materials] if mesh.materials else list(materials)
    refs: dict[Path, TextureRef] = {}
    for name in used:
        ref = materials.get(name)
        if ref is not None:
            refs.setdefault(ref.path, ref)
    if not refs:
        raise UserError(f"{obj_name}: no texture: none of the mesh's materials has a map_Kd; pass --texture")
    if len(refs) > 1:
        names = ", ".join(ref.written for ref in refs.values())
        raise UserError(f"{obj_name}: the mesh's materials use {len(refs)} textures ({names}); pass --texture to pick one")
    ref = next(iter(refs.values()))
    if not ref.path.is_file():
        raise UserError(f"{ref.library}:{ref.line}: texture {ref.written} not found")
    return ref.path


def _locate(folder: Path, written: str) -> Path:
    """The texture file a map statement means: relative to the .mtl's folder;
    Windows separators are accepted, and a path that does not exist there
    (often an absolute path from another machine) falls back to its bare
    file name next to the .mtl."""
    for candidate in (written, written.replace("\\", "/")):
        path = folder / candidate
        if path.is_file():
            return path
    bare = folder / written.replace("\\", "/").rsplit("/", 1)[-1]
    return bare if bare.is_file() else folder / written.replace("\\", "/")


def _is_number(token: str) -> bool:
    try:
        float(token)
    except ValueError:
        return token.lower() in ("on", "off")
    return True
