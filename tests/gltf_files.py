"""glTF 2.0 files written by hand, the way exporters write them: a builder
for the JSON and the binary buffer, and a textured box.

The box is glTF's usual first sample: 6 sides of 4 vertices each (24
vertices at 8 distinct positions, split where the sides' UVs differ), 12
triangles, one material whose base-colour texture is an image in the file.
"""

import base64
import io
import json
import struct

import numpy as np
from PIL import Image

FLOAT, UBYTE, USHORT, UINT = 5126, 5121, 5123, 5125

# The 8 corners of the unit cube; each side lists 4 of them counter-clockwise
# seen from outside.
CORNERS = np.array(
    [[x, y, z] for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5)], np.float32
)
SIDES = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
# Side s's UVs: a square in cell s of a 3 x 2 atlas, v measured from the top as glTF does.
SIDE_UV = np.array([[0.02, 0.02], [0.31, 0.02], [0.31, 0.46], [0.02, 0.46]], np.float32)


def box_arrays():
    """(positions 24 x 3, uvs 24 x 2 in glTF's orientation, indices 36,
    corner of each vertex 24): the box as a glTF primitive stores it."""
    corner_of = np.array([corner for side in SIDES for corner in side])
    cells = np.array([[s % 3 / 3.0, s // 3 / 2.0] for s in range(6)], np.float32)
    uvs = (SIDE_UV[None, :, :] + cells[:, None, :]).reshape(-1, 2).astype(np.float32)
    quads = np.arange(24).reshape(6, 4)
    indices = np.concatenate([quads[:, [0, 1, 2]], quads[:, [0, 2, 3]]], axis=1).reshape(-1)
    return CORNERS[corner_of], uvs, indices.astype(np.uint16), corner_of


def png_bytes(pixels):
    stream = io.BytesIO()
    Image.fromarray(pixels).save(stream, format="PNG")
    return stream.getvalue()


class GltfBuilder:
    """Builds the JSON document and one binary buffer."""

    def __init__(self):
        self.doc = {"asset": {"version": "2.0", "generator": "vexlume tests"}, "scene": 0,
                    "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0, "name": "Box"}],
                    "meshes": [], "materials": [], "textures": [], "images": [], "samplers": [],
                    "accessors": [], "bufferViews": [], "buffers": []}
        self.binary = bytearray()

    def view(self, data, stride=None, target=None):
        self.binary += bytes(-len(self.binary) % 4)
        view = {"buffer": 0, "byteOffset": len(self.binary), "byteLength": len(data)}
        if stride is not None:
            view["byteStride"] = stride
        if target is not None:
            view["target"] = target
        self.binary += data
        self.doc["bufferViews"].append(view)
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, array, kind, component=FLOAT, view=None, offset=0, count=None, normalized=False):
        array = np.asarray(array)
        if view is None:
            view = self.view(array.tobytes(), target=34963 if kind == "SCALAR" else 34962)
        accessor = {"bufferView": view, "componentType": component, "count": count or len(array), "type": kind}
        if offset:
            accessor["byteOffset"] = offset
        if normalized:
            accessor["normalized"] = True
        if kind == "VEC3" and component == FLOAT:
            accessor["min"] = array.min(axis=0).tolist()
            accessor["max"] = array.max(axis=0).tolist()
        self.doc["accessors"].append(accessor)
        return len(self.doc["accessors"]) - 1

    def interleaved(self, positions, uvs):
        """POSITION and TEXCOORD_0 accessors in one bufferView of stride 20."""
        records = np.zeros(len(positions), [("p", "<f4", 3), ("t", "<f4", 2)])
        records["p"], records["t"] = positions, uvs
        view = self.view(records.tobytes(), stride=20, target=34962)
        return self.accessor(positions, "VEC3", view=view), self.accessor(uvs, "VEC2", view=view, offset=12)

    def texture(self, pixels, store="bufferView", wrap=(10497, 10497), name="albedo", mime="image/png", data=None):
        """A material with a base-colour texture; returns the material's index.
        store: "bufferView", "data" (a data URI) or a file name for the uri."""
        data = data if data is not None else png_bytes(pixels)
        if store == "bufferView":
            image = {"bufferView": self.view(data), "mimeType": mime, "name": name}
        elif store == "data":
            image = {"uri": f"data:{mime};base64," + base64.b64encode(data).decode(), "name": name}
        else:
            image = {"uri": store, "name": name}
        self.doc["images"].append(image)
        self.doc["samplers"].append({"magFilter": 9729, "minFilter": 9987, "wrapS": wrap[0], "wrapT": wrap[1]})
        self.doc["textures"].append({"sampler": len(self.doc["samplers"]) - 1, "source": len(self.doc["images"]) - 1})
        self.doc["materials"].append({
            "name": f"material {len(self.doc['materials'])}",
            "pbrMetallicRoughness": {"baseColorTexture": {"index": len(self.doc["textures"]) - 1},
                                     "metallicFactor": 0.0, "roughnessFactor": 0.5},
        })
        return len(self.doc["materials"]) - 1

    def primitive(self, attributes, indices=None, material=None, mode=None, mesh=0):
        while len(self.doc["meshes"]) <= mesh:
            self.doc["meshes"].append({"name": f"mesh {len(self.doc['meshes'])}", "primitives": []})
        primitive = {"attributes": attributes}
        if indices is not None:
            primitive["indices"] = indices
        if material is not None:
            primitive["material"] = material
        if mode is not None:
            primitive["mode"] = mode
        self.doc["meshes"][mesh]["primitives"].append(primitive)

    def json_text(self):
        doc = {key: value for key, value in self.doc.items() if value != []}
        # An exporter's own layout: indented, with floats as it spells them.
        return json.dumps(doc, indent=1)

    def glb(self):
        self.doc["buffers"] = [{"byteLength": len(self.binary)}]
        text = self.json_text().encode()
        text += b" " * (-len(text) % 4)
        binary = bytes(self.binary) + bytes(-len(self.binary) % 4)
        chunks = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(binary), 0x004E4942) + binary
        return b"glTF" + struct.pack("<II", 2, 12 + len(chunks)) + chunks

    def gltf(self, folder, name="asset", embed=False):
        """Writes name.gltf (and name.bin unless embed); returns the .gltf path."""
        if embed:
            uri = "data:application/octet-stream;base64," + base64.b64encode(bytes(self.binary)).decode()
        else:
            uri = f"{name}.bin"
            (folder / uri).write_bytes(bytes(self.binary))
        self.doc["buffers"] = [{"byteLength": len(self.binary), "uri": uri}]
        path = folder / f"{name}.gltf"
        path.write_text(self.json_text())
        return path


def read_glb(data):
    """(JSON text, binary chunk) of a GLB file."""
    json_length = struct.unpack_from("<I", data, 12)[0]
    text = data[20 : 20 + json_length].decode()
    rest = data[20 + json_length :]
    binary = rest[8 : 8 + struct.unpack_from("<I", rest, 0)[0]] if rest else b""
    return text, binary


def box_glb(pixels, interleaved=False, store="bufferView", wrap=(10497, 10497)):
    builder = GltfBuilder()
    positions, uvs, indices, _ = box_arrays()
    if interleaved:
        position, texcoord = builder.interleaved(positions, uvs)
    else:
        position, texcoord = builder.accessor(positions, "VEC3"), builder.accessor(uvs, "VEC2")
    normals = np.repeat(np.eye(3, dtype=np.float32)[[0, 0, 1, 1, 2, 2]] * [[-1], [1], [-1], [1], [-1], [1]], 4, axis=0)
    normal = builder.accessor(normals.astype(np.float32), "VEC3")
    index = builder.accessor(indices, "SCALAR", USHORT)
    material = builder.texture(pixels, store=store, wrap=wrap)
    builder.primitive({"POSITION": position, "NORMAL": normal, "TEXCOORD_0": texcoord}, index, material)
    return builder
