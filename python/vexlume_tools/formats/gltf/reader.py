"""Reading a glTF 2.0 file (.gltf or .glb): its triangles, their UVs and
base-colour textures, and the asset as read for writing it back (see
vexlume_tools.formats.gltf)."""

from __future__ import annotations

import base64
import binascii
import json
import math
import os
import reprlib
import struct
import sys
from dataclasses import dataclass
from pathlib import Path, PurePosixPath
from typing import Any
from urllib.parse import unquote

import numpy as np
import numpy.typing as npt

from vexlume_tools.errors import UserError, escaped, reading
from vexlume_tools.formats.gltf.common import (
    _BIN_CHUNK,
    _GLB_MAGIC,
    _JSON_CHUNK,
    _MIME_FORMATS,
    NO_UVS,
    GltfAsset,
    GltfImage,
    GltfScene,
    _Invalid,
    _is_int,
    _mime_of,
)
from vexlume_tools.formats.weld import bitwise_classes
from vexlume_tools.uvwrap import UvWrap, wrap_uvs

# One explicit value type: the join mypy infers from the six scalar types is
# one that NumPy's stubs cannot turn into a dtype.
_COMPONENTS: dict[int, type[np.number[Any]]] = {
    5120: np.int8, 5121: np.uint8, 5122: np.int16, 5123: np.uint16, 5125: np.uint32, 5126: np.float32,
}
_WIDTHS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT2": 4, "MAT3": 9, "MAT4": 16}
_WRAPS = {10497: "repeat", 33071: "clamp", 33648: "mirror"}
_TRIANGLES, _STRIP, _FAN = 4, 5, 6
# Required extensions that leave base colour and geometry as the core reads them.
_HARMLESS = ("KHR_lights_punctual", "KHR_materials_variants", "KHR_texture_transform", "EXT_mesh_gpu_instancing")
_UNSUPPORTED = {
    "KHR_draco_mesh_compression": "Draco-compressed meshes",
    "EXT_meshopt_compression": "meshopt-compressed buffers",
    "KHR_mesh_quantization": "quantized vertex attributes",
    "KHR_materials_pbrSpecularGlossiness": "specular-glossiness materials",
    "KHR_texture_basisu": "KTX2 textures",
}
# Messages quote at most this much of a value from the file, which may be of any size.
_QUOTED = 40
_REPR = reprlib.Repr(maxlevel=2, maxstring=_QUOTED, maxlong=_QUOTED, maxother=_QUOTED)
_NAME_LENGTH = 64  # of an image's name, which names its file and appears in messages


def read_gltf(path: str | os.PathLike[str], uv_wrap: UvWrap | None = None, one_texture: bool = False) -> GltfScene:
    """Reads a .gltf or .glb file; uv_wrap, when given, replaces the samplers'
    wraps. With one_texture, every face that has UVs is to take one texture
    given from outside, wrapped as its own base-colour texture's sampler says.
    Raises UserError with one line naming the file on any fault."""
    name = os.fspath(path)
    with reading(name, "a glTF file"):
        data = Path(path).read_bytes()
    try:
        return _Reader(Path(path), data, uv_wrap, one_texture).scene()
    except _Invalid as error:
        raise UserError(f"{name}: {error}") from None


def document_of(path: str | os.PathLike[str]) -> dict[str, Any]:
    """The JSON document of a .gltf or .glb file, read without its buffers
    (of a .glb only the JSON chunk); {} when it cannot be read: read_gltf
    says why."""
    try:
        with open(path, "rb") as stream:
            head = stream.read(20)
            if head[:4] == _GLB_MAGIC and len(head) == 20:
                data = stream.read(struct.unpack_from("<I", head, 12)[0])
            else:
                data = head + stream.read()
        return _parse_json(_json_text(data))
    except (OSError, _Invalid):
        return {}


@dataclass(frozen=True)
class _Texture:
    """A primitive's base-colour texture: image index, TEXCOORD set, UV wrap."""

    image: int
    texcoord: int
    wrap: UvWrap


@dataclass(frozen=True)
class _Primitive:
    """One triangle primitive: its group (mesh, material) for welding, float32
    positions and UVs (n, 2) per vertex, (T, 3) int64 triangles into them."""

    group: tuple[int, object]
    positions: npt.NDArray[np.float32]
    uvs: npt.NDArray[np.float32]
    triangles: npt.NDArray[np.int64]
    texture: _Texture | None
    uvs_missing: bool
    label: str  # "mesh 'Body' primitive 0", for messages
    alpha_mode: str  # its material's: OPAQUE, BLEND or MASK


