"""Textured PLY meshes as input: the same mesh written as PLY (ASCII or
binary, UVs per face corner or per vertex, one texture or several) and as
OBJ gives the same arrays and byte-identical outputs; damaged and huge PLY
files give one error line; the mesh suffixes and the colors output are
checked before any work."""

import io
import tracemalloc
from pathlib import Path

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

pytest.importorskip("PIL")
plyfile = pytest.importorskip("plyfile")

from PIL import Image  # noqa: E402

from fuzzing import fuzz_settings  # noqa: E402
from vexlume_tools.errors import UserError  # noqa: E402
from vexlume_tools.command.main import main  # noqa: E402
from vexlume_tools.formats.objfile import parse_obj  # noqa: E402
from vexlume_tools.formats.plyread import parse_ply, read_ply  # noqa: E402

# -- meshes -------------------------------------------------------------------
#
# The seam: triangles A (0 1 2) and B (1 3 2) share vertices 1 and 2. A's UVs
# lie in the left half of an 8 x 8 texture, B's in the right half, so
# vertices 1 and 2 have two UVs each: one position, two texture coordinates.
#
#   2 ------ 3
#   | A  /   |
#   |  /  B  |
#   0 ------ 1
SEAM_POSITIONS = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 1.0, 0.5)]
SEAM_FACES = [[0, 1, 2], [1, 3, 2]]
SEAM_CORNER_UVS = [
    [(0.0, 0.0), (0.428571, 0.0), (0.0, 0.428571)],
    [(1.0, 0.0), (1.0, 0.428571), (0.571429, 0.0)],
]

# Polygons with one UV per vertex: a quad (0 1 4 3) and a pentagon
# (1 2 5 6 4), split into fans; a texture coordinate per position.
#
#   3 --- 4 --- 6
#   |     |      \
#   0 --- 1 --- 2 5
POLY_POSITIONS = [(0, 0, 0), (1, 0, 0), (2, 0, 0.25), (0, 1, 0), (1, 1, 0.5), (2.5, 0.5, 0), (2, 1, 0)]
POLY_UVS = [(0.05, 0.1), (0.4, 0.1), (0.8, 0.15), (0.05, 0.6), (0.45, 0.55), (0.95, 0.4), (0.8, 0.9)]
POLY_FACES = [[0, 1, 4, 3], [1, 2, 5, 6, 4]]


def ply_bytes(positions, faces, *, text=False, byte_order="<", corner_uvs=None, vertex_uvs=None, uv_names=("s", "t"),
              textures=("tex.png",), texnumber=None, index_name="vertex_indices", coordinate="f4"):
    """A PLY file written by plyfile, as a scanner writes it: TextureFile
    comments, and texcoord (u v per corner) and texnumber on the faces or
    UVs on the vertices."""
    vertex_fields = [(axis, coordinate) for axis in "xyz"]
    if vertex_uvs is not None:
        vertex_fields += [(uv_names[0], "f4"), (uv_names[1], "f4")]
    vertices = np.empty(len(positions), vertex_fields)
    for axis, name in enumerate("xyz"):
        vertices[name] = [p[axis] for p in positions]
    if vertex_uvs is not None:
        vertices[uv_names[0]] = [uv[0] for uv in vertex_uvs]
        vertices[uv_names[1]] = [uv[1] for uv in vertex_uvs]
    face_fields = [(index_name, "O")]
    face_fields += [("texcoord", "O")] if corner_uvs is not None else []
    face_fields += [("texnumber", "i4")] if texnumber is not None else []
    face_table = np.empty(len(faces), face_fields)
    face_table[index_name] = [np.array(face, np.int32) for face in faces]
    if corner_uvs is not None:
        face_table["texcoord"] = [np.array(uvs, np.float32).ravel() for uvs in corner_uvs]
    if texnumber is not None:
        face_table["texnumber"] = texnumber
    ply = plyfile.PlyData(
        [plyfile.PlyElement.describe(vertices, "vertex"),
         plyfile.PlyElement.describe(face_table, "face", len_types={index_name: "u1", "texcoord": "u1"},
                                     val_types={index_name: "i4", "texcoord": "f4"})],
        text=text, byte_order=byte_order, comments=[f"TextureFile {name}" for name in textures],
    )
    stream = io.BytesIO()
    ply.write(stream)
    return stream.getvalue()


