"""Fuzzing of the file readers: random and mutated OBJ text, glTF JSON and
GLB bytes (truncations, flipped bytes, spliced tokens, huge counts, wrong
types), PLY headers of every type name and huge counts. Every file must give a mesh or one UserError line, never another
exception; a mesh that is read must be sound (indices in range, finite
positions). Huge counts must not allocate in proportion to the count.

VEXLUME_FUZZ_EXAMPLES=N runs N cases per reader with random search
(scripts/fuzz.sh); without it each reader gets a fixed set of cases.
"""

import copy
import json
import tempfile
import tracemalloc
from pathlib import Path

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

pytest.importorskip("PIL")

from gltf_files import box_glb  # noqa: E402
from fixtures import scans_agree  # noqa: E402
from fuzzing import fuzz_settings  # noqa: E402
from vexlume_tools.errors import UserError  # noqa: E402
from vexlume_tools.formats.gltf import read_gltf, write_gltf  # noqa: E402
from vexlume_tools.formats.images import Raster  # noqa: E402
from vexlume_tools._objscan import scan  # noqa: E402
from vexlume_tools.formats.objfile import parse_obj  # noqa: E402
from vexlume_tools.formats.plyread import parse_ply  # noqa: E402

FUZZ = fuzz_settings(400)

OBJ_SAMPLE = (
    b"# Blender\nmtllib m.mtl\no Cube\nv 1.0 1.0 -1.0\nv 1.0 -1.0 -1.0\nv 1.0 1.0 1.0\nv -1 -1 1\n"
    b"vn -0.0 1.0 -0.0\nvt 0.625 0.5\nvt 0.875 0.5\nvt 0.875 0.75\nvt 0.1 0.2\ns 0\nusemtl Material\n"
    b"f 1/1/1 3/2/1 4/3/1\nf -4/-4/1 -3/-3/1 -2/-2/1 -1/-1/1\nusemtl\nf 2/4 3/3 1/1\n"
)
TOKENS = [b"v", b"vt", b"f", b"usemtl", b"mtllib", b"nan", b"-inf", b"1e39", b"1e-400", b"0", b"-9", b"+", b"/", b"//",
          b"2147483648", b"99999999999999999999", b"#", b"\r", b"\n", b"\t", b"\x00", b"\xef\xbb\xbf", b"\xff\xfe",
          b"1/1/1", b"-1/-1", b"0.5", b"\xc3\xa9", b" "]


def mutated(sample: bytes):
    """Strategy: sample bytes truncated, with bytes flipped, tokens spliced in or lines repeated."""
    edit = st.one_of(
        st.tuples(st.just("truncate"), st.integers(0, len(sample))),
        st.tuples(st.just("flip"), st.integers(0, len(sample) - 1), st.integers(1, 255)),
        st.tuples(st.just("splice"), st.integers(0, len(sample)), st.sampled_from(TOKENS)),
        st.tuples(st.just("repeat"), st.integers(0, len(sample)), st.integers(1, 40)),
    )

    def apply(edits):
        data = bytearray(sample)
        for kind, at, *rest in edits:
            at = min(at, len(data))
            if kind == "truncate":
                del data[at:]
            elif kind == "flip" and at < len(data):
                data[at] ^= rest[0]
            elif kind == "splice":
                data[at:at] = rest[0]
            elif kind == "repeat":
                end = data.find(b"\n", at)
                data[at:at] = bytes(data[at : end + 1 if end >= 0 else len(data)]) * rest[0]
        return bytes(data)

    return st.lists(edit, min_size=1, max_size=6).map(apply)


def check_mesh(positions, uvs, pos_idx, uv_idx):
    assert pos_idx.shape == uv_idx.shape and pos_idx.shape[1:] == (3,)
    assert len(pos_idx) > 0
    assert pos_idx.min() >= 0 and pos_idx.max() < len(positions)
    assert uv_idx.min() >= 0 and uv_idx.max() < len(uvs)
    assert np.isfinite(positions).all() and np.isfinite(uvs).all()


OBJ_INPUTS = st.one_of(mutated(OBJ_SAMPLE), st.binary(max_size=300), st.lists(st.sampled_from(TOKENS), max_size=60).map(b" ".join))


