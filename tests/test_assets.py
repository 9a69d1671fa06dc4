"""Asset files as pipelines write them: OBJ with several materials and text
encodings, glTF 2.0 (.glb, .gltf with external or embedded buffers) read and
written back. Every result is compared exactly with the module called on the
arrays the test knows; write-back is checked for unchanged geometry bytes and
JSON text."""

import base64
import copy
import io
import json
import struct
import zlib

import numpy as np
import pytest

pytest.importorskip("PIL")
pytest.importorskip("plyfile")
pytest.importorskip("tqdm")

import vexlume  # noqa: E402
from PIL import Image  # noqa: E402
from plyfile import PlyData  # noqa: E402

from gltf_files import FLOAT, GltfBuilder, box_arrays, box_glb, read_glb  # noqa: E402
from test_cli import as_unit, from_unit, gradient, holed, load_image, run, save_image, write  # noqa: E402
from vexlume_tools import fill_texture  # noqa: E402
from vexlume_tools.errors import UserError  # noqa: E402
from vexlume_tools.command.main import main  # noqa: E402
from vexlume_tools.uvwrap import wrap_uvs  # noqa: E402


def module_inpaint(pixels, valid, positions, uvs, pos_idx, uv_idx, method="smooth"):
    """The module on 8-bit colour samples; (samples, mask) back."""
    texture, mask = as_unit(pixels), np.where(valid, 255, 0).astype(np.uint8)
    new_texture, new_mask = vexlume.meshVerticeInpaint(
        texture, mask, np.asarray(positions, np.float32), np.asarray(uvs, np.float32),
        np.asarray(pos_idx, np.int32), np.asarray(uv_idx, np.int32), method,
    )
    return from_unit(new_texture, pixels.dtype), new_mask


def with_alpha(rgb, valid, alpha, new_mask):
    """The RGBA the command writes for a texture whose alpha is the mask."""
    filled = np.where(new_mask != 0, 255, 0)
    return np.concatenate([rgb, np.where(valid, alpha, filled)[..., None]], axis=2).astype(np.uint8)


# -- OBJ with two materials ----------------------------------------------------------
#
#   3 ---- 4        Triangle A (1 2 3) uses material "left" (left.png),
#   | A  / |        triangle B (2 4 3) material "right" (right.png); they
#   |  / B |        share positions 2 and 3 on the border. Triangle C
#   1 ---- 2        (1 2 4, before any usemtl) has no material.

TWO_MATERIAL_OBJ = """# exported like Blender does it
mtllib two.mtl
o Plane
v 0.0 0.0 0.0
v 1.0 0.0 0.0
v 0.0 1.0 0.0
v 1.0 1.0 0.2
vn 0.0 0.0 1.0
vt 0.1 0.1
vt 0.9 0.1
vt 0.1 0.9
vt 0.2 0.2
vt 0.8 0.2
vt 0.5 0.8
s 0
f 1/1/1 2/2/1 4/3/1
usemtl left
f 1/1/1 2/2/1 3/3/1
usemtl right
f 2/4/1 4/5/1 3/6/1
"""
TWO_MATERIAL_MTL = "newmtl left\nKd 1 1 1\nmap_Kd maps/left.png\n\nnewmtl right\nmap_Kd -s 1 1 1 maps/right.png\n"
POSITIONS = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0.2)]
UVS = [(0.1, 0.1), (0.9, 0.1), (0.1, 0.9), (0.2, 0.2), (0.8, 0.2), (0.5, 0.8)]
FACES = {"left": ([[0, 1, 2]], [[0, 1, 2]]), "right": ([[1, 3, 2]], [[3, 4, 5]])}


@pytest.fixture
def two_materials(tmp_path):
    write(tmp_path / "two.obj", TWO_MATERIAL_OBJ)
    write(tmp_path / "two.mtl", TWO_MATERIAL_MTL)
    textures = {}
    for seed, name in enumerate(("left", "right")):
        rgba = gradient(height=8, width=8, channels=4, seed=40 + seed)
        valid = np.zeros((8, 8), bool)
        valid[:, : 4 + 2 * seed] = True  # each texture has its own hole
        rgba[..., 3] = np.where(valid, rgba[..., 3] | 1, 0)
        save_image(tmp_path / "maps" / f"{name}.png", rgba)
        textures[name] = (rgba, valid)
    return tmp_path / "two.obj", textures


def expected_two(textures, name):
    rgba, valid = textures[name]
    pos_idx, uv_idx = FACES[name]
    rgb, new_mask = module_inpaint(rgba[..., :3], valid, POSITIONS, UVS, pos_idx, uv_idx)
    return with_alpha(rgb, valid, rgba[..., 3], new_mask), new_mask


def test_one_call_per_texture_with_its_faces_into_a_directory(tmp_path, capsys, two_materials):
    mesh, textures = two_materials
    code, err = run(capsys, "inpaint", mesh, "-o", tmp_path / "out", "--mask-out", tmp_path / "masks")
    assert code == 0
    assert err == f"vexlume: warning: {mesh}: 1 of 3 faces have no texture and were skipped\n"
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["left.png", "right.png"]
    for name in ("left", "right"):
        want, want_mask = expected_two(textures, name)
        np.testing.assert_array_equal(load_image(tmp_path / "out" / f"{name}.png"), want)
        np.testing.assert_array_equal(load_image(tmp_path / "masks" / f"{name}_mask.png")[..., 0], want_mask)
    # An image name for -o becomes the directory's name; the inputs are never overwritten.
    assert run(capsys, "inpaint", mesh, "-o", tmp_path / "repaired.png")[0] == 0
    assert sorted(p.name for p in (tmp_path / "repaired").iterdir()) == ["left.png", "right.png"]
    code, err = run(capsys, "inpaint", mesh, "-o", tmp_path / "maps")
    assert code == 1 and "would overwrite the input texture" in err


def test_texture_option_bakes_every_face_into_one_texture(tmp_path, capsys, two_materials):
    mesh, textures = two_materials
    rgba, valid = textures["left"]
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "maps" / "left.png", "-o", tmp_path / "all.png")
    assert (code, err) == (0, "")
    rgb, new_mask = module_inpaint(rgba[..., :3], valid, POSITIONS, UVS, [[0, 1, 3], [0, 1, 2], [1, 3, 2]],
                                   [[0, 1, 2], [0, 1, 2], [3, 4, 5]])
    np.testing.assert_array_equal(load_image(tmp_path / "all.png"), with_alpha(rgb, valid, rgba[..., 3], new_mask))