def obj_for(positions, faces, corner_uvs=None, vertex_uvs=None, materials=None):
    """The same mesh as OBJ text: one vt per distinct (vertex, UV) in order
    of first use, as an exporter writes them; `materials` gives each face's
    usemtl (the material named after its texture)."""
    lines = [f"v {x!r} {y!r} {z!r}" for x, y, z in np.array(positions, np.float32).tolist()]
    if corner_uvs is None:
        uv_lines = [f"vt {u!r} {v!r}" for u, v in np.array(vertex_uvs, np.float32).tolist()]
        corners = [[(p + 1, p + 1) for p in face] for face in faces]
    else:
        seen, uv_lines, corners = {}, [], []
        for face, uvs in zip(faces, np.array(corner_uvs, np.float32).tolist()):
            corners.append([])
            for p, (u, v) in zip(face, uvs):
                if (p, u, v) not in seen:
                    seen[(p, u, v)] = len(seen) + 1
                    uv_lines.append(f"vt {u!r} {v!r}")
                corners[-1].append((p + 1, seen[(p, u, v)]))
    lines += uv_lines
    current = None
    for number, face in enumerate(corners):
        if materials is not None and materials[number] != current:
            current = materials[number]
            lines.append(f"usemtl {current}")
        lines.append("f " + " ".join(f"{p}/{t}" for p, t in face))
    head = ["mtllib m.mtl"] if materials is not None else []
    return "\n".join(head + lines) + "\n"


def save_texture(path, seed, channels=3):
    pixels = np.random.default_rng(seed).integers(0, 256, (8, 8, channels)).astype(np.uint8)
    Image.fromarray(pixels).save(path)


@pytest.fixture
def folder(tmp_path, monkeypatch):
    """tmp_path as the working directory, with textures tex.png, a.png and
    b.png and a mask of tex.png's left half."""
    monkeypatch.chdir(tmp_path)
    for seed, name in enumerate(("tex.png", "a.png", "b.png")):
        save_texture(tmp_path / name, seed)
    mask = np.zeros((8, 8), np.uint8)
    mask[:, :4] = 255
    Image.fromarray(mask).save(tmp_path / "mask.png")
    return tmp_path


def run(capsys, *argv):
    code = main([str(a) for a in argv])
    return code, capsys.readouterr().err


# Each case: (PLY options, the same mesh's OBJ options).
SEAM = {"positions": SEAM_POSITIONS, "faces": SEAM_FACES}
POLY = {"positions": POLY_POSITIONS, "faces": POLY_FACES}
SAME_MESH = {
    "seam, binary, texcoord": ({**SEAM, "corner_uvs": SEAM_CORNER_UVS}, {**SEAM, "corner_uvs": SEAM_CORNER_UVS}),
    "seam, ASCII, texcoord": (
        {**SEAM, "corner_uvs": SEAM_CORNER_UVS, "text": True}, {**SEAM, "corner_uvs": SEAM_CORNER_UVS}
    ),
    "seam, big-endian doubles": (
        {**SEAM, "corner_uvs": SEAM_CORNER_UVS, "byte_order": ">", "coordinate": "f8"},
        {**SEAM, "corner_uvs": SEAM_CORNER_UVS},
    ),
    "polygons, s/t, vertex_index": (
        {**POLY, "vertex_uvs": POLY_UVS, "index_name": "vertex_index"}, {**POLY, "vertex_uvs": POLY_UVS}
    ),
    "polygons, ASCII u/v": ({**POLY, "vertex_uvs": POLY_UVS, "uv_names": ("u", "v"), "text": True},
                            {**POLY, "vertex_uvs": POLY_UVS}),
    "polygons, texture_u/texture_v": ({**POLY, "vertex_uvs": POLY_UVS, "uv_names": ("texture_u", "texture_v")},
                                      {**POLY, "vertex_uvs": POLY_UVS}),
}