@FUZZ
@given(data=OBJ_INPUTS)
def test_obj_reader_gives_a_mesh_or_one_error_line(data):
    try:
        mesh = parse_obj(data, "fuzz.obj")
    except UserError as error:
        assert "\n" not in str(error) and str(error).startswith("fuzz.obj")
        return
    check_mesh(mesh.positions, mesh.uvs, mesh.pos_idx, mesh.uv_idx)
    assert len(mesh.face_material) == len(mesh.pos_idx)
    assert mesh.face_material.min() >= -1 and mesh.face_material.max() < len(mesh.materials)


@FUZZ
@given(data=OBJ_INPUTS, piece_bytes=st.integers(1, 64), threads=st.integers(2, 8))
def test_obj_scan_in_pieces_equals_one_pass(data, piece_bytes, threads):
    # Pieces of a few bytes put the threaded path's seams everywhere: inside
    # lines, between a face and the vertices it names, at a bad index.
    scans_agree(data, threads, piece_bytes)


# Above the scanner's threshold at its own piece size (1 MiB): about 3 MiB,
# which the threaded path cuts into pieces, with materials and a relative
# index in the middle for the mutations to move around.
LARGE_OBJ = b"".join([b"mtllib m.mtl\n", b"v 1.0 2.0 3.0\nvt 0.5 0.25\n" * 40_000, b"usemtl a\n",
                      b"f 1/1 2/2 3/3\n" * 80_000, b"usemtl b\nf -1/-1 -2/-2 -3/-3\n", b"f 4/4 5/5 6/6\n" * 80_000])


@fuzz_settings(40)
@given(data=mutated(LARGE_OBJ))
def test_large_obj_scan_in_pieces_equals_one_pass(data):
    scans_agree(data, 4)


ODD_SCAN_DATA = [b"", b"\n", b"f", bytearray(b"v 1 2 3\n"), memoryview(b"v 1 2 3\nvt 0 0\nf 1/1 1/1 1/1\n"),
                 memoryview(b"v 1 2 3\n")[::2], np.zeros((2, 2), np.uint8), np.zeros(3, np.float64), "text", 5, None]
ODD_COUNTS = [-1, 0, 1, 2, 2**31, 2**32 - 1, 2**32, 2**63, 2**64 - 1, 2**64, 1.5, "1"]


@FUZZ
@given(data=st.sampled_from(ODD_SCAN_DATA) | OBJ_INPUTS, threads=st.sampled_from(ODD_COUNTS) | st.integers(0, 16),
       piece_bytes=st.sampled_from(ODD_COUNTS) | st.integers(1, 64))
def test_obj_scan_takes_any_arguments(data, threads, piece_bytes):
    # A buffer of bytes with any counts gives a result; anything else is a
    # TypeError or ValueError, never a crash.
    try:
        result = scan(data, threads, piece_bytes)
    except (TypeError, ValueError):
        return
    assert len(result) == 9


def _box_document():
    builder = box_glb(np.full((4, 4, 4), 200, np.uint8))
    return builder


BOX = _box_document()
BOX_GLB = BOX.glb()
ODD_VALUES = [None, -1, 0, 1, 3, 2**31, 10**15, -(10**15), 1.5, "x", "", [], {}, [0], True, 5126, 5121, "VEC2", "SCALAR"]


def json_paths(value, prefix=()):
    yield prefix
    if isinstance(value, dict):
        for key, item in value.items():
            yield from json_paths(item, (*prefix, key))
    elif isinstance(value, list):
        for index, item in enumerate(value):
            yield from json_paths(item, (*prefix, index))


BOX_PATHS = [path for path in json_paths(BOX.doc) if path]


@st.composite
def spoilt_documents(draw):
    doc = copy.deepcopy(BOX.doc)
    for _ in range(draw(st.integers(1, 4))):
        path = draw(st.sampled_from(BOX_PATHS))
        parent = doc
        try:
            for key in path[:-1]:
                parent = parent[key]
            if draw(st.booleans()) and isinstance(parent, dict):
                parent.pop(path[-1], None)
            else:
                parent[path[-1]] = draw(st.sampled_from(ODD_VALUES))
        except (KeyError, IndexError, TypeError):
            pass
    builder = copy.copy(BOX)
    builder.doc = doc
    return builder.glb()


