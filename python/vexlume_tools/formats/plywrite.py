"""Vertex colours as a binary PLY file.

Vertices carry x, y, z (float32), red, green, blue (uint8; grey colours are
repeated on all three), alpha (uint8) when the colours have it, and state
(uint8: 0 no colour, 1 sampled from the texture, 2 filled by smoothing).
Faces are the mesh's triangles as `vertex_indices` lists of three int32.

plyfile describes the elements and writes the header; the element data is
written as whole arrays, since plyfile writes list properties one row at a
time (seconds for a million faces).
"""

from __future__ import annotations

import os

import numpy as np
import numpy.typing as npt
from plyfile import PlyData, PlyElement  # type: ignore[import-untyped]

from vexlume_tools.errors import UserError
from vexlume_tools.formats.outfile import replacing


def vertex_table(
    positions: npt.NDArray[np.float32], colors: npt.NDArray[np.float32], states: npt.NDArray[np.uint8]
) -> npt.NDArray[np.void]:
    """The vertex element's records for (N, 3) positions, (N, C) colours in
    [0, 1] with C in 1..4 and (N,) states."""
    channels = colors.shape[1]
    has_alpha = channels in (2, 4)
    fields = [("x", "<f4"), ("y", "<f4"), ("z", "<f4"), ("red", "u1"), ("green", "u1"), ("blue", "u1")]
    fields += [("alpha", "u1")] if has_alpha else []
    fields += [("state", "u1")]
    table = np.empty(len(positions), dtype=fields)
    for axis, name in enumerate("xyz"):
        table[name] = positions[:, axis]
    scaled = np.clip(np.rint(colors * np.float32(255)), 0, 255).astype(np.uint8)
    colour = scaled[:, :3] if channels >= 3 else np.repeat(scaled[:, :1], 3, axis=1)
    for column, name in enumerate(("red", "green", "blue")):
        table[name] = colour[:, column]
    if has_alpha:
        table["alpha"] = scaled[:, -1]
    table["state"] = states
    return table


def write_ply(
    path: str | os.PathLike[str],
    positions: npt.NDArray[np.float32],
    colors: npt.NDArray[np.float32],
    states: npt.NDArray[np.uint8],
    faces: npt.NDArray[np.int32],
) -> None:
    """Writes vertices with colours and states, and triangle faces."""
    vertices = vertex_table(positions, colors, states)
    face_table = np.empty(len(faces), dtype=[("vertex_indices", "<i4", (3,))])
    face_table["vertex_indices"] = faces
    ply = PlyData(
        [
            PlyElement.describe(vertices, "vertex"),
            PlyElement.describe(face_table, "face", len_types={"vertex_indices": "u1"}),
        ],
        text=False,
        byte_order="<",
    )
    # Binary layout of "list uchar int": the count (3), then three int32s.
    packed = np.empty(len(faces), dtype=[("count", "u1"), ("indices", "<i4", (3,))])
    packed["count"] = 3
    packed["indices"] = faces
    try:
        with replacing(path) as stream:  # whole or not at all
            stream.write(ply.header.encode("ascii") + b"\n")
            stream.write(vertices.tobytes())
            stream.write(packed.tobytes())
    except OSError as error:
        raise UserError(f"{os.fspath(path)}: cannot write: {error.strerror or error}") from None
