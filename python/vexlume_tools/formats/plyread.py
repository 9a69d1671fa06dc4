"""Textured PLY meshes, as scanning and photogrammetry tools write them.

The texture is named by `comment TextureFile <name>` header lines (relative
to the PLY's folder); with several, the per-face `texnumber` property picks
one. UVs are either per face corner, a `texcoord` list on the face element
(u0 v0 u1 v1 ...), or per vertex (`s`/`t`, `u`/`v` or `texture_u`/`texture_v`).
Positions stay shared vertices, so colour spreads across a UV seam: corner
UVs become one UV index per distinct (vertex, u, v), as an OBJ exporter
writes `vt` lines, and a seam vertex is one position with several UVs.
Faces are `vertex_indices` (or `vertex_index`) lists, polygons split into
fans (0, i, i + 1).

plyfile reads the header and the data, ASCII or binary; the element counts
of the header are checked against the file's size first, so that a damaged
count cannot make it allocate without bound.
"""

from __future__ import annotations

import io
import re
import mmap
import os
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np
import numpy.typing as npt
from plyfile import PlyData, PlyElement, PlyElementParseError, PlyListProperty, PlyParseError  # type: ignore[import-untyped]

from vexlume_tools.errors import UserError, is_file, reading, shown
from vexlume_tools.formats.filebytes import read_file
from vexlume_tools.formats.mesh_arrays import MeshArrays

# Per-vertex UV property pairs, in the order they are looked for.
VERTEX_UV_NAMES = (("s", "t"), ("u", "v"), ("texture_u", "texture_v"))
FACE_INDEX_NAMES = ("vertex_indices", "vertex_index")

# Every type name plyfile reads, with its size in binary: the standard
# names, the sized ones and numpy's short codes. A name missing here would
# let a count pass unchecked, so a name not found still costs one byte.
_BINARY_SIZES = {
    "char": 1, "int8": 1, "i1": 1, "uchar": 1, "uint8": 1, "u1": 1, "b1": 1,
    "short": 2, "int16": 2, "i2": 2, "ushort": 2, "uint16": 2, "u2": 2,
    "int": 4, "int32": 4, "i4": 4, "uint": 4, "uint32": 4, "u4": 4, "float": 4, "float32": 4, "f4": 4,
    "double": 8, "float64": 8, "f8": 8,
}
# The fewest values a face's lists hold in a mesh this reader accepts: a
# polygon has at least 3 corners, texcoord u and v for each.
_LEAST_FACE_VALUES = {b"vertex_indices": 3, b"vertex_index": 3, b"texcoord": 6}
# A file too short for as many faces of 3 corners as its header declares is
# read all the same up to this many faces, so that the error names the
# face at fault; beyond it, plyfile's row objects for faces that cannot be
# a mesh (empty lists, a byte each) would cost over a hundred times the file.
NAMED_FAULT_FACES = 1 << 16
_FLOAT32_MAX = float(np.finfo(np.float32).max)
HEADER_LIMIT = 1 << 20
_HEADER_END = re.compile(rb"[\r\n]end_header(?:\r\n|\r|\n)")


@dataclass(frozen=True)
class PlyMesh(MeshArrays):
    """The mesh's arrays (as MeshArrays), each triangle's `texnumber` (F,)
    int64 (0 without that property) and the header's TextureFile names in
    order."""

    texnumber: npt.NDArray[np.int64]
    texture_files: tuple[str, ...]


def read_ply(path: str | os.PathLike[str]) -> PlyMesh:
    """Reads a PLY file; raises UserError naming the file on failure."""
    name = os.fspath(path)
    with reading(name, "a PLY file"):
        data = read_file(path, name)
    return parse_ply(data, name)


