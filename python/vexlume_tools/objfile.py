"""Wavefront OBJ reader that keeps position and texture-coordinate indices apart.

A corner `f v/vt` refers to a position and a UV separately, so a vertex on a
UV seam stays one vertex (with two UVs); that is what lets colour cross seams.
Polygons are split into triangle fans (0, i, i + 1). Negative indices count
back from the last `v` / `vt` read before the face; positive indices may
refer to vertices anywhere in the file.

The file is parsed as one NumPy byte array: lines are classified by their
keyword, the bodies of all `v`, `vt` and `f` lines are gathered and their
numbers read in one call each. Only `mtllib` / `usemtl` lines, and the lines
of a kind whose fast read failed (to find the bad line or to read unusual but
valid syntax such as `1/2/`), are handled one by one in Python.
"""

from __future__ import annotations

import os
import re
import warnings
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import numpy as np
import numpy.typing as npt

from vexlume_tools.errors import UserError

_TO_SPACE = bytes.maketrans(b"\t\r\v\f", b"    ")
_SPACE, _NEWLINE, _HASH, _SLASH = 0x20, 0x0A, 0x23, 0x2F
_V, _T, _F = ord("v"), ord("t"), ord("f")
_FACE_VERTEX = re.compile(rb"([+-]?\d+)/([+-]?\d+)(?:/([+-]?\d*))?")


@dataclass(frozen=True)
class Directive:
    """The argument of an `mtllib` or `usemtl` line and its 1-based line number."""

    value: str
    line: int


@dataclass(frozen=True)
class ObjMesh:
    """A triangulated mesh: float32 positions (N, 3) and UVs (M, 2), int32
    corner indices pos_idx and uv_idx (F, 3), 0-based."""

    positions: npt.NDArray[np.float32]
    uvs: npt.NDArray[np.float32]
    pos_idx: npt.NDArray[np.int32]
    uv_idx: npt.NDArray[np.int32]
    material_libraries: tuple[Directive, ...] = field(default=())
    materials: tuple[Directive, ...] = field(default=())


def read_obj(path: str | os.PathLike[str]) -> ObjMesh:
    """Reads an OBJ file; raises UserError naming the file (and line) on failure."""
    name = os.fspath(path)
    try:
        data = Path(path).read_bytes()
    except FileNotFoundError:
        raise UserError(f"{name}: no such file") from None
    except IsADirectoryError:
        raise UserError(f"{name}: is a directory, not an OBJ file") from None
    except OSError as error:
        raise UserError(f"{name}: cannot read: {error.strerror or error}") from None
    return parse_obj(data, name)


def parse_obj(data: bytes, name: str = "<obj>") -> ObjMesh:
    """Parses the bytes of an OBJ file; name is used in error messages."""
    return _Parser(data, name).mesh()