def test_colors_of_several_textures_in_one_ply(tmp_path, capsys, two_materials):
    mesh, textures = two_materials
    code, _ = run(capsys, "colors", mesh, "-o", tmp_path / "out.ply")
    assert code == 0
    results = {}
    for name in ("left", "right"):
        rgba, valid = textures[name]
        pos_idx, uv_idx = FACES[name]
        results[name] = vexlume.meshVerticeColor(
            as_unit(rgba[..., :3]), np.where(valid, 255, 0).astype(np.uint8), np.array(POSITIONS, np.float32),
            np.array(UVS, np.float32), np.array(pos_idx, np.int32), np.array(uv_idx, np.int32),
        )
    (left, left_state), (right, right_state) = results["left"], results["right"]
    # Vertex 0 only in A, 3 only in B (and C, which has no texture); 1 and 2
    # in both: sampled beats smoothed, and between equals B, the later face, wins.
    want_state = np.zeros(4, np.uint8)
    want = np.zeros((4, 3), np.float32)
    for vertex in range(4):
        candidates = []
        for face_number, (colors, states) in ((1, (left, left_state)), (2, (right, right_state))):
            in_face = vertex in FACES["left" if face_number == 1 else "right"][0][0]
            if in_face and states[vertex]:
                candidates.append(({1: 2, 2: 1}[int(states[vertex])], face_number, colors[vertex], states[vertex]))
        if candidates:
            _, _, want[vertex], want_state[vertex] = max(candidates, key=lambda c: (c[0], c[1]))
    vertex = PlyData.read(tmp_path / "out.ply")["vertex"]
    np.testing.assert_array_equal(vertex["state"], want_state)
    np.testing.assert_array_equal(np.stack([vertex["red"], vertex["green"], vertex["blue"]], 1), from_unit(want, np.uint8))
    assert set(want_state.tolist()) >= {1, 2}


def test_mask_option_needs_a_single_texture(tmp_path, capsys, two_materials):
    mesh, _ = two_materials
    save_image(tmp_path / "mask.png", np.full((8, 8), 255, np.uint8))
    code, err = run(capsys, "inpaint", mesh, "--mask", tmp_path / "mask.png", "-o", tmp_path / "out")
    assert code == 1 and err == (f"vexlume: error: {mesh}: --mask needs a mesh with one texture; this one has 2: "
                                 "give a directory of <texture stem>_mask.png files\n")


# -- text encodings and spellings -------------------------------------------------------

SEAM_TEXT = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0.5\nvt 0 0\nvt 0.43 0\nvt 0 0.43\nvt 1 0\nvt 1 0.43\nvt 0.57 0\n"
SEAM_TEXT += "f 1/1 2/2 3/3\nf 2/4 4/5 3/6\n"
ENCODINGS = {
    "UTF-8 with a byte-order mark": ("utf-8-sig", SEAM_TEXT),
    "UTF-16 little-endian with a mark": ("utf-16", SEAM_TEXT),
    "UTF-16 big-endian with a mark": ("utf-16-be", "\ufeff" + SEAM_TEXT),
    "UTF-32 with a mark": ("utf-32", SEAM_TEXT),
    "unnamed usemtl": ("utf-8", "usemtl\n" + SEAM_TEXT.replace("f 2/4", "usemtl \nf 2/4")),
    "classic Mac line ends": ("utf-8", SEAM_TEXT.replace("\n", "\r")),
}


@pytest.mark.parametrize("encoding, text", ENCODINGS.values(), ids=ENCODINGS.keys())
def test_text_encodings_read_the_same_mesh(tmp_path, capsys, encoding, text):
    (tmp_path / "m.obj").write_bytes(text.encode(encoding))
    texture = gradient(seed=50)
    save_image(tmp_path / "tex.png", texture)
    save_image(tmp_path / "mask.png", np.where(np.arange(8)[None, :] < 4, 255, 0).repeat(8, 0).astype(np.uint8))
    code, err = run(capsys, "inpaint", tmp_path / "m.obj", "--texture", tmp_path / "tex.png", "--mask",
                    tmp_path / "mask.png", "-o", tmp_path / "out.png")
    assert (code, err) == (0, "")
    valid = np.zeros((8, 8), bool)
    valid[:, :4] = True
    positions = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0.5)]
    uvs = [(0, 0), (0.43, 0), (0, 0.43), (1, 0), (1, 0.43), (0.57, 0)]
    want, _ = module_inpaint(texture, valid, positions, uvs, [[0, 1, 2], [1, 3, 2]], [[0, 1, 2], [3, 4, 5]])
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want)


def test_uvs_outside_the_square_get_a_note_unless_quiet_or_wrapped(tmp_path, capsys):
    text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1.5 0\nvt 0 1\nvt 1 1\nf 1/1 2/2 3/3\nf 2/2 4/4 3/3\n"
    write(tmp_path / "tiled.obj", text)
    save_image(tmp_path / "tex.png", holed(gradient(seed=51)))
    common = [tmp_path / "tiled.obj", "--texture", tmp_path / "tex.png", "-o", tmp_path / "out.png"]
    code, err = run(capsys, "inpaint", *common)
    assert code == 0
    assert err == (
        f"vexlume: note: {tmp_path / 'tiled.obj'}: 33% of the face corners have UVs outside [0, 1], "
        "which address the edge texels; pass --uv-wrap repeat if the texture tiles\n"
    )
    assert run(capsys, "inpaint", *common, "-q") == (0, "")
    assert run(capsys, "inpaint", *common, "--uv-wrap", "clamp") == (0, "")
    assert run(capsys, "inpaint", *common, "--uv-wrap", "repeat") == (0, "")


# -- glTF -------------------------------------------------------------------------------


def box_texture(seed=60):
    rgba = gradient(height=16, width=24, channels=4, seed=seed)
    valid = np.random.default_rng(seed).random((16, 24)) < 0.4
    rgba[..., 3] = np.where(valid, rgba[..., 3] | 1, 0)
    return rgba, valid


