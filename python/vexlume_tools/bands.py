"""Work on large images and files split over threads: NumPy, zlib and the
native scanner release the interpreter lock while they run."""

from __future__ import annotations

import os
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from typing import TypeVar

Result = TypeVar("Result")
BAND_ROWS = 64


def usable_cores() -> int:
    """The number of cores this process may run on."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:
        return os.cpu_count() or 1


def in_bands(function: Callable[[int, int], Result], height: int, rows: int = BAND_ROWS) -> list[Result]:
    """function(first row, end row) for the consecutive bands of `rows` rows
    of an image of `height` rows, run in threads; the results in band order."""
    starts = range(0, height, rows)
    if len(starts) <= 1:
        return [function(start, min(start + rows, height)) for start in starts]
    with ThreadPoolExecutor(min(usable_cores(), len(starts))) as pool:
        return list(pool.map(lambda start: function(start, min(start + rows, height)), starts))