class _Parser:
    def __init__(self, data: bytes, name: str) -> None:
        self.name = name
        self.data = data
        # Every line ends with "\n"; two spaces after the last one let the
        # keyword look-ups read k + 1 and k + 2 without bounds checks.
        raw = bytearray(data)
        raw += b"\n  "
        if any(c in data for c in (b"\t", b"\r", b"\v", b"\f")):
            raw = raw.translate(_TO_SPACE)
        self.buf = np.frombuffer(raw, np.uint8)
        self.newlines = np.flatnonzero(self.buf == _NEWLINE)
        self.starts = np.concatenate([[0], self.newlines[:-1] + 1])
        self.lengths = self.newlines - self.starts + 1

    def line_text(self, line: int) -> str:
        raw = self.data[self.starts[line] : self.newlines[line]].strip()
        text = raw.decode("utf-8", "replace")
        return text if len(text) <= 60 else text[:57] + "..."

    def fail(self, line: int, message: str) -> UserError:
        return UserError(f"{self.name}:{line + 1}: {message}: {self.line_text(line)!r}")

    def mesh(self) -> ObjMesh:
        buf, starts = self.buf, self.starts
        keyword = starts.copy()
        indented = np.flatnonzero(buf[keyword] == _SPACE)
        while len(indented):
            keyword[indented] += 1
            indented = indented[buf[keyword[indented]] == _SPACE]
        b0, b1, b2 = buf[keyword], buf[keyword + 1], buf[keyword + 2]
        ends_1 = (b1 == _SPACE) | (b1 == _NEWLINE)
        ends_2 = (b2 == _SPACE) | (b2 == _NEWLINE)
        is_v = (b0 == _V) & ends_1
        is_vt = (b0 == _V) & (b1 == _T) & ends_2
        is_f = (b0 == _F) & ends_1
        libraries, materials = self.read_directives(np.flatnonzero((b0 == ord("m")) | (b0 == ord("u"))), keyword)

        # What remains of a v, vt or f line once its keyword and any comment
        # are blanked is its body; the bodies of one kind, concatenated, are
        # read at once.
        self.blank_comments(is_v | is_vt | is_f)
        buf[keyword[is_v | is_vt | is_f]] = _SPACE
        buf[keyword[is_vt] + 1] = _SPACE
        v_lines, vt_lines, f_lines = np.flatnonzero(is_v), np.flatnonzero(is_vt), np.flatnonzero(is_f)
        positions = self.read_numbers(v_lines, self.bodies(v_lines), 3, 3, "a vertex needs 3 coordinates")
        uvs = self.read_numbers(vt_lines, self.bodies(vt_lines), 1, 2, "a texture coordinate needs a u value")
        pos_idx, uv_idx = self.read_faces(f_lines, self.bodies(f_lines), is_v, is_vt, len(positions), len(uvs))
        return ObjMesh(
            positions=positions.astype(np.float32),
            uvs=uvs.astype(np.float32),
            pos_idx=pos_idx,
            uv_idx=uv_idx,
            material_libraries=libraries,
            materials=materials,
        )

    def bodies(self, lines: npt.NDArray[np.intp]) -> npt.NDArray[np.uint8]:
        """The text of the given lines (sorted), concatenated."""
        if len(lines) == 0:
            return np.zeros(0, np.uint8)
        breaks = np.flatnonzero(np.diff(lines) != 1)
        first = lines[np.concatenate([[0], breaks + 1])]
        last = lines[np.concatenate([breaks, [len(lines) - 1]])]
        if len(first) <= 4096:  # lines of a kind mostly come in long runs
            ends = self.newlines[last] + 1
            return np.concatenate([self.buf[a:b] for a, b in zip(self.starts[first].tolist(), ends.tolist())])
        chosen = np.zeros(len(self.starts), bool)
        chosen[lines] = True
        text: npt.NDArray[np.uint8] = self.buf[: self.newlines[-1] + 1][np.repeat(chosen, self.lengths)]
        return text

    def blank_comments(self, data_line: npt.NDArray[np.bool_]) -> None:
        """Turns everything from a '#' to the end of its line into spaces, on
        the lines marked in data_line (other lines are not read as numbers)."""
        hashes = np.flatnonzero(self.buf == _HASH)
        if len(hashes) == 0:
            return
        line = np.searchsorted(self.newlines, hashes)
        keep = data_line[line]
        line, first = np.unique(line[keep], return_index=True)
        for start, end in zip(hashes[keep][first].tolist(), self.newlines[line].tolist()):
            self.buf[start:end] = _SPACE

    def read_directives(
        self, lines: npt.NDArray[np.intp], keyword: npt.NDArray[np.intp]
    ) -> tuple[tuple[Directive, ...], tuple[Directive, ...]]:
        libraries: list[Directive] = []
        materials: list[Directive] = []
        for line in lines.tolist():
            raw = self.buf[keyword[line] : self.newlines[line]].tobytes().split(b"#", 1)[0]
            head, _, rest = raw.partition(b" ")
            if head not in (b"mtllib", b"usemtl"):
                continue
            value = os.fsdecode(rest.strip())
            if not value:
                raise self.fail(line, f"{head.decode()} needs a name")
            (libraries if head == b"mtllib" else materials).append(Directive(value, line + 1))
        return tuple(libraries), tuple(materials)

    # -- v and vt -----------------------------------------------------------

    def read_numbers(
        self, lines: npt.NDArray[np.intp], body: npt.NDArray[np.uint8], least: int, width: int, too_few: str
    ) -> npt.NDArray[np.float64]:
        """Reads the first `width` numbers of each line (missing ones beyond
        `least` are 0) as a (len(lines), width) array; body is the lines'
        text after their keywords were blanked."""
        token_starts, counts = _tokens(body, self.lengths[lines])
        short = np.flatnonzero(counts < least)
        if len(short):
            raise self.fail(int(lines[short[0]]), too_few)
        values = _parse(body, np.float64)
        if values is None or len(values) != len(token_starts):
            values = self.read_numbers_by_line(lines)
        first = np.cumsum(counts) - counts
        out = np.zeros((len(lines), width), np.float64)
        for column in range(width):
            present = counts > column
            out[present, column] = values[first[present] + column]
        return out

    def read_numbers_by_line(self, lines: npt.NDArray[np.intp]) -> npt.NDArray[np.float64]:
        parts = []
        for line in lines.tolist():
            raw = self.buf[self.starts[line] : self.newlines[line]].tobytes()
            values = _parse(raw, np.float64)
            if values is None or len(values) != len(raw.split()):
                raise self.fail(line, "cannot read the coordinates")
            parts.append(values)
        return np.concatenate(parts) if parts else np.zeros(0)

    # -- f ------------------------------------------------------------------

    def read_faces(
        self,
        lines: npt.NDArray[np.intp],
        body: npt.NDArray[np.uint8],
        is_v: npt.NDArray[np.bool_],
        is_vt: npt.NDArray[np.bool_],
        vertex_count: int,
        uv_count: int,
    ) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.int32]]:
        token_starts, counts = _tokens(body, self.lengths[lines])
        short = np.flatnonzero(counts < 3)
        if len(short):
            raise self.fail(int(lines[short[0]]), "a face needs at least 3 vertices")
        corners = _corners(body, token_starts)
        if corners is None:
            corners = self.read_corners_by_line(lines)
        raw_pos, raw_uv = corners

        token_line = np.repeat(np.arange(len(lines)), counts)
        before_v = np.cumsum(is_v)[lines][token_line]
        before_vt = np.cumsum(is_vt)[lines][token_line]
        pos = self.resolve(raw_pos, before_v, vertex_count, lines, token_line, "vertex", "vertices")
        uv = self.resolve(raw_uv, before_vt, uv_count, lines, token_line, "texture coordinate", "texture coordinates")

        triangles = counts - 2
        tri_line = np.repeat(np.arange(len(lines)), triangles)
        fan_step = np.arange(len(tri_line)) - np.repeat(np.cumsum(triangles) - triangles, triangles)
        base = (np.cumsum(counts) - counts)[tri_line]
        fan = np.stack([base, base + fan_step + 1, base + fan_step + 2], axis=1)
        return pos[fan].astype(np.int32), uv[fan].astype(np.int32)

    def read_corners_by_line(self, lines: npt.NDArray[np.intp]) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]:
        pos: list[int] = []
        uv: list[int] = []
        for line in lines.tolist():
            for token in self.buf[self.starts[line] : self.newlines[line]].tobytes().split():
                match = _FACE_VERTEX.fullmatch(token)
                if match is None:
                    shown = token.decode("utf-8", "replace")
                    if re.fullmatch(rb"[+-]?\d+(//[+-]?\d*)?", token):
                        raise self.fail(line, f"face vertex {shown} has no texture coordinate (v/vt needed)")
                    raise self.fail(line, f"cannot read face vertex {shown}")
                pos.append(int(match.group(1)))
                uv.append(int(match.group(2)))
        return np.array(pos, np.int64), np.array(uv, np.int64)

    def resolve(
        self,
        raw: npt.NDArray[np.int64],
        defined_before: npt.NDArray[np.int64],
        count: int,
        lines: npt.NDArray[np.intp],
        token_line: npt.NDArray[np.intp],
        noun: str,
        plural: str,
    ) -> npt.NDArray[np.int64]:
        """0-based indices from OBJ's 1-based (or negative, relative) ones."""
        index = np.where(raw < 0, defined_before + raw, raw - 1)
        bad = np.flatnonzero((raw == 0) | (index < 0) | (index >= count))
        if len(bad):
            first = bad[0]
            value = int(raw[first])
            if value == 0:
                reason = f"{noun} index 0 is not valid (indices start at 1)"
            elif value < 0:
                reason = f"relative {noun} index {value} reaches before the first {noun} ({int(defined_before[first])} defined so far)"
            else:
                reason = f"{noun} index {value} is out of range (the file has {count} {noun if count == 1 else plural})"
            raise self.fail(int(lines[token_line[first]]), reason)
        return index


