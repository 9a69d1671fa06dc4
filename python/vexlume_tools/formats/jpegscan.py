"""The marker structure of a JPEG file, for the checks that Pillow's
decoder does not make: it fills whatever a scan lacks with flat grey and
says nothing, so a file whose scan ends before the image does reads as an
image with grey rows, and a few hundred bytes with a huge frame header as a
huge grey image.

Two checks follow from the layout: a Huffman-coded file needs at least one
bit per 8 x 8 block in its scan data (each block has a DC code of at least
one bit in some scan), which refuses a frame far larger than its data
before anything is decoded; and a file whose scans are complete decodes to
the same pixels when bytes are put after each scan's data, which the
decoder then skips, while a scan that ends early reads them as its missing
blocks (see with_bytes_after_scans).
"""

from __future__ import annotations

import struct
from dataclasses import dataclass

# Start-of-frame markers: Huffman-coded DCT (baseline, extended,
# progressive), then lossless and arithmetic-coded, with and without hierarchy.
_HUFFMAN_FRAMES = {0xC0, 0xC1, 0xC2}
_FRAMES = {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}
_SOS, _EOI = 0xDA, 0xD9
# No 0xFF (which would start a marker) and no long runs of one bit, so that
# a scan that reads them decodes blocks that are not all zero.
_FILLER = bytes((97 * k + 41) % 251 for k in range(512))


@dataclass(frozen=True)
class JpegLayout:
    """A JPEG's frame marker (0xC0 ...), size, each component's sampling
    factors (h, v), where each scan's entropy-coded data ends (offsets of
    the marker after it) and the bytes of those data in all."""

    frame: int
    width: int
    height: int
    sampling: tuple[tuple[int, int], ...]
    scan_ends: tuple[int, ...]
    scan_bytes: int


def jpeg_layout(data: bytes) -> JpegLayout | None:
    """The layout of the first image of a JPEG file, up to its EOI marker;
    None where the markers cannot be followed (Pillow then reads the file
    and says what is wrong)."""
    if not data.startswith(b"\xff\xd8"):
        return None
    at, frame = 2, None
    scan_ends: list[int] = []
    scan_bytes = 0
    while True:
        while at < len(data) and data[at] == 0xFF:  # fill bytes before a marker
            at += 1
        if at >= len(data) or data[at - 1] != 0xFF:
            return None
        marker = data[at]
        at += 1
        if marker == _EOI:
            break
        if 0xD0 <= marker <= 0xD7 or marker == 0x01:
            continue
        if at + 2 > len(data):
            return None
        length = struct.unpack_from(">H", data, at)[0]
        if length < 2 or at + length > len(data):
            return None
        if marker in _FRAMES and frame is None:
            frame = _frame(marker, data[at + 2 : at + length])
            if frame is None:
                return None
        at += length
        if marker == _SOS:
            end = _scan_end(data, at)
            scan_ends.append(end)
            scan_bytes += end - at
            at = end
    if frame is None or not scan_ends:
        return None
    return JpegLayout(frame[0], frame[1], frame[2], frame[3], tuple(scan_ends), scan_bytes)


def huffman_coded(layout: JpegLayout) -> bool:
    """Whether the file is Huffman-coded DCT (baseline, extended or
    progressive), the coding the checks here are made for; an arithmetic
    decoder reads ahead of its last symbol, so bytes after its scans may
    change its pixels."""
    return layout.frame in _HUFFMAN_FRAMES


def least_scan_bytes(layout: JpegLayout) -> int | None:
    """The fewest bytes of scan data that a complete file of this frame can
    have: one bit per block of each component; None for the codings
    (arithmetic, lossless) that have no such bound."""
    if not huffman_coded(layout):
        return None
    h_max = max(h for h, _ in layout.sampling)
    v_max = max(v for _, v in layout.sampling)
    blocks = 0
    for h, v in layout.sampling:
        columns = -(-layout.width * h // h_max)
        rows = -(-layout.height * v // v_max)
        blocks += -(-columns // 8) * -(-rows // 8)
    return blocks // 8


def with_bytes_after_scans(data: bytes, layout: JpegLayout) -> bytes:
    """The file with filler bytes after each scan's entropy-coded data. A
    decoder skips bytes between a finished scan and the next marker, so a
    sound file decodes to the same pixels; a scan that ends before its
    last block reads them as data, and its missing blocks change."""
    pieces, start = [], 0
    for end in layout.scan_ends:
        pieces += [data[start:end], _FILLER]
        start = end
    pieces.append(data[start:])
    return b"".join(pieces)


def _frame(marker: int, body: bytes) -> tuple[int, int, int, tuple[tuple[int, int], ...]] | None:
    """(marker, width, height, sampling factors) of a frame header's body."""
    if len(body) < 6:
        return None
    height, width, components = struct.unpack_from(">HHB", body, 1)
    if components == 0 or len(body) < 6 + 3 * components:
        return None
    sampling = tuple((body[7 + 3 * c] >> 4, body[7 + 3 * c] & 15) for c in range(components))
    if any(h == 0 or v == 0 for h, v in sampling):
        return None
    return marker, width, height, sampling


def _scan_end(data: bytes, at: int) -> int:
    """The offset of the first marker after entropy-coded data starting at
    `at` (of the first of the 0xFF fill bytes before it), other than a
    stuffed 0xFF 0x00 or a restart marker; the end of the data if none."""
    while True:
        at = data.find(b"\xff", at)
        if at < 0:
            return len(data)
        run = at
        while run < len(data) and data[run] == 0xFF:
            run += 1
        if run >= len(data):
            return at
        if data[run] == 0 or 0xD0 <= data[run] <= 0xD7:
            at = run + 1
            continue
        return at