def welded_box():
    """The box as the module should see it: positions numbered in order of
    first appearance, UVs flipped to v measured from the bottom."""
    positions, uvs, indices, corner_of = box_arrays()
    number = {}
    for corner in corner_of.tolist():
        number.setdefault(corner, len(number))
    welded = np.array([positions[corner_of.tolist().index(c)] for c in number], np.float32)
    renumber = np.array([number[c] for c in corner_of.tolist()])
    triangles = indices.reshape(-1, 3).astype(np.int64)
    flipped = np.stack([uvs[:, 0], np.float32(1) - uvs[:, 1]], axis=1)
    return welded, flipped, renumber[triangles], triangles


def expected_box(rgba, valid, wrap=("repeat", "repeat")):
    positions, uvs, pos_idx, uv_idx = welded_box()
    rgb, new_mask = module_inpaint(rgba[..., :3], valid, positions, wrap_uvs(uvs, wrap), pos_idx, uv_idx)
    return with_alpha(rgb, valid, rgba[..., 3], new_mask)


def glb_image(data, index=0):
    """The pixels of images[index] of a GLB file (stored in a bufferView)."""
    text, binary = read_glb(data)
    doc = json.loads(text)
    view = doc["bufferViews"][doc["images"][index]["bufferView"]]
    start = view.get("byteOffset", 0)
    with Image.open(io.BytesIO(binary[start : start + view["byteLength"]])) as image:
        return np.asarray(image)


@pytest.mark.parametrize("interleaved", [False, True], ids=["separate bufferViews", "interleaved"])
def test_glb_box_is_welded_repaired_and_written_back(tmp_path, capsys, interleaved):
    rgba, valid = box_texture()
    builder = box_glb(rgba, interleaved=interleaved)
    source = builder.glb()
    (tmp_path / "box.glb").write_bytes(source)
    code, err = run(capsys, "inpaint", tmp_path / "box.glb", "-o", tmp_path / "out.glb")
    assert code == 0
    assert err == f"vexlume: note: {tmp_path / 'box.glb'}: welded 24 vertices into 8 (bit-identical positions of one mesh and material)\n"
    result = (tmp_path / "out.glb").read_bytes()
    np.testing.assert_array_equal(glb_image(result), expected_box(rgba, valid))

    # The JSON is the exporter's text with two numbers changed: the image's
    # bufferView length and the buffer's; the geometry bytes stay.
    text, binary = read_glb(result)
    image_view = builder.doc["images"][0]["bufferView"]
    new_length = json.loads(text)["bufferViews"][image_view]["byteLength"]
    doc = copy.deepcopy(builder.doc)
    doc["bufferViews"][image_view]["byteLength"] = new_length
    start = doc["bufferViews"][image_view]["byteOffset"]
    doc["buffers"][0]["byteLength"] = start + new_length
    assert text.rstrip(" ") == json.dumps({k: v for k, v in doc.items() if v != []}, indent=1)
    _, old_binary = read_glb(source)
    assert binary[:start] == old_binary[:start]


def test_gltf_with_external_buffer_and_image_writes_the_image_next_to_the_output(tmp_path, capsys):
    rgba, valid = box_texture(seed=61)
    builder = GltfBuilder()
    positions, uvs, indices, _ = box_arrays()
    position, texcoord = builder.interleaved(positions, uvs)
    index = builder.accessor(indices, "SCALAR", 5123)
    save_image(tmp_path / "textures" / "box color.png", rgba)
    material = builder.texture(None, store="textures/box%20color.png", data=b"")
    builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, index, material)
    source = builder.gltf(tmp_path, "box")
    original = source.read_text()
    (tmp_path / "out").mkdir()
    code, _ = run(capsys, "inpaint", source, "-o", tmp_path / "out" / "fixed.gltf", "-q")
    assert code == 0
    np.testing.assert_array_equal(load_image(tmp_path / "out" / "fixed_box color.png"), expected_box(rgba, valid))
    doc = copy.deepcopy(builder.doc)
    doc["images"][0]["uri"] = "fixed_box%20color.png"
    doc["buffers"][0]["uri"] = "fixed_box.bin"  # unchanged, copied beside the output under the output's name
    assert (tmp_path / "out" / "fixed.gltf").read_text() == json.dumps({k: v for k, v in doc.items() if v != []}, indent=1)
    assert source.read_text() == original
    assert (tmp_path / "out" / "fixed_box.bin").read_bytes() == (tmp_path / "box.bin").read_bytes()


def test_gltf_with_embedded_buffer_and_image(tmp_path, capsys):
    rgba, valid = box_texture(seed=62)
    builder = box_glb(rgba, store="data")
    source = builder.gltf(tmp_path, "box", embed=True)
    assert run(capsys, "inpaint", source, "-o", tmp_path / "out.gltf", "-q") == (0, "")
    doc = json.loads((tmp_path / "out.gltf").read_text())
    data = base64.b64decode(doc["images"][0]["uri"].split(",", 1)[1])
    with Image.open(io.BytesIO(data)) as image:
        np.testing.assert_array_equal(np.asarray(image), expected_box(rgba, valid))
    assert doc["buffers"] == builder.doc["buffers"] and doc["accessors"] == builder.doc["accessors"]


SAMPLERS = {
    "repeat": ((10497, 10497), ("repeat", "repeat")),
    "clamp": ((33071, 33071), ("clamp", "clamp")),
    "mirror u, repeat v": ((33648, 10497), ("mirror", "repeat")),
    "clamp u, mirror v": ((33071, 33648), ("clamp", "mirror")),
}


