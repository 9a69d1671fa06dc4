import numpy as np
import numpy.typing as npt

def scan(
    data: bytes,
    threads: int = 1,
) -> tuple[
    npt.NDArray[np.float32],
    npt.NDArray[np.float32],
    npt.NDArray[np.int32],
    npt.NDArray[np.int32],
    npt.NDArray[np.int32],
    list[tuple[int, bytes]],
    list[tuple[int, bytes]],
    int,
    tuple[int, int, str] | None,
]: ...
