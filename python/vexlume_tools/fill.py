"""Finished textures: every masked texel of the mesh's UV islands filled from
the vertex colours the module propagates, and the islands padded.

`fill_texture` takes the module's six arguments and returns a new texture
and mask:

1. Vertex colours. The module colours the vertices ("forward": its
   wavefront, "smooth": `meshVerticeColor`) from the texel under each
   corner, exactly as it would on this texture. Rounding a corner to the
   nearest texel centre puts many corners on an island's border into the
   gutter beside it, where nothing was seen; seed padding lends such a
   corner (a masked texel outside the triangles around its UV vertex) the
   colour of the nearest valid texel under those triangles, within
   `seed_padding` texels per axis. No valid texel lies farther than the
   texture's larger side, so a larger padding is capped there: its cost
   follows the texture, not the number.
2. Interior. Every masked texel whose centre lies in a UV triangle (edges
   included) takes the barycentric interpolation of the triangle's vertex
   colours, renormalised over the corners whose vertex has a colour. Where
   triangles overlap, the later face wins; a face none of whose vertices has
   a colour writes nothing. Texel centres sit where the module's texel rule
   puts them, column x at u = x / (W - 1) and row y at v = 1 - y / (H - 1);
   triangle corners are snapped to 1/256 of a texel, so that the coverage
   is exact and no centre on an edge shared by two triangles is missed.
3. Margin. Every masked texel under no triangle within `margin` texels
   (Euclidean, between texel centres) of a filled or valid island texel
   takes the colour of the nearest one (the smaller column first, then the
   upper row, between equally near ones), as texture bakers pad islands so
   that bilinear filtering and mipmaps do not pull the background into the
   surface. The default, 16 texels, is the common bake margin: it keeps the
   islands clean down to the mipmap level of 1/16 of the size. A margin
   beyond the texture's height + width pads nothing more and is capped
   there.

Two texture-space steps, each of which can be turned off (with both off the
result is the plain fill above to the bit):

4. Edge band (`edge_band`, default 4 texels; 0: off). Flat interpolation
   between few vertices meets the seen region in a jagged edge. An island
   is the texels under the triangles of one UV component (faces joined by
   shared UV vertices), a texel belonging to the last face covering it;
   two island texels with a colour are neighbours when they are
   4-neighbours in the image (no wrap) on one island. After the interior,
   `edge_band` Jacobi iterations replace each filled island texel by the
   mean of its neighbours, the valid ones held fixed; a filled texel d
   neighbour steps from the nearest valid texel of its island, 1 <= d <=
   edge_band, moves towards that estimate by (edge_band + 1 - d) /
   edge_band, all of it beside a valid texel. At most 32.
5. Seam margin (`seam_margin`, default on). A seam edge is a mesh edge of
   two faces that give it different UV segments. A padded margin texel
   within 2 texels outside a seam edge (the nearest one) takes the
   bilinear colour of the matching point inside the other side's edge:
   its parameter along the edge kept, its distance from it scaled by the
   two segments' lengths, so that bilinear samples on the two sides of the
   seam agree. Where that point falls on this side's own triangle, or
   within 2 texels of its edge (mirrored or stacked UVs, whose two sides
   are the same texels), and where none of its four texels is an island
   texel with a colour, the texel keeps the nearest-texel padding.

Valid texels are never changed. The result mask is 255 wherever a colour was
filled in and the input mask elsewhere. Results are deterministic to the
bit: the geometry is exact integer arithmetic, the colours float32 in a
fixed order.

UV wrap (one mode, or a (u, v) pair): with "clamp" the triangles lie where
their UVs put them and what falls outside the texture is cut off. With
"repeat" or "mirror" a triangle keeps its unwrapped shape and its texels
wrap around the texture. Texel centres at u = x / (W - 1) put u = 0 and
u = 1, the same place on a tiling texture, on the first and the last column,
so the period is W - 1 columns: under "repeat" the texture holds that place
twice, and a colour filled into column 0 is also filled into column W - 1
(rows alike). The corners' texels for the vertex colours come from the UVs
wrapped by `vexlume_tools.uvwrap.wrap_uvs`. The margin does not wrap.
A triangle many periods across is not filled period by period: each texel
it covers is filled once, with the weights of its last centre in scan
order (the largest unwrapped row, then column), which is where filling
every centre in turn would leave it; on top of its texels such a triangle
costs one step per unwrapped row, which the 2^24-texel limit on wrapped
triangles bounds. `threads` beyond 256 run as 256, the result being the
same for any number.
"""