@pytest.mark.parametrize("ply_options, obj_options", SAME_MESH.values(), ids=SAME_MESH.keys())
def test_ply_reads_as_the_same_mesh_written_as_obj(ply_options, obj_options):
    ply = parse_ply(ply_bytes(**ply_options), "mesh.ply")
    obj = parse_obj(obj_for(**obj_options).encode(), "mesh.obj")
    for name in ("positions", "uvs", "pos_idx", "uv_idx"):
        expected, got = getattr(obj, name), getattr(ply, name)
        assert got.dtype == expected.dtype and got.tobytes() == expected.tobytes(), name
    assert ply.texture_files == ("tex.png",)


def test_a_seam_vertex_is_one_position_with_several_uvs():
    ply = parse_ply(ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS), "seam.ply")
    assert len(ply.positions) == 4 and len(ply.uvs) == 6
    np.testing.assert_array_equal(ply.pos_idx, SEAM_FACES)
    np.testing.assert_array_equal(ply.uv_idx, [[0, 1, 2], [3, 4, 5]])


COMMANDS = {
    "inpaint": (["inpaint", "--mask", "mask.png"], "out.png"),
    "inpaint forward": (["inpaint", "--method", "forward", "--mask", "mask.png"], "out.png"),
    "inpaint --fill": (["inpaint", "--fill", "--margin", "2", "--mask", "mask.png"], "out.png"),
    "colors": (["colors", "--mask", "mask.png"], "out.ply"),
}


@pytest.mark.parametrize("command, output", COMMANDS.values(), ids=COMMANDS.keys())
@pytest.mark.parametrize("ply_options, obj_options", SAME_MESH.values(), ids=SAME_MESH.keys())
def test_ply_and_obj_of_one_mesh_give_the_same_output_bytes(folder, capsys, ply_options, obj_options, command, output):
    (folder / "mesh.ply").write_bytes(ply_bytes(**ply_options))
    (folder / "m.mtl").write_text("newmtl tex\nmap_Kd tex.png\n")
    (folder / "mesh.obj").write_text("mtllib m.mtl\nusemtl tex\n" + obj_for(**obj_options))
    for mesh in ("mesh.ply", "mesh.obj"):
        code, err = run(capsys, *command, mesh, "-o", f"{Path(mesh).suffix[1:]}_{output}")
        assert code == 0 and "error" not in err, err
    assert (folder / f"ply_{output}").read_bytes() == (folder / f"obj_{output}").read_bytes()


@pytest.mark.parametrize("command", ["inpaint", "colors"])
def test_faces_choose_their_texture_by_texnumber(folder, capsys, command):
    # Triangle A uses a.png, B uses b.png: two module calls, as for an OBJ
    # with two materials.
    (folder / "mesh.ply").write_bytes(
        ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS, textures=("a.png", "b.png"), texnumber=[0, 1])
    )
    (folder / "m.mtl").write_text("newmtl a\nmap_Kd a.png\nnewmtl b\nmap_Kd b.png\n")
    (folder / "mesh.obj").write_text(obj_for(SEAM_POSITIONS, SEAM_FACES, SEAM_CORNER_UVS, materials=["a", "b"]))
    output = "{}" if command == "inpaint" else "{}.ply"
    for mesh in ("mesh.ply", "mesh.obj"):
        code, err = run(capsys, command, mesh, "-o", output.format(Path(mesh).suffix[1:]))
        assert code == 0 and "error" not in err, err
    if command == "inpaint":
        for name in ("a.png", "b.png"):
            assert (folder / "ply" / name).read_bytes() == (folder / "obj" / name).read_bytes()
    else:
        assert (folder / "ply.ply").read_bytes() == (folder / "obj.ply").read_bytes()


# A PLY as a scanner writes it, header by hand: its texture in a folder of
# its own, named with Windows separators, and a comment line of its own.
SCANNER_PLY = """ply
format ascii 1.0
comment generated by a scanner
comment TextureFile maps\\tex.png
element vertex 4
property float x
property float y
property float z
element face 2
property list uchar int vertex_indices
property list uchar float texcoord
end_header
0 0 0
1 0 0
0 1 0
1 1 0.5
3 0 1 2 6 0 0 0.428571 0 0 0.428571
3 1 3 2 6 1 0 1 0.428571 0.571429 0
"""


