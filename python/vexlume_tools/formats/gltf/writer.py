"""Writing a glTF file back with repaired images: only the images change,
where they are stored, and the URIs of the files the output must still
reach; the JSON text is edited where the changed entries stand (see
vexlume_tools.formats.gltf)."""

from __future__ import annotations

import base64
import os
import struct
from pathlib import Path
from typing import Any
from urllib.parse import quote, unquote

from vexlume_tools.errors import UserError, escaped, shown
from vexlume_tools.formats.gltf.common import _BIN_CHUNK, _GLB_MAGIC, _JSON_CHUNK, _MIME_FORMATS, GltfAsset, _Invalid, _is_int, _mime_of
from vexlume_tools.formats.gltf.json_spans import _element_spans, _entry_edits, _member_spans, _skip_blanks
from vexlume_tools.formats.images import Raster, encode_image
from vexlume_tools.formats.outfile import write_files


def asset_files(asset: GltfAsset) -> tuple[Path, ...]:
    """The files the asset is read from: itself and the external buffers and images it names."""
    files = [asset.path]
    for entry in [*_objects(asset.document, "buffers"), *_objects(asset.document, "images")]:
        uri = entry.get("uri")
        if isinstance(uri, str) and not uri.startswith("data:"):
            files.append(asset.path.parent / unquote(uri))
    return tuple(files)


def write_gltf(asset: GltfAsset, output: str | os.PathLike[str], repaired: dict[int, Raster]) -> None:
    """Writes the asset to output (.glb or .gltf, as it was read) with the
    images repaired[index] in place of its images; raises UserError."""
    try:
        _Writer(asset, Path(output)).write(repaired)
    except _Invalid as error:
        raise UserError(f"{os.fspath(output)}: {error}") from None


