"""Types of the vexlume extension module."""

import numpy as np
import numpy.typing as npt

def meshVerticeInpaint(
    texture: npt.ArrayLike,
    mask: npt.ArrayLike,
    vtx_pos: npt.ArrayLike,
    vtx_uv: npt.ArrayLike,
    pos_idx: npt.ArrayLike,
    uv_idx: npt.ArrayLike,
    method: str | bytes | bytearray = "smooth",
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8]]:
    """Repairs a texture from the colours of the mesh's vertices.

    Returns a new (height, width, channels) float32 texture and a new
    (height, width) uint8 mask in which the texels under every coloured
    vertex hold its colour and are marked 255. method: "smooth" or "forward".
    """

def meshVerticeColor(
    texture: npt.ArrayLike,
    mask: npt.ArrayLike,
    vtx_pos: npt.ArrayLike,
    vtx_uv: npt.ArrayLike,
    pos_idx: npt.ArrayLike,
    uv_idx: npt.ArrayLike,
    method: str | bytes | bytearray = "smooth",
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8]]:
    """Colours the mesh's vertices from the texture.

    Returns (vertex_count, channels) float32 colours and (vertex_count,)
    uint8 states: 0 no colour, 1 sampled from the texture, 2 filled by
    smoothing. method: "smooth".
    """