def test_hand_written_header_with_texture_file_next_to_the_ply(folder, capsys):
    (folder / "scan").mkdir()
    (folder / "scan" / "maps").mkdir()
    (folder / "scan" / "maps" / "tex.png").write_bytes((folder / "tex.png").read_bytes())
    (folder / "scan" / "mesh.ply").write_text(SCANNER_PLY)
    (folder / "mesh.obj").write_text(obj_for(SEAM_POSITIONS, SEAM_FACES, SEAM_CORNER_UVS))
    assert run(capsys, "inpaint", "scan/mesh.ply", "--mask", "mask.png", "-o", "ply.png") == (0, "")
    assert run(capsys, "inpaint", "mesh.obj", "--texture", "tex.png", "--mask", "mask.png", "-o", "obj.png") == (0, "")
    assert (folder / "ply.png").read_bytes() == (folder / "obj.png").read_bytes()


def test_texture_option_overrides_the_header(folder, capsys):
    # The header's texture does not exist: with --texture it is not looked for.
    (folder / "mesh.ply").write_bytes(ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS,
                                                textures=("gone.png",), texnumber=[0, 5]))
    (folder / "mesh.obj").write_text(obj_for(SEAM_POSITIONS, SEAM_FACES, SEAM_CORNER_UVS))
    for mesh in ("mesh.ply", "mesh.obj"):
        code, err = run(capsys, "inpaint", mesh, "--texture", "a.png", "--mask", "mask.png", "-o", f"{mesh}.png")
        assert (code, err) == (0, "")
    assert (folder / "mesh.ply.png").read_bytes() == (folder / "mesh.obj.png").read_bytes()


# -- errors -------------------------------------------------------------------


def _header(format_line, *lines):
    return ("ply\n" + format_line + "\n" + "".join(line + "\n" for line in lines) + "end_header\n").encode()


_TRIANGLE = ["element vertex 3", "property float x", "property float y", "property float z"]
_BINARY_SEAM = ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS)

# name: (file mesh.ply, message)
PLY_ERRORS = {
    "no UVs": (ply_bytes(SEAM_POSITIONS, SEAM_FACES),
               "mesh.ply: no texture coordinates: the faces have no texcoord list and the vertices no s/t"),
    "texture missing": (ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS, textures=("gone.png",)),
                        "mesh.ply: texture gone.png (comment TextureFile) not found"),
    "no texture named": (ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS, textures=()),
                         "mesh.ply: no texture: the header has no 'comment TextureFile' line; pass --texture"),
    "texnumber past the textures": (
        ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS, textures=("a.png", "b.png"),
                  texnumber=[0, 2]),
        "mesh.ply: texnumber 2 names no texture: the header has 2 TextureFile lines"),
    "index out of range": (ply_bytes(SEAM_POSITIONS, [[0, 1, 2], [1, 4, 2]], corner_uvs=SEAM_CORNER_UVS),
                           "mesh.ply: face 1: vertex index 4 is out of range (the file has 4 vertices)"),
    "negative index": (ply_bytes(SEAM_POSITIONS, [[0, -1, 2]], vertex_uvs=[(0, 0)] * 4),
                       "mesh.ply: face 0: vertex index -1 is out of range"),
    "face of two vertices": (ply_bytes(SEAM_POSITIONS, [[0, 1, 2], [1, 3]], vertex_uvs=[(0, 0)] * 4),
                             "mesh.ply: face 1 has 2 vertices; a face needs at least 3"),
    "texcoord of the wrong length": (
        ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=[SEAM_CORNER_UVS[0], SEAM_CORNER_UVS[1][:2]]),
        "mesh.ply: face 1: texcoord holds 4 numbers for 3 corners (u and v for each)"),
    "coordinate nan": (_header("format ascii 1.0", *_TRIANGLE, "element face 1",
                               "property list uchar int vertex_indices", "property list uchar float texcoord")
                       + b"0 0 0\n1 nan 0\n0 1 0\n3 0 1 2 6 0 0 1 0 0 1\n",
                       "mesh.ply: vertex 1: coordinate nan is not finite"),
    "coordinate beyond single precision": (
        ply_bytes(SEAM_POSITIONS[:3] + [(0, 0, 1e39)], SEAM_FACES, corner_uvs=SEAM_CORNER_UVS, coordinate="f8"),
        "mesh.ply: vertex 3: coordinate 1e+39 is too large for single precision"),
    "no faces": (_header("format ascii 1.0", *_TRIANGLE, "property float s", "property float t") + b"0 0 0 0 0\n" * 3,
                 "mesh.ply: no triangles to texture: the file has 3 vertices and no faces"),
    "no x": (_header("format ascii 1.0", "element vertex 1", "property float y", "property float z", "element face 0")
             + b"0 0\n", "mesh.ply: the vertex element needs properties x, y and z"),
    "cut short": (_BINARY_SEAM[:-5], "mesh.ply: cannot read the PLY file: element 'face': row 1"),
    "not a PLY file": (b"solid cube\nendsolid\n", "mesh.ply: not a PLY file: it does not start with 'ply'"),
    "header without end": (b"ply\nformat ascii 1.0\nelement vertex 3\n", "mesh.ply: the header has no end_header line"),
    "bad header line": (_header("format ascii 1.0", "elephant vertex 3"),
                        "mesh.ply: cannot read the PLY file: line 3: expected one of {element, comment, obj_info"),
    "huge count": (_header("format binary_little_endian 1.0", "element vertex 1000000000000", "property float x",
                           "property float y", "property float z") + bytes(36),
                   "mesh.ply: the header's elements need at least 12000000000000 bytes, but 36 follow the header "
                   "('element vertex 1000000000000')"),
    "negative count": (_header("format ascii 1.0", "element vertex -3", "property float x"),
                       "mesh.ply: the header's 'element vertex -3' has a negative count"),
}