class _Reader:
    def __init__(self, path: Path, data: bytes, uv_wrap: UvWrap | None, one_texture: bool = False) -> None:
        self.path = path
        self.uv_wrap = uv_wrap
        self.one_texture = one_texture
        binary = data[:4] == _GLB_MAGIC
        if binary:
            json_bytes, glb_bin, extra = _glb_chunks(data)
        else:
            json_bytes, glb_bin, extra = data, None, b""
        self.json_text = _json_text(json_bytes)
        self.doc = _parse_json(self.json_text)
        _check_version(self.doc)
        _check_required_extensions(self.doc)
        self.glb_bin = glb_bin
        self.skipped_primitives = 0
        self.buffers = tuple(self.load_buffer(i) for i in range(len(self.array("buffers"))))
        for index, image in enumerate(self.array("images")):  # those not read too: a write-back copies them
            uri = image.get("uri") if isinstance(image, dict) else None
            if isinstance(uri, str) and not uri.startswith("data:"):
                inner_path(uri, f"images[{index}]")
        self.asset = GltfAsset(path, binary, self.json_text, self.doc, self.buffers, extra)

    # -- JSON access with checks ---------------------------------------------

    def array(self, key: str) -> list[Any]:
        value = self.doc.get(key, [])
        if not isinstance(value, list):
            raise _Invalid(f'"{key}" is not an array')
        return value

    def entry(self, key: str, index: object, what: str) -> dict[str, Any]:
        items = self.array(key)
        if not _is_int(index) or not 0 <= index < len(items):
            raise _Invalid(f"{what} refers to {key}[{_shown(index)}], but the file has {len(items)}")
        item = items[index]
        if not isinstance(item, dict):
            raise _Invalid(f"{key}[{index}] is not an object")
        return item

    # -- buffers and accessors -------------------------------------------------

    def load_buffer(self, index: int) -> bytes:
        buffer = self.entry("buffers", index, "the file")
        length = buffer.get("byteLength")
        if not _is_int(length) or length < 0:
            raise _Invalid(f"buffers[{index}].byteLength is missing or not a non-negative integer")
        uri = buffer.get("uri")
        if uri is None:
            if index != 0 or self.glb_bin is None:
                raise _Invalid(f"buffers[{index}] has no uri and is not the GLB binary chunk")
            data = self.glb_bin
        else:
            data = self.uri_bytes(uri, f"buffers[{index}]")
        if len(data) < length:
            raise _Invalid(f"buffers[{index}] holds {len(data)} bytes, but its byteLength is {_shown(length)}")
        return data

    def uri_bytes(self, uri: object, what: str) -> bytes:
        if not isinstance(uri, str):
            raise _Invalid(f"{what}.uri is not a string")
        if uri.startswith("data:"):
            head, comma, payload = uri.partition(",")
            if not comma or not head.endswith(";base64"):
                raise _Invalid(f"{what}: only base64 data URIs are supported")
            try:
                return base64.b64decode(payload, validate=True)
            except (binascii.Error, ValueError):
                raise _Invalid(f"{what}: the data URI is not valid base64") from None
        file = self.external(uri, what)
        shown = self.shown_file(uri)
        try:
            if not file.exists():
                raise _Invalid(f"{what}: file {shown} not found")
            if not file.is_file():  # a device or a pipe could be endless
                raise _Invalid(f"{what}: {shown} is not a regular file")
            return file.read_bytes()
        except OSError as error:
            raise _Invalid(f"{what}: cannot read {shown}: {error.strerror or 'error'}") from None

    def external(self, uri: str, what: str) -> Path:
        """The file a URI names, in the glTF file's folder or below: a URI
        that is an absolute path or climbs out of the folder (`..`) is
        refused, so that a file cannot make the command read (or copy beside
        its output) whatever else the user may read."""
        return self.path.parent / inner_path(uri, what)

    def shown_file(self, uri: str) -> str:
        """The file a URI names, as messages show it."""
        return os.path.join(self.path.parent, _shown(unquote(uri)))

    def accessor(self, index: object, what: str, types: tuple[str, ...], components: tuple[int, ...]) -> npt.NDArray[Any]:
        """The accessor's elements as a (count, width) array of its component
        type, checked against the accepted types and components."""
        accessor = self.entry("accessors", index, what)
        label = f"accessors[{index}] ({what})"
        kind, component, count = accessor.get("type"), accessor.get("componentType"), accessor.get("count")
        if kind not in types or component not in components:
            wanted = " or ".join(types) + " of " + "/".join(str(c) for c in components)
            raise _Invalid(f"{label} is {_shown(kind)} of componentType {_shown(component)}; {what} needs {wanted}")
        if not _is_int(count) or count < 1:
            raise _Invalid(f"{label}.count is not a positive integer")
        if "sparse" in accessor:
            raise _Invalid(f"{label} is sparse; sparse accessors are not supported")
        if "bufferView" not in accessor:
            raise _Invalid(f"{label} has no bufferView; accessors without data are not supported")
        view_index = accessor["bufferView"]
        view = self.entry("bufferViews", view_index, label)
        data = self.view_bytes(view_index, view)
        offset = accessor.get("byteOffset", 0)
        dtype = np.dtype(_COMPONENTS[component]).newbyteorder("<")
        width = _WIDTHS[kind]
        size = dtype.itemsize * width
        stride = view.get("byteStride", size)
        if not _is_int(offset) or offset < 0 or not _is_int(stride) or stride < size:
            raise _Invalid(f"{label} has an invalid byteOffset or byteStride")
        if offset + stride * (count - 1) + size > len(data):
            raise _Invalid(f"{label} needs {_shown(offset + stride * (count - 1) + size)} bytes, its bufferView has {len(data)}")
        elements = np.ndarray((count, width), dtype, buffer=data, offset=offset, strides=(stride, dtype.itemsize))
        return elements.astype(dtype.newbyteorder("="))

    def view_bytes(self, index: object, view: dict[str, Any]) -> memoryview:
        buffer_index = view.get("buffer")
        if not _is_int(buffer_index) or not 0 <= buffer_index < len(self.buffers):
            raise _Invalid(f"bufferViews[{index}] refers to buffers[{_shown(buffer_index)}], but the file has {len(self.buffers)}")
        buffer = self.buffers[buffer_index]
        offset, length = view.get("byteOffset", 0), view.get("byteLength")
        if not _is_int(offset) or not _is_int(length) or offset < 0 or length < 0 or offset + length > len(buffer):
            raise _Invalid(f"bufferViews[{index}] lies outside its buffer of {len(buffer)} bytes")
        return memoryview(buffer)[offset : offset + length]

    # -- meshes ------------------------------------------------------------------

    def scene(self) -> GltfScene:
        primitives = [primitive for m in range(len(self.array("meshes"))) for primitive in self.mesh_primitives(m)]
        slots: dict[int, int] = {}
        for primitive in primitives:
            key = self.slot_key(primitive)
            if key is not None:
                slots.setdefault(key, len(slots))
        images = () if self.one_texture else tuple(self.image(index) for index in slots)
        wraps: list[UvWrap] = []
        modes: list[str] = []
        mixed: set[int] = set()
        for key in slots:
            users = [p for p in primitives if self.slot_key(p) == key]
            found = {_wrap_of(p.texture) for p in users}
            if self.uv_wrap is not None:
                wraps.append(self.uv_wrap)
            elif len(found) == 1:
                wraps.append(found.pop())
            else:  # one image under several samplers: each primitive's UVs are wrapped here
                wraps.append("clamp")
                mixed.add(key)
            modes.append(next((p.alpha_mode for p in users if p.alpha_mode != "OPAQUE"), "OPAQUE"))

        positions, pos_idx, welded, position_mesh = _weld(primitives)
        uvs, uv_idx, face_texture = [], [], []
        uv_count = 0
        for primitive in primitives:
            key = self.slot_key(primitive)
            uvs.append(wrap_uvs(primitive.uvs, _wrap_of(primitive.texture)) if key in mixed else primitive.uvs)
            uv_idx.append(primitive.triangles + uv_count)
            uv_count += len(primitive.uvs)
            slot = NO_UVS if primitive.uvs_missing else -1 if key is None else slots[key]
            face_texture.append(np.full(len(primitive.triangles), slot, np.int32))
        if not primitives or not sum(len(part) for part in face_texture):
            raise _Invalid("no triangles to texture: the file has no mesh primitive with triangles")
        warnings = self.untextured(primitives)
        if uv_count > np.iinfo(np.int32).max or len(positions) > np.iinfo(np.int32).max:
            raise _Invalid("more than 2^31 - 1 vertices")
        notes = []
        if welded:
            total = sum(len(p.positions) for p in primitives)
            notes.append(
                f"{self.path}: welded {total} vertices into {total - welded} "
                "(bit-identical positions of one mesh and material)"
            )
        if self.skipped_primitives:
            notes.append(f"{self.path}: {self.skipped_primitives} primitives of points or lines were skipped")
        return GltfScene(
            positions=positions,
            uvs=np.concatenate(uvs).astype(np.float32),
            pos_idx=pos_idx,
            uv_idx=np.concatenate(uv_idx).astype(np.int32),
            face_texture=np.concatenate(face_texture),
            images=images,
            wraps=tuple(wraps),
            notes=tuple(notes),
            asset=self.asset,
            warnings=warnings,
            alpha_modes=tuple(modes),
            position_mesh=position_mesh,
        )

    def slot_key(self, primitive: _Primitive) -> int | None:
        """What a primitive's faces share a texture by: its image, or, for
        one given texture, every primitive that has UVs the same (0)."""
        if self.one_texture:
            return None if primitive.uvs_missing else 0
        return None if primitive.texture is None else primitive.texture.image

    def untextured(self, primitives: list[_Primitive]) -> tuple[str, ...]:
        """For one given texture: the warning on primitives without UVs, or
        the error when no primitive has any."""
        missing = [p for p in primitives if p.uvs_missing and len(p.triangles)]
        if not self.one_texture or not missing:
            return ()
        reason = f"{missing[0].label} has no TEXCOORD_0: it cannot be textured"
        if len(missing) == len(primitives):
            raise _Invalid(reason)
        faces = sum(len(p.triangles) for p in missing)
        others = f" (and {len(missing) - 1} more primitives)" if len(missing) > 1 else ""
        return (f"{self.path}: {reason}{others}; its {faces} faces were skipped",)

    def mesh_primitives(self, m: int) -> list[_Primitive]:
        mesh = self.entry("meshes", m, "the file")
        primitives = mesh.get("primitives")
        if not isinstance(primitives, list):
            raise _Invalid(f"meshes[{m}].primitives is not an array")
        found = []
        name = mesh.get("name")
        mesh_label = f"mesh {_quoted(name)}" if isinstance(name, str) else f"meshes[{m}]"
        for p, primitive in enumerate(primitives):
            what = f"meshes[{m}].primitives[{p}]"
            if not isinstance(primitive, dict):
                raise _Invalid(f"{what} is not an object")
            mode = primitive.get("mode", _TRIANGLES)
            if mode in (0, 1, 2, 3):
                self.skipped_primitives += 1
                continue
            if mode not in (_TRIANGLES, _STRIP, _FAN):
                raise _Invalid(f"{what}.mode {_shown(mode)} is not a glTF primitive mode")
            attributes = primitive.get("attributes")
            if not isinstance(attributes, dict) or "POSITION" not in attributes:
                raise _Invalid(f"{what} has no POSITION attribute")
            positions = self.accessor(attributes["POSITION"], f"POSITION of {what}", ("VEC3",), (5126,))
            finite = np.isfinite(positions).all(axis=1)
            if not finite.all():
                raise _Invalid(f"POSITION of {what}: vertex {int(np.flatnonzero(~finite)[0])} is not finite")
            triangles = self.triangles(primitive, len(positions), mode, what)
            material = primitive.get("material")
            texture = self.base_colour(material, what) if material is not None else None
            texcoord = f"TEXCOORD_{texture.texcoord if texture is not None else 0}"
            uvs_missing = texcoord not in attributes
            label = f"{mesh_label} primitive {p}"
            if uvs_missing and texture is not None:
                raise _Invalid(f"{label} has no {texcoord}: it cannot be textured")
            if uvs_missing:
                uvs = np.zeros((len(positions), 2), np.float32)
            else:
                uvs = self.texcoords(attributes[texcoord], len(positions), f"{texcoord} of {what}")
            alpha_mode = self.entry("materials", material, what).get("alphaMode") if material is not None else None
            found.append(_Primitive((m, material), positions, uvs, triangles, texture, uvs_missing, label,
                                    alpha_mode if alpha_mode in ("BLEND", "MASK") else "OPAQUE"))
        return found

    def triangles(self, primitive: dict[str, Any], vertices: int, mode: int, what: str) -> npt.NDArray[np.int64]:
        """(T, 3) int64 corner indices into the primitive's vertices."""
        if "indices" in primitive:
            indices = self.accessor(primitive["indices"], f"indices of {what}", ("SCALAR",), (5121, 5123, 5125))
            corners = indices[:, 0].astype(np.int64)
            if corners.max() >= vertices:
                first = int(np.flatnonzero(corners >= vertices)[0])
                raise _Invalid(f"indices of {what}: index {int(corners[first])} at {first} is out of range for {vertices} vertices")
        else:
            corners = np.arange(vertices, dtype=np.int64)
        if mode == _TRIANGLES:
            if len(corners) % 3:
                raise _Invalid(f"{what} has {len(corners)} triangle corners, not a multiple of 3")
            return corners.reshape(-1, 3)
        if len(corners) < 3:
            return np.zeros((0, 3), np.int64)
        steps = np.arange(len(corners) - 2)
        if mode == _STRIP:  # every other triangle turned, so that all keep the first one's winding
            odd = steps % 2
            return np.stack([corners[steps], corners[steps + 1 + odd], corners[steps + 2 - odd]], axis=1)
        return np.stack([corners[steps + 1], corners[steps + 2], np.full_like(steps, corners[0])], axis=1)

    def texcoords(self, index: object, vertices: int, what: str) -> npt.NDArray[np.float32]:
        """(vertices, 2) float32 UVs with v measured from the bottom, as the module reads them."""
        accessor = self.entry("accessors", index, what)
        values = self.accessor(index, what, ("VEC2",), (5126, 5121, 5123))
        if values.dtype != np.float32:
            if not accessor.get("normalized", False):
                raise _Invalid(f"accessors[{index}] ({what}) holds integers that are not normalized")
            values = values.astype(np.float32) / np.float32(np.iinfo(values.dtype).max)
        if len(values) != vertices:
            raise _Invalid(f"accessors[{index}] ({what}) has {len(values)} elements for {vertices} vertices")
        if not np.isfinite(values).all():
            raise _Invalid(f"{what}: vertex {int(np.flatnonzero(~np.isfinite(values).all(axis=1))[0])} is not finite")
        return np.stack([values[:, 0], np.float32(1) - values[:, 1]], axis=1)

    def base_colour(self, material_index: object, what: str) -> _Texture | None:
        material = self.entry("materials", material_index, what)
        label = f"materials[{material_index}]"
        extensions = material.get("extensions", {})
        if isinstance(extensions, dict) and "KHR_materials_pbrSpecularGlossiness" in extensions:
            raise _Invalid(f"{label} is a specular-glossiness material (KHR_materials_pbrSpecularGlossiness), which is not supported")
        pbr = material.get("pbrMetallicRoughness", {})
        info = pbr.get("baseColorTexture") if isinstance(pbr, dict) else None
        if info is None:
            return None
        if not isinstance(info, dict):
            raise _Invalid(f"{label}.pbrMetallicRoughness.baseColorTexture is not an object")
        info_extensions = info.get("extensions", {})
        if isinstance(info_extensions, dict) and "KHR_texture_transform" in info_extensions:
            raise _Invalid(f"{label}: its base-colour texture has a KHR_texture_transform, which is not supported")
        texcoord = info.get("texCoord", 0)
        if not _is_int(texcoord) or texcoord < 0:
            raise _Invalid(f"{label}: texCoord {_quoted(texcoord)} is not a non-negative integer")
        texture_index = info.get("index")
        texture = self.entry("textures", texture_index, f"{label}.pbrMetallicRoughness.baseColorTexture")
        if "source" not in texture:
            used = ", ".join(texture.get("extensions", {})) if isinstance(texture.get("extensions"), dict) else ""
            raise _Invalid(f"textures[{texture_index}] has no PNG or JPEG source" + (f" (only {_shown(used)})" if used else ""))
        image = texture["source"]
        self.entry("images", image, f"textures[{texture_index}]")
        wrap: UvWrap = ("repeat", "repeat")
        if "sampler" in texture:
            sampler = self.entry("samplers", texture["sampler"], f"textures[{texture_index}]")
            modes = []
            for key in ("wrapS", "wrapT"):
                mode = sampler.get(key, 10497)
                if not _is_int(mode) or mode not in _WRAPS:
                    raise _Invalid(f"samplers[{texture['sampler']}].{key} {_quoted(mode)} is not a glTF wrap mode")
                modes.append(_WRAPS[mode])
            wrap = (modes[0], modes[1])
        return _Texture(image, texcoord, wrap)

    def image(self, index: int) -> GltfImage:
        image = self.entry("images", index, "a texture")
        label = f"images[{index}]"
        if "uri" in image:
            uri = image["uri"]
            if not isinstance(uri, str):
                raise _Invalid(f"{label}.uri is not a string")
            if uri.startswith("data:"):
                extension = _MIME_FORMATS.get(_mime_of(uri), ("", ".png"))[1]
                return GltfImage(index, _image_name(image, index, extension), None, self.uri_bytes(uri, label))
            file = self.external(uri, label)
            try:
                found, regular = file.exists(), file.is_file()
            except OSError as error:  # e.g. a name too long
                raise _Invalid(f"{label}: cannot read {self.shown_file(uri)}: {error.strerror or 'error'}") from None
            if not found:
                raise _Invalid(f"{label}: file {self.shown_file(uri)} not found")
            if not regular:
                raise _Invalid(f"{label}: {self.shown_file(uri)} is not a regular file")
            return GltfImage(index, file.name, file, None)
        if "bufferView" not in image:
            raise _Invalid(f"{label} has neither a uri nor a bufferView")
        view = self.entry("bufferViews", image["bufferView"], label)
        mime = image.get("mimeType")
        extension = _MIME_FORMATS.get(mime if isinstance(mime, str) else "", ("", ".png"))[1]
        return GltfImage(index, _image_name(image, index, extension), None, bytes(self.view_bytes(image["bufferView"], view)))


