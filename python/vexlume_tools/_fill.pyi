"""Types of vexlume_tools._fill, the native part of vexlume_tools.fill_texture."""

import numpy as np
import numpy.typing as npt

class FillInputs:
    """The six arrays of a fill, converted and checked as vexlume does."""

    def __init__(
        self,
        texture: npt.ArrayLike,
        mask: npt.ArrayLike,
        vtx_pos: npt.ArrayLike,
        vtx_uv: npt.ArrayLike,
        pos_idx: npt.ArrayLike,
        uv_idx: npt.ArrayLike,
    ) -> None: ...
    @property
    def texture(self) -> npt.NDArray[np.float32]: ...
    @property
    def mask(self) -> npt.NDArray[np.uint8]: ...
    @property
    def vtx_pos(self) -> npt.NDArray[np.float32]: ...
    @property
    def vtx_uv(self) -> npt.NDArray[np.float32]: ...
    @property
    def pos_idx(self) -> npt.NDArray[np.int32]: ...
    @property
    def uv_idx(self) -> npt.NDArray[np.int32]: ...

def module_seeds(
    inputs: FillInputs, seed_uv: npt.ArrayLike, u_wrap: str, v_wrap: str, padding_radius: int, threads: int = 1
) -> tuple[
    npt.NDArray[np.float32],
    npt.NDArray[np.uint8],
    npt.NDArray[np.float32],
    npt.NDArray[np.int32],
    tuple[int, int, int],
]:
    """(texture, mask, vtx_uv, uv_idx, (valid corners, padded corners,
    seeded vertices)): the module's arguments beside vtx_pos and pos_idx
    that colour the vertices, two texels per vertex."""

def fill(
    inputs: FillInputs,
    vertex_colors: npt.ArrayLike,
    vertex_known: npt.ArrayLike,
    u_wrap: str,
    v_wrap: str,
    margin: int,
    threads: int = 1,
    edge_band: int = 0,
    seam_margin: bool = False,
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8], tuple[int, int, int]]:
    """(texture, mask, (interior, margin, unfilled)): the finished texture."""