GLB_INPUTS = st.one_of(spoilt_documents(), mutated(BOX_GLB), st.binary(max_size=200).map(lambda b: b"glTF" + b))


@FUZZ
@given(data=GLB_INPUTS)
def test_gltf_reader_gives_a_mesh_or_one_error_line(data):
    with tempfile.TemporaryDirectory() as folder:
        for name, content in (("fuzz.glb", data), ("fuzz.gltf", _json_chunk(data))):
            path = Path(folder) / name
            path.write_bytes(content)
            try:
                scene = read_gltf(path)
            except UserError as error:
                assert "\n" not in str(error) and str(error).startswith(str(path)), error
                continue
            check_mesh(scene.positions, scene.uvs, scene.pos_idx, scene.uv_idx)
            assert len(scene.face_texture) == len(scene.pos_idx)
            for image in scene.images:
                assert image.data is not None or image.path is not None
            # What was read can be written back, with any images.
            repaired = {image.index: Raster(np.zeros((2, 3, 3), np.uint8), False) for image in scene.images}
            try:
                write_gltf(scene.asset, Path(folder) / f"out{path.suffix}", repaired)
            except UserError as error:
                assert "\n" not in str(error), error


def _json_chunk(glb):
    """The JSON of a GLB as a .gltf file's text (its buffer then has no data)."""
    if len(glb) < 20:
        return glb
    length = int.from_bytes(glb[12:16], "little")
    return glb[20 : 20 + length]


HUGE = {
    "accessor count": lambda d: d["accessors"][0].update(count=10**12),
    "bufferView length": lambda d: d["bufferViews"][0].update(byteLength=10**12),
    "buffer length": lambda d: d["buffers"].__setitem__(0, {"byteLength": 10**12}),
    "byte stride": lambda d: d["bufferViews"][0].update(byteStride=2**40),
}


@pytest.mark.parametrize("change", HUGE.values(), ids=HUGE.keys())
def test_huge_counts_are_refused_without_allocating(tmp_path, change):
    builder = copy.copy(BOX)
    builder.doc = copy.deepcopy(BOX.doc)
    builder.glb()  # sets the buffer entry
    change(builder.doc)
    text = json.dumps(builder.doc).encode()
    text += b" " * (-len(text) % 4)
    binary = bytes(BOX.binary) + bytes(-len(BOX.binary) % 4)
    chunks = len(text).to_bytes(4, "little") + b"JSON" + text + len(binary).to_bytes(4, "little") + b"BIN\0" + binary
    (tmp_path / "huge.glb").write_bytes(b"glTF" + (2).to_bytes(4, "little") + (12 + len(chunks)).to_bytes(4, "little") + chunks)
    tracemalloc.start()
    try:
        with pytest.raises(UserError):
            read_gltf(tmp_path / "huge.glb")
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 20 * (tmp_path / "huge.glb").stat().st_size + 1_000_000


def test_huge_polygon_and_index_values_in_obj():
    corners = " ".join(f"{i % 3 + 1}/1" for i in range(100_000))
    mesh = parse_obj(f"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf {corners}\n".encode())
    assert mesh.pos_idx.shape == (99_998, 3)
    with pytest.raises(UserError, match="vertex index 4294967297 is out of range"):
        parse_obj(b"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 4294967297/1\n")


@st.composite
def png_files(draw):
    """PNG files with sound chunks and checksums around random headers and
    random image data: every path of the reader's own decoder, or Pillow's."""
    import struct
    import zlib

    width, height = draw(st.integers(0, 6)), draw(st.integers(0, 5))
    depth, colour_type = draw(st.sampled_from([8, 16, 4])), draw(st.sampled_from([0, 2, 4, 6, 3]))
    interlace = draw(st.sampled_from([0, 0, 0, 1]))
    bpp = {0: 1, 2: 3, 4: 2, 6: 4, 3: 1}[colour_type] * max(depth, 8) // 8
    exact = height * (1 + width * bpp)
    size = draw(st.sampled_from([exact, exact, max(0, exact - 1), exact + 1]))
    scanlines = bytearray(draw(st.binary(min_size=size, max_size=size)))
    for y in range(0, len(scanlines), 1 + width * bpp):
        scanlines[y] = draw(st.sampled_from([0, 1, 2, 3, 4, 4, 5]))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    extra = draw(st.sampled_from([b"", chunk(b"PLTE", bytes(range(12))), chunk(b"tEXt", b"a\0b")]))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(bytes(scanlines))) + chunk(b"IEND", b"")