def inner_path(uri: str, what: str) -> str:
    """The relative path a file URI names, checked to stay inside the glTF
    file's folder; raises _Invalid for an absolute path or one that climbs
    out of the folder."""
    name = unquote(uri)
    parts = PurePosixPath(name.replace("\\", "/")).parts
    depth = 0
    for part in parts:
        depth += -1 if part == ".." else 0 if part == "." else 1
        if depth < 0:
            break
    if name.startswith(("/", "\\")) or (parts and ":" in parts[0][1:2]) or depth < 0:
        raise _Invalid(f"{what}.uri {_quoted(uri)} names a file outside the glTF file's folder; "
                       "only files in that folder or below are read")
    return name


# -- the container ----------------------------------------------------------------


def _glb_chunks(data: bytes) -> tuple[bytes, bytes | None, bytes]:
    """(JSON chunk, BIN chunk or None, the other chunks as they stand) of a GLB file."""
    if len(data) < 20:
        raise _Invalid(f"a GLB file needs at least 20 bytes, this one has {len(data)}")
    version, length = struct.unpack_from("<II", data, 4)
    if version != 2:
        raise _Invalid(f"GLB version {version} is not supported; only glTF 2.0 is read")
    if length > len(data):
        raise _Invalid(f"truncated: the GLB header says {length} bytes, the file has {len(data)}")
    position, chunks = 12, []
    while position < length:
        if position + 8 > length:
            raise _Invalid(f"truncated chunk header at byte {position}")
        size, kind = struct.unpack_from("<II", data, position)
        if position + 8 + size > length:
            raise _Invalid(f"the chunk at byte {position} needs {size} bytes, {length - position - 8} remain")
        chunks.append((kind, data[position : position + 8 + size]))
        position += 8 + size
    if not chunks or chunks[0][0] != _JSON_CHUNK:
        raise _Invalid("the first GLB chunk is not JSON")
    binary = chunks[1][1][8:] if len(chunks) > 1 and chunks[1][0] == _BIN_CHUNK else None
    extra = b"".join(chunk for _, chunk in chunks[2 if binary is not None else 1 :])
    return chunks[0][1][8:], binary, extra


