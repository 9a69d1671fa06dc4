"""OBJ files made to break the reader: indices past every integer range, on
the threaded path as on the serial one; numbers too long to quote; a file cut
short by another process while it is read."""

import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

from fixtures import scans_agree
from vexlume_tools.errors import UserError
from vexlume_tools.formats.filebytes import read_file
from vexlume_tools.formats.objfile import parse_obj, read_obj

# Two vertices and UVs, then the corner under test in a face of its own:
#   v1 = (0, 0, 0), v2 = (1, 0, 0); vt1 = (0, 0), vt2 = (1, 0)
HEAD = b"v 0 0 0\nv 1 0 0\nvt 0 0\nvt 1 0\n"
BAD_CORNERS = [
    (b"4294967297/1", b"vertex index 4294967297 is out of range (the file has 2 vertices)"),  # wraps to 1 in int32
    (b"2147483649/1", b"vertex index 2147483649 is out of range (the file has 2 vertices)"),  # just past int32
    (b"1/4294967298", b"texture coordinate index 4294967298 is out of range (the file has 2 texture coordinates)"),
    (b"9999999999999999999/1", b"vertex index 9999999999999999999 is out of range (the file has 2 vertices)"),
    (b"-9999999999999999999/1", b"relative vertex index -9999999999999999999 reaches before the first vertex"
     b" (2 defined so far)"),
    (b"18446744073709551617/1", b"vertex index 18446744073709551617 is out of range (the file has 2 vertices)"),
]


@pytest.mark.parametrize("corner, message", BAD_CORNERS)
@pytest.mark.parametrize("piece_bytes", [1 << 20, 64])
def test_indices_past_int32_are_one_error_on_every_path(corner, message, piece_bytes):
    # The bad face sits among enough good lines that the file is cut into
    # pieces: at the real size of a piece (a file of several MiB) and at 64 bytes.
    good = b"f 1/1 2/2 1/2\n"
    repeat = (3 << 20) // len(good) if piece_bytes == 1 << 20 else 40
    text = HEAD + good * repeat + b"f 1/1 2/2 " + corner + b"\n" + good * repeat
    line = 5 + repeat
    result = scans_agree(text, piece_bytes=piece_bytes)
    assert result[8] == (line, text.index(b"f 1/1 2/2 " + corner), message)


@pytest.mark.parametrize("digits, index", [(b"0000000000000000000000000001", 0), (b"000000000000000002", 1)])
def test_leading_zeros_are_not_significant_digits(digits, index):
    text = HEAD + b"f 1/1 2/2 " + digits + b"/" + digits + b"\n"
    result = scans_agree(text, piece_bytes=8)
    assert result[8] is None
    assert result[2].tolist() == [[0, 1, index]] and result[3].tolist() == [[0, 1, index]]


@pytest.mark.parametrize(
    "line",
    [
        b"f 1/1 2/2 1" + b"7" * 1_000_000 + b"/1",  # an index
        b"f 1/1 2/2 -" + b"7" * 1_000_000 + b"/1",  # a relative index
        b"f 1/1 2/2 1/1/x" + b"y" * 1_000_000,  # an unreadable corner
        b"f 1 2 3" + b"4" * 1_000_000,  # a corner without UV
        b"v 1 2 1" + b"0" * 1_000_000,  # a coordinate beyond float32
        b"v 1 2 x" + b"y" * 1_000_000,  # not a number
    ],
    ids=["index", "relative", "corner", "no-uv", "coordinate", "number"],
)
def test_error_lines_quote_a_short_piece_of_a_huge_token(line):
    with pytest.raises(UserError) as raised:
        parse_obj(HEAD + line + b"\n", "big.obj")
    message = str(raised.value)
    assert message.startswith("big.obj:5: ")
    assert len(message) < 300, message[:400]
    assert "..." in message


def test_a_file_that_changes_during_the_read_is_reported(tmp_path, monkeypatch):
    # Another process cuts the file short between two pieces of the read.
    path = tmp_path / "big.obj"
    path.write_bytes(HEAD + b"f 1/1 2/2 1/2\n" * (1 << 20))
    real_preadv = os.preadv
    calls = []

    def preadv_then_cut(descriptor, buffers, offset):
        calls.append(offset)
        if len(calls) == 1:
            os.truncate(path, offset + 10)
        return real_preadv(descriptor, buffers, offset)

    monkeypatch.setattr(os, "preadv", preadv_then_cut)
    with pytest.raises(UserError, match=r"big\.obj: the file changed while it was read"):
        read_obj(path)


def test_a_small_file_is_read_whole_and_a_large_one_in_pieces(tmp_path):
    for size in (0, 5, 9 << 20):
        data = np.random.default_rng(size).integers(0, 256, size, np.uint8).tobytes()
        (tmp_path / "f").write_bytes(data)
        assert bytes(read_file(tmp_path / "f", "f")[:]) == data


