"""Files made to hurt: headers that declare huge images, metadata that
inflates without end, numbers and strings without bound in glTF JSON, and
the native PNG helpers called with arguments at their edges. The command
answers each with one `vexlume: error:` line (a helper with ValueError,
TypeError or OverflowError): no traceback, no signal, no Python warning and
no allocation of the size the file declares.

The command runs in a child process, so that a crash fails one test, under
a cap on its address space (not under the sanitizers, which reserve far
more), and its peak memory is measured."""

import io
import os
import resource
import struct
import subprocess
import sys
import textwrap
import warnings
import zlib

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

pytest.importorskip("PIL")
pytest.importorskip("plyfile")

from fuzzing import fuzz_settings  # noqa: E402
from gltf_files import box_glb, png_bytes  # noqa: E402
from PIL import Image  # noqa: E402

from vexlume_tools._pngfilter import filter_rows  # noqa: E402
from vexlume_tools.errors import UserError  # noqa: E402
from vexlume_tools.formats.images import decode_image  # noqa: E402
from vexlume_tools.command.main import main  # noqa: E402
from vexlume_tools.formats.pngread import DEFAULT_MAX_PIXELS, LimitExceeded, check_dimensions  # noqa: E402

SANITIZED = bool(os.environ.get("VEXLUME_SANITIZED"))
ADDRESS_SPACE = 3 << 30  # the child's cap: a bomb fails there instead of taking the machine
PEAK = 1 << 30  # what a hostile file may cost at most
MIB = 1 << 20
TRIANGLE_OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"


def _capped() -> None:
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def run_command(*argv):
    """Runs the command in a child process: (exit code, stderr, peak resident bytes)."""
    child = subprocess.Popen(
        [sys.executable, "-m", "vexlume_tools.command.main", *map(str, argv)],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=None if SANITIZED else _capped,
    )
    stderr = child.stderr.read()
    child.stderr.close()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, stderr, usage.ru_maxrss * 1024


def assert_one_error_line(code, stderr, peak, *fragments):
    assert code == 1, stderr
    assert stderr.startswith("vexlume: error: ") and stderr.count("\n") == 1, stderr
    assert len(stderr) < 400, stderr[:400]
    for fragment in fragments:
        assert fragment in stderr
    # Under the sanitizers the allocator's shadow and quarantine are in the peak too.
    assert SANITIZED or peak < PEAK


