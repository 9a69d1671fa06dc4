"""Output files written whole or not at all.

Each output is written to a temporary file in its own folder and renamed
over its name (os.replace) only when all of it is written, so that a full
disk, a file size limit, an error or a signal leaves the file as it was (or
no file), never a truncated one; the temporary is removed on any failure.
A group of files that only make sense together (a .gltf and the images and
buffers beside it) is written in full before the first is renamed.

A process killed outright cannot remove its temporary, so the name carries
the writer's process id: the process that ran the writer removes what it
left with remove_leftovers.
"""

from __future__ import annotations

import itertools
import os
import shutil
from collections.abc import Iterable, Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import BinaryIO

_PREFIX = ".vexlume-"
_SUFFIX = ".tmp"
_numbers = itertools.count()

Content = bytes | Path  # the bytes of a file, or a file whose bytes are copied


def temporary_path(path: Path) -> Path:
    """A fresh temporary name beside path. It does not contain path's name,
    which may already be as long as a name can be."""
    return path.with_name(f"{_PREFIX}{os.getpid()}-{next(_numbers)}{_SUFFIX}")


@contextmanager
def replacing(path: str | os.PathLike[str]) -> Iterator[BinaryIO]:
    """A binary stream whose bytes become the file at path once the block
    ends without an exception; on an exception (OSError, a signal's) the
    temporary is removed and path is left as it was."""
    target = Path(path)
    temporary = temporary_path(target)
    try:
        with open(temporary, "wb") as stream:
            yield stream
        os.replace(temporary, target)
    except BaseException:
        _remove(temporary)
        raise


def write_file(path: str | os.PathLike[str], data: bytes) -> None:
    """Writes data to path whole or not at all; raises OSError."""
    with replacing(path) as stream:
        stream.write(data)


def write_files(files: Iterable[tuple[Path, Content]]) -> None:
    """Writes each (path, bytes or source file) to a temporary, then renames
    them all: a failure before the renames leaves none of the files. Raises
    OSError with `filename` set to the path whose write failed."""
    staged: list[tuple[Path, Path]] = []
    try:
        for path, content in files:
            temporary = temporary_path(path)
            staged.append((temporary, path))
            try:
                if isinstance(content, Path):
                    shutil.copyfile(content, temporary)
                else:
                    with open(temporary, "wb") as stream:
                        stream.write(content)
            except OSError as error:
                error.filename = os.fspath(path)
                raise
        for temporary, path in staged:
            os.replace(temporary, path)
    except BaseException:
        for temporary, _ in staged:
            _remove(temporary)
        raise


def remove_leftovers(folders: Iterable[Path], pids: Iterable[int]) -> None:
    """Removes the temporaries that the processes `pids` left in `folders`
    (they were killed while writing)."""
    pids = list(pids)
    for folder in dict.fromkeys(folders):
        for pid in pids:
            try:
                leftovers = list(folder.glob(f"{_PREFIX}{pid}-*{_SUFFIX}"))
            except OSError:
                continue
            for leftover in leftovers:
                _remove(leftover)


def _remove(path: Path) -> None:
    try:
        os.unlink(path)
    except OSError:
        pass