@pytest.mark.parametrize("command, output", [("inpaint", "out.png"), ("colors", "out.ply")])
@pytest.mark.parametrize("content, message", PLY_ERRORS.values(), ids=PLY_ERRORS.keys())
def test_bad_ply_files_print_one_error_line(folder, capsys, content, message, command, output):
    (folder / "mesh.ply").write_bytes(content)
    code, err = run(capsys, command, "mesh.ply", "-o", output)
    assert code == 1 and err.count("\n") == 1 and err.startswith("vexlume: error: "), err
    assert message in err
    assert not (folder / output).exists()


OUTPUT_ERRORS = {
    "unknown mesh suffix": (["inpaint", "mesh.fbx", "-o", "out.png"],
                            "vexlume: error: mesh.fbx: cannot read .fbx meshes; use .obj, .ply, .gltf or .glb\n"),
    "one of several meshes": (["colors", "mesh.obj", "scan.STL", "-o", "out"],
                              "vexlume: error: scan.STL: cannot read .stl meshes; use .obj, .ply, .gltf or .glb\n"),
    "no suffix": (["inpaint", "mesh", "-o", "out.png"],
                  "vexlume: error: mesh: cannot read a mesh without a suffix; use .obj, .ply, .gltf or .glb\n"),
    "colors to an image name": (
        ["colors", "mesh.obj", "-o", "c.png"],
        "vexlume: error: c.png: colors writes a PLY file: name the output *.ply, or give a directory\n",
    ),
}


@pytest.mark.parametrize("argv, expected", OUTPUT_ERRORS.values(), ids=OUTPUT_ERRORS.keys())
def test_unread_mesh_kinds_and_non_ply_colors_outputs_are_refused_before_any_work(folder, capsys, argv, expected):
    (folder / "mesh.obj").write_text(obj_for(SEAM_POSITIONS, SEAM_FACES, SEAM_CORNER_UVS))
    before = sorted(folder.iterdir())
    assert run(capsys, *argv, "--texture", "tex.png") == (1, expected)
    assert sorted(folder.iterdir()) == before


def test_colors_into_a_directory_names_the_ply_after_the_mesh(folder, capsys):
    (folder / "mesh.ply").write_bytes(_BINARY_SEAM)
    (folder / "out").mkdir()
    assert run(capsys, "colors", "mesh.ply", "-o", "out") == (0, "")
    vertex = plyfile.PlyData.read(folder / "out" / "mesh.ply")["vertex"]
    assert vertex.count == 4 and set(vertex["state"]) <= {1, 2}


# -- damaged files ------------------------------------------------------------

ASCII_SEAM = ply_bytes(SEAM_POSITIONS, SEAM_FACES, corner_uvs=SEAM_CORNER_UVS, text=True,
                       textures=("a.png", "b.png"), texnumber=[0, 1])