def _json_text(data: bytes) -> str:
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise _Invalid("the JSON is not UTF-8 text") from None
    return text.removeprefix("\ufeff").rstrip("\0")


def _parse_json(text: str) -> dict[str, Any]:
    try:
        document = json.loads(text)
    except json.JSONDecodeError as error:
        raise _Invalid(f"not valid JSON: {error.msg} (line {error.lineno} column {error.colno})") from None
    except RecursionError:
        raise _Invalid("not valid JSON: nested too deeply") from None
    except ValueError:  # the only other complaint: an integer longer than Python converts
        raise _Invalid(f"a number in the JSON has more than {sys.get_int_max_str_digits()} digits") from None
    if not isinstance(document, dict):
        raise _Invalid("the JSON is not an object")
    return document


def _check_version(document: dict[str, Any]) -> None:
    asset = document.get("asset")
    version = asset.get("version") if isinstance(asset, dict) else None
    if not isinstance(version, str):
        raise _Invalid("no asset.version: not a glTF 2.0 file (glTF 1.0 is not supported)")
    if version.split(".")[0] != "2":
        raise _Invalid(f"glTF {_shown(version)} is not supported; only glTF 2.0 is read")


def _check_required_extensions(document: dict[str, Any]) -> None:
    required = document.get("extensionsRequired", [])
    if not isinstance(required, list):
        raise _Invalid('"extensionsRequired" is not an array')
    for extension in required:
        if isinstance(extension, str) and extension in _UNSUPPORTED:
            raise _Invalid(f"it needs {extension} ({_UNSUPPORTED[extension]}), which is not supported")
        harmless = isinstance(extension, str) and (extension.startswith("KHR_materials_") or extension in _HARMLESS)
        if not harmless:
            raise _Invalid(f"it needs the extension {_shown(extension)}, which is not supported")