def _small_png():
    import io as bytes_io

    from PIL import Image

    stream = bytes_io.BytesIO()
    Image.fromarray(np.arange(4 * 5 * 4, dtype=np.uint8).reshape(4, 5, 4)).save(stream, format="PNG")
    return stream.getvalue()


@FUZZ
@given(data=st.one_of(png_files(), mutated(_small_png())))
def test_png_reader_gives_pillows_pixels_or_one_error_line(data):
    from vexlume_tools.formats.images import _decode_with_pillow, decode_image
    from vexlume_tools.formats.pngread import decode_png

    try:
        raster = decode_image(data, "fuzz.png")
    except UserError as error:
        assert "\n" not in str(error) and str(error).startswith("fuzz.png"), error
        return
    assert raster.pixels.ndim == 3 and 1 <= raster.pixels.shape[2] <= 4
    if decode_png(data) is not None:  # read here: Pillow must agree wherever it reads the file too
        try:
            pillow = _decode_with_pillow(data, "fuzz.png")
        except UserError:
            return
        np.testing.assert_array_equal(raster.pixels, pillow.pixels)
        assert raster.alpha == pillow.alpha and raster.icc_profile == pillow.icc_profile


# Every type name plyfile reads, and one it does not.
PLY_TYPE_NAMES = ["char", "uchar", "short", "ushort", "int", "uint", "float", "double", "int8", "uint8", "int16",
                  "uint16", "int32", "uint32", "float32", "float64", "i1", "u1", "b1", "i2", "u2", "i4", "u4", "f4",
                  "f8", "int64"]
PLY_COUNTS = [0, 1, 2, 3, 4, 7, 65537, 10**9, 4 * 10**9, 2**31, 2**32, 2**63, 2**64, -1]
PLY_PROPERTIES = ["x", "y", "z", "s", "t", "u", "v", "texnumber", "red"]
PLY_LISTS = ["vertex_indices", "vertex_index", "texcoord", "other"]


@st.composite
def ply_files(draw):
    """PLY files: a header of random elements, properties of any type name
    and counts up to 2^64, then random bytes (or ASCII numbers)."""
    format_name = draw(st.sampled_from(["ascii", "binary_little_endian", "binary_big_endian"]))
    lines = ["ply", f"format {format_name} 1.0", "comment TextureFile t.png"]
    kinds = st.sampled_from(PLY_TYPE_NAMES)
    for element in draw(st.lists(st.sampled_from(["vertex", "face", "edge"]), min_size=1, max_size=3, unique=True)):
        lines.append(f"element {element} {draw(st.sampled_from(PLY_COUNTS))}")
        for _ in range(draw(st.integers(0, 4))):
            if draw(st.booleans()):
                lines.append(f"property list {draw(kinds)} {draw(kinds)} {draw(st.sampled_from(PLY_LISTS))}")
            else:
                lines.append(f"property {draw(kinds)} {draw(st.sampled_from(PLY_PROPERTIES))}")
    header = ("\n".join(lines) + "\nend_header\n").encode()
    if format_name == "ascii":
        numbers = st.sampled_from(["0", "1", "2", "3", "6", "0.5", "-1", "255", "4294967295", "nan", "1e39"])
        body = " ".join(draw(st.lists(numbers, max_size=120))).encode()
        body = body.replace(b" 3 ", b"\n3 ")
    else:
        body = draw(st.binary(max_size=400))
    return header + body


