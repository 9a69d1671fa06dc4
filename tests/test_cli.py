"""The `vexlume` command: OBJ/MTL reading, image bit depths and masks, PLY
output, parallel runs and error reporting. Every input is written into
tmp_path by the test; results are compared with the module called directly
on the arrays the files describe."""

import importlib.util
import io
import os
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("PIL")
pytest.importorskip("plyfile")
pytest.importorskip("tqdm")

import vexlume  # noqa: E402
from PIL import Image  # noqa: E402
from plyfile import PlyData  # noqa: E402

from vexlume_tools import fill_texture  # noqa: E402
from vexlume_tools.command.deps import install_hint  # noqa: E402
from vexlume_tools.command.main import main  # noqa: E402
from vexlume_tools.formats.objfile import parse_obj  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent

# -- files ------------------------------------------------------------------


def obj_text(positions, uvs, faces, header=""):
    """OBJ text; faces are lists of 1-based (v, vt) pairs."""
    lines = [header] if header else []
    lines += [f"v {x!r} {y!r} {z!r}" for x, y, z in positions]
    lines += [f"vt {u!r} {v!r}" for u, v in uvs]
    lines += ["f " + " ".join(f"{v}/{t}" for v, t in face) for face in faces]
    return "\n".join(lines) + "\n"


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def save_image(path, pixels, **options):
    path.parent.mkdir(parents=True, exist_ok=True)
    Image.fromarray(pixels[..., 0] if pixels.ndim == 3 and pixels.shape[2] == 1 else pixels).save(path, **options)
    return path


def load_image(path):
    with Image.open(path) as image:
        pixels = np.asarray(image)
    return pixels[..., None] if pixels.ndim == 2 else pixels


def run(capsys, *argv):
    """Runs the command in this process: (exit code, stderr)."""
    code = main([str(a) for a in argv])
    return code, capsys.readouterr().err


# A small PNG codec of the tests' own, for 16-bit images (which Pillow
# cannot hold in colour): the encoder uses every row filter in turn.
_COLOUR_TYPES = {1: 0, 2: 4, 3: 2, 4: 6}


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _predict(kind, row, prior, i, bpp, out):
    a = out[i - bpp] if i >= bpp else 0
    b = prior[i]
    c = prior[i - bpp] if i >= bpp else 0
    return [0, a, b, (a + b) // 2, _paeth(a, b, c)][kind]


def write_png16(path, pixels):
    height, width, channels = pixels.shape
    rows = pixels.astype(">u2").reshape(height, -1).view(np.uint8)
    bpp, prior, data = 2 * channels, [0] * rows.shape[1], b""
    for y in range(height):
        kind, row = y % 5, rows[y].tolist()
        data += bytes([kind] + [(row[i] - _predict(kind, row, prior, i, bpp, row)) % 256 for i in range(len(row))])
        prior = row

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))

    header = struct.pack(">IIBBBBB", width, height, 16, _COLOUR_TYPES[channels], 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b""))
    return path


def read_png16(path):
    """(bit depth, samples (H, W, C)) of a non-interlaced PNG."""
    raw, position, chunks = path.read_bytes(), 8, {}
    while position < len(raw):
        (length,) = struct.unpack(">I", raw[position : position + 4])
        tag = raw[position + 4 : position + 8]
        chunks[tag] = chunks.get(tag, b"") + raw[position + 8 : position + 8 + length]
        position += 12 + length
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    channels = {v: k for k, v in _COLOUR_TYPES.items()}[colour_type]
    bpp, stride = channels * depth // 8, width * channels * depth // 8
    data, prior, rows = zlib.decompress(chunks[b"IDAT"]), [0] * stride, []
    for y in range(height):
        kind, filtered = data[y * (stride + 1)], data[y * (stride + 1) + 1 : (y + 1) * (stride + 1)]
        out = []
        for i, value in enumerate(filtered):
            out.append((value + _predict(kind, None, prior, i, bpp, out)) % 256)
        rows.append(out)
        prior = out
    samples = np.array(rows, np.uint8)
    if depth == 16:
        samples = samples.view(">u2").astype(np.uint16)
    return depth, samples.reshape(height, width, channels)


def tiff16_bytes(pixels):
    """An uncompressed little-endian 16-bit RGB TIFF."""
    height, width, _ = pixels.shape
    data = pixels.astype("<u2").tobytes()
    bits_at = 8 + len(data)
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 8), (277, 3, 1, 3), (278, 3, 1, height), (279, 4, 1, len(data)), (284, 3, 1, 1)]
    ifd = struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *entry) for entry in entries) + b"\0" * 4
    return b"II*\0" + struct.pack("<I", bits_at + 6) + data + struct.pack("<3H", 16, 16, 16) + ifd


# -- the module on the same arrays ------------------------------------------


def as_unit(pixels):
    return pixels.astype(np.float32) / np.float32(65535 if pixels.dtype == np.uint16 else 255)


def from_unit(values, dtype):
    top = 65535 if dtype == np.uint16 else 255
    return np.clip(np.rint(values * np.float32(top)), 0, top).astype(dtype)


def expected_inpaint(pixels, valid, mesh, method="smooth"):
    texture, mask = as_unit(pixels), np.where(valid, 255, 0).astype(np.uint8)
    new_texture, new_mask = vexlume.meshVerticeInpaint(texture, mask, *mesh, method)
    return from_unit(new_texture, pixels.dtype), new_mask


# -- a mesh across a UV seam ---------------------------------------------------
#
# Triangles A (1 2 3) and B (2 4 3) share vertices 2 and 3. A's UVs lie in the
# left half of an 8 x 8 texture (valid), B's in the right half (masked out),
# so B's corners of 2 and 3 get their colour only through the shared vertex.
# Texel of (u, v): column round(7 u), row round(7 (1 - v)).

SEAM_POSITIONS = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 1.0, 0.5)]
SEAM_UVS = [(0.0, 0.0), (0.428571, 0.0), (0.0, 0.428571), (1.0, 0.0), (1.0, 0.428571), (0.571429, 0.0)]
SEAM_FACES = [[(1, 1), (2, 2), (3, 3)], [(2, 4), (4, 5), (3, 6)]]