from __future__ import annotations

import operator
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt
import vexlume

from vexlume_tools import _fill
from vexlume_tools.bands import usable_cores
from vexlume_tools.uvwrap import UvWrap, axis_modes, wrap_uvs

COLOR_SOURCES = ("forward", "smooth")
DEFAULT_COLORS = "forward"
DEFAULT_MARGIN = 16
DEFAULT_SEED_PADDING = 2
DEFAULT_EDGE_BAND = 4
LARGEST_EDGE_BAND = 32
_LARGEST_MARGIN = 2**31 - 1  # farther than any two texels of a texture are apart


@dataclass(frozen=True)
class FillCounts:
    """What a fill did, in texels (vertices for `seeded_vertices`)."""

    interior: int  # masked texels under the UV triangles that were filled in
    margin: int  # masked texels under no triangle that the padding filled
    unfilled: int  # masked texels under the UV triangles left masked: no vertex of their face has a colour
    seeded_vertices: int  # vertices that took their colour from the texture


class FilledTexture(tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8]]):
    """The pair (texture, mask) of a fill, with its counts:

        texture, mask = fill_texture(...)
        filled = fill_texture(...); filled.texture, filled.mask, filled.counts
    """

    counts: FillCounts

    def __new__(
        cls, texture: npt.NDArray[np.float32], mask: npt.NDArray[np.uint8], counts: FillCounts
    ) -> FilledTexture:
        filled = super().__new__(cls, (texture, mask))
        filled.counts = counts
        return filled

    def __getnewargs__(self) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.uint8], FillCounts]:
        return self[0], self[1], self.counts

    @property
    def texture(self) -> npt.NDArray[np.float32]:
        """(H, W, C) float32: the finished texture."""
        return self[0]

    @property
    def mask(self) -> npt.NDArray[np.uint8]:
        """(H, W) uint8: the input mask, and 255 wherever a colour was filled in."""
        return self[1]


def fill_texture(
    texture: npt.ArrayLike,
    mask: npt.ArrayLike,
    vtx_pos: npt.ArrayLike,
    vtx_uv: npt.ArrayLike,
    pos_idx: npt.ArrayLike,
    uv_idx: npt.ArrayLike,
    *,
    colors: str = DEFAULT_COLORS,
    margin: int = DEFAULT_MARGIN,
    edge_band: int = DEFAULT_EDGE_BAND,
    seam_margin: bool = True,
    uv_wrap: UvWrap = "clamp",
    seed_padding: int = DEFAULT_SEED_PADDING,
    threads: int | None = None,
) -> FilledTexture:
    """The finished texture of a mesh: its masked island texels interpolated
    from the vertex colours and its islands padded by `margin` texels.

    The six arrays are those of `vexlume.meshVerticeInpaint`, converted and
    checked the same way (the same TypeError or ValueError for a bad one).
    colors: "forward" or "smooth", the module's propagation that colours
    the vertices. margin: texels of padding around the islands (0: none).
    edge_band: texels of the band beside the valid ones that is blended
    towards them (0 .. 32; 0: off). seam_margin: whether the margin beside
    the seams takes its colours from across them.
    uv_wrap: "clamp", "repeat", "mirror" or a (u, v) pair of them.
    seed_padding: how many texels (per axis) a corner in the gutter looks
    for an island colour to seed its vertex with (0: seed as the module).
    threads: how many threads the native work runs on (default: as many as
    the process may use); the result is the same for any number.
    Returns FilledTexture: (texture (H, W, C) float32, mask (H, W) uint8),
    with `.counts`.
    """
    margin_texels = min(_non_negative("margin", margin), _LARGEST_MARGIN)
    band = _non_negative("edge_band", edge_band)
    if band > LARGEST_EDGE_BAND:
        raise ValueError(f"edge_band must be at most {LARGEST_EDGE_BAND}, got {band}")
    options = _color_options(colors, uv_wrap, seed_padding, threads)
    inputs = _fill.FillInputs(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx)
    vertex_colors_, known, seeded = _vertex_colors(inputs, options)
    u_wrap, v_wrap = options.modes
    new_texture, new_mask, (interior, padded, unfilled) = _fill.fill(
        inputs, vertex_colors_, known, u_wrap, v_wrap, margin_texels, options.threads, band, bool(seam_margin)
    )
    return FilledTexture(new_texture, new_mask, FillCounts(interior, padded, unfilled, seeded))