@pytest.mark.parametrize("sampler, wrap", SAMPLERS.values(), ids=SAMPLERS.keys())
def test_sampler_wrap_modes_per_axis(tmp_path, capsys, sampler, wrap, monkeypatch):
    rgba, valid = box_texture(seed=63)
    builder = box_glb(rgba, wrap=sampler)
    # Tile the UVs over [-1.5, 2.5] so that every mode matters.
    accessor = builder.doc["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"]
    view = builder.doc["bufferViews"][builder.doc["accessors"][accessor]["bufferView"]]
    uvs = np.frombuffer(bytes(builder.binary[view["byteOffset"] : view["byteOffset"] + view["byteLength"]]), np.float32)
    tiled = (uvs * 4 - 1.5).astype(np.float32)
    builder.binary[view["byteOffset"] : view["byteOffset"] + view["byteLength"]] = tiled.tobytes()
    (tmp_path / "box.glb").write_bytes(builder.glb())
    assert run(capsys, "inpaint", tmp_path / "box.glb", "-o", tmp_path / "out.glb", "-q") == (0, "")
    positions, _, pos_idx, uv_idx = welded_box()
    flipped = np.stack([tiled[0::2], np.float32(1) - tiled[1::2]], axis=1)
    rgb, new_mask = module_inpaint(rgba[..., :3], valid, positions, wrap_uvs(flipped, wrap), pos_idx, uv_idx)
    np.testing.assert_array_equal(glb_image((tmp_path / "out.glb").read_bytes()), with_alpha(rgb, valid, rgba[..., 3], new_mask))


def test_two_materials_are_never_welded_and_colors_write_one_vertex_per_welded_position(tmp_path, capsys):
    rgba, valid = box_texture(seed=64)
    builder = GltfBuilder()
    positions, uvs, indices, corner_of = box_arrays()
    position, texcoord = builder.accessor(positions, "VEC3"), builder.accessor(uvs, "VEC2")
    first, second = builder.texture(rgba), builder.texture(rgba[::-1].copy(), name="other")
    half = len(indices) // 2
    builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, builder.accessor(indices[:half], "SCALAR", 5123), first)
    builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, builder.accessor(indices[half:], "SCALAR", 5123), second)
    (tmp_path / "two.glb").write_bytes(builder.glb())
    code, err = run(capsys, "colors", tmp_path / "two.glb", "-o", tmp_path / "two.ply")
    assert code == 0 and "welded 48 vertices into 16" in err
    ply = PlyData.read(tmp_path / "two.ply")
    assert len(ply["vertex"]) == 16 and len(ply["face"]) == 12
    code, _ = run(capsys, "inpaint", tmp_path / "two.glb", "-o", tmp_path / "images", "-q")
    assert code == 0 and sorted(p.name for p in (tmp_path / "images").iterdir()) == ["albedo.png", "other.png"]


GLTF_ERRORS = {
    # name: (change to the box's JSON document, message)
    "texture transform": (
        lambda d: d["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"].update(
            extensions={"KHR_texture_transform": {"scale": [2, 2]}}),
        "materials[0]: its base-colour texture has a KHR_texture_transform, which is not supported",
    ),
    "Draco": (
        lambda d: d.update(extensionsUsed=["KHR_draco_mesh_compression"], extensionsRequired=["KHR_draco_mesh_compression"]),
        "it needs KHR_draco_mesh_compression (Draco-compressed meshes), which is not supported",
    ),
    "specular-glossiness": (
        lambda d: d["materials"][0].update(extensions={"KHR_materials_pbrSpecularGlossiness": {}}),
        "materials[0] is a specular-glossiness material (KHR_materials_pbrSpecularGlossiness), which is not supported",
    ),
    "glTF 1.0": (lambda d: d["asset"].update(version="1.0"), "glTF 1.0 is not supported; only glTF 2.0 is read"),
    "no asset": (lambda d: d.pop("asset"), "no asset.version: not a glTF 2.0 file"),
    "accessor past its data": (
        lambda d: d["accessors"][3].update(count=40),
        "accessors[3] (indices of meshes[0].primitives[0]) needs 80 bytes, its bufferView has 72",
    ),
    "wrong accessor type": (
        lambda d: d["accessors"][0].update(type="VEC2"),
        "accessors[0] (POSITION of meshes[0].primitives[0]) is VEC2 of componentType 5126; "
        "POSITION of meshes[0].primitives[0] needs VEC3 of 5126",
    ),
    "accessor out of the file": (
        lambda d: d["meshes"][0]["primitives"][0]["attributes"].update(POSITION=99),
        "POSITION of meshes[0].primitives[0] refers to accessors[99], but the file has 4",
    ),
    "huge count": (lambda d: d["accessors"][1].update(count=10**15), "needs 8000000000000000 bytes, its bufferView has 192"),
    "texture without a source": (
        lambda d: d["textures"][0].update(source=None, extensions={"KHR_texture_basisu": {"source": 0}}) or d["textures"][0].pop("source"),
        "textures[0] has no PNG or JPEG source (only KHR_texture_basisu)",
    ),
}


@pytest.mark.parametrize("change, message", GLTF_ERRORS.values(), ids=GLTF_ERRORS.keys())
def test_unsupported_and_invalid_gltf_give_one_line(tmp_path, capsys, change, message):
    rgba, _ = box_texture()
    builder = box_glb(rgba)
    change(builder.doc)
    (tmp_path / "box.glb").write_bytes(builder.glb())
    code, err = run(capsys, "inpaint", tmp_path / "box.glb", "-o", tmp_path / "out.glb")
    assert code == 1
    assert err.count("\n") == 1 and err.startswith(f"vexlume: error: {tmp_path / 'box.glb'}: "), err
    assert message in err
    assert not (tmp_path / "out.glb").exists()