def mesh_arrays(positions, uvs, faces):
    """(vtx_pos, vtx_uv, pos_idx, uv_idx) as the module takes them."""
    return (
        np.array(positions, np.float32),
        np.array(uvs, np.float32),
        np.array([[v - 1 for v, _ in face] for face in faces], np.int32),
        np.array([[t - 1 for _, t in face] for face in faces], np.int32),
    )


def gradient(height=8, width=8, channels=3, dtype=np.uint8, seed=0):
    top = 65535 if dtype == np.uint16 else 255
    return np.random.default_rng(seed).integers(0, top + 1, (height, width, channels)).astype(dtype)


LEFT_HALF = np.zeros((8, 8), bool)
LEFT_HALF[:, :4] = True


def holed(rgb):
    """rgb with an alpha channel that masks the bottom left 2 x 2 texels (under
    the seam mesh's left triangle): a texture with something to repair."""
    alpha = np.full(rgb.shape[:2] + (1,), 255, rgb.dtype)
    alpha[-2:, :2] = 0
    return np.concatenate([rgb, alpha], axis=2)


@pytest.fixture
def seam(tmp_path):
    """The seam mesh, an RGB texture and a mask of its left half."""
    mesh = write(tmp_path / "seam.obj", obj_text(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
    texture = gradient()
    save_image(tmp_path / "tex.png", texture)
    save_image(tmp_path / "mask.png", np.where(LEFT_HALF, 255, 0).astype(np.uint8))
    return mesh, texture


@pytest.mark.parametrize("method", ["smooth", "forward"])
def test_seam_vertex_is_one_vertex_and_carries_colour_across(tmp_path, capsys, seam, method):
    mesh, texture = seam
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                    "--method", method, "-o", tmp_path / "out.png", "--mask-out", tmp_path / "new_mask.png")
    assert (code, err) == (0, "")
    want_texture, want_mask = expected_inpaint(texture, LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES), method)
    out, new_mask = load_image(tmp_path / "out.png"), load_image(tmp_path / "new_mask.png")[..., 0]
    np.testing.assert_array_equal(out, want_texture)
    np.testing.assert_array_equal(new_mask, want_mask)
    # B's corners (texels (7, 7), (4, 7), (7, 4)) are filled only through the
    # vertices it shares with A: with A and B apart they stay masked out.
    assert new_mask[7, 7] == new_mask[4, 7] == new_mask[7, 4] == 255
    vtx_pos, vtx_uv, pos_idx, uv_idx = mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES)
    apart = np.arange(6, dtype=np.int32).reshape(2, 3)
    _, mask_apart = expected_inpaint(texture, LEFT_HALF, (vtx_pos[pos_idx.ravel()], vtx_uv, apart, uv_idx), method)
    assert mask_apart[7, 7] == mask_apart[4, 7] == mask_apart[7, 4] == 0


# -- OBJ spellings ------------------------------------------------------------------

QUAD_POSITIONS = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0), (0.5, 1.5, 0.0)]
QUAD_UVS = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0), (0.5, 0.75)]
QUAD_V = "\n".join(f"v {x} {y} {z}" for x, y, z in QUAD_POSITIONS)
QUAD_VT = "\n".join(f"vt {u} {v}" for u, v in QUAD_UVS)

# Each spelling describes the triangles (1 2 3) (1 3 4) (4 3 5), corner for
# corner with the same UV indices.
SPELLINGS = {
    "triangles": f"{QUAD_V}\n{QUAD_VT}\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\nf 4/4 3/3 5/5\n",
    "quad as a fan": f"{QUAD_V}\n{QUAD_VT}\nf 1/1 2/2 3/3 4/4\nf 4/4 3/3 5/5\n",
    "with normals": f"{QUAD_V}\n{QUAD_VT}\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\nf 4/4/1 3/3/1 5/5/1\n",
    "negative indices": f"{QUAD_V}\n{QUAD_VT}\nf -5/-5 -4/-4 -3/-3 -2/-2\nf -2/-2 -3/-3 -1/-1\n",
    "relative to the line": (
        "v 0.0 0.0 0.0\nv 1.0 0.0 0.0\nv 1.0 1.0 0.0\nv 0.0 1.0 0.0\n"
        f"{QUAD_VT}\nf -4/1 -3/2 -2/3 -1/4\nv 0.5 1.5 0.0\nf -2/4 -3/3 -1/5\n"
    ),
    "mixed corner forms": f"{QUAD_V}\n{QUAD_VT}\nvn 0 0 1\nf 1/1/ 2/2 3/3/1 4/4\nf 4/4 3/3/1 5/5\n",
    "CRLF, tabs, comments": (
        "# exported\r\no quad\r\n" + QUAD_V.replace("\n", "\r\n").replace("v ", "v\t") + "\r\n"
        + QUAD_VT.replace("\n", "  # uv\r\n") + "\r\ns off\r\n  f 1/1\t2/2 3/3 4/4 # quad\r\ng x\r\nf 4/4 3/3 5/5"
    ),
    "positions after the faces": f"{QUAD_VT}\nf 1/1 2/2 3/3 4/4\nf 4/4 3/3 5/5\n{QUAD_V}\n",
}


@pytest.mark.parametrize("spelling", SPELLINGS.values(), ids=SPELLINGS.keys())
def test_obj_spellings_give_the_same_triangles(tmp_path, capsys, spelling):
    mesh = write(tmp_path / "quad.obj", spelling)
    texture = gradient(seed=3)
    save_image(tmp_path / "tex.png", texture)
    code, err = run(capsys, "colors", mesh, "--texture", tmp_path / "tex.png", "-o", tmp_path / "out.ply")
    assert (code, err) == (0, "")
    ply = PlyData.read(tmp_path / "out.ply")
    faces = np.stack(ply["face"]["vertex_indices"])
    np.testing.assert_array_equal(faces, [[0, 1, 2], [0, 2, 3], [3, 2, 4]])
    arrays = mesh_arrays(QUAD_POSITIONS, QUAD_UVS, [[(1, 1), (2, 2), (3, 3)], [(1, 1), (3, 3), (4, 4)], [(4, 4), (3, 3), (5, 5)]])
    colors, states = vexlume.meshVerticeColor(as_unit(texture), np.full((8, 8), 255, np.uint8), *arrays)
    vertex = ply["vertex"]
    np.testing.assert_array_equal(np.stack([vertex["x"], vertex["y"], vertex["z"]], 1), arrays[0])
    np.testing.assert_array_equal(np.stack([vertex["red"], vertex["green"], vertex["blue"]], 1), from_unit(colors, np.uint8))
    np.testing.assert_array_equal(vertex["state"], states)