def vertex_colors(
    texture: npt.ArrayLike,
    mask: npt.ArrayLike,
    vtx_pos: npt.ArrayLike,
    vtx_uv: npt.ArrayLike,
    pos_idx: npt.ArrayLike,
    uv_idx: npt.ArrayLike,
    *,
    colors: str = DEFAULT_COLORS,
    uv_wrap: UvWrap = "clamp",
    seed_padding: int = DEFAULT_SEED_PADDING,
    threads: int | None = None,
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.bool_]]:
    """The vertex colours a fill interpolates, with the same arguments as
    `fill_texture`. With seed_padding=0 they are the module's to the bit:
    "smooth" those of `meshVerticeColor`, "forward" those the module's
    wavefront stamps. Returns (colors (N, C) float32, zero for a vertex
    without one; known (N,) bool)."""
    options = _color_options(colors, uv_wrap, seed_padding, threads)
    colors_, known, _ = _vertex_colors(_fill.FillInputs(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx), options)
    return colors_, known


@dataclass(frozen=True)
class _ColorOptions:
    colors: str
    modes: tuple[str, str]
    seed_padding: int
    threads: int


def _color_options(colors: str, uv_wrap: UvWrap, seed_padding: int, threads: int | None) -> _ColorOptions:
    """The options of the vertex colours, checked."""
    if colors not in COLOR_SOURCES:
        raise ValueError(f"colors must be one of {', '.join(map(repr, COLOR_SOURCES))}, got {colors!r}")
    modes = axis_modes(uv_wrap)
    padding = min(_non_negative("seed_padding", seed_padding), _LARGEST_MARGIN)
    if threads is None:
        return _ColorOptions(colors, modes, padding, usable_cores())
    count = operator.index(threads)
    if count < 1:
        raise ValueError(f"threads must be at least 1, got {count}")
    return _ColorOptions(colors, modes, padding, count)


def _vertex_colors(
    inputs: _fill.FillInputs, options: _ColorOptions
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.bool_], int]:
    """(colours (N, C), known (N,), seeded vertex count) from the module,
    called on a texture of two texels per vertex (see fill/seed_corners.h)."""
    u_wrap, v_wrap = options.modes
    texture, mask, uvs, uv_idx, (_, _, seeded) = _fill.module_seeds(
        inputs, wrap_uvs(inputs.vtx_uv, options.modes), u_wrap, v_wrap, options.seed_padding, options.threads
    )
    arguments = (texture, mask, inputs.vtx_pos, uvs, inputs.pos_idx, uv_idx)
    if options.colors == "smooth":
        smoothed, states = vexlume.meshVerticeColor(*arguments)
        return smoothed, states != 0, seeded
    stamped_texture, stamped_mask = vexlume.meshVerticeInpaint(*arguments, method="forward")
    # Vertex v's colour is at texel 2v + 1 when a masked corner of it was
    # stamped, else at its seed texel 2v; both hold zeros for a vertex
    # without a colour.
    count, channels = len(inputs.vtx_pos), texture.shape[2]
    stamped = stamped_mask.reshape(-1)[: 2 * count].reshape(count, 2) != 0
    own_texel = 2 * np.arange(count) + stamped[:, 1]
    return stamped_texture.reshape(-1, channels)[own_texel], stamped.any(axis=1), seeded


def _non_negative(name: str, value: int) -> int:
    number = operator.index(value)
    if number < 0:
        raise ValueError(f"{name} must be at least 0, got {number}")
    return number