def test_broken_files_give_one_line(tmp_path, capsys):
    rgba, _ = box_texture()
    builder = box_glb(rgba)
    glb = builder.glb()
    cases = {
        "truncated.glb": (glb[: len(glb) // 2], "truncated: the GLB header says"),
        "notjson.gltf": (b"{ not json", "not valid JSON: Expecting property name enclosed in double quotes (line 1 column 3)"),
    }
    source = builder.gltf(tmp_path, "lost")
    (tmp_path / "lost.bin").unlink()
    doc = json.loads(source.read_text())
    doc["accessors"][0]["bufferView"] = 0
    positions = np.frombuffer(bytes(builder.binary[:288]), np.float32).copy()
    positions[7] = np.nan
    builder.binary[:288] = positions.tobytes()
    cases["nan.glb"] = (builder.glb(), "POSITION of meshes[0].primitives[0]: vertex 2 is not finite")
    indices = box_glb(rgba)
    start = indices.doc["bufferViews"][3]["byteOffset"]
    indices.binary[start + 10 : start + 12] = (99).to_bytes(2, "little")
    cases["index.glb"] = (indices.glb(), "indices of meshes[0].primitives[0]: index 99 at 5 is out of range for 24 vertices")
    for name, (data, message) in cases.items():
        (tmp_path / name).write_bytes(data)
    cases["lost.gltf"] = (None, f"buffers[0]: file {tmp_path / 'lost.bin'} not found")
    for name, (_, message) in cases.items():
        code, err = run(capsys, "inpaint", tmp_path / name, "-o", tmp_path / "out.png")
        assert code == 1 and err.count("\n") == 1 and message in err, (name, err)


def test_glb_output_needs_a_glb_mesh(tmp_path, capsys):
    write(tmp_path / "m.obj", SEAM_TEXT)
    code, err = run(capsys, "inpaint", tmp_path / "m.obj", "-o", tmp_path / "out.glb")
    assert code == 1 and "a .glb output is written back from a .glb mesh only" in err


def test_gltf_strip_and_fan_become_triangles(tmp_path, capsys):
    rgba, valid = box_texture(seed=65)
    builder = GltfBuilder()
    positions = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0], [0, 2, 0]], np.float32)
    uvs = np.array([[0.1, 0.9], [0.9, 0.9], [0.1, 0.5], [0.9, 0.5], [0.1, 0.1]], np.float32)
    position, texcoord = builder.accessor(positions, "VEC3", FLOAT), builder.accessor(uvs, "VEC2", FLOAT)
    material = builder.texture(rgba)
    builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, material=material, mode=5)
    builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, material=material, mode=6)
    (tmp_path / "strips.glb").write_bytes(builder.glb())
    assert run(capsys, "inpaint", tmp_path / "strips.glb", "-o", tmp_path / "out.png", "-q") == (0, "")
    # Strip 0 1 2 3 4: (0 1 2) (2 1 3) (2 3 4); fan: (1 2 0) (2 3 0) (3 4 0). The
    # second primitive's vertices are welded onto the first's.
    strip, fan = [[0, 1, 2], [2, 1, 3], [2, 3, 4]], [[1, 2, 0], [2, 3, 0], [3, 4, 0]]
    flipped = np.stack([uvs[:, 0], 1 - uvs[:, 1]], 1).astype(np.float32)
    rgb, new_mask = module_inpaint(rgba[..., :3], valid, positions, np.concatenate([flipped, flipped]),
                                   strip + fan, strip + (np.array(fan) + 5).tolist())
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), with_alpha(rgb, valid, rgba[..., 3], new_mask))


def test_embedded_jpeg_stays_jpeg(tmp_path, capsys):
    rgb = gradient(height=16, width=24, seed=66)
    stream = io.BytesIO()
    Image.fromarray(rgb).save(stream, format="JPEG", quality=90)
    builder = GltfBuilder()
    positions, uvs, indices, _ = box_arrays()
    position, texcoord = builder.accessor(positions, "VEC3"), builder.accessor(uvs, "VEC2")
    material = builder.texture(None, mime="image/jpeg", data=stream.getvalue())
    builder.primitive({"POSITION": position, "TEXCOORD_0": texcoord}, builder.accessor(indices, "SCALAR", 5123), material)
    (tmp_path / "jpeg.glb").write_bytes(builder.glb())
    save_image(tmp_path / "mask.png", np.where(np.arange(24) < 12, 255, 0).astype(np.uint8)[None, :].repeat(16, 0))
    assert run(capsys, "inpaint", tmp_path / "jpeg.glb", "--mask", tmp_path / "mask.png", "-o", tmp_path / "out.glb",
               "-q") == (0, "")
    text, binary = read_glb((tmp_path / "out.glb").read_bytes())
    doc = json.loads(text)
    view = doc["bufferViews"][doc["images"][0]["bufferView"]]
    assert doc["images"][0]["mimeType"] == "image/jpeg"
    assert binary[view["byteOffset"] : view["byteOffset"] + 2] == b"\xff\xd8"


# -- the PNG encoder and the parallel OBJ scan --------------------------------------------

PNG_SHAPES = [((1, 1, 1), np.uint8), ((130, 17, 3), np.uint8), ((64, 9, 4), np.uint8), ((65, 5, 2), np.uint16),
              ((70, 1100, 4), np.uint8),  # bands of more than 65521 bytes: their Adler-32 sums wrap
              ((3, 40, 4), np.uint16), ((200, 3, 1), np.uint16)]


@pytest.mark.parametrize("shape, dtype", PNG_SHAPES, ids=[f"{s}-{d.__name__}" for s, d in PNG_SHAPES])
def test_png_encoder_round_trips_through_an_independent_decoder(tmp_path, shape, dtype):
    from test_cli import read_png16

    from vexlume_tools.formats.pngread import decode_png
    from vexlume_tools.formats.pngwrite import encode_png

    rng = np.random.default_rng(shape[0] * shape[1])
    # Smooth rows, noisy rows and flat rows, so that every filter type gets chosen somewhere.
    top = np.iinfo(dtype).max
    ramp = np.linspace(0, top, shape[0] * shape[1] * shape[2]).reshape(shape)
    pixels = np.where(rng.random(shape[:1])[:, None, None] < 0.5, ramp, rng.integers(0, top + 1, shape)).astype(dtype)
    (tmp_path / "x.png").write_bytes(encode_png(pixels))
    depth, decoded = read_png16(tmp_path / "x.png")
    assert depth == (16 if dtype == np.uint16 else 8)
    np.testing.assert_array_equal(decoded, pixels)
    # The package reads its own files back itself, not through Pillow.
    read_back = decode_png((tmp_path / "x.png").read_bytes())
    assert read_back is not None
    np.testing.assert_array_equal(read_back[0], pixels)