def _wrap_of(texture: _Texture | None) -> UvWrap:
    """A primitive's UV wrap: its base-colour texture's, else glTF's default sampler's."""
    return ("repeat", "repeat") if texture is None else texture.wrap




def _quoted(value: object) -> str:
    """A value from the file, of any size, in Python's notation as a message
    quotes it: at most _QUOTED characters."""
    if _is_int(value) and value.bit_length() * math.log10(2) + 1 > sys.get_int_max_str_digits():  # str() refuses it
        return "a number too long to show"
    return _cut(_REPR.repr(value))


def _shown(value: object) -> str:
    """As _quoted, but a string as it stands (its control characters escaped)."""
    return _cut(escaped(value)) if isinstance(value, str) else _quoted(value)


def _cut(text: str) -> str:
    return text if len(text) <= _QUOTED else text[: _QUOTED - 3] + "..."


def _image_name(image: dict[str, Any], index: int, extension: str) -> str:
    """A file name for an image held in the glTF file: its name, else (or
    when the name is longer than _NAME_LENGTH) image<index>."""
    name = image.get("name")
    if not isinstance(name, str) or not name.strip(". ") or len(name) > _NAME_LENGTH:
        name = f"image{index}"
    stem = Path(name).name
    return stem if Path(stem).suffix.lower() in (".png", ".jpg", ".jpeg") else stem + extension