def test_obj_reader_with_lines_of_all_kinds_interleaved():
    # Thousands of separate runs of v, vt and f lines take the reader's
    # general path for gathering lines of one kind.
    count = 5000
    rng = np.random.default_rng(23)
    positions = rng.random((count, 3)).astype(np.float32)
    uvs = rng.random((count, 2)).astype(np.float32)
    lines = []
    for i in range(count):
        x, y, z = positions[i].tolist()
        u, v = uvs[i].tolist()
        lines += [f"v {x!r} {y!r} {z!r}", f"vt {u!r} {v!r}"]
        if i >= 2:
            lines.append(f"f {i - 1}/{i + 1} -2/{i} {i + 1}/-1")
    mesh = parse_obj("\n".join(lines).encode())
    np.testing.assert_array_equal(mesh.positions, positions)
    np.testing.assert_array_equal(mesh.uvs, uvs)
    corners = np.arange(2, count)
    np.testing.assert_array_equal(mesh.pos_idx, np.stack([corners - 2, corners - 1, corners], 1))
    np.testing.assert_array_equal(mesh.uv_idx, np.stack([corners, corners - 1, corners], 1))


# -- PLY -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "channels, masked", [(1, False), (3, True), (4, True)], ids=["grey", "RGB with a mask", "RGBA with a mask"]
)
def test_ply_holds_positions_colours_states_and_faces(tmp_path, capsys, seam, channels, masked):
    mesh, _ = seam
    texture = gradient(channels=channels, seed=5)
    save_image(tmp_path / "tex.png", texture)
    mask_args = ["--mask", tmp_path / "mask.png"] if masked else []
    code, err = run(capsys, "colors", mesh, "--texture", tmp_path / "tex.png", *mask_args, "-o", tmp_path / "out.ply")
    assert (code, err) == (0, "")
    arrays = mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES)
    valid = LEFT_HALF if masked else np.ones((8, 8), bool)
    colors, states = vexlume.meshVerticeColor(as_unit(texture), np.where(valid, 255, 0).astype(np.uint8), *arrays)
    assert set(states.tolist()) == ({1, 2} if masked else {1})

    ply = PlyData.read(tmp_path / "out.ply")
    vertex = ply["vertex"]
    names = [p.name for p in vertex.properties]
    assert names == ["x", "y", "z", "red", "green", "blue"] + (["alpha"] if channels == 4 else []) + ["state"]
    rgb = np.stack([vertex["red"], vertex["green"], vertex["blue"]], 1)
    want = from_unit(colors, np.uint8)
    np.testing.assert_array_equal(rgb, np.repeat(want, 3, axis=1) if channels == 1 else want[:, :3])
    if channels == 4:
        np.testing.assert_array_equal(vertex["alpha"], want[:, 3])
    np.testing.assert_array_equal(vertex["state"], states)
    np.testing.assert_array_equal(np.stack(ply["face"]["vertex_indices"]), arrays[2])


# -- materials -------------------------------------------------------------------------------

MATERIAL_LAYOUTS = {
    # name: (files other than the mesh and its texture, mtllib line, texture path)
    "next to the mesh": ({"m.mtl": "newmtl skin\nmap_Kd tex.png\n"}, "mtllib m.mtl", "tex.png"),
    "relative to the .mtl": ({"mat/m.mtl": "newmtl skin\nKd 1 1 1\nmap_Kd maps/tex.png\n"}, "mtllib mat/m.mtl", "mat/maps/tex.png"),
    "options before the name": ({"m.mtl": "newmtl skin\nmap_Kd -s 1 1 1 -o 0 0 -clamp on -bm 0.5 tex.png\n"}, "mtllib m.mtl", "tex.png"),
    "Windows separators": ({"m.mtl": "newmtl skin\nmap_Kd maps\\tex.png\n"}, "mtllib m.mtl", "maps/tex.png"),
    "the used one of several": (
        {"m.mtl": "newmtl other\nmap_Kd missing.png\n\nnewmtl skin\nmap_Kd tex.png\n"}, "mtllib m.mtl\nusemtl skin", "tex.png"
    ),
    "second library": ({"a.mtl": "newmtl plain\nKd 1 0 0\n", "b.mtl": "newmtl skin\nmap_Kd tex.png\n"}, "mtllib a.mtl b.mtl\nusemtl skin", "tex.png"),
}


@pytest.mark.parametrize("layout", MATERIAL_LAYOUTS.values(), ids=MATERIAL_LAYOUTS.keys())
def test_map_kd_is_the_texture_without_texture_option(tmp_path, capsys, layout):
    files, header, texture_path = layout
    for name, text in files.items():
        write(tmp_path / name, text)
    mesh = write(tmp_path / "seam.obj", obj_text(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES, header=header))
    save_image(tmp_path / texture_path, holed(gradient(seed=7)))
    save_image(tmp_path / "decoy.png", holed(gradient(seed=8)))
    code, err = run(capsys, "inpaint", mesh, "-o", tmp_path / "by_material.png")
    assert (code, err) == (0, "")
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / texture_path, "-o", tmp_path / "explicit.png")
    assert (code, err) == (0, "")
    np.testing.assert_array_equal(load_image(tmp_path / "by_material.png"), load_image(tmp_path / "explicit.png"))


# -- masks and alpha --------------------------------------------------------------------------