def png_bytes(pixels, filters, chunks=(), interlace=0):
    """A PNG of (H, W, C) uint8/uint16 pixels with row y filtered by
    filters[y % len(filters)], written here byte by byte; `chunks` are
    (type, data) pairs put before the image data."""
    height, width, channels = pixels.shape
    depth = 16 if pixels.dtype == np.uint16 else 8
    rows = np.ascontiguousarray(pixels, ">u2" if depth == 16 else np.uint8).view(np.uint8).reshape(height, -1)
    bpp, scanlines = channels * depth // 8, bytearray()
    for y in range(height):
        row, above, kind = rows[y].tolist(), rows[y - 1].tolist() if y else [0] * rows.shape[1], filters[y % len(filters)]
        scanlines.append(kind)
        for i, value in enumerate(row):
            a, b, c = (row[i - bpp] if i >= bpp else 0), above[i], (above[i - bpp] if i >= bpp else 0)
            p = a + b - c
            paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
            scanlines.append((value - [0, a, b, (a + b) // 2, paeth][kind]) % 256)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, depth, {1: 0, 2: 4, 3: 2, 4: 6}[channels], 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + b"".join(chunk(k, d) for k, d in chunks)
            + chunk(b"IDAT", zlib.compress(bytes(scanlines))) + chunk(b"IEND", b""))


PNG_READ_SHAPES = [((5, 7, 1), np.uint8), ((6, 4, 2), np.uint8), ((5, 3, 3), np.uint8), ((7, 5, 4), np.uint8),
                   ((5, 6, 1), np.uint16), ((4, 3, 2), np.uint16), ((6, 2, 3), np.uint16), ((5, 5, 4), np.uint16)]


@pytest.mark.parametrize("shape, dtype", PNG_READ_SHAPES, ids=[f"{s}-{d.__name__}" for s, d in PNG_READ_SHAPES])
def test_png_reader_undoes_every_row_filter(tmp_path, shape, dtype):
    from vexlume_tools.formats.images import read_image
    from vexlume_tools.formats.pngread import decode_png

    pixels = np.random.default_rng(sum(shape)).integers(0, np.iinfo(dtype).max + 1, shape).astype(dtype)
    profile = b"not really a profile"
    iccp = b"sRGB\0\0" + zlib.compress(profile)
    data = png_bytes(pixels, filters=[0, 1, 2, 3, 4, 4, 3, 2, 1], chunks=[(b"iCCP", iccp), (b"gAMA", b"\0\0\xb1\x8f")])
    decoded, icc = decode_png(data)
    assert decoded.dtype == dtype and icc == profile
    np.testing.assert_array_equal(decoded, pixels)
    (tmp_path / "x.png").write_bytes(data)
    raster = read_image(tmp_path / "x.png")
    assert raster.alpha == (shape[2] in (2, 4)) and raster.icc_profile == profile
    np.testing.assert_array_equal(raster.pixels, pixels)


def test_png_reader_leaves_other_forms_and_damage_to_pillow(tmp_path):
    from vexlume_tools.formats.images import read_image
    from vexlume_tools.formats.pngread import decode_png

    rgb = np.arange(4 * 5 * 3, dtype=np.uint8).reshape(4, 5, 3)
    plain = png_bytes(rgb, [1])
    image_data = plain.index(b"IDAT") - 4
    others = {
        "transparency key": png_bytes(rgb, [1], chunks=[(b"tRNS", b"\0\1\0\2\0\3")]),
        "palette": png_bytes(rgb, [1], chunks=[(b"PLTE", bytes(range(9)))]),
        "interlaced": png_bytes(rgb, [1], interlace=1),
        "unknown critical chunk": png_bytes(rgb, [1], chunks=[(b"ZZZZ", b"")]),
        "bad checksum": plain[:image_data + 9] + bytes([plain[image_data + 9] ^ 1]) + plain[image_data + 10:],
        "truncated": plain[: image_data + 12],
        "bad filter type": plain[:image_data] + _idat_of(rgb, 5) + plain[plain.index(b"IEND") - 4 :],
        "not a PNG": b"GIF89a",
    }
    for name, data in others.items():
        assert decode_png(data) is None, name
    # Pillow reads the key as alpha, and stops at the damage with its own words.
    (tmp_path / "key.png").write_bytes(others["transparency key"])
    keyed = read_image(tmp_path / "key.png")
    assert keyed.alpha and keyed.pixels.shape == (4, 5, 4)
    (tmp_path / "cut.png").write_bytes(others["truncated"])
    with pytest.raises(UserError, match="cut.png: cannot read image"):
        read_image(tmp_path / "cut.png")


def _idat_of(pixels, filter_type):
    """An IDAT chunk whose rows all carry filter_type (which may be invalid)."""
    height, width, channels = pixels.shape
    scanlines = b"".join(bytes([filter_type]) + pixels[y].tobytes() for y in range(height))
    data = zlib.compress(scanlines)
    return struct.pack(">I", len(data)) + b"IDAT" + data + struct.pack(">I", zlib.crc32(b"IDAT" + data))


def big_obj(lines_per_block=40_000):
    """An OBJ of about 10 MB: blocks of positions, UVs and faces with usemtl
    lines between them, so that the scanner's pieces cut through all kinds."""
    rng = np.random.default_rng(70)
    parts, count = ["mtllib m.mtl\n"], 0
    for block in range(6):
        positions = rng.random((lines_per_block, 3)).astype(np.float32)
        parts.append("".join(f"v {x!r} {y!r} {z!r}\n" for x, y, z in positions.tolist()))
        parts.append("".join(f"vt {u!r} {v!r}\n" for u, v in positions[:, :2].tolist()))
        count += lines_per_block
        corners = rng.integers(1, count + 1, (lines_per_block, 4))
        parts.append(f"usemtl m{block}\n" + "".join(f"f {a}/{a} {b}/{b}/ {c}/{c}/7 {d}/{d}\n" for a, b, c, d in corners.tolist()))
    return "".join(parts)


def test_scan_in_pieces_equals_one_pass():
    from fixtures import scans_agree
    from vexlume_tools._objscan import scan

    text = big_obj().encode()
    assert len(text) > 9 * 2**20
    one = scans_agree(text, 8)
    assert len(one[6]) == 6 and one[8] is None
    count = len(one[0])
    # A fault in the last line, or a relative index there, sends the pieces back to one pass.
    start = text.rindex(b"\nf ") + 1
    end = text.index(b"\n", start)
    line = text[:start].count(b"\n") + 1
    bad = text[:start] + b"f 0/1 1/1 1/1" + text[end:]
    for threads in (1, 8):
        assert scan(bad, threads)[8] == (line, start, b"vertex index 0 is not valid (indices start at 1)")
    relative = text[:start] + b"f -1/-1 -2/-2 -3/-3" + text[end:]
    np.testing.assert_array_equal(scan(relative, 8)[2], scan(relative, 1)[2])
    assert scan(relative, 8)[2][-1].tolist() == [count - 1, count - 2, count - 3]


def test_texture_read_early_serves_only_when_the_faces_use_it(tmp_path, capsys):
    # The head names a.mtl (one texture, read while the mesh is read); a
    # library named past the head gives the faces their real texture.
    write(tmp_path / "a.mtl", "newmtl a\nmap_Kd a.png\n")
    write(tmp_path / "b.mtl", "newmtl b\nmap_Kd b.png\n")
    save_image(tmp_path / "a.png", gradient(seed=80))
    texture = gradient(seed=81)
    save_image(tmp_path / "b.png", holed(texture))
    padding = "# " + "x" * 1000 + "\n"
    write(tmp_path / "late.obj", "mtllib a.mtl\n" + padding * 80 + "mtllib b.mtl\nusemtl b\n" + SEAM_TEXT)
    write(tmp_path / "head.obj", "mtllib b.mtl\nusemtl b\n" + SEAM_TEXT)
    positions = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0.5)]
    uvs = [(0, 0), (0.43, 0), (0, 0.43), (1, 0), (1, 0.43), (0.57, 0)]
    valid = holed(texture)[..., 3] > 0
    rgb, new_mask = module_inpaint(texture, valid, positions, uvs, [[0, 1, 2], [1, 3, 2]], [[0, 1, 2], [3, 4, 5]])
    for mesh in ("late.obj", "head.obj"):
        assert run(capsys, "inpaint", tmp_path / mesh, "-o", tmp_path / f"{mesh}.png") == (0, "")
        np.testing.assert_array_equal(load_image(tmp_path / f"{mesh}.png"), with_alpha(rgb, valid, 255, new_mask))