BINARY_POLY = ply_bytes(POLY_POSITIONS, POLY_FACES, vertex_uvs=POLY_UVS, textures=("a.png", "b.png"), texnumber=[1, 0])


def damaged(sample):
    """Strategy: sample truncated or with a few bytes flipped."""
    edit = st.one_of(
        st.tuples(st.just("truncate"), st.integers(0, len(sample))),
        st.tuples(st.just("flip"), st.integers(0, len(sample) - 1), st.integers(1, 255)),
    )

    def apply(edits):
        data = bytearray(sample)
        for kind, at, *rest in edits:
            if kind == "truncate":
                del data[at:]
            elif at < len(data):
                data[at] ^= rest[0]
        return bytes(data)

    return st.lists(edit, min_size=1, max_size=4).map(apply)


@fuzz_settings(300)
@given(data=st.one_of(damaged(ASCII_SEAM), damaged(BINARY_POLY), damaged(_BINARY_SEAM)))
def test_damaged_ply_gives_a_mesh_or_one_error_line(data):
    try:
        mesh = parse_ply(data, "fuzz.ply")
    except UserError as error:
        assert "\n" not in str(error) and str(error).startswith("fuzz.ply: "), error
        return
    assert mesh.pos_idx.shape == mesh.uv_idx.shape and mesh.pos_idx.shape[1:] == (3,) and len(mesh.pos_idx) > 0
    assert mesh.pos_idx.min() >= 0 and mesh.pos_idx.max() < len(mesh.positions)
    assert mesh.uv_idx.min() >= 0 and mesh.uv_idx.max() < len(mesh.uvs)
    assert np.isfinite(mesh.positions).all() and np.isfinite(mesh.uvs).all()
    assert len(mesh.texnumber) == len(mesh.pos_idx)


HUGE = {
    "binary vertices": _header("format binary_little_endian 1.0", "element vertex 1000000000000", "property float x",
                               "property float y", "property float z") + bytes(64),
    "ASCII faces": _header("format ascii 1.0", *_TRIANGLE, "element face 1000000000000",
                           "property list uchar int vertex_indices") + b"0 0 0\n" * 3 + b"3 0 1 2\n",
    "rows without properties": _header("format binary_big_endian 1.0", "element vertex 1000000000000") + bytes(64),
    "huge list length": _header("format binary_little_endian 1.0", *_TRIANGLE, "element face 1",
                                "property list uint int vertex_indices") + bytes(36) + b"\xff\xff\xff\xff" + bytes(8),
}


@pytest.mark.parametrize("content", HUGE.values(), ids=HUGE.keys())
def test_huge_counts_are_refused_without_allocating(content):
    tracemalloc.start()
    try:
        with pytest.raises(UserError, match="^huge.ply: "):
            parse_ply(content, "huge.ply")
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 1_000_000


# Every type name plyfile reads, with its size: the standard names, the sized
# ones and numpy's short codes.
PLY_TYPES = {
    "char": 1, "uchar": 1, "short": 2, "ushort": 2, "int": 4, "uint": 4, "float": 4, "double": 8,
    "int8": 1, "uint8": 1, "int16": 2, "uint16": 2, "int32": 4, "uint32": 4, "float32": 4, "float64": 8,
    "i1": 1, "u1": 1, "b1": 1, "i2": 2, "u2": 2, "i4": 4, "u4": 4, "f4": 4, "f8": 8,
}


def test_the_type_names_are_those_plyfile_reads():
    # The table of the tests is plyfile's own: each name is read, with its size.
    for kind, size in PLY_TYPES.items():
        ply = plyfile.PlyData.read(io.BytesIO(_header("format binary_little_endian 1.0", "element vertex 1",
                                                      f"property {kind} x") + bytes(size)))
        assert ply["vertex"].data.dtype["x"].itemsize == size, kind
    known = getattr(plyfile, "_types_list", None)  # plyfile's list, where this version has one
    assert known is None or set(known) <= set(PLY_TYPES)