def parse_ply(data: bytes | mmap.mmap, name: str = "<ply>") -> PlyMesh:
    """Parses the bytes of a PLY file; name is used in error messages."""
    _check_counts(data, name)
    triangle_lists = _triangle_lists(data)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # numpy's note on an empty ASCII list
            ply = _read_triangles(data, triangle_lists) if triangle_lists else None
            if ply is None:
                ply = PlyData.read(io.BytesIO(data), mmap=False)
    except (PlyParseError, ValueError, OverflowError) as error:
        raise UserError(f"{name}: cannot read the PLY file: {shown(error)}") from None
    elements = {element.name: element for element in ply.elements}
    vertex, face = elements.get("vertex"), elements.get("face")
    positions = _positions(vertex, name)
    if face is None or face.count == 0:
        raise UserError(f"{name}: no triangles to texture: the file has {len(positions)} vertices and no faces")
    corners, starts = _polygons(face, name, len(positions))
    triangles = _fans(starts)
    texcoord = _property(face, "texcoord", name, listed=True)
    if texcoord is not None:
        corner_uvs = _corner_uvs(texcoord, starts, len(corners), name)
        uvs, corner_uv_idx = _merged_uvs(corners, corner_uvs)
        uv_idx = corner_uv_idx[triangles].astype(np.int32)
    else:
        uvs = _vertex_uvs(vertex, name)
        uv_idx = corners[triangles]
    texnumber = _property(face, "texnumber", name, listed=False)
    polygon_of_triangle = np.repeat(np.arange(face.count), np.diff(starts) - 2)
    return PlyMesh(
        positions, uvs, corners[triangles], uv_idx,
        np.zeros(len(triangles), np.int64) if texnumber is None else _texnumbers(texnumber, name)[polygon_of_triangle],
        _texture_files(ply),
    )


def ply_textures(mesh: PlyMesh, ply_path: str | os.PathLike[str]) -> tuple[tuple[Path, ...], npt.NDArray[np.int32]]:
    """The texture files the header names, resolved and checked to exist,
    and each triangle's index among them. A name is relative to the PLY's
    folder; `\\` separators are accepted, and a path that is not there (an
    absolute path from another machine) is looked up by its bare file name."""
    name = os.fspath(ply_path)
    if not mesh.texture_files:
        raise UserError(f"{name}: no texture: the header has no 'comment TextureFile' line; pass --texture")
    folder = Path(ply_path).parent
    paths = []
    for written in mesh.texture_files:
        if not written:
            raise UserError(f"{name}: a 'comment TextureFile' line names no file")
        path = _locate(folder, written)
        if not is_file(path):
            raise UserError(f"{name}: texture {shown(written)} (comment TextureFile) not found")
        paths.append(path)
    outside = (mesh.texnumber < 0) | (mesh.texnumber >= len(paths))
    if outside.any():
        value = mesh.texnumber[np.argmax(outside)]
        raise UserError(
            f"{name}: texnumber {value} names no texture: the header has {len(paths)} TextureFile line"
            f"{'' if len(paths) == 1 else 's'}"
        )
    return tuple(paths), mesh.texnumber.astype(np.int32)


def _read_triangles(data: bytes | mmap.mmap, lengths: dict[str, dict[str, int]]) -> PlyData | None:
    """The binary PLY in data read whole, if its face lists have the lengths
    of triangles (3 corners, 6 texcoord values); None if not.
    plyfile reads lists of known length as one array, but only from a file
    it can map: a memory file, which no other process can cut short."""
    descriptor = os.memfd_create("ply", os.MFD_CLOEXEC)
    with open(descriptor, "w+b") as stream:
        stream.write(data)
        stream.seek(0)
        try:
            return PlyData.read(stream, mmap="c", known_list_len=lengths)
        except PlyElementParseError:
            return None  # other lengths, or a damaged file: read row by row, which names the fault


# The list properties of faces that hold triangles, by their lengths then.
_TRIANGLE_LISTS = {b"vertex_indices": 3, b"vertex_index": 3, b"texcoord": 6}


def _triangle_lists(data: bytes | mmap.mmap) -> dict[str, dict[str, int]] | None:
    """plyfile's known_list_len for a binary file whose only list properties
    are those of _TRIANGLE_LISTS, on the face element; None for any other
    (and for ASCII), which is read row by row. Call after _check_counts."""
    end = _HEADER_END.search(data[:HEADER_LIMIT])
    assert end is not None
    element = b""
    lengths: dict[str, int] = {}
    for line in data[: end.start()].replace(b"\r", b"\n").split(b"\n"):
        words = line.split()
        if words[:1] == [b"format"] and words[1:2] == [b"ascii"]:
            return None
        if words[:1] == [b"element"] and len(words) > 1:
            element = words[1]
        elif words[:2] == [b"property", b"list"]:
            if element != b"face" or len(words) != 5 or words[4] not in _TRIANGLE_LISTS:
                return None
            lengths[words[4].decode("ascii")] = _TRIANGLE_LISTS[words[4]]
    return {"face": lengths} if lengths else None


