from collections.abc import Buffer

import numpy as np
import numpy.typing as npt

def scan(
    data: Buffer,
    threads: int = 1,
    piece_bytes: int = 1 << 20,
) -> tuple[
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    npt.NDArray[np.int32],
    npt.NDArray[np.int32],
    npt.NDArray[np.int32],
    list[tuple[int, bytes]],
    list[tuple[int, bytes]],
    int,
    tuple[int, int, bytes] | None,
]: ...