@pytest.mark.parametrize("kind", PLY_TYPES)
@pytest.mark.parametrize("count", [10**9, 4 * 10**9, 2**63])
def test_huge_counts_are_refused_for_every_type_name(kind, count):
    # A header of a few hundred bytes once made plyfile allocate gigabytes
    # when its types had their short names, which the size check did not know.
    faces = _header("format binary_little_endian 1.0", *_TRIANGLE, f"element face {count}",
                    f"property list {kind} {kind} vertex_indices") + bytes(36 + 300)
    vertices = _header("format binary_big_endian 1.0", f"element vertex {count}", *(f"property {kind} {a}"
                                                                                     for a in "xyz")) + bytes(300)
    for content in (faces, vertices):
        tracemalloc.start()
        try:
            with pytest.raises(UserError, match=r"^huge.ply: the header's elements need at least \d+ bytes"):
                parse_ply(content, "huge.ply")
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        assert peak < 1_000_000


def _same_size_control(size):
    """A binary PLY of triangles with vertex UVs, of about `size` bytes."""
    count = size // 33
    rng = np.random.default_rng(7)
    return ply_bytes(rng.random((count, 3)).tolist(), rng.integers(0, count, (count, 3)).tolist(),
                     vertex_uvs=rng.random((count, 2)).tolist())