def test_texture_alpha_is_the_mask_and_filled_texels_become_opaque(tmp_path, capsys, seam):
    mesh, _ = seam
    rgba = gradient(channels=4, seed=11)
    rgba[..., 3] = np.where(LEFT_HALF, rgba[..., 3] // 2 + 1, 0)  # valid texels keep an alpha below 255
    save_image(tmp_path / "rgba.png", rgba)
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "rgba.png", "-o", tmp_path / "out.png")
    assert (code, err) == (0, "")
    out = load_image(tmp_path / "out.png")
    want_rgb, want_mask = expected_inpaint(rgba[..., :3], LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
    np.testing.assert_array_equal(out[..., :3], want_rgb)
    filled = (want_mask != 0) & ~LEFT_HALF
    assert filled.sum() == 3
    want_alpha = np.where(LEFT_HALF, rgba[..., 3], np.where(filled, 255, 0))
    np.testing.assert_array_equal(out[..., 3], want_alpha)


def _rgb_mask():
    mask = np.zeros((8, 8, 3), np.uint8)
    mask[:, :2, 0] = 1  # red in columns 0-1, blue in columns 2-3
    mask[:, 2:4, 2] = 200
    return mask


MASK_IMAGES = {
    # name: mask pixels; each marks the left half valid
    "grey": np.where(LEFT_HALF, 7, 0).astype(np.uint8)[..., None],
    "RGB, any channel": _rgb_mask(),
    "RGBA, transparent is invalid": np.concatenate(
        [np.full((8, 8, 3), 255), np.where(LEFT_HALF, 255, 0)[..., None]], -1
    ).astype(np.uint8),
    "RGBA, black is invalid": np.concatenate([_rgb_mask(), np.full((8, 8, 1), 255)], -1).astype(np.uint8),
    "16-bit grey, low byte only": np.where(LEFT_HALF, 1, 0).astype(np.uint16)[..., None],
}


@pytest.mark.parametrize("mask_pixels", MASK_IMAGES.values(), ids=MASK_IMAGES.keys())
def test_mask_image_marks_non_black_texels_valid(tmp_path, capsys, seam, mask_pixels):
    mesh, texture = seam
    save_image(tmp_path / "m.png", mask_pixels)
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "m.png", "-o", tmp_path / "out.png")
    assert (code, err) == (0, "")
    want, _ = expected_inpaint(texture, LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want)


# -- bit depths and formats -------------------------------------------------------------------

SIXTEEN_BIT = {1: "grey", 2: "grey + alpha", 3: "RGB", 4: "RGBA"}