# Reads the OBJ named in argv[1] until argv[2] seconds have passed; prints
# what each read gave: "ok", or its UserError with the path as FILE.
READER = r"""
import sys, time
from vexlume_tools.errors import UserError
from vexlume_tools.formats.objfile import read_obj
stop = time.monotonic() + float(sys.argv[2])
while time.monotonic() < stop:
    try:
        read_obj(sys.argv[1])
        print("ok")
    except UserError as error:
        print(str(error).replace(sys.argv[1], "FILE"))
"""


def test_truncating_the_file_under_the_reader_never_kills_it(tmp_path):
    # While a reader process reads the file in a loop, this one cuts it to
    # half and writes it back whole, over and over.
    path = tmp_path / "grid.obj"
    whole = HEAD + b"f 1/1 2/2 1/2\n" * (600_000)
    path.write_bytes(whole)
    reader = subprocess.Popen([sys.executable, "-c", READER, str(path), "1.5"], stdout=subprocess.PIPE, text=True)
    done = threading.Event()

    def churn():
        while not done.is_set() and reader.poll() is None:
            with open(path, "r+b") as stream:
                stream.truncate(len(whole) // 2)
                time.sleep(0.002)
                stream.seek(0)
                stream.write(whole)
            time.sleep(0.002)

    churner = threading.Thread(target=churn)
    churner.start()
    try:
        out, _ = reader.communicate(timeout=60)
    finally:
        done.set()
        churner.join()
    assert reader.returncode == 0, f"reader ended with {reader.returncode}"
    assert out
    for line in out.splitlines():
        assert line == "ok" or line.startswith("FILE"), line


TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"


@pytest.mark.parametrize(
    "obj, mtl, cause",
    [
        (f"mtllib {'x' * 5000}.mtl\n{TRIANGLE}f 1/1 2/1 3/1\n", None, "material library"),
        (f"mtllib m.mtl\n{TRIANGLE}usemtl m\nf 1/1 2/1 3/1\n", f"newmtl m\nmap_Kd {'y' * 5000}.png\n", "texture"),
        (f"mtllib m.mtl\n{TRIANGLE}f 1/1 2/1 3/1 {'9' * 100_000}/1\n", None, "vertex index"),
    ],
    ids=["library", "texture", "index"],
)
def test_names_too_long_for_the_system_are_one_short_error_line(tmp_path, capsys, obj, mtl, cause):
    from vexlume_tools.command.main import main

    (tmp_path / "a.obj").write_text(obj)
    if mtl is not None:
        (tmp_path / "m.mtl").write_text(mtl)
    code = main(["inpaint", str(tmp_path / "a.obj"), "-o", str(tmp_path / "out.png")])
    error = capsys.readouterr().err
    assert code == 1
    assert error.startswith("vexlume: error: ") and error.count("\n") == 1, error[:500]
    assert cause in error and len(error) < len(str(tmp_path)) + 250, error[:500]


def _spread(blocks):
    """OBJ text of the blocks in turn, each block repeated enough times that
    pieces of 64 bytes cut every one of them."""
    return b"".join(block * 6 for block in blocks)


# Files whose pieces each hold part of what the merge puts together: the
# material indices shift by the usemtl lines of the pieces before, an index
# may point at a vertex of a later piece, and one past the file's last
# vertex or UV, wherever it is, sends the file to the serial pass's error.
MERGE_CASES = {
    "materials in every piece": (
        _spread([HEAD, b"usemtl a\nf 1/1 2/2 1/2\n", b"usemtl b\nf 2/2 1/1 2/1\n", b"f 1/2 2/1 1/1\nusemtl\n"]), None),
    "index into a later piece": (
        b"vt 0 0\n" + b"f 1/1 2/1 40/1\n" * 20 + b"v 0 0 0\n" * 40, None),
    "vertex past the end in the last piece": (
        _spread([HEAD, b"f 1/1 2/2 1/2\n"]) + b"f 1/1 2/2 13/1\n",
        b"vertex index 13 is out of range (the file has 12 vertices)"),
    "uv past the end in the first piece": (
        b"f 1/1 2/2 1/13\n" + _spread([HEAD, b"f 1/1 2/2 1/2\n"]),
        b"texture coordinate index 13 is out of range (the file has 12 texture coordinates)"),
}


@pytest.mark.parametrize("text, message", MERGE_CASES.values(), ids=MERGE_CASES.keys())
@pytest.mark.parametrize("threads", [2, 3, 16])
def test_the_pieces_merge_into_the_serial_result(text, message, threads):
    result = scans_agree(text, threads, piece_bytes=64)
    assert (None if result[8] is None else result[8][2]) == message
    if message is None:
        assert len(result[4]) == len(result[2]) > 0