def test_reading_an_obj_reads_each_material_library_once(tmp_path, monkeypatch):
    # The libraries in the file's head are read for the early guess at the
    # texture; the faces' textures then take what was read, a library's
    # fault included, and the record lists every file the read may touch.
    from vexlume_tools.formats import materials
    from vexlume_tools.formats.textured_mesh import load_mesh

    read = []
    original = materials.read_material_library
    monkeypatch.setattr(materials, "read_material_library", lambda path, shown: read.append(path.name) or original(path, shown))
    write(tmp_path / "a.mtl", "newmtl a\nmap_Kd a.png\n")
    write(tmp_path / "b.mtl", "newmtl plain\nKd 1 0 0\n")
    texture = gradient(seed=82)
    save_image(tmp_path / "a.png", texture)
    write(tmp_path / "mesh.obj", "mtllib a.mtl b.mtl\nusemtl a\n" + SEAM_TEXT)
    mesh = load_mesh(tmp_path / "mesh.obj", None, None)
    assert sorted(read) == ["a.mtl", "b.mtl"]
    assert [image.path for image in mesh.textures] == [tmp_path / "a.png"]
    assert mesh.textures[0].decoding is not None  # decoded while the mesh was scanned
    np.testing.assert_array_equal(mesh.textures[0].read().pixels, texture)
    assert mesh.inputs == tuple(tmp_path / name for name in ("mesh.obj", "a.mtl b.mtl", "a.mtl", "b.mtl", "a.png"))
    np.testing.assert_array_equal(mesh.face_texture, [0, 0])

    read.clear()
    write(tmp_path / "a.mtl", "newmtl a\nmap_Kd\n")
    with pytest.raises(UserError) as raised:
        load_mesh(tmp_path / "mesh.obj", None, None)
    assert str(raised.value) == f"{tmp_path / 'a.mtl'}:2: map_Kd names no file"
    assert read == ["a.mtl"]

# -- finished textures of asset files ------------------------------------------------------


def expected_filled(rgba, valid, positions, uvs, pos_idx, uv_idx, **options):
    """The RGBA the command writes with --fill for a texture whose alpha is
    the mask, and the fill's counts."""
    texture, mask = as_unit(rgba[..., :3]), np.where(valid, 255, 0).astype(np.uint8)
    filled = fill_texture(texture, mask, np.asarray(positions, np.float32), np.asarray(uvs, np.float32),
                          np.asarray(pos_idx, np.int32), np.asarray(uv_idx, np.int32), **options)
    return with_alpha(from_unit(filled.texture, rgba.dtype), valid, rgba[..., 3], filled.mask), filled.counts


def test_fill_runs_once_per_texture_of_a_multi_material_obj(tmp_path, capsys, two_materials):
    mesh, textures = two_materials
    code = main([str(a) for a in ("inpaint", mesh, "--fill", "--margin", "2", "-o", tmp_path / "out")])
    out, err = capsys.readouterr()
    assert code == 0 and "1 of 3 faces have no texture" in err
    total = np.zeros(5, np.int64)
    for name in ("left", "right"):
        rgba, valid = textures[name]
        want, counts = expected_filled(rgba, valid, POSITIONS, UVS, *FACES[name], margin=2)
        np.testing.assert_array_equal(load_image(tmp_path / "out" / f"{name}.png"), want)
        total += (counts.interior, counts.margin, counts.unfilled, counts.split_vertices, counts.nearest_vertices)
    assert total[0] > 0
    assert out == (f"{mesh}: filled {total[0]} texels inside the islands and {total[1]} in the margin, "
                   f"{total[2]} inside the islands still masked; {total[3]} seam vertices split, "
                   f"{total[4]} vertices coloured from the nearest vertex (2 textures)\n")


def test_fill_writes_a_glb_back_with_its_finished_image(tmp_path, capsys):
    rgba, valid = box_texture(seed=62)
    builder = box_glb(rgba)
    source = builder.glb()
    (tmp_path / "box.glb").write_bytes(source)
    code = main([str(a) for a in ("inpaint", tmp_path / "box.glb", "--fill", "-q", "-o", tmp_path / "out.glb")])
    out, err = capsys.readouterr()
    assert (code, out, err) == (0, "", "")
    positions, uvs, pos_idx, uv_idx = welded_box()
    want, counts = expected_filled(rgba, valid, positions, uvs, pos_idx, uv_idx, uv_wrap=("repeat", "repeat"))
    assert counts.interior > 0
    result = (tmp_path / "out.glb").read_bytes()
    np.testing.assert_array_equal(glb_image(result), want)
    # The geometry bytes, ahead of the image, stay.
    start = builder.doc["bufferViews"][builder.doc["images"][0]["bufferView"]]["byteOffset"]
    assert read_glb(result)[1][:start] == read_glb(source)[1][:start]