@pytest.mark.parametrize("channels", SIXTEEN_BIT, ids=SIXTEEN_BIT.values())
def test_16_bit_png_round_trips_at_16_bits(tmp_path, capsys, seam, channels):
    mesh, _ = seam
    pixels = gradient(channels=channels, dtype=np.uint16, seed=13)
    has_alpha = channels in (2, 4)
    if has_alpha:
        pixels[..., -1] = np.where(LEFT_HALF, pixels[..., -1] | 1, 0)
    if channels == 1:
        save_image(tmp_path / "t16.png", pixels)
    else:
        write_png16(tmp_path / "t16.png", pixels)
    mask_args = [] if has_alpha else ["--mask", tmp_path / "mask.png"]
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "t16.png", *mask_args, "-o", tmp_path / "out.png")
    assert (code, err) == (0, "")
    depth, out = read_png16(tmp_path / "out.png")
    assert depth == 16 and out.shape == pixels.shape
    colour = pixels[..., :-1] if has_alpha else pixels
    want, want_mask = expected_inpaint(colour, LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
    np.testing.assert_array_equal(out[..., : want.shape[2]], want)
    if has_alpha:
        np.testing.assert_array_equal(out[..., -1], np.where(LEFT_HALF, pixels[..., -1], np.where(want_mask != 0, 65535, 0)))


def test_jpeg_texture_is_read_exactly_and_written_as_jpeg(tmp_path, capsys, seam):
    mesh, _ = seam
    save_image(tmp_path / "tex.jpg", gradient(seed=17), quality=90)
    decoded = load_image(tmp_path / "tex.jpg")
    common = [mesh, "--texture", tmp_path / "tex.jpg", "--mask", tmp_path / "mask.png"]
    assert run(capsys, "inpaint", *common, "-o", tmp_path / "out.png") == (0, "")
    assert run(capsys, "inpaint", *common, "-o", tmp_path / "out.jpg") == (0, "")
    want, _ = expected_inpaint(decoded, LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want)
    with Image.open(tmp_path / "out.jpg") as image:
        assert (image.format, image.mode, image.size) == ("JPEG", "RGB", (8, 8))
    # Coded as the input was: its quantization tables and subsampling.
    from PIL import JpegImagePlugin

    with Image.open(tmp_path / "tex.jpg") as source:
        coding = {"qtables": source.quantization, "subsampling": JpegImagePlugin.get_sampling(source)}
    expected = io.BytesIO()
    Image.fromarray(want).save(expected, format="JPEG", **coding)
    assert (tmp_path / "out.jpg").read_bytes() == expected.getvalue()


# -- UV wrap ------------------------------------------------------------------------------------


def test_uv_wrap_repeat_uses_the_fraction_of_each_coordinate(tmp_path, capsys):
    texture = gradient(seed=19)
    save_image(tmp_path / "tex.png", texture)
    tiled_uvs = [(1.25, -0.75), (2.5, 0.25), (-0.5, 3.0)]
    wrapped_uvs = [(0.25, 0.25), (0.5, 0.25), (0.5, 0.0)]
    positions, faces = SEAM_POSITIONS[:3], [[(1, 1), (2, 2), (3, 3)]]
    write(tmp_path / "tiled.obj", obj_text(positions, tiled_uvs, faces))
    write(tmp_path / "wrapped.obj", obj_text(positions, wrapped_uvs, faces))
    for name, wrap in [("tiled", "repeat"), ("wrapped", "clamp"), ("clamped", "clamp")]:
        mesh = tmp_path / ("wrapped.obj" if name == "wrapped" else "tiled.obj")
        code, err = run(capsys, "colors", mesh, "--texture", tmp_path / "tex.png", "--uv-wrap", wrap, "-o", tmp_path / f"{name}.ply")
        assert (code, err) == (0, "")
    red = {name: PlyData.read(tmp_path / f"{name}.ply")["vertex"]["red"] for name in ("tiled", "wrapped", "clamped")}
    np.testing.assert_array_equal(red["tiled"], red["wrapped"])
    # Clamped, (1.25, -0.75) is the bottom-right texel; wrapped it is not.
    assert red["clamped"][0] == texture[7, 7, 0] != red["tiled"][0]


# -- several meshes -----------------------------------------------------------------------------


def test_several_meshes_in_parallel_are_named_after_the_meshes(tmp_path, capsys, seam):
    mesh, _ = seam
    other = write(tmp_path / "b" / "other.obj", obj_text(QUAD_POSITIONS, QUAD_UVS, [[(1, 1), (2, 2), (3, 3), (4, 4)]]))
    broken = write(tmp_path / "broken.obj", "v 0 0 0\nvt 0 0\nf 1/1 1/1 2/1\n")
    common = ["--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png"]
    code, err = run(capsys, "inpaint", mesh, other, *common, "-o", tmp_path / "out", "--mask-out", tmp_path / "out", "--jobs", 2)
    assert (code, err) == (0, "")
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["other.png", "other_mask.png", "seam.png", "seam_mask.png"]
    for source in (mesh, other):
        assert run(capsys, "inpaint", source, *common, "-o", tmp_path / "single.png") == (0, "")
        np.testing.assert_array_equal(load_image(tmp_path / "out" / f"{source.stem}.png"), load_image(tmp_path / "single.png"))

    code, err = run(capsys, "colors", mesh, broken, other, *common, "-o", tmp_path / "plys", "--jobs", 2)
    assert code == 1
    assert err.splitlines() == [
        f"vexlume: error: {broken}:3: vertex index 2 is out of range (the file has 1 vertex): 'f 1/1 1/1 2/1'",
        "vexlume: error: 1 of 3 meshes failed",
    ]
    assert sorted(p.name for p in (tmp_path / "plys").iterdir()) == ["other.ply", "seam.ply"]


def test_meshes_with_the_same_name_are_refused_before_any_work(tmp_path, capsys, seam):
    mesh, _ = seam
    twin = write(tmp_path / "twin" / "seam.obj", mesh.read_text())
    code, err = run(capsys, "inpaint", mesh, twin, "--texture", tmp_path / "tex.png", "-o", tmp_path / "out")
    assert code == 1 and "would both write" in err
    assert not (tmp_path / "out").exists()


# -- errors -------------------------------------------------------------------------------------

SEAM_OBJ = obj_text(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES)

# name: (files to write next to the seam fixture's, arguments, message);
# paths are relative to tmp_path, the working directory.
ERRORS = {
    "missing mesh": ({}, ["nothing.obj", "--texture", "tex.png"], "nothing.obj: no such file"),
    "missing texture": ({}, ["seam.obj", "--texture", "nothing.png"], "nothing.png: no such file"),
    "bad OBJ line": (
        {"bad.obj": "v 0 0 0\nv 1 0 0\n# note\nv 1 oops 0\nvt 0 0\nf 1/1 2/1 3/1\n"},
        ["bad.obj", "--texture", "tex.png"],
        "bad.obj:4: cannot read 'oops' as a number: 'v 1 oops 0'",
    ),
    "face without UVs": (
        {"nouv.obj": "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"},
        ["nouv.obj", "--texture", "tex.png"],
        "nouv.obj:4: face vertex 1 has no texture coordinate (v/vt needed): 'f 1 2 3'",
    ),
    "face index out of range": (
        {"far.obj": "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nf 1/1 2/1 4/1\n"},
        ["far.obj", "--texture", "tex.png"],
        "far.obj:5: vertex index 4 is out of range (the file has 3 vertices): 'f 1/1 2/1 4/1'",
    ),
    "size mismatch": (
        {"small.png": np.zeros((4, 6), np.uint8)},
        ["seam.obj", "--texture", "tex.png", "--mask", "small.png"],
        "mask small.png is 6x4 but texture tex.png is 8x8",
    ),
    "non-finite UV": (
        {"nan.obj": "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt nan 0\nvt 1 0\nf 1/1 2/2 3/1\n"},
        ["nan.obj", "--texture", "tex.png"],
        "nan.obj:4: coordinate nan is not finite: 'vt nan 0'",
    ),
    "infinite position": (
        {"inf.obj": "v 0 0 0\nv 1 0 -inf\nv 1 1 0\nvt 0 0\nf 1/1 2/1 3/1\n"},
        ["inf.obj", "--texture", "tex.png"],
        "inf.obj:2: coordinate -inf is not finite: 'v 1 0 -inf'",
    ),
    "position beyond float32": (
        {"big.obj": "v 0 0 0\nv 1 0 3e38\nv 1 1 4e38\nvt 0 0\nf 1/1 2/1 3/1\n"},
        ["big.obj", "--texture", "tex.png"],
        "big.obj:3: coordinate 4e38 is too large for single precision: 'v 1 1 4e38'",
    ),
    "empty file": ({"empty.obj": ""}, ["empty.obj", "--texture", "tex.png"], "empty.obj: the file is empty"),
    "points and lines only": (
        {"lines.obj": "v 0 0 0\nv 1 0 0\nvt 0 0\np 1\nl 1/1 2/1\n"},
        ["lines.obj", "--texture", "tex.png"],
        "lines.obj: no triangles to texture: the file has 2 vertices and no faces (2 point and line elements)",
    ),
    "binary file": (
        {"binary.obj": b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"},
        ["binary.obj", "--texture", "tex.png"],
        "binary.obj: not a text file: it holds NUL bytes",
    ),
    "UTF-16 that does not decode": (
        {"broken16.obj": b"\xff\xfev\x00 \x00\x00\xd8"},
        ["broken16.obj", "--texture", "tex.png"],
        "broken16.obj: cannot decode the text as UTF-16",
    ),
    "16-bit colour TIFF": (
        {"rgb16.tif": tiff16_bytes(gradient(dtype=np.uint16))},
        ["seam.obj", "--texture", "rgb16.tif"],
        "rgb16.tif: 16-bit colour images are supported as PNG only",
    ),
    "unreadable image": ({"junk.png": "not a picture"}, ["seam.obj", "--texture", "junk.png"], "junk.png: cannot read image"),
    "no material library": ({}, ["seam.obj"], "seam.obj: no texture: the mesh names no material library"),
    "material library missing": (
        {"lost.obj": "mtllib lost.mtl\n" + SEAM_OBJ}, ["lost.obj"], "lost.obj:1: material library lost.mtl not found"
    ),
    "map_Kd file missing": (
        {"gone.obj": "mtllib gone.mtl\n" + SEAM_OBJ, "gone.mtl": "newmtl a\nmap_Kd gone.png\n"},
        ["gone.obj"],
        "gone.mtl:2: texture gone.png not found",
    ),
    "no material texture": (
        {"plain.obj": "mtllib plain.mtl\nusemtl red\n" + SEAM_OBJ, "plain.mtl": "newmtl red\nKd 1 0 0\n"},
        ["plain.obj"],
        "plain.obj: no texture: none of the mesh's materials has a map_Kd; pass --texture",
    ),
    "unknown material": (
        {"other.obj": "mtllib m.mtl\nusemtl missing\n" + SEAM_OBJ, "m.mtl": "newmtl skin\nmap_Kd tex.png\n"},
        ["other.obj"],
        "other.obj: no texture: none of the mesh's materials has a map_Kd; pass --texture",
    ),
}


@pytest.mark.parametrize("command", ["inpaint", "colors"])
@pytest.mark.parametrize("case", ERRORS.values(), ids=ERRORS.keys())
def test_user_errors_print_one_line_and_exit_1(tmp_path, capsys, seam, monkeypatch, command, case):
    files, argv, message = case
    monkeypatch.chdir(tmp_path)
    for name, content in files.items():
        if isinstance(content, str):
            write(tmp_path / name, content)
        elif isinstance(content, bytes):
            (tmp_path / name).write_bytes(content)
        else:
            save_image(tmp_path / name, content)
    output = "out.png" if command == "inpaint" else "out.ply"
    code, err = run(capsys, command, *argv, "-o", output)
    assert code == 1
    assert err.count("\n") == 1 and err.startswith("vexlume: error: "), err
    assert message in err
    assert not (tmp_path / output).exists()


def test_output_format_is_checked_before_the_work(tmp_path, capsys, seam):
    mesh, _ = seam
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "-o", tmp_path / "out.xyz")
    assert code == 1 and err == f"vexlume: error: {tmp_path / 'out.xyz'}: cannot tell which image format to write ('.xyz'); use e.g. .png\n"


def test_usage_errors_exit_2(capsys):
    assert main(["inpaint", "mesh.obj"]) == 2  # no -o
    assert main(["inpaint", "mesh.obj", "-o", "x.png", "--method", "fast"]) == 2
    assert "usage: vexlume" in capsys.readouterr().err


def test_missing_optional_packages_name_the_extra(capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "plyfile", None)
    monkeypatch.setitem(sys.modules, "tqdm", None)
    code, err = run(capsys, "colors", "mesh.obj", "-o", "out.ply")
    assert code == 1
    assert err == f"vexlume: error: the command-line tool needs plyfile, tqdm: {install_hint(['plyfile', 'tqdm'])}\n"
    assert main(["--help"]) == 0  # help needs none of them
    assert "inpaint" in capsys.readouterr().out


def test_the_command_loads_numpy_only_after_limiting_its_threads():
    # main sets OPENBLAS_NUM_THREADS before anything imports NumPy; an eager
    # import in the package would start a BLAS thread per core again.
    probe = (
        "import os, sys; os.environ.pop('OPENBLAS_NUM_THREADS', None)\n"
        "import vexlume_tools, vexlume_tools.command.main\n"
        "assert 'numpy' not in sys.modules, 'numpy imported'\n"
        "assert os.environ['OPENBLAS_NUM_THREADS'] == '1'\n"
        "assert vexlume_tools.fill_texture is vexlume_tools.fill.fill_texture\n"
    )
    subprocess.run([sys.executable, "-c", probe], check=True)


def _die(mesh, output):
    os._exit(3)


def test_a_worker_process_that_dies_fails_its_jobs_with_one_line(capsys):
    from vexlume_tools.command.parallel import Job, run_jobs

    jobs = [Job(_die, f"mesh{k}.obj", f"out{k}.png") for k in range(2)]
    assert run_jobs(jobs, workers=2, progress=False, name_meshes=True) == 2
    lines = capsys.readouterr().err.splitlines()
    assert sorted(lines) == [f"vexlume: error: mesh{k}.obj: the worker process running it died (out of memory?)"
                             for k in range(2)]


# -- the installed command ------------------------------------------------------------------------


def test_installed_console_script(tmp_path, seam):
    script = Path(sys.executable).parent / "vexlume"
    if not script.exists():
        pytest.skip(f"no console script next to {sys.executable}")
    mesh, texture = seam
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run(
        [script, "inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png", "-o", tmp_path / "out.png"],
        capture_output=True, text=True, env=environment,
    )
    assert (done.returncode, done.stderr) == (0, "")
    want, _ = expected_inpaint(texture, LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want)

    failed = subprocess.run([script, "colors", tmp_path / "nothing.obj", "-o", tmp_path / "x.ply"], capture_output=True, text=True, env=environment)
    assert failed.returncode == 1
    assert failed.stderr == f"vexlume: error: {tmp_path / 'nothing.obj'}: no such file\n"


# The console script ends the process at once after main() (os._exit): what
# it printed, its exit code and its outputs must be what main() left, and
# the interpreter's shutdown (here: an atexit hook) is skipped.
CONSOLE = (
    "import atexit, sys\n"
    "atexit.register(lambda: print('interpreter shutdown ran', file=sys.stderr))\n"
    "from vexlume_tools.command.main import console\n"
    "sys.argv = ['vexlume', *sys.argv[1:]]\n"
    "console()\n"
)


@pytest.mark.parametrize("case", ["repaired", "in worker processes", "failed", "usage"])
def test_the_console_entry_exits_at_once_with_its_code_and_outputs(tmp_path, seam, case):
    mesh, texture = seam
    inputs = {"seam.obj", "tex.png", "mask.png"}
    if case == "in worker processes":  # the pool's processes and their tracker end without a word
        (tmp_path / "other.obj").write_bytes(mesh.read_bytes())
        (tmp_path / "out").mkdir()
        inputs.add("other.obj")
    arguments = {
        "repaired": ["inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                     "-o", tmp_path / "out.png", "--mask-out", tmp_path / "new_mask.png"],
        "in worker processes": ["inpaint", mesh, tmp_path / "other.obj", "--texture", tmp_path / "tex.png", "--mask",
                                tmp_path / "mask.png", "-o", tmp_path / "out", "-j", "2", "-q"],
        "failed": ["colors", tmp_path / "nothing.obj", "-o", tmp_path / "x.ply"],
        "usage": ["inpaint", mesh, "-o", tmp_path / "x.png", "--method", "fast"],
    }[case]
    done = subprocess.run([sys.executable, "-c", CONSOLE, *map(str, arguments)], capture_output=True, text=True)
    assert "interpreter shutdown ran" not in done.stderr
    if case == "repaired":
        assert (done.returncode, done.stderr) == (0, "")
        assert done.stdout.startswith(f"{mesh}: stamped ")  # flushed from its pipe's buffer before the exit
        want, want_mask = expected_inpaint(texture, LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
        np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want)
        np.testing.assert_array_equal(load_image(tmp_path / "new_mask.png")[..., 0], want_mask)
        assert {p.name for p in tmp_path.iterdir()} == inputs | {"out.png", "new_mask.png"}  # no temporaries left
    elif case == "in worker processes":
        assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
        want, _ = expected_inpaint(texture, LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
        for name in ("seam.png", "other.png"):
            np.testing.assert_array_equal(load_image(tmp_path / "out" / name), want)
        assert {p.name for p in (tmp_path / "out").iterdir()} == {"seam.png", "other.png"}
        inputs.add("out")
    elif case == "failed":
        assert (done.returncode, done.stdout) == (1, "")
        assert done.stderr == f"vexlume: error: {tmp_path / 'nothing.obj'}: no such file\n"
    else:
        assert done.returncode == 2 and "usage: vexlume" in done.stderr
    if case != "repaired":
        assert {p.name for p in tmp_path.iterdir()} == inputs


def test_main_called_in_a_process_returns_and_the_process_goes_on(tmp_path, seam, capsys):
    mesh, _ = seam
    code = main([str(a) for a in ("inpaint", mesh, "--texture", tmp_path / "tex.png", "-o", tmp_path / "out.png")])
    assert code == 0 and (tmp_path / "out.png").exists()  # still here: only the console entry ends the process


def test_an_obj_and_png_run_loads_no_ply_code(tmp_path, seam):
    # plyfile and the PLY reader and writer cost the start-up several
    # milliseconds; a run of an OBJ mesh and a PNG texture needs none of them.
    mesh, _ = seam
    probe = (
        "import sys\n"
        "from vexlume_tools.command.main import main\n"
        "assert main(sys.argv[1:]) == 0\n"
        "loaded = [m for m in ('plyfile', 'vexlume_tools.formats.plyread', 'vexlume_tools.formats.plywrite') "
        "if m in sys.modules]\n"
        "assert not loaded, loaded\n"
    )
    arguments = ["inpaint", mesh, "--texture", tmp_path / "tex.png", "-o", tmp_path / "out.png", "-q"]
    subprocess.run([sys.executable, "-c", probe, *map(str, arguments)], check=True)


# -- fanning out with Dask ------------------------------------------------------------------------


def test_dask_example_fans_the_job_out_over_a_cluster(tmp_path, seam, capsys):
    distributed = pytest.importorskip("dask.distributed")
    spec = importlib.util.spec_from_file_location("dask_fanout", ROOT / "examples" / "dask_fanout.py")
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    mesh, texture = seam
    broken = write(tmp_path / "broken.obj", "v 0 0 0\nvt 0 0\nf 1/1 1/1 2/1\n")
    options = ["--texture", str(tmp_path / "tex.png"), "--mask", str(tmp_path / "mask.png")]
    (tmp_path / "out").mkdir()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None) as cluster:
        code = example.main([str(mesh), str(broken), "-o", str(tmp_path / "out"), "--scheduler",
                             cluster.scheduler_address, *options])
    out, err = capsys.readouterr()
    assert code == 1
    assert out.startswith(f"{mesh}: stamped ")
    assert f"vexlume: error: {broken}:3: vertex index 2 is out of range" in err
    assert err.endswith("vexlume: error: 1 of 2 meshes failed\n")
    want, _ = expected_inpaint(texture, LEFT_HALF, mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES))
    np.testing.assert_array_equal(load_image(tmp_path / "out" / "seam.png"), want)


# -- finished textures ---------------------------------------------------------


def expected_fill(pixels, valid, mesh, **options):
    texture, mask = as_unit(pixels), np.where(valid, 255, 0).astype(np.uint8)
    filled = fill_texture(texture, mask, *mesh, **options)
    return from_unit(filled.texture, pixels.dtype), filled.mask, filled.counts


@pytest.mark.parametrize("method", [None, "smooth", "forward"])
def test_fill_writes_the_finished_texture_and_its_mask(tmp_path, capsys, seam, method):
    mesh, texture = seam
    extra = () if method is None else ("--method", method)
    code = main([str(a) for a in ("inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                                  "-o", tmp_path / "out.png", "--mask-out", tmp_path / "m.png", "--fill", *extra)])
    out, err = capsys.readouterr()
    assert (code, err) == (0, "")
    arrays = mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES)
    want_texture, want_mask, counts = expected_fill(texture, LEFT_HALF, arrays, colors=method or "forward")
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want_texture)
    np.testing.assert_array_equal(load_image(tmp_path / "m.png")[..., 0], np.where(want_mask != 0, 255, 0))
    assert out == (f"{mesh}: filled {counts.interior} texels inside the islands and {counts.margin} in the margin, "
                   f"{counts.unfilled} inside the islands still masked; {counts.split_vertices} seam vertices split, "
                   f"{counts.nearest_vertices} vertices coloured from the nearest vertex\n")
    assert counts.interior > 0 and counts.margin > 0
    # The plain command stays the module's result.
    code = main([str(a) for a in ("inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                                  "-o", tmp_path / "plain.png")])
    plain, plain_mask = expected_inpaint(texture, LEFT_HALF, arrays)
    np.testing.assert_array_equal(load_image(tmp_path / "plain.png"), plain)
    # ... and says so, with the way to the finished one: a few stamped texels
    # in a large hole look like nothing was done.
    stamped = int(np.count_nonzero((plain_mask != 0) & ~LEFT_HALF))
    assert 0 < stamped < counts.interior
    assert (code, capsys.readouterr().out) == (0, f"{mesh}: stamped {stamped} texels under the vertices, "
                                       f"{np.count_nonzero(plain_mask == 0)} still masked; "
                                       "add --fill for the finished texture\n")
    code = main([str(a) for a in ("inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                                  "-o", tmp_path / "plain.png", "-q")])
    assert (code, capsys.readouterr().out) == (0, "")


def test_fill_margin_and_quiet(tmp_path, capsys, seam):
    mesh, texture = seam
    arrays = mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES)
    code = main([str(a) for a in ("inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                                  "-o", tmp_path / "out.png", "--fill", "--margin", "0", "-q")])
    out, err = capsys.readouterr()
    assert (code, out, err) == (0, "", "")
    want_texture, _, counts = expected_fill(texture, LEFT_HALF, arrays, margin=0)
    assert counts.margin == 0
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want_texture)


@pytest.mark.parametrize("argv, message", [
    (("--margin", "3"), "--margin applies to the finished texture: add --fill"),
])
def test_fill_option_mistakes(tmp_path, capsys, seam, argv, message):
    mesh, _ = seam
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "-o", tmp_path / "out.png", *argv)
    assert (code, err) == (1, f"vexlume: error: {message}\n")


@pytest.mark.parametrize("argv, message", [
    (("--fill", "--margin", "-1"), "argument --margin: must be at least 0, got -1"),
    (("-j", "0"), "argument -j/--jobs: must be at least 1, got 0"),
    (("--jobs", "-3"), "argument -j/--jobs: must be at least 1, got -3"),
    (("--max-pixels", "0"), "argument --max-pixels: must be at least 1, got 0"),
    (("-j", "two"), "argument -j/--jobs: 'two' is not an integer"),
    (("--method", "fast"), "argument --method: invalid choice: 'fast'"),
])
def test_bad_option_values_are_usage_errors(tmp_path, capsys, seam, argv, message):
    """Exit 2 and argparse's usage line for every value an option cannot take,
    before any file is looked at."""
    mesh, _ = seam
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "-o", tmp_path / "out.png", *argv)
    assert code == 2 and err.startswith("usage: vexlume inpaint") and f"vexlume inpaint: error: {message}" in err, err
    assert not (tmp_path / "out.png").exists()


def test_version_goes_to_stdout(capsys):
    from importlib.metadata import version

    assert main(["--version"]) == 0
    assert capsys.readouterr() == (f"vexlume {version('vexlume')}\n", "")


def test_fill_of_a_16_bit_texture_with_alpha_round_trips(tmp_path, capsys, seam):
    """The alpha is the mask; filled texels become opaque, at 16 bits."""
    mesh, _ = seam
    pixels = gradient(channels=4, dtype=np.uint16, seed=3)
    pixels[..., 3] = np.where(LEFT_HALF, 40000, 0)
    write_png16(tmp_path / "tex16.png", pixels)
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex16.png", "-o", tmp_path / "out.png",
                    "--fill", "-q")
    assert (code, err) == (0, "")
    depth, written = read_png16(tmp_path / "out.png")
    arrays = mesh_arrays(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES)
    colour, mask, _ = expected_fill(pixels[..., :3], LEFT_HALF, arrays)
    assert depth == 16
    np.testing.assert_array_equal(written[..., :3], colour)
    np.testing.assert_array_equal(written[..., 3], np.where(LEFT_HALF, 40000, np.where(mask != 0, 65535, 0)))


def test_fill_with_repeat_keeps_the_triangles_unwrapped(tmp_path, capsys):
    """A triangle across u = 1 fills columns on both borders of the texture."""
    uvs = [(0.875, 0.25), (1.125, 0.25), (1.125, 0.75)]
    mesh = write(tmp_path / "wrap.obj", obj_text(SEAM_POSITIONS[:3], uvs, [[(1, 1), (2, 2), (3, 3)]]))
    pixels = gradient(height=9, width=9, seed=5)
    save_image(tmp_path / "tex.png", pixels)
    valid = np.zeros((9, 9), bool)
    valid[[6, 6, 2], [7, 1, 1]] = True
    save_image(tmp_path / "mask.png", np.where(valid, 255, 0).astype(np.uint8))
    code, err = run(capsys, "inpaint", mesh, "--texture", tmp_path / "tex.png", "--mask", tmp_path / "mask.png",
                    "-o", tmp_path / "out.png", "--fill", "--margin", "0", "--uv-wrap", "repeat", "-q")
    assert (code, err) == (0, "")
    arrays = mesh_arrays(SEAM_POSITIONS[:3], uvs, [[(1, 1), (2, 2), (3, 3)]])
    want, want_mask, _ = expected_fill(pixels, valid, arrays, margin=0, uv_wrap="repeat")
    np.testing.assert_array_equal(load_image(tmp_path / "out.png"), want)
    assert want_mask[4, 0] == 255 and want_mask[4, 8] == 255