_EMPTY_FACES = 1_000_000
# name: a file of about 1 MB whose faces cannot be triangles
DEGENERATE_FACES = {
    "empty lists, binary": _header("format binary_little_endian 1.0", *_TRIANGLE, f"element face {_EMPTY_FACES}",
                                   "property list uchar int vertex_indices") + bytes(36 + _EMPTY_FACES),
    "two indices, binary": _header("format binary_little_endian 1.0", *_TRIANGLE, f"element face {_EMPTY_FACES // 9}",
                                   "property list uchar int vertex_indices")
                           + bytes(36) + (b"\2" + bytes(8)) * (_EMPTY_FACES // 9),
    "empty texcoord, binary": _header("format binary_little_endian 1.0", *_TRIANGLE, f"element face {_EMPTY_FACES // 14}",
                                      "property list uchar int vertex_indices", "property list uchar float texcoord")
                              + bytes(36) + (b"\3" + bytes(12) + b"\0") * (_EMPTY_FACES // 14),
    "empty lists, ASCII": _header("format ascii 1.0", *_TRIANGLE, f"element face {_EMPTY_FACES // 2}",
                                  "property list uchar int vertex_indices") + b"0 0 0\n" * 3
                          + b"0\n" * (_EMPTY_FACES // 2),
}


@pytest.mark.parametrize("content", DEGENERATE_FACES.values(), ids=DEGENERATE_FACES.keys())
def test_degenerate_faces_are_refused_at_the_cost_of_a_mesh_of_the_same_size(content):
    # 10^6 empty face lists in a megabyte once took plyfile 2 s and 150 MB
    # of row objects before the first of them was found to be no polygon.
    import time

    control = _same_size_control(len(content))

    def cost(data, fails):
        tracemalloc.start()
        try:
            started = time.perf_counter()
            if fails:
                with pytest.raises(UserError, match=r"^huge.ply: the header's elements need at least \d+ bytes for "
                                                    "faces of 3 corners or more"):
                    parse_ply(data, "huge.ply")
            else:
                parse_ply(data, "huge.ply")
            took = time.perf_counter() - started
            return took, tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()

    control_time, control_peak = min(cost(control, False) for _ in range(3))
    hostile_time, hostile_peak = min(cost(content, True) for _ in range(3))
    assert hostile_time < 10 * control_time + 0.01
    assert hostile_peak < 2 * control_peak


def test_a_few_degenerate_faces_are_named():
    # A file too short for its faces to be triangles, with few faces, is
    # read: the error names the face rather than the header.
    content = _header("format binary_little_endian 1.0", *_TRIANGLE, "element face 2",
                      "property list uchar int vertex_indices") + bytes(36) + b"\3" + bytes(12) + b"\0"
    with pytest.raises(UserError, match="^m.ply: face 1 has 0 vertices; a face needs at least 3$"):
        parse_ply(content, "m.ply")


def test_read_ply_names_a_missing_file(tmp_path):
    with pytest.raises(UserError, match="nothing.ply: no such file"):
        read_ply(tmp_path / "nothing.ply")


# -- one UV per vertex: the seam's copies are welded ---------------------------------------------
#
# A 4 x 4 grid of quads in 3-D, cut into two UV islands along its middle
# column of vertices (x = 2): columns 0-2 in the texture's left half, 2-4 in
# its right half, each side of its own colour, so that the seam's vertices
# are split. As a scanner writes it with s/t on the vertices, the 5 vertices
# on the cut are repeated, once for each island.


def _seam_grid():
    positions, corner_uvs, faces, vertex_of = [], [], [], {}
    for y in range(5):
        for x in range(5):
            vertex_of[x, y] = len(positions)
            positions.append((float(x), float(y), 0.1 * x * y))

    def uv(x, y, right):
        return ((0.53 + 0.45 * (x - 2) / 2) if right else (0.02 + 0.45 * x / 2), 0.05 + 0.9 * y / 4)

    for y in range(4):
        for x in range(4):
            right = x >= 2
            quad = [(x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1)]
            for corners in ([quad[0], quad[1], quad[2]], [quad[0], quad[2], quad[3]]):
                faces.append([vertex_of[c] for c in corners])
                corner_uvs.append([uv(*c, right) for c in corners])
    return positions, faces, corner_uvs


def _split_copies(positions, faces, corner_uvs):
    """The same mesh with one UV per vertex: a vertex copied for each UV it has,
    the copies after the original vertices, as scanners write them."""
    out_positions, out_uvs, first_uv = list(positions), [None] * len(positions), {}
    out_faces = []
    for face, uvs in zip(faces, corner_uvs):
        row = []
        for vertex, uv in zip(face, uvs):
            if out_uvs[vertex] is None:
                out_uvs[vertex] = uv
            if out_uvs[vertex] == uv:
                row.append(vertex)
                continue
            if (vertex, uv) not in first_uv:
                first_uv[vertex, uv] = len(out_positions)
                out_positions.append(positions[vertex])
                out_uvs.append(uv)
            row.append(first_uv[vertex, uv])
        out_faces.append(row)
    return out_positions, out_faces, out_uvs


def test_vertex_uvs_with_copies_at_the_seam_give_what_corner_uvs_give(tmp_path, capsys, monkeypatch):
    monkeypatch.chdir(tmp_path)
    rng = np.random.default_rng(4)
    pixels = np.zeros((32, 32, 3), np.uint8)
    pixels[:, :16] = (200, 60, 40)
    pixels[:, 16:] = (30, 80, 210)
    pixels = np.clip(pixels + rng.integers(-6, 7, pixels.shape), 0, 255).astype(np.uint8)
    Image.fromarray(pixels).save(tmp_path / "tex.png")
    mask = np.full((32, 32), 255, np.uint8)
    mask[8:24, 4:12] = mask[8:24, 20:28] = 0  # a hole in each island, away from the seam
    Image.fromarray(mask).save(tmp_path / "mask.png")
    positions, faces, corner_uvs = _seam_grid()
    copied, copied_faces, vertex_uvs = _split_copies(positions, faces, corner_uvs)
    assert len(copied) == len(positions) + 5
    (tmp_path / "corners.ply").write_bytes(ply_bytes(positions, faces, corner_uvs=corner_uvs))
    (tmp_path / "vertices.ply").write_bytes(ply_bytes(copied, copied_faces, vertex_uvs=vertex_uvs))
    summaries, outputs = {}, {}
    for name in ("corners", "vertices"):
        code = main(["inpaint", f"{name}.ply", "--mask", "mask.png", "--fill", "-o", f"{name}.png"])
        out, err = capsys.readouterr()
        assert code == 0, err
        summaries[name] = out.replace(f"{name}.ply", "MESH")
        outputs[name] = (tmp_path / f"{name}.png").read_bytes()
        assert main(["colors", f"{name}.ply", "--mask", "mask.png", "-o", f"{name}_colors.ply", "-q"]) == 0
    assert "; 5 seam vertices split" in summaries["corners"]
    assert summaries["vertices"] == summaries["corners"]
    assert outputs["vertices"] == outputs["corners"]
    assert (tmp_path / "vertices_colors.ply").read_bytes() == (tmp_path / "corners_colors.ply").read_bytes()
    assert main(["colors", "vertices.ply", "--mask", "mask.png", "-o", "again.ply"]) == 0
    assert capsys.readouterr().err == ("vexlume: note: vertices.ply: welded 30 vertices into 25 (bit-identical "
                                       "positions of vertices with one UV each)\n")
