"""Wavefront OBJ reader that keeps position and texture-coordinate indices apart.

A corner `f v/vt` refers to a position and a UV separately, so a vertex on a
UV seam stays one vertex (with two UVs); that is what lets colour cross seams.
Polygons are split into triangle fans (0, i, i + 1). Negative indices count
back from the last `v` / `vt` read before the face; positive indices may
refer to vertices anywhere in the file. A face's material is the last
`usemtl` before it.

The text is UTF-8 (or any ASCII-compatible encoding: names are kept as their
bytes); a UTF-8 byte-order mark is skipped, and UTF-16 or UTF-32 with a
byte-order mark is read as well. The lines are scanned natively
(vexlume_tools._objscan), a large file in pieces side by side.
"""

from __future__ import annotations

import codecs
import mmap
import os
from dataclasses import dataclass, field

import numpy as np
import numpy.typing as npt

from vexlume_tools._objscan import scan
from vexlume_tools.bands import usable_cores
from vexlume_tools.errors import UserError, escaped, reading
from vexlume_tools.formats.filebytes import read_file
from vexlume_tools.formats.mesh_arrays import MeshArrays

Text = bytes | mmap.mmap  # a file's bytes, as filebytes.read_file returns them

# Longest first: the UTF-32 little-endian mark begins with UTF-16's.
_WIDE_MARKS = (
    (codecs.BOM_UTF32_LE, "utf-32"),
    (codecs.BOM_UTF32_BE, "utf-32"),
    (codecs.BOM_UTF16_LE, "utf-16"),
    (codecs.BOM_UTF16_BE, "utf-16"),
)


@dataclass(frozen=True)
class Directive:
    """The argument of an `mtllib` or `usemtl` line and its 1-based line number."""

    value: str
    line: int


@dataclass(frozen=True)
class ObjMesh(MeshArrays):
    """A triangulated mesh (its arrays as MeshArrays), its mtllib and usemtl
    lines, and per face the index into `materials` of the usemtl in effect
    (-1 before the first)."""

    material_libraries: tuple[Directive, ...] = field(default=())
    materials: tuple[Directive, ...] = field(default=())
    face_material: npt.NDArray[np.int32] = field(default_factory=lambda: np.zeros(0, np.int32))


def read_obj(path: str | os.PathLike[str]) -> ObjMesh:
    """Reads an OBJ file; raises UserError naming the file (and line) on failure."""
    name = os.fspath(path)
    with reading(name, "an OBJ file"):
        return parse_obj(read_file(path, name), name)


def parse_obj(data: bytes | mmap.mmap, name: str = "<obj>") -> ObjMesh:
    """Parses the bytes of an OBJ file; name is used in error messages.
    A file without triangles is an error."""
    text = text_bytes(data, name)
    positions, uvs, pos_idx, uv_idx, face_material, libraries, materials, others, error = scan(text, usable_cores())
    if error is not None:
        line, start, message = error
        raise UserError(f"{name}:{line}: {escaped(message.decode('utf-8', 'replace'))}: {_line_text(text, start)!r}")
    if len(pos_idx) == 0:
        if not text[:].strip():
            raise UserError(f"{name}: the file is empty")
        found = f"{len(positions)} {'vertex' if len(positions) == 1 else 'vertices'} and no faces"
        if others:
            found += f" ({others} point and line elements)"
        raise UserError(f"{name}: no triangles to texture: the file has {found}")
    return ObjMesh(
        positions=positions,
        uvs=uvs,
        pos_idx=pos_idx,
        uv_idx=uv_idx,
        material_libraries=tuple(Directive(os.fsdecode(value), line) for line, value in libraries),
        materials=tuple(Directive(os.fsdecode(value), line) for line, value in materials),
        face_material=face_material,
    )


def text_bytes(data: Text, name: str) -> Text:
    """A text file's bytes as ASCII-compatible bytes with '\\n' line ends:
    byte-order marks handled, NUL bytes refused."""
    head = data[:4]
    if head.startswith(codecs.BOM_UTF8):
        data = data[len(codecs.BOM_UTF8) :]
    else:
        for mark, codec in _WIDE_MARKS:
            if head.startswith(mark):
                try:
                    data = data[:].decode(codec).encode("utf-8")
                except UnicodeDecodeError as error:
                    raise UserError(f"{name}: cannot decode the text as {codec.upper()}: {error.reason}") from None
                break
    if data.find(b"\0") >= 0:
        raise UserError(f"{name}: not a text file: it holds NUL bytes (UTF-16 or UTF-32 needs a byte-order mark)")
    if data.find(b"\n") < 0 and data.find(b"\r") >= 0:  # classic Mac line ends
        data = data[:].replace(b"\r", b"\n")
    return data


def head_libraries(path: str | os.PathLike[str], size: int = 1 << 16) -> tuple[Directive, ...]:
    """The mtllib lines among the whole lines of the file's first `size`
    bytes, where exporters write them; () when the file cannot be read."""
    try:
        with open(path, "rb") as stream:
            start = stream.read(size)
        head = text_bytes(start[: start.rfind(b"\n") + 1], os.fspath(path))
    except (OSError, UserError):
        return ()
    libraries = scan(head)[5]
    return tuple(Directive(os.fsdecode(value), line) for line, value in libraries)


def _line_text(text: Text, start: int) -> str:
    end = text.find(b"\n", start)
    raw = text[start : end if end >= 0 else len(text)].strip()
    shown = raw.decode("utf-8", "replace")
    return shown if len(shown) <= 60 else shown[:57] + "..."