def _check_counts(data: bytes | mmap.mmap, name: str) -> None:
    """Refuses a header whose elements need more bytes than the file has
    after it, before plyfile allocates rows by the count. A binary row takes
    at least its scalars and list lengths, an ASCII value at least a digit
    and a separator; with more than NAMED_FAULT_FACES faces, a face's lists
    at least the values of a triangle's. A header must end within its first HEADER_LIMIT bytes: plyfile reads it a
    character at a time. Lines this cannot make out are left to plyfile,
    which says what is wrong with them."""
    if not data[:3] == b"ply":
        raise UserError(f"{name}: not a PLY file: it does not start with 'ply'")
    end = _HEADER_END.search(data[:HEADER_LIMIT])
    if end is None:
        raise UserError(f"{name}: the header has no end_header line in its first {HEADER_LIMIT} bytes")
    body = len(data) - end.end()
    lines = [line.split() for line in data[: end.start()].replace(b"\r", b"\n").split(b"\n")]
    formats = [line[1] for line in lines if line[:1] == [b"format"] and len(line) > 1]
    if formats[:1] not in ([b"ascii"], [b"binary_little_endian"], [b"binary_big_endian"]):
        return
    binary = formats[0] != b"ascii"
    elements: list[tuple[str, int, list[list[bytes]]]] = []  # each element's line, count and property lines
    for line in lines:
        if line[:1] == [b"element"] and len(line) == 3:
            try:
                count = int(line[2])
            except ValueError:
                return
            if count < 0:
                raise UserError(f"{name}: the header's {shown(b' '.join(line).decode('ascii', 'replace'))!r} "
                                "has a negative count")
            elements.append((b" ".join(line).decode("ascii", "replace"), count, []))
        elif line[:1] == [b"property"] and elements and len(line) >= 3:
            elements[-1][2].append(line)
    # A row without properties still takes a line in ASCII; in binary, one
    # byte is asked of it too, so that its count is bounded by the file.
    texts = [text for text, _, _ in elements]
    needs = [count * max(_least_row(properties, False, binary), 1) for _, count, properties in elements]
    slack = 0 if binary else 1  # the last ASCII value needs no separator
    _refuse_over(needs, slack, body, texts, name, "")
    faces = [count if text.split()[1] == "face" else 0 for text, count, _ in elements]
    if max(faces, default=0) > NAMED_FAULT_FACES:
        needs = [count * max(_least_row(properties, text.split()[1] == "face", binary), 1)
                 for text, count, properties in elements]
        _refuse_over(needs, slack, body, texts, name, " for faces of 3 corners or more")


def _refuse_over(needs: list[int], slack: int, body: int, texts: list[str], name: str, why: str) -> None:
    """Raises UserError if the elements need more than the body's bytes
    (their rows' needs less slack)."""
    need = sum(needs) - slack
    if need > body:
        largest = texts[needs.index(max(needs))]
        raise UserError(
            f"{name}: the header's elements need at least {need} bytes{why}, but {body} follow the header "
            f"({shown(largest)!r})"
        )


def _least_row(properties: list[list[bytes]], face: bool, binary: bool) -> int:
    """The least bytes of a row of an element with the given property lines
    (the header's words); for the face element (`face`), with lists of the
    lengths of a triangle's."""
    lists = {line[4] for line in properties if line[1] == b"list" and len(line) == 5} if face else set()
    least = dict(_LEAST_FACE_VALUES)
    if b"vertex_indices" in lists:  # the mesh is read from it, not from vertex_index
        least[b"vertex_index"] = 0
    size = 0
    for line in properties:
        if line[1] == b"list" and len(line) >= 4:
            values = least.get(line[4], 0) if len(line) == 5 and line[4] in lists else 0
            size += _value_bytes(line[2], binary) + values * _value_bytes(line[3], binary)
        else:
            size += _value_bytes(line[1], binary)
    return size


