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

def stamped_colors(
    stamped_texture: npt.ArrayLike, stamped_mask: npt.ArrayLike, vertex_count: int, threads: int = 1
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.bool_]]:
    """(colors (N, C), known (N,)): the vertex colours in the module's
    "forward" result on module_seeds' inputs."""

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
    seam_inputs: FillInputs | None = None,
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8], tuple[int, int, int]]:
    """(texture, mask, (interior, margin, unfilled)): the finished texture."""

def seam_split(
    texture: npt.ArrayLike,
    mask: npt.ArrayLike,
    vtx_pos: npt.ArrayLike,
    vtx_uv: npt.ArrayLike,
    pos_idx: npt.ArrayLike,
    uv_idx: npt.ArrayLike,
    seed_uv: npt.ArrayLike,
    u_wrap: str,
    v_wrap: str,
    threshold: float,
    threads: int = 1,
) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.int32], int, SeamGroups]:
    """(pos_idx (F, 3), origin (M,), seam vertices split, groups): the seams
    split where the colour jumps, new vertex N + i at vertex origin[i]; the
    split vertices with their copies' measurements, for seam_offset."""

class SeamGroups:
    """The split vertices of a seam split, with their copies' measured colours and mean UVs."""

    @property
    def groups(self) -> int: ...

def seam_offset(
    groups: SeamGroups,
    colors: npt.ArrayLike,
    known: npt.ArrayLike,
    seeded: npt.ArrayLike,
    threads: int = 1,
) -> tuple[npt.NDArray[np.float32], int]:
    """(colors (N', C), groups offset): the split vertices' groups given
    their measured colour jumps, the seeded members kept."""

def edge_distances(
    vtx_pos: npt.ArrayLike,
    pos_idx: npt.ArrayLike,
    face_count: int,
    seeded: npt.ArrayLike,
    threads: int = 1,
) -> npt.NDArray[np.float64]:
    """distance (N,): along the faces' edges (3-D lengths) from the nearest
    seeded vertex, +inf where none is reached."""

def depth_blend(
    vtx_pos: npt.ArrayLike,
    distance: npt.ArrayLike,
    forward: npt.ArrayLike,
    forward_known: npt.ArrayLike,
    smooth: npt.ArrayLike,
    smooth_known: npt.ArrayLike,
    length_share: float,
    threads: int = 1,
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.bool_]]:
    """(colors, known): w * forward + (1 - w) * smooth, w = exp(-(g / L)^2), g
    the distance, L length_share times vtx_pos's box diagonal."""

def nearest_colors(
    vtx_pos: npt.ArrayLike,
    pos_idx: npt.ArrayLike,
    face_count: int,
    colors: npt.ArrayLike,
    known: npt.ArrayLike,
    threads: int = 1,
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.bool_], int]:
    """(colors, known, vertices coloured): each uncoloured vertex of a face
    coloured from its nearest coloured vertex in 3-D."""