def _weld(
    primitives: list[_Primitive],
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.int32], int, npt.NDArray[np.int32]]:
    """Positions with the bit-identical ones of each (mesh, material) group
    made one, numbered in order of first appearance; the triangles' indices
    into them (F, 3); how many vertices were merged away; and the mesh of
    each position (N,)."""
    members: dict[tuple[int, object], list[int]] = {}
    for i, primitive in enumerate(primitives):
        members.setdefault(primitive.group, []).append(i)
    parts: list[npt.NDArray[np.float32]] = []
    meshes: list[npt.NDArray[np.int32]] = []
    pos_idx: list[npt.NDArray[np.int64]] = [np.zeros((0, 3), np.int64)] * len(primitives)
    offset, welded = 0, 0
    for group in members.values():
        stacked = np.concatenate([primitives[i].positions for i in group])
        distinct, classes = bitwise_classes(stacked)
        renumbered = classes + offset
        start = 0
        for i in group:
            count = len(primitives[i].positions)
            pos_idx[i] = renumbered[start : start + count][primitives[i].triangles]
            start += count
        parts.append(distinct)
        meshes.append(np.full(len(distinct), primitives[group[0]].group[0], np.int32))
        welded += len(stacked) - len(distinct)
        offset += len(distinct)
    positions = np.concatenate(parts) if parts else np.zeros((0, 3), np.float32)
    faces = np.concatenate(pos_idx) if pos_idx else np.zeros((0, 3), np.int64)
    position_mesh = np.concatenate(meshes) if meshes else np.zeros(0, np.int32)
    return positions, faces.astype(np.int32), welded, position_mesh
