import numpy as np
import numpy.typing as npt

def filter_rows(rows: npt.NDArray[np.uint8], prior: npt.NDArray[np.uint8] | None, bpp: int) -> npt.NDArray[np.uint8]: ...