def _value_bytes(kind: bytes, binary: bool) -> int:
    """The least bytes of one value of a type: its size in binary (1 for a
    name plyfile will refuse anyway), a digit and a separator in ASCII."""
    return _BINARY_SIZES.get(kind.decode("ascii", "replace"), 1) if binary else 2


def _property(element: PlyElement, prop: str, name: str, listed: bool) -> npt.NDArray[np.generic] | None:
    """The data of an element's property (None if it has none), checked to
    be a list or a scalar as expected."""
    found = next((p for p in element.properties if p.name == prop), None)
    if found is None:
        return None
    if isinstance(found, PlyListProperty) != listed:
        kind = "a list" if listed else "a single value"
        raise UserError(f"{name}: {shown(element.name)} property {prop!r} must be {kind}")
    data: npt.NDArray[np.generic] = np.asarray(element.data[prop])
    return data


def _positions(vertex: PlyElement | None, name: str) -> npt.NDArray[np.float32]:
    if vertex is None:
        raise UserError(f"{name}: no triangles to texture: the file has no vertex element")
    columns = [column for axis in "xyz" if (column := _property(vertex, axis, name, listed=False)) is not None]
    if len(columns) < 3:
        raise UserError(f"{name}: the vertex element needs properties x, y and z")
    return _float32(np.stack(columns, axis=1) if len(vertex.data) else np.zeros((0, 3)), "vertex", "coordinate", name)


def _vertex_uvs(vertex: PlyElement | None, name: str) -> npt.NDArray[np.float32]:
    assert vertex is not None
    for u_name, v_name in VERTEX_UV_NAMES:
        u, v = _property(vertex, u_name, name, listed=False), _property(vertex, v_name, name, listed=False)
        if u is not None and v is not None:
            return _float32(np.stack([u, v], axis=1), "vertex", "texture coordinate", name)
    raise UserError(
        f"{name}: no texture coordinates: the faces have no texcoord list and the vertices no "
        "s/t, u/v or texture_u/texture_v properties"
    )


def _float32(values: npt.NDArray[np.generic], row: str, what: str, name: str) -> npt.NDArray[np.float32]:
    """values (R, C) as float32, refusing non-finite values and values
    beyond single precision; `row` names what a row is in messages."""
    wide = values.astype(np.float64)
    bad = ~np.isfinite(wide) | (np.abs(wide) > _FLOAT32_MAX)
    if bad.any():
        at = np.argwhere(bad)[0]
        value = float(wide[tuple(at)])
        reason = "is not finite" if not np.isfinite(value) else "is too large for single precision"
        raise UserError(f"{name}: {row} {at[0]}: {what} {value!r} {reason}")
    return wide.astype(np.float32)


def _polygons(face: PlyElement, name: str, vertices: int) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.int64]]:
    """The faces' vertex indices, all polygons one after another, and where
    each polygon starts (F + 1 offsets); checks sizes and index ranges."""
    rows = next((_property(face, prop, name, listed=True) for prop in FACE_INDEX_NAMES
                 if any(p.name == prop for p in face.properties)), None)
    if rows is None:
        raise UserError(f"{name}: the face element has no vertex_indices list")
    sizes = _lengths(rows)
    small = sizes < 3
    if small.any():
        at = int(np.argmax(small))
        raise UserError(f"{name}: face {at} has {sizes[at]} vertices; a face needs at least 3")
    flat: npt.NDArray[Any] = _joined(rows)
    if flat.dtype.kind not in "iu":
        raise UserError(f"{name}: face vertex indices must be integers, not {flat.dtype.name}")
    outside = (flat < 0) | (flat >= min(vertices, 2**31 - 1))
    if outside.any():
        at = int(np.argmax(outside))
        face_number = int(np.searchsorted(np.cumsum(sizes), at, side="right"))
        raise UserError(
            f"{name}: face {face_number}: vertex index {flat[at]} is out of range (the file has {vertices} vertices)"
        )
    return flat.astype(np.int32), np.concatenate([[0], np.cumsum(sizes)])