# -- crafted files -------------------------------------------------------------------------


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, depth=8, colour=6, extra=b"", image_data=None, length=None):
    """A PNG of the given header; image_data defaults to a few deflated zero bytes."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    palette = chunk(b"PLTE", bytes(3)) if colour == 3 else b""
    idat = chunk(b"IDAT", zlib.compress(bytes(64)) if image_data is None else image_data)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + palette + idat + chunk(b"IEND", b"")


def deflated_zeros(size):
    """A zlib stream of `size` zero bytes, made without holding them."""
    compressor, block = zlib.compressobj(9), bytes(MIB)
    parts = [compressor.compress(block) for _ in range(size // MIB)]
    return b"".join(parts) + compressor.flush()


def iccp(size):
    return chunk(b"iCCP", b"profile\0\0" + deflated_zeros(size))


def ztxt(size):
    return chunk(b"zTXt", b"Comment\0\0" + deflated_zeros(size))


def jpeg(width, height):
    """A small JPEG whose frame header declares width x height."""
    stream = io.BytesIO()
    Image.fromarray(np.zeros((8, 8, 3), np.uint8)).save(stream, format="JPEG")
    data = bytearray(stream.getvalue())
    frame = data.index(b"\xff\xc0")
    struct.pack_into(">HH", data, frame + 5, height, width)
    return bytes(data)


def jpeg_cut_short(**options):
    """A 256 x 256 JPEG whose last scan is cut to a third, its end marker kept."""
    stream = io.BytesIO()
    Image.fromarray(textured(256, 256)).save(stream, format="JPEG", **options)
    data = stream.getvalue()
    scan = data.rindex(b"\xff\xda")
    start = scan + 2 + struct.unpack_from(">H", data, scan + 2)[0]
    return data[: start + (len(data) - 2 - start) // 3] + b"\xff\xd9"


def textured(height, width):
    """An RGB image with detail everywhere, so that no rows come out flat."""
    rng = np.random.default_rng(3)
    return np.cumsum(rng.integers(0, 256, (height, width, 3)), axis=1).astype(np.uint8)


def tiff_with_oversized_tag():
    """A TIFF whose ImageDescription tag claims more bytes than the file has:
    the pixels are all there, but the file is damaged. Pillow 12 skips the
    tag with a warning, 13 without one."""
    stream = io.BytesIO()
    Image.fromarray(np.zeros((2, 2, 3), np.uint8)).save(stream, format="TIFF", tiffinfo={270: "d" * 64})
    data = bytearray(stream.getvalue())
    directory = struct.unpack_from("<I", data, 4)[0]
    for entry in range(struct.unpack_from("<H", data, directory)[0]):
        at = directory + 2 + 12 * entry
        if struct.unpack_from("<H", data, at)[0] == 270:
            struct.pack_into("<I", data, at + 4, 10**6)
    return bytes(data)


def apng(control):
    """An RGB PNG of 2 x 2 pixels with the given acTL chunks and no frames."""
    return png(2, 2, colour=2, extra=b"".join(chunk(b"acTL", struct.pack(">II", *c)) for c in control),
               image_data=zlib.compress(bytes(2 * 7)))


@pytest.fixture
def triangle(tmp_path):
    path = tmp_path / "m.obj"
    path.write_text(TRIANGLE_OBJ)
    return path


OVER = "pixels is more than the limit of 268435456 pixels; raise it with --max-pixels"
NO_SIDE = "a side of 2^31 or more pixels is not a valid image"
HOSTILE_IMAGES = {
    "height 2^31 - 1": ("t.png", png(1, 2**31 - 1), "1 x 2147483647 " + OVER),
    "width 2^31": ("t.png", png(2**31, 1), "2147483648 x 1 pixels: " + NO_SIDE),
    "width 2^32 - 1, palette": ("t.png", png(2**32 - 1, 1, colour=3), "4294967295 x 1 pixels: " + NO_SIDE),
    "one row over the default, 16-bit RGBA": ("t.png", png(16384, 16385, depth=16), "16384 x 16385 " + OVER),
    "JPEG of 65535 x 65535": ("t.jpg", jpeg(65535, 65535), "65535 x 65535 " + OVER),
    # An 8 x 8 JPEG with its frame header saying 16384 x 16384 once decoded
    # to 10 GB of grey.
    "JPEG of 16384 x 16384 with the data of 8 x 8": (
        "t.jpg", jpeg(16384, 16384), "bytes of scan data cannot hold 16384 x 16384 pixels (at least 786432)"
    ),
    "JPEG scan cut to a third": ("t.jpg", jpeg_cut_short(), "damaged: a scan ends before the image does"),
    "progressive JPEG scan cut to a third": (
        "t.jpg", jpeg_cut_short(progressive=True), "damaged: a scan ends before the image does"
    ),
    "JPEG with restart markers cut to a third": (
        "t.jpg", jpeg_cut_short(restart_marker_rows=1), "damaged: a scan ends before the image does"
    ),
    "ICC profile of 64 MiB": ("t.png", png(2, 2, extra=iccp(64 * MIB)), "its ICC profile inflates to more than 16 MiB"),
    "ICC profile of 64 MiB, palette": (
        "t.png", png(2, 2, colour=3, extra=iccp(64 * MIB)), "its ICC profile inflates to more than 16 MiB"
    ),
    "zTXt of 64 MiB, palette": (
        "t.png", png(2, 2, colour=3, extra=ztxt(64 * MIB)), "a compressed metadata chunk inflates to more than 16 MiB"
    ),
    "chunk of 2^32 - 1 bytes": ("t.png", png(2, 2, extra=struct.pack(">I", 2**32 - 1) + b"tEXt"), "cannot read image"),
    "TIFF tag larger than the file": (
        "t.tif", tiff_with_oversized_tag(), "damaged: tag 270 has 1000000 bytes at offset "
    ),
}


@pytest.mark.parametrize(("name", "data", "message"), HOSTILE_IMAGES.values(), ids=HOSTILE_IMAGES.keys())
def test_hostile_texture_is_one_error_line(tmp_path, triangle, name, data, message):
    texture = tmp_path / name
    texture.write_bytes(data)
    code, stderr, peak = run_command("colors", triangle, "--texture", texture, "-o", tmp_path / "out.ply")
    assert_one_error_line(code, stderr, peak, f"vexlume: error: {texture}: ", message)


@pytest.mark.parametrize(
    "control", [[(0, 0)], [(1, 0), (1, 0)], [(2**31 + 1, 0)]], ids=["no frames", "two controls", "too many frames"]
)
def test_odd_animation_control_reads_the_image_without_a_warning(tmp_path, triangle, control):
    texture = tmp_path / "t.png"
    texture.write_bytes(apng(control))
    code, stderr, _ = run_command("colors", triangle, "--texture", texture, "-o", tmp_path / "out.ply")
    assert (code, stderr) == (0, "")


def test_warnings_from_outside_pillow_pass_through(monkeypatch):
    # Another thread's warning, caught while an image was read, is not the image's damage.
    opened = Image.open

    def open_and_warn(*args, **kwargs):
        warnings.warn("elsewhere", RuntimeWarning)
        return opened(*args, **kwargs)

    monkeypatch.setattr(Image, "open", open_and_warn)
    with pytest.warns(RuntimeWarning, match="elsewhere"):
        raster = decode_image(apng([(0, 0)]), "t.png")
    assert raster.pixels.shape == (2, 2, 3)


def jpeg_file(pixels, **options):
    stream = io.BytesIO()
    Image.fromarray(pixels).save(stream, format="JPEG", **options)
    return stream.getvalue()


SOUND_JPEGS = {
    "baseline 4:2:0": lambda: jpeg_file(textured(64, 80), quality=90),
    "4:4:4, optimized tables": lambda: jpeg_file(textured(64, 80), quality=95, subsampling=0, optimize=True),
    "progressive": lambda: jpeg_file(textured(64, 80), progressive=True),
    "restart markers": lambda: jpeg_file(textured(64, 80), restart_marker_blocks=3),
    "grey": lambda: jpeg_file(textured(64, 80)[..., 0]),
    "CMYK": lambda: _cmyk_jpeg(),
    "with trailing bytes": lambda: jpeg_file(textured(64, 80)) + b"\0" * 100,
    "MPO of two frames": lambda: _mpo(),
    # A flat image at the lowest quality with optimized codes takes 2 bits
    # a block, twice the least the size check asks for.
    "flat 2048 x 2048, progressive, optimized": lambda: jpeg_file(
        np.full((2048, 2048, 3), 128, np.uint8), quality=1, progressive=True, optimize=True
    ),
    "flat grey 2048 x 2048, optimized": lambda: jpeg_file(np.full((2048, 2048), 7, np.uint8), quality=1, optimize=True),
}


def _mpo():
    stream = io.BytesIO()
    first, second = Image.fromarray(textured(32, 48)), Image.fromarray(textured(32, 48)[::-1])
    first.save(stream, format="MPO", save_all=True, append_images=[second])
    return stream.getvalue()


def _cmyk_jpeg():
    stream = io.BytesIO()
    Image.fromarray(textured(32, 32)).convert("CMYK").save(stream, format="JPEG")
    return stream.getvalue()


@pytest.mark.parametrize("encode", SOUND_JPEGS.values(), ids=SOUND_JPEGS.keys())
def test_sound_jpegs_read_as_pillow_decodes_them(encode):
    data = encode()
    with Image.open(io.BytesIO(data)) as image:
        expected = np.asarray(image.convert("RGB") if image.mode == "CMYK" else image)
    pixels = decode_image(data, "t.jpg").pixels
    np.testing.assert_array_equal(pixels, expected.reshape(pixels.shape))


# -- the pixel limit and its option ----------------------------------------------------------


def encoded(mode, image_format):
    stream = io.BytesIO()
    Image.new(mode, (6, 6)).save(stream, format=image_format)
    return stream.getvalue()


READERS = {
    "own PNG reader": lambda: png_bytes(np.zeros((6, 6, 4), np.uint8)),
    "Pillow, palette PNG": lambda: encoded("P", "PNG"),
    "Pillow, JPEG": lambda: encoded("RGB", "JPEG"),
}


@pytest.mark.parametrize("encode", READERS.values(), ids=READERS.keys())
def test_the_pixel_limit_is_inclusive_on_every_path(encode):
    data = encode()
    assert decode_image(data, "t", max_pixels=36).pixels.shape[:2] == (6, 6)
    with pytest.raises(UserError, match=r"^t: 6 x 6 pixels is more than the limit of 35 pixels; raise it with --max-pixels$"):
        decode_image(data, "t", max_pixels=35)


def test_the_default_limit_passes_a_16384_square_texture():
    check_dimensions(16384, 16384, DEFAULT_MAX_PIXELS)
    with pytest.raises(LimitExceeded, match="16384 x 16385 pixels"):
        check_dimensions(16384, 16385, DEFAULT_MAX_PIXELS)


def test_max_pixels_option(tmp_path, capsys, triangle):
    texture = tmp_path / "t.png"
    texture.write_bytes(png_bytes(np.zeros((8, 8, 3), np.uint8)))
    common = ["colors", str(triangle), "--texture", str(texture), "-o", str(tmp_path / "out.ply")]
    assert main([*common, "--max-pixels", "63"]) == 1
    assert capsys.readouterr().err == (
        f"vexlume: error: {texture}: 8 x 8 pixels is more than the limit of 63 pixels; raise it with --max-pixels\n"
    )
    assert main([*common, "--max-pixels", "64"]) == 0
    assert main([*common, "--max-pixels", "0"]) == 2  # a usage error, as other bad option values
    assert capsys.readouterr().err.endswith("error: argument --max-pixels: must be at least 1, got 0\n")
    assert main(["colors", "--help"]) == 0
    assert f"default: {DEFAULT_MAX_PIXELS}" in capsys.readouterr().out


# -- glTF ----------------------------------------------------------------------------------------

LONG = "x" * MIB


def _set(path, value):
    def change(doc):
        target = doc
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value
    return change


HOSTILE_GLTF = {
    "5000-digit integer": (_set(["extras"], "HUGE_NUMBER"), "a number in the JSON has more than 4300 digits"),
    "1 MiB version": (_set(["asset", "version"], "3" + LONG), "glTF 3xxx"),
    "1 MiB required extension": (_set(["extensionsRequired"], [LONG]), "it needs the extension xxx"),
    "1 MiB primitive mode": (_set(["meshes", 0, "primitives", 0, "mode"], LONG), ".mode xxx"),
    "1 MiB image index": (_set(["textures", 0, "source"], LONG), "refers to images[xxx"),
    "1 MiB image URI": (_set(["images", 0], {"uri": LONG + ".png"}), "images[0]: cannot read "),
    "1 MiB sampler wrap": (_set(["samplers", 0, "wrapS"], [LONG[:1000]] * 1000), "wrapS ['xxx"),
    "count of 4000 digits": (_set(["accessors", 0, "count"], "COUNT"), "needs 11999999999"),
    "byteOffset of 4000 digits": (_set(["accessors", 0, "byteOffset"], "COUNT"), "needs 1000000000"),
    "byteLength of 61 digits": (_set(["buffers", 0, "byteLength"], 10**60), "its byteLength is 1000"),
    "1 MiB image name, damaged image": (
        _set(["images", 0], {"uri": "data:image/png;base64,AAAA", "name": LONG}), "image0.png: cannot read image"
    ),
}


@pytest.mark.parametrize(("change", "message"), HOSTILE_GLTF.values(), ids=HOSTILE_GLTF.keys())
def test_hostile_gltf_is_one_short_error_line(tmp_path, change, message):
    builder = box_glb(np.full((4, 4, 4), 200, np.uint8))
    path = builder.gltf(tmp_path, "box")
    change(builder.doc)
    text = builder.json_text().replace('"HUGE_NUMBER"', "1" * 5000).replace('"COUNT"', "9" * 4000)
    path.write_text(text)
    code, stderr, peak = run_command("colors", path, "-o", tmp_path / "out.ply")
    assert_one_error_line(code, stderr, peak, message)


# -- the native PNG helpers ----------------------------------------------------------------------

EDGE_CALLS = {
    "rows of no bytes": ("filter_rows(np.zeros((3, 0), np.uint8), None, 1)", "ValueError"),
    "2^33 rows of no bytes": ("filter_rows(np.zeros((2**33, 0), np.uint8), None, 1)", "ValueError"),
    "no rows of 2^40 bytes": ("filter_rows(np.zeros((0, 2**40), np.uint8), None, 4)", "(0, 1099511627777) 0"),
}


@pytest.mark.parametrize(("call", "outcome"), EDGE_CALLS.values(), ids=EDGE_CALLS.keys())
def test_native_helpers_at_the_edges(call, outcome):
    probe = textwrap.dedent(f"""
        import numpy as np
        from vexlume_tools._pngfilter import filter_rows
        try:
            out = {call}
        except ValueError:
            print("ValueError")
        else:
            print(out.shape, int(out.sum()))
    """)
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                          preexec_fn=None if SANITIZED else _capped)
    assert (done.returncode, done.stdout.strip()) == (0, outcome), done.stderr


FUZZ = fuzz_settings(300)
SMALL = st.sampled_from([0, 1, 2, 3, 5])
HUGE = st.sampled_from([2**31, 2**32, 2**40])
NUMBERS = st.one_of(
    st.integers(-2, 20),
    st.sampled_from([2**31 - 1, 2**32 - 1, 2**32, 2**32 + 1, 2**63 - 2, 2**63 - 1, 2**63, 2**64 - 1, 2**64, -2**63]),
)
DTYPES = st.sampled_from([np.uint8, np.int8, np.uint16, np.float64, np.bool_, object])


@st.composite
def arrays(draw):
    """Arrays of 0 to 3 dimensions, any dtype; a huge dimension only beside a 0."""
    shape = draw(st.lists(SMALL, max_size=3))
    if 0 in shape and len(shape) > 1 and draw(st.booleans()):
        shape[shape.index(0) - 1] = draw(HUGE)
    size = int(np.prod(shape)) if shape else 1
    dtype = draw(DTYPES)
    if size == 0:
        return np.zeros(shape, dtype)
    return np.array(draw(st.lists(st.integers(0, 127), min_size=size, max_size=size)), dtype=dtype).reshape(shape)


@FUZZ
@given(rows=arrays(), prior=st.one_of(st.none(), arrays()), bpp=NUMBERS)
def test_native_helpers_return_or_raise(rows, prior, bpp):
    try:
        filtered = filter_rows(rows, prior, bpp)
    except (ValueError, TypeError, OverflowError):
        pass
    else:
        assert filtered.shape == (rows.shape[0], rows.shape[1] + 1)
        assert filtered.size == 0 or filtered[:, 0].max() <= 4


def _unfiltered(scanlines, bpp):
    """The rows of filtered scanlines (R, 1 + L), undone here byte by byte."""
    from test_cli import _predict

    rows, prior = [], [0] * (scanlines.shape[1] - 1)
    for line in scanlines.tolist():
        row = []
        for i, value in enumerate(line[1:]):
            row.append((value + _predict(line[0], None, prior, i, bpp, row)) % 256)
        rows.append(row)
        prior = row
    return np.array(rows, np.uint8)


@FUZZ
@given(data=st.data(), height=st.integers(1, 6), length=st.integers(1, 40), bpp=st.integers(1, 8))
def test_filtered_rows_unfilter_to_the_rows(data, height, length, bpp):
    rows = np.frombuffer(data.draw(st.binary(min_size=height * length, max_size=height * length)), np.uint8)
    rows = rows.reshape(height, length)
    filtered = filter_rows(rows, None, bpp)
    assert filtered[:, 0].max() <= 4
    np.testing.assert_array_equal(_unfiltered(filtered, bpp), rows)
    start = data.draw(st.integers(1, height)) if height > 1 else 1
    if start < height:  # a band goes on from the row above it, as the writer filters bands
        np.testing.assert_array_equal(filter_rows(rows[start:], rows[start - 1], bpp), filtered[start:])
