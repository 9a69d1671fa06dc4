"""What reading and writing a glTF file share: the scene and asset read,
the GLB container's constants, the fault of a file, and small helpers."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path
from typing import Any, TypeGuard
from urllib.parse import unquote

import numpy as np
import numpy.typing as npt

from vexlume_tools.formats.mesh_arrays import MeshArrays
from vexlume_tools.uvwrap import UvWrap

NO_UVS = -2  # face_texture of a face whose primitive has no texture coordinates

_GLB_MAGIC = b"glTF"
_JSON_CHUNK, _BIN_CHUNK = 0x4E4F534A, 0x004E4942
_MIME_FORMATS = {"image/png": ("PNG", ".png"), "image/jpeg": ("JPEG", ".jpg")}


@dataclass(frozen=True)
class GltfImage:
    """An image of the file: its index, a file name for it, and its bytes'
    origin: a file (path) or bytes held in the glTF file (data)."""

    index: int
    name: str
    path: Path | None
    data: bytes | None


@dataclass(frozen=True)
class GltfAsset:
    """The file as read, for writing it back."""

    path: Path
    binary: bool
    json_text: str
    document: dict[str, Any]
    buffers: tuple[bytes, ...]
    extra_chunks: bytes = b""


@dataclass(frozen=True)
class GltfScene(MeshArrays):
    """The mesh: its arrays (as MeshArrays; positions welded per mesh and
    material), per face (F,) the index of its image in `images` (-1 no
    texture, NO_UVS no texture coordinates), each image's UV wrap, notes
    and warnings on the reading, and the asset for writing it back. Read for one texture on every face (`one_texture`), images is
    empty, the faces that have UVs use slot 0, and wraps[0] is its wrap."""

    face_texture: npt.NDArray[np.int32]
    images: tuple[GltfImage, ...]
    wraps: tuple[UvWrap, ...]
    notes: tuple[str, ...]
    asset: GltfAsset
    warnings: tuple[str, ...] = ()
    alpha_modes: tuple[str, ...] = ()  # of each slot: "OPAQUE", else the first of BLEND or MASK its materials use
    position_mesh: npt.NDArray[np.int32] | None = None  # (N,) the mesh index of each welded position


class _Invalid(Exception):
    """A fault of the file; the message does not name it yet."""


def _is_int(value: object) -> TypeGuard[int]:
    return isinstance(value, int) and not isinstance(value, bool)


def _mime_of(uri: object) -> str:
    if not isinstance(uri, str):
        return ""
    if uri.startswith("data:"):
        return uri[5:].split(";", 1)[0].split(",", 1)[0]
    suffix = Path(unquote(uri)).suffix.lower()
    return {".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg"}.get(suffix, "")
