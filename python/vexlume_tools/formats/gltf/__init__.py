"""glTF 2.0 meshes (.gltf with external or embedded buffers, .glb): the
triangles with their base-colour textures, and the file written back with
repaired images.

Reading takes every primitive of every mesh, in file order, each mesh once in
its own coordinates (node transforms are not applied: they do not change
which vertices meet; gltf/nodes.py places the meshes for `colors`' PLY). Triangle strips and fans become triangles; points and
lines are skipped. A primitive's texture is its material's
pbrMetallicRoughness.baseColorTexture, read through the TEXCOORD_n set the
texture names; glTF's UV origin is the top left, so v becomes 1 - v. The
texture's sampler gives the UV wrap per axis (REPEAT, CLAMP_TO_EDGE,
MIRRORED_REPEAT). An image that a BLEND or MASK material uses (alphaMode)
has an alpha of transparency, which is never taken for a mask, even where
an OPAQUE material uses the image too.

glTF splits a vertex wherever one of its attributes differs, so a vertex on
a UV seam is several vertices at one position. Before the module sees them,
bit-identical positions of one mesh and one material are welded into one
position index, so that colour crosses the seam; positions of different
materials are never welded.

Writing back changes only the repaired images, where they are stored (their
bufferView's byteOffset and byteLength, the buffer's byteLength, a data URI
or an image file next to the output) and the URIs of files the output must
still reach: a .gltf output gets copies of them beside it, so that its folder
holds all it needs. Everything else, geometry bytes and JSON text alike, stays as it
was, byte for byte: the JSON is edited where the changed entries stand.

The reader is in gltf/reader.py, the writer in gltf/writer.py, the in-place
JSON edits in gltf/json_spans.py, and what reader and writer share (the
scene and asset, the GLB constants) in gltf/common.py.
"""

from vexlume_tools.formats.gltf.common import NO_UVS, GltfAsset, GltfImage, GltfScene
from vexlume_tools.formats.gltf.reader import read_gltf
from vexlume_tools.formats.gltf.writer import asset_files, write_gltf

__all__ = ["NO_UVS", "GltfAsset", "GltfImage", "GltfScene", "asset_files", "read_gltf", "write_gltf"]
