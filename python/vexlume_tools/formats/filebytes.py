"""Whole files read into memory, a large one by several threads at once.

A file mapped in place kills the process with SIGBUS when another process
cuts it short while it is read; a file read into memory can only come out
torn. So the bytes are read, and the file's size and modification time are
compared before and after: a file that changed in between is an error that
says so, never a wrong or half mesh.
"""

from __future__ import annotations

import mmap
import os
from concurrent.futures import ThreadPoolExecutor

from vexlume_tools.bands import usable_cores
from vexlume_tools.errors import UserError

PIECE_BYTES = 1 << 22  # per thread, at least: below that one thread reads faster


def read_file(path: str | os.PathLike[str], name: str) -> bytes | mmap.mmap:
    """The bytes of the file at path (name is shown in errors): bytes for a
    small file, an anonymous private mapping of huge pages for a large one.
    Raises OSError as open() does, UserError if the file changed during the read."""
    with open(path, "rb") as stream:
        descriptor = stream.fileno()
        before = os.fstat(descriptor)
        size = before.st_size
        if size < 2 * PIECE_BYTES:
            data: bytes | mmap.mmap = stream.read()
            got = len(data)
        else:
            data = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
            if hasattr(mmap, "MADV_HUGEPAGE"):
                data.madvise(mmap.MADV_HUGEPAGE)
            got = _read_pieces(descriptor, data, size)
        after = os.fstat(descriptor)
    if got != size or (after.st_size, after.st_mtime_ns) != (size, before.st_mtime_ns):
        raise UserError(f"{name}: the file changed while it was read (another program is writing it?)")
    return data


def _read_pieces(descriptor: int, target: mmap.mmap, size: int) -> int:
    """Reads the file's first size bytes into target, pieces side by side;
    returns the bytes read, fewer if the file ended early."""
    pieces = max(1, min(usable_cores(), size // PIECE_BYTES))
    bounds = [size * k // pieces for k in range(pieces + 1)]
    with memoryview(target) as view:

        def piece(k: int) -> int:
            start, end = bounds[k], bounds[k + 1]
            at = start
            while at < end:
                count = os.preadv(descriptor, [view[at:end]], at)
                if count == 0:
                    break
                at += count
            return at - start

        with ThreadPoolExecutor(pieces) as pool:
            return sum(pool.map(piece, range(pieces)))