_PLY_DTYPES = {"char": "i1", "uchar": "u1", "short": "i2", "ushort": "u2", "int": "i4", "uint": "u4", "float": "f4",
               "double": "f8", "int8": "i1", "uint8": "u1", "int16": "i2", "uint16": "u2", "int32": "i4",
               "uint32": "u4", "float32": "f4", "float64": "f8", "i1": "i1", "u1": "u1", "b1": "u1", "i2": "i2",
               "u2": "u2", "i4": "i4", "u4": "u4", "f4": "f4", "f8": "f8"}


@st.composite
def ply_meshes(draw):
    """Sound PLY meshes (vertices x y z s t, triangles or quads) whose
    properties have any of the type names, one count at times made huge."""
    binary = draw(st.sampled_from(["", "<", ">"]))
    kinds = st.sampled_from(sorted(_PLY_DTYPES))
    vertices, faces = draw(st.integers(3, 5)), draw(st.integers(1, 3))
    corners = draw(st.sampled_from([3, 3, 4]))
    vertex_kinds = [draw(kinds) for _ in range(5)]
    length_kind, index_kind = draw(kinds), draw(kinds)
    counts = [vertices, faces]
    if draw(st.integers(0, 3)) == 0:
        counts[draw(st.integers(0, 1))] = draw(st.sampled_from(PLY_COUNTS[6:]))
    lines = ["ply", f"format {dict(zip(['', '<', '>'], ['ascii', 'binary_little_endian', 'binary_big_endian']))[binary]} 1.0",
             "comment TextureFile t.png", f"element vertex {counts[0]}"]
    lines += [f"property {kind} {axis}" for kind, axis in zip(vertex_kinds, "xyzst")]
    lines += [f"element face {counts[1]}", f"property list {length_kind} {index_kind} vertex_indices"]
    rows = [[draw(st.integers(0, 1)) for _ in range(5)] for _ in range(vertices)]
    polygons = [[draw(st.integers(0, vertices - 1)) for _ in range(corners)] for _ in range(faces)]
    if not binary:
        body = "".join(" ".join(map(str, row)) + "\n" for row in rows)
        body += "".join(f"{corners} " + " ".join(map(str, face)) + "\n" for face in polygons)
        return ("\n".join(lines) + "\nend_header\n" + body).encode()
    body = b"".join(np.array(value).astype(binary + _PLY_DTYPES[kind]).tobytes()
                    for row in rows for value, kind in zip(row, vertex_kinds))
    body += b"".join(np.array([corners]).astype(binary + _PLY_DTYPES[length_kind]).tobytes()
                     + np.array(face).astype(binary + _PLY_DTYPES[index_kind]).tobytes() for face in polygons)
    return ("\n".join(lines) + "\nend_header\n").encode() + body


@FUZZ
@given(data=st.one_of(ply_files(), ply_meshes(), ply_meshes().flatmap(mutated)))
def test_ply_reader_gives_a_mesh_or_one_error_line(data):
    # Whatever the header declares, nothing near its counts is allocated.
    tracemalloc.start()
    try:
        try:
            mesh = parse_ply(data, "fuzz.ply")
        except UserError as error:
            assert "\n" not in str(error) and str(error).startswith("fuzz.ply: "), error
            mesh = None
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 16_000_000 + 200 * len(data)
    if mesh is not None:
        check_mesh(mesh.positions, mesh.uvs, mesh.pos_idx, mesh.uv_idx)
        assert len(mesh.texnumber) == len(mesh.pos_idx)


def _small_jpeg(**options):
    import io as bytes_io

    from PIL import Image

    stream = bytes_io.BytesIO()
    pixels = np.cumsum(np.random.default_rng(5).integers(0, 256, (16, 24, 3)), axis=1).astype(np.uint8)
    Image.fromarray(pixels).save(stream, format="JPEG", **options)
    return stream.getvalue()


@FUZZ
@given(data=st.one_of(mutated(_small_jpeg()), mutated(_small_jpeg(progressive=True, restart_marker_blocks=2))))
def test_jpeg_reader_gives_pixels_or_one_error_line(data):
    from vexlume_tools.formats.images import decode_image

    try:
        raster = decode_image(data, "fuzz.jpg")
    except UserError as error:
        assert "\n" not in str(error) and str(error).startswith("fuzz.jpg"), error
        return
    assert raster.pixels.ndim == 3 and raster.pixels.shape[2] in (1, 3)
