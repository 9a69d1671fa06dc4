"""The tags of a TIFF's first image directory checked against the file's
size. A tag whose data would lie past the end of the file means the file is
cut short or damaged; some Pillow versions skip such a tag with a warning,
others without one, so the check is made here, the same whichever reads it.
"""

from __future__ import annotations

import struct

# Bytes of one value of each TIFF field type (BYTE, ASCII, SHORT, LONG,
# RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD,
# and BigTIFF's LONG8, SLONG8, IFD8); other types are skipped by readers.
_TYPE_BYTES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4, 16: 8, 17: 8, 18: 8}


def tag_past_the_end(data: bytes) -> str | None:
    """What is wrong with the first directory of a classic TIFF file (a tag
    whose data reach past the end of the file), or None: for a sound file,
    a BigTIFF, and a file whose directory cannot be found (which its reader
    refuses in its own words)."""
    order = {b"II*\0": "<", b"MM\0*": ">"}.get(data[:4])
    if order is None or len(data) < 8:
        return None
    directory = struct.unpack_from(order + "I", data, 4)[0]
    if directory + 2 > len(data):
        return None
    entries = struct.unpack_from(order + "H", data, directory)[0]
    for entry in range(entries):
        at = directory + 2 + 12 * entry
        if at + 12 > len(data):
            return None
        tag, kind, count, offset = struct.unpack_from(order + "HHII", data, at)
        size = _TYPE_BYTES.get(kind, 0) * count
        if size > 4 and offset + size > len(data):
            return f"tag {tag} has {size} bytes at offset {offset}, past the end of the file ({len(data)} bytes)"
    return None