def _corners(
    body: npt.NDArray[np.uint8], token_starts: npt.NDArray[np.intp]
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]] | None:
    """(position, uv) raw indices of the face corners in body when every
    corner has the form v/vt or v/vt/vn; None when some corner needs a
    closer look."""
    tokens = len(token_starts)
    if tokens == 0:
        return np.zeros(0, np.int64), np.zeros(0, np.int64)
    slashes = np.flatnonzero(body == _SLASH)
    fields: npt.NDArray[np.intp] | None = None
    if len(slashes) in (tokens, 2 * tokens):
        # One form throughout (the common case) if each token holds exactly
        # its share of the slashes: they lie between its start and the next.
        share = len(slashes) // tokens
        grouped = slashes.reshape(tokens, share)
        next_start = np.append(token_starts[1:], len(body))
        if np.all(grouped[:, 0] > token_starts) and np.all(grouped[:, -1] < next_start):
            fields = np.full(tokens, share + 1, np.intp)
    if fields is None:
        per_token = np.bincount(np.searchsorted(token_starts, slashes, "right") - 1, minlength=tokens)
        if per_token.min() < 1 or per_token.max() > 2:
            return None
        fields = per_token + 1
    spaced = body.copy()
    spaced[slashes] = _SPACE
    numbers = _parse(spaced, np.int64)
    # Each field holds at most one number, so as many numbers as fields
    # means none is empty (as in 1//3).
    if numbers is None or len(numbers) != fields.sum():
        return None
    first = np.cumsum(fields) - fields
    return numbers[first], numbers[first + 1]


def _tokens(
    body: npt.NDArray[np.uint8], line_lengths: npt.NDArray[np.intp]
) -> tuple[npt.NDArray[np.intp], npt.NDArray[np.intp]]:
    """Start offsets of the whitespace-separated tokens of body (lines of the
    given lengths, each ending with a newline) and the token count per line."""
    separator = body <= _SPACE
    start = ~separator
    start[1:] &= separator[:-1]
    token_starts = np.flatnonzero(start)
    bounds = np.concatenate([[0], np.cumsum(line_lengths)])
    return token_starts, np.diff(np.searchsorted(token_starts, bounds))


def _parse(text: npt.NDArray[np.uint8] | bytes, dtype: type[np.float64] | type[np.int64]) -> npt.NDArray[Any] | None:
    """All whitespace-separated numbers of text, or None if one is malformed."""
    raw = text if isinstance(text, bytes) else text.tobytes()
    if not raw.strip():
        return np.zeros(0, dtype)
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        try:
            return np.fromstring(raw, dtype=dtype, sep=" ")
        except (ValueError, DeprecationWarning):
            return None