class _Writer:
    def __init__(self, asset: GltfAsset, output: Path) -> None:
        self.asset = asset
        self.output = output
        self.doc = asset.document
        self.buffers = [bytearray(data) for data in asset.buffers]
        self.views: dict[int, dict[str, Any]] = {}
        self.images: dict[int, dict[str, Any]] = {}
        self.changed_buffers: set[int] = set()
        self.files: dict[Path, bytes] = {}
        self.copies: dict[Path, Path] = {}  # a file the output needs -> the input's file it copies
        self.sources: dict[Path, str] = {output.resolve(): "the output"}  # each file written -> what it holds

    def write(self, repaired: dict[int, Raster]) -> None:
        for index, raster in repaired.items():
            self.replace_image(index, raster)
        buffer_entries = {b: entry for b in range(len(self.buffers)) if (entry := self.buffer_entry(b)) is not None}
        for index, image in enumerate(self.doc.get("images", [])):
            uri = image.get("uri") if isinstance(image, dict) else None
            if index not in self.images and isinstance(uri, str) and not uri.startswith("data:"):
                reached = self.reach(uri)
                if reached != uri:
                    self.images[index] = {**image, "uri": reached}
        text = self.asset.json_text
        spans = _member_spans(text, _skip_blanks(text, 0))
        edits = []
        for key, entries in (("buffers", buffer_entries), ("bufferViews", self.views), ("images", self.images)):
            if entries:
                elements = _element_spans(text, spans[key][0])
                for i, entry in entries.items():
                    edits += _entry_edits(text, elements[i], self.doc[key][i], entry)
        for start, end, replacement in sorted(edits, reverse=True):
            text = text[:start] + replacement + text[end:]
        self.check_no_input_is_overwritten()
        # All the files or none: the .gltf goes last, and nothing is renamed before all are written.
        main = self.glb(text) if self.asset.binary else text.encode("utf-8")
        try:
            write_files([*self.files.items(), *self.copies.items(), (self.output, main)])
        except OSError as error:
            raise UserError(f"{error.filename}: cannot write: {error.strerror or error}") from None

    def replace_image(self, index: int, raster: Raster) -> None:
        image = self.doc["images"][index]
        mime = image.get("mimeType") if isinstance(image.get("mimeType"), str) else _mime_of(image.get("uri", ""))
        image_format = _MIME_FORMATS.get(mime, ("PNG", ".png"))[0]
        data = encode_image(raster, image_format)
        if "bufferView" in image:
            self.replace_view_bytes(image["bufferView"], data)
        elif image["uri"].startswith("data:"):
            mime_type = mime or "image/png"
            self.images[index] = {**image, "uri": f"data:{mime_type};base64," + base64.b64encode(data).decode("ascii")}
        else:
            path = self.side_file(image["uri"])
            self.claim(path, f"the repaired images[{index}]")
            self.files[path] = data
            self.images[index] = {**image, "uri": quote(path.name)}

    def replace_view_bytes(self, view_index: int, data: bytes) -> None:
        """Puts data in the bufferView: in its own place when it fits or when
        nothing follows it in the buffer, else at the buffer's end (the old
        place zeroed); other bufferViews keep their bytes and offsets."""
        view = dict(self.views.get(view_index, self.doc["bufferViews"][view_index]))
        b, offset, length = view["buffer"], view.get("byteOffset", 0), view["byteLength"]
        self.check_view_holds_only_images(view_index)
        buffer = self.buffers[b]
        views = {i: self.views.get(i, v) for i, v in enumerate(self.doc["bufferViews"]) if _view_in(v, b)}
        last = all(v.get("byteOffset", 0) + v["byteLength"] <= offset or i == view_index for i, v in views.items())
        if last:
            del buffer[offset:]
            buffer += data
        elif len(data) <= length:
            buffer[offset : offset + length] = data + bytes(length - len(data))
        else:
            buffer[offset : offset + length] = bytes(length)
            buffer += bytes(-len(buffer) % 4)
            offset = len(buffer)
            buffer += data
        if offset or "byteOffset" in view:
            view["byteOffset"] = offset
        view["byteLength"] = len(data)
        self.views[view_index] = view
        self.changed_buffers.add(b)

    def check_view_holds_only_images(self, view_index: int) -> None:
        users = [a for a in _objects(self.doc, "accessors") if a.get("bufferView") == view_index]
        users += [i for i in _objects(self.doc, "images") if i.get("bufferView") == view_index][1:]
        if users:
            raise _Invalid(f"bufferViews[{view_index}] holds an image and other data; it cannot be rewritten")

    def buffer_entry(self, b: int) -> dict[str, Any] | None:
        """The new JSON entry of buffers[b], or None if it stays as it is."""
        entry = dict(self.doc["buffers"][b])
        uri = entry.get("uri")
        if b in self.changed_buffers:
            entry["byteLength"] = len(self.buffers[b])
            if isinstance(uri, str) and uri.startswith("data:"):
                entry["uri"] = "data:application/octet-stream;base64," + base64.b64encode(self.buffers[b]).decode("ascii")
            elif uri is not None:
                path = self.side_file(uri)
                self.claim(path, f"the new buffers[{b}]")
                self.files[path] = bytes(self.buffers[b])
                entry["uri"] = quote(path.name)
        elif isinstance(uri, str) and not uri.startswith("data:"):
            entry["uri"] = self.reach(uri)
        return None if entry == self.doc["buffers"][b] else entry

    def reach(self, uri: str) -> str:
        """The URI by which the output reaches a file the input refers to
        (one in the input's folder or below: the reader refuses others).
        Written into the input's folder, the output keeps the URI; elsewhere
        the file is copied beside it as <output name>_<file name>, so that
        its folder holds everything it needs and the copies of two outputs
        in one folder never meet."""
        source_folder, target_folder = self.asset.path.parent, self.output.parent
        source = source_folder / unquote(uri)
        if source_folder.resolve() == target_folder.resolve():
            return uri
        target = self.side_file(uri)
        if not source.is_file():
            raise _Invalid(f"{source} is not there to be copied beside the output")
        self.claim(target, f"a copy of {source}")
        self.copies[target] = source
        return quote(target.name)

    def side_file(self, uri: str) -> Path:
        """The file beside the output that takes the place of the input's
        file at uri: <output name>_<file name>. A file name with control
        characters is refused: it would be created as it is."""
        name = Path(unquote(uri).replace("\\", "/")).name
        if not name.isprintable():
            raise _Invalid(f"the file name {shown(name, 40)} holds control characters; rename the file")
        return self.output.parent / f"{self.output.stem}_{name}"

    def claim(self, path: Path, what: str) -> None:
        """Marks path as written with `what`; raises _Invalid when another
        file the output needs has the same name."""
        other = self.sources.setdefault(path.resolve(), what)
        if other != what:
            raise _Invalid(f"{escaped(path.name)} would be both {escaped(other)} and {escaped(what)}; rename one of them")

    def check_no_input_is_overwritten(self) -> None:
        inputs = {self.asset.path.resolve()}
        for entry in [*_objects(self.doc, "buffers"), *_objects(self.doc, "images")]:
            uri = entry.get("uri")
            if isinstance(uri, str) and not uri.startswith("data:"):
                inputs.add((self.asset.path.parent / unquote(uri)).resolve())
        for path in [*self.files, *self.copies]:
            if path.resolve() in inputs:
                raise _Invalid(f"writing {path} would overwrite a file the input uses; choose another output name")

    def glb(self, text: str) -> bytes:
        json_chunk = text.rstrip(" ").encode("utf-8")  # the old padding
        json_chunk += b" " * (-len(json_chunk) % 4)
        chunks = struct.pack("<II", len(json_chunk), _JSON_CHUNK) + json_chunk
        if self.doc.get("buffers") and "uri" not in self.doc["buffers"][0]:
            binary = bytes(self.buffers[0]) + bytes(-len(self.buffers[0]) % 4)
            chunks += struct.pack("<II", len(binary), _BIN_CHUNK) + binary
        chunks += self.asset.extra_chunks
        return _GLB_MAGIC + struct.pack("<II", 2, 12 + len(chunks)) + chunks


def _objects(document: dict[str, Any], key: str) -> list[dict[str, Any]]:
    """The entries of a top-level array that are objects."""
    items = document.get(key, [])
    return [item for item in items if isinstance(item, dict)] if isinstance(items, list) else []


def _view_in(view: object, buffer: int) -> bool:
    """Whether a bufferView entry is a sound one of the given buffer."""
    if not isinstance(view, dict) or view.get("buffer") != buffer:
        return False
    offset, length = view.get("byteOffset", 0), view.get("byteLength")
    return _is_int(offset) and _is_int(length)