def _lengths(rows: npt.NDArray[Any]) -> npt.NDArray[np.int64]:
    """The length of each list of a list property: rows is (R,) of arrays,
    or (R, L) when the lists were read as one array of length L."""
    if rows.ndim == 2:
        return np.full(len(rows), rows.shape[1], np.int64)
    return np.fromiter((len(row) for row in rows), np.int64, len(rows))


def _joined(rows: npt.NDArray[Any]) -> npt.NDArray[Any]:
    """The lists of a list property one after another (see _lengths)."""
    return np.asarray(rows).reshape(-1) if rows.ndim == 2 else np.concatenate(rows)


def _fans(starts: npt.NDArray[np.int64]) -> npt.NDArray[np.int64]:
    """(T, 3) corner numbers of the polygons' fans (0, i, i + 1)."""
    sizes = np.diff(starts)
    first = np.repeat(starts[:-1], sizes - 2)
    step = np.arange(len(first)) - np.repeat(np.cumsum(sizes - 2) - (sizes - 2), sizes - 2) + 1
    return np.stack([first, first + step, first + step + 1], axis=1)


def _corner_uvs(
    texcoord: npt.NDArray[np.generic], starts: npt.NDArray[np.int64], corners: int, name: str
) -> npt.NDArray[np.float32]:
    """(corners, 2) UVs from per-face texcoord lists of two numbers a corner."""
    lengths = _lengths(texcoord)
    wrong = lengths != 2 * np.diff(starts)
    if wrong.any():
        at = int(np.argmax(wrong))
        raise UserError(
            f"{name}: face {at}: texcoord holds {lengths[at]} numbers for {starts[at + 1] - starts[at]} corners "
            "(u and v for each)"
        )
    return _float32(_joined(texcoord).reshape(corners, 2), "texcoord of corner", "texture coordinate", name)


def _merged_uvs(
    corners: npt.NDArray[np.int32], corner_uvs: npt.NDArray[np.float32]
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.int64]]:
    """One UV per distinct (vertex, u, v) of the corners, in order of first
    use, and each corner's index among them."""
    bits = corner_uvs.view(np.uint32).astype(np.uint64)
    _, uv_number = np.unique(bits[:, 0] << np.uint64(32) | bits[:, 1], return_inverse=True)
    # Vertex and UV numbers in one 64-bit key: one sort instead of a lexsort of two.
    key = corners.astype(np.uint64) << np.uint64(32) | uv_number.astype(np.uint64)
    order = np.argsort(key, kind="stable")  # each run starts at its first corner
    starts = np.ones(len(order), bool)
    starts[1:] = np.diff(key[order]) != 0
    group = np.empty(len(order), np.int64)
    group[order] = np.cumsum(starts) - 1
    first = order[starts]
    by_first_use = np.argsort(first)
    rank = np.empty(len(first), np.int64)
    rank[by_first_use] = np.arange(len(first))
    return corner_uvs[first[by_first_use]], rank[group]


def _texnumbers(values: npt.NDArray[np.generic], name: str) -> npt.NDArray[np.int64]:
    wide = values.astype(np.float64)
    fractional = ~np.isfinite(wide) | (wide != np.round(wide))
    if fractional.any():
        at = int(np.argmax(fractional))
        raise UserError(f"{name}: face {at}: texnumber {float(wide[at])!r} is not a whole number")
    return np.clip(wide, -(2**62), 2**62).astype(np.int64)


def _texture_files(ply: PlyData) -> tuple[str, ...]:
    """The names of the TextureFile comments, in header order."""
    comments = [*ply.comments, *(comment for element in ply.elements for comment in element.comments)]
    names = []
    for comment in comments:
        keyword, _, rest = comment.strip().partition(" ")
        if keyword.lower() == "texturefile":
            names.append(rest.strip())
    return tuple(names)


def _locate(folder: Path, written: str) -> Path:
    for candidate in (written, written.replace("\\", "/")):
        if is_file(folder / candidate):
            return folder / candidate
    return folder / written.replace("\\", "/").rsplit("/", 1)[-1]