# -- node transforms: where `colors` puts a scene's meshes ------------------------------------------

QUARTER_TURN_Z = [0.0, 0.0, float(np.sin(np.pi / 4)), float(np.cos(np.pi / 4))]


def two_node_scene(pixels):
    """The box twice, as meshes 0 and 1 of one scene: mesh 0 under a parent
    node that moves it by (5, 0, 0) and scales it by 2, in a child that
    turns it a quarter around z; mesh 1 in a root node whose matrix moves it
    by (-3, 0, 0). Unplaced, both would lie at the origin."""
    builder = box_glb(pixels)
    primitive = builder.doc["meshes"][0]["primitives"][0]
    builder.doc["meshes"].append({"name": "second", "primitives": [dict(primitive)]})
    builder.doc["nodes"] = [
        {"name": "parent", "translation": [5, 0, 0], "scale": [2, 2, 2], "children": [1]},
        {"name": "turned", "mesh": 0, "rotation": QUARTER_TURN_Z},
        {"name": "moved", "mesh": 1, "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 0, 0, 1]},
    ]
    builder.doc["scenes"] = [{"nodes": [0, 2]}]
    return builder


def _rows(points):
    return sorted(map(tuple, np.round(np.asarray(points, np.float64), 5).tolist()))


def test_colors_writes_the_positions_where_the_scene_places_each_mesh(tmp_path, capsys):
    rgba, valid = box_texture()
    builder = two_node_scene(rgba)
    (tmp_path / "scene.glb").write_bytes(builder.glb())
    code, err = run(capsys, "colors", tmp_path / "scene.glb", "-o", tmp_path / "placed.ply", "-q")
    assert (code, err) == (0, "")
    ply = PlyData.read(tmp_path / "placed.ply")["vertex"]
    placed = np.stack([ply["x"], ply["y"], ply["z"]], axis=1)
    x, y, z = CORNERS_OF_BOX.T
    assert _rows(placed[:8]) == _rows(np.stack([5 - 2 * y, 2 * x, 2 * z], axis=1))  # T S R, by hand
    assert _rows(placed[8:]) == _rows(CORNERS_OF_BOX + [-3, 0, 0])
    # The colours and states do not depend on where the meshes are put.
    builder.doc["nodes"] = [{"mesh": 0}, {"mesh": 1}]
    builder.doc["scenes"] = [{"nodes": [0, 1]}]
    (tmp_path / "origin.glb").write_bytes(builder.glb())
    assert run(capsys, "colors", tmp_path / "origin.glb", "-o", tmp_path / "origin.ply", "-q") == (0, "")
    origin = PlyData.read(tmp_path / "origin.ply")["vertex"]
    for name in ("red", "green", "blue", "state"):
        np.testing.assert_array_equal(origin[name], ply[name])
    assert _rows(np.stack([origin["x"], origin["y"], origin["z"]], axis=1)[8:]) == _rows(CORNERS_OF_BOX)


CORNERS_OF_BOX = np.array([[x, y, z] for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5)])


def colors_of_scene(tmp_path, capsys, nodes, scenes):
    """(exit code, stderr) of `colors` on the two-mesh scene with these
    nodes and scenes, written to tmp_path / "scene.glb"."""
    rgba, _ = box_texture()
    builder = two_node_scene(rgba)
    builder.doc["nodes"], builder.doc["scenes"] = nodes, scenes
    (tmp_path / "scene.glb").write_bytes(builder.glb())
    return run(capsys, "colors", tmp_path / "scene.glb", "-o", tmp_path / "out.ply")


@pytest.mark.parametrize("nodes, scenes, note", [
    ([{"mesh": 0}, {"mesh": 0, "translation": [1, 0, 0]}, {"mesh": 1}], [{"nodes": [0, 1, 2]}],
     "mesh 'mesh 0' is placed by 2 nodes: the PLY holds it once, where the first places it"),
    ([{"mesh": 0}], [{"nodes": [0]}], "mesh 'second' is in no node of the scene: the PLY holds it in its own coordinates"),
])
def test_meshes_placed_twice_or_not_at_all_get_a_note(tmp_path, capsys, nodes, scenes, note):
    code, err = colors_of_scene(tmp_path, capsys, nodes, scenes)
    assert code == 0 and f"vexlume: note: {tmp_path / 'scene.glb'}: {note}\n" in err, err


@pytest.mark.parametrize("nodes, scenes, message", [
    ([{"mesh": 0, "children": [1]}, {"mesh": 1, "children": [0]}], [{"nodes": [0]}],
     "nodes[0] is reached twice in the scene's node hierarchy (a cycle?)"),
    ([{"mesh": 0, "children": [7]}], [{"nodes": [0]}], "node 7 is not in nodes"),
    ([{"mesh": 0, "translation": [1, "x", 0]}], [{"nodes": [0]}],
     "nodes[0].translation is not an array of 3 finite numbers"),
    ([{"mesh": 0, "rotation": [0, 0, 0, 0]}], [{"nodes": [0]}], "nodes[0].rotation is not a rotation (all zero)"),
    ([{"mesh": 0, "scale": [1e39, 1, 1]}], [{"nodes": [0]}], "a node transform moves a position beyond single precision"),
])
def test_a_broken_node_hierarchy_is_one_error_line(tmp_path, capsys, nodes, scenes, message):
    code, err = colors_of_scene(tmp_path, capsys, nodes, scenes)
    assert (code, err) == (1, f"vexlume: error: {tmp_path / 'scene.glb'}: {message}\n")
    # inpaint works in each mesh's own coordinates and does not read the hierarchy
    assert run(capsys, "inpaint", tmp_path / "scene.glb", "-o", tmp_path / "out.glb", "-q")[0] == 0
