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
   follows the texture, not the number. Three steps around the module's
   propagation, each on by default and switched off by its option:
   - seam split (`seam_threshold`, 4/255): a seam vertex (one position
     used with several UV indices) whose seen sides differ in colour is
     split into one vertex per side before the module is called, so that
     each side propagates its own colour
     (vexlume_tools_native/fill/seam_split.h has the exact rule);
   - depth blend (`depth_blend`, 0.3, "forward" only): the "forward"
     colours are blended with the "smooth" ones, w * forward +
     (1 - w) * smooth with w = exp(-(g / L)^2), g the distance along the
     mesh's edges from the nearest seeded vertex and L this share of the
     bounding-box diagonal of vtx_pos, so that deep holes take the smoothed
     mean rather than the seen border carried unchanged. This makes two
     module calls, meshVerticeInpaint then meshVerticeColor, one after the
     other (the distances are found on other threads meanwhile); every
     other fill makes one. Where the smoothing would cost far more than
     the mesh's size (round a vertex shared by tens of thousands of
     masked faces; vexlume_tools/smoothing_cost.py has the estimate) the
     blend is left out, the forward colours stand alone and the counts
     say so (depth_blend_skipped);
   - seam offset (`seam_offset`, with the split): after the propagation
     each side of a split vertex comes from a different seen region, often
     far off, so that the texture's detail no longer cancels across the
     seam. A side's measured colour is the mean of its UV copies' measured
     colours (as the split measured them); where every side has one, a
     side's offset is it less the mean of the sides'. A split vertex with
     a side not measured takes the offsets of the nearest one whose sides
     all were (along the mesh's edges between split vertices), each side
     matched with the side there of nearest mean wrapped UV, the matched
     offsets less their mean. Every side then takes base + its offset,
     except those seeded from the texture, which keep their colours and
     set the base (the mean of colour - offset over them; without one the
     mean colour less the mean offset). A split vertex with a side without
     a colour, or that no fully measured one reaches, is left alone
     (vexlume_tools_native/fill/seam_offset.h has the exact rule);
   - unseen parts (`unseen_parts`): every vertex of a face still without a
     colour (a part no camera saw) takes the colour of the nearest coloured
     vertex in 3-D as the propagation gave it (before the depth blend), the
     lower index between equally near ones.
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

Values (vexlume_tools.fill_values): a texture without channels, a position
that is not finite and a valid texel that is not finite or above 1e20 in
magnitude are refused with a ValueError; a mesh whose bounding box has a
side above 2^61, on which the module's inverse-square edge weights would
underflow, is scaled down by a power of two to that size for the vertex
colours, which fills it as at that size. The work of every vertex step is
bounded by its input's size whatever the positions: outliers, coincident
vertices and far sources included.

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

import math
import operator
from collections.abc import Callable
from concurrent.futures import Future, ThreadPoolExecutor
from dataclasses import dataclass
from typing import TypeVar

import numpy as np
import numpy.typing as npt
import vexlume

from vexlume_tools import _fill
from vexlume_tools.bands import usable_cores
from vexlume_tools.fill_values import check_fill_values, propagation_positions
from vexlume_tools.smoothing_cost import smoothing_too_costly
from vexlume_tools.uvwrap import UvWrap, axis_modes, wrap_uvs

COLOR_SOURCES = ("forward", "smooth")
DEFAULT_COLORS = "forward"
DEFAULT_MARGIN = 16
DEFAULT_SEED_PADDING = 2
DEFAULT_EDGE_BAND = 4
LARGEST_EDGE_BAND = 32
DEFAULT_SEAM_THRESHOLD = 4 / 255  # with the seam offset, better than 20/255 on the quality benchmark
DEFAULT_DEPTH_BLEND = 0.3
_LARGEST_MARGIN = 2**31 - 1  # farther than any two texels of a texture are apart
_T = TypeVar("_T")


@dataclass(frozen=True)
class FillCounts:
    """What a fill did, in texels, then vertices (seeded, split, nearest)."""

    interior: int  # masked texels under the UV triangles that were filled in
    margin: int  # masked texels under no triangle that the padding filled
    unfilled: int  # masked texels under the UV triangles left masked: no vertex of their face has a colour
    seeded_vertices: int  # vertices that took their colour from the texture
    split_vertices: int  # seam vertices split into one vertex per seen side
    nearest_vertices: int  # vertices no propagation reached, coloured from the nearest coloured vertex
    # 1 (per texture) where the depth blend was left out: its smoothing would have cost far more than
    # the mesh's size, as round a vertex shared by tens of thousands of masked faces
    depth_blend_skipped: int = 0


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
    seam_threshold: float | None = DEFAULT_SEAM_THRESHOLD,
    seam_offset: bool = True,
    depth_blend: float | None = DEFAULT_DEPTH_BLEND,
    unseen_parts: bool = True,
    threads: int | None = None,
) -> FilledTexture:
    """The finished texture of a mesh: its masked island texels interpolated
    from the vertex colours and its islands padded by `margin` texels.

    The six arrays are those of `vexlume.meshVerticeInpaint`, converted and
    checked the same way (the same TypeError or ValueError for a bad one);
    beyond the module's checks a ValueError refuses a texture without
    channels, a non-finite position and a valid texel that is not finite
    or above 1e20 in magnitude, and a mesh with a bounding-box side above
    2^61 is scaled down by a power of two for the vertex colours (see
    vexlume_tools.fill_values).
    colors: "forward" or "smooth", the module's propagation that colours
    the vertices. margin: texels of padding around the islands (0: none).
    edge_band: texels of the band beside the valid ones that is blended
    towards them (0 .. 32; 0: off). seam_margin: whether the margin beside
    the seams takes its colours from across them.
    uv_wrap: "clamp", "repeat", "mirror" or a (u, v) pair of them.
    seed_padding: how many texels (per axis) a corner in the gutter looks
    for an island colour to seed its vertex with (0: seed as the module).
    seam_threshold: split a seam vertex into one vertex per UV copy where
    the colours measured on its sides differ by more than this (mean
    absolute difference over the channels, on the texture's scale; None:
    never split). seam_offset: give the sides of a split vertex the colour
    jump measured across it (acts only where seams were split).
    depth_blend: with "forward" colours, blend towards the
    "smooth" ones with the depth below the seen surface, over this share of
    the mesh's bounding-box diagonal (None: forward colours alone).
    unseen_parts: colour the vertices no propagation reached from their
    nearest coloured vertex in 3-D (False: leave them uncoloured).
    threads: how many threads the native work runs on (default: as many as
    the process may use); the result is the same for any number.
    Returns FilledTexture: (texture (H, W, C) float32, mask (H, W) uint8),
    with `.counts`.
    """
    margin_texels = min(_non_negative("margin", margin), _LARGEST_MARGIN)
    band = _non_negative("edge_band", edge_band)
    if band > LARGEST_EDGE_BAND:
        raise ValueError(f"edge_band must be at most {LARGEST_EDGE_BAND}, got {band}")
    options = _color_options(colors, uv_wrap, seed_padding, seam_threshold, seam_offset, depth_blend, unseen_parts,
                             threads)
    inputs = _checked_inputs(_fill.FillInputs(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx))
    colored = _vertex_colors(inputs, options)
    u_wrap, v_wrap = options.modes
    new_texture, new_mask, (interior, padded, unfilled) = _fill.fill(
        colored.inputs, colored.colors, colored.known, u_wrap, v_wrap, margin_texels, options.threads, band,
        bool(seam_margin),
        # The seams are where the input's faces meet, whether or not their vertices were split.
        None if colored.inputs is inputs else inputs,
    )
    counts = FillCounts(interior, padded, unfilled, colored.seeded, colored.split, colored.nearest,
                        colored.blend_skipped)
    return FilledTexture(new_texture, new_mask, counts)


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
    seam_threshold: float | None = DEFAULT_SEAM_THRESHOLD,
    seam_offset: bool = True,
    depth_blend: float | None = DEFAULT_DEPTH_BLEND,
    unseen_parts: bool = True,
    threads: int | None = None,
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.bool_]]:
    """The vertex colours a fill interpolates, with the same arguments as
    `fill_texture`. With seed_padding=0 they are the module's to the bit:
    "smooth" those of `meshVerticeColor`, "forward" those the module's
    wavefront stamps (with seam_threshold=None, depth_blend=None and
    unseen_parts=False). A vertex split at a seam has its first seen side's
    colour here. Returns (colors (N, C) float32, zero for a vertex without
    one; known (N,) bool)."""
    options = _color_options(colors, uv_wrap, seed_padding, seam_threshold, seam_offset, depth_blend, unseen_parts,
                             threads)
    inputs = _checked_inputs(_fill.FillInputs(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx))
    colored = _vertex_colors(inputs, options)
    count = len(inputs.vtx_pos)
    return colored.colors[:count], colored.known[:count]


def _checked_inputs(inputs: _fill.FillInputs) -> _fill.FillInputs:
    """The fill's arrays with their values checked (see
    vexlume_tools.fill_values) and, on a mesh too large for the module's
    weights, the positions scaled down by a power of two."""
    check_fill_values(inputs.texture, inputs.mask, inputs.vtx_pos)
    positions = propagation_positions(inputs.vtx_pos)
    if positions is inputs.vtx_pos:
        return inputs
    return _fill.FillInputs(inputs.texture, inputs.mask, positions, inputs.vtx_uv, inputs.pos_idx, inputs.uv_idx)


@dataclass(frozen=True)
class _ColorOptions:
    colors: str
    modes: tuple[str, str]
    seed_padding: int
    seam_threshold: float | None
    seam_offset: bool
    depth_blend: float | None
    unseen_parts: bool
    threads: int


def _color_options(
    colors: str,
    uv_wrap: UvWrap,
    seed_padding: int,
    seam_threshold: float | None,
    seam_offset: bool,
    depth_blend: float | None,
    unseen_parts: bool,
    threads: int | None,
) -> _ColorOptions:
    """The options of the vertex colours, checked."""
    if colors not in COLOR_SOURCES:
        raise ValueError(f"colors must be one of {', '.join(map(repr, COLOR_SOURCES))}, got {colors!r}")
    modes = axis_modes(uv_wrap)
    padding = min(_non_negative("seed_padding", seed_padding), _LARGEST_MARGIN)
    threshold = None if seam_threshold is None else _finite("seam_threshold", seam_threshold, 0.0, True)
    blend = None if depth_blend is None else _finite("depth_blend", depth_blend, 0.0, False)
    for name, switch in (("seam_offset", seam_offset), ("unseen_parts", unseen_parts)):
        if not isinstance(switch, (bool, np.bool_)):
            raise TypeError(f"{name} must be True or False, got {switch!r}")
    if threads is None:
        count = usable_cores()
    else:
        count = operator.index(threads)
        if count < 1:
            raise ValueError(f"threads must be at least 1, got {count}")
    return _ColorOptions(colors, modes, padding, threshold, bool(seam_offset), blend, bool(unseen_parts), count)


@dataclass(frozen=True)
class _VertexColors:
    inputs: _fill.FillInputs  # the fill's arrays, with the seams split: the colours' vertices
    colors: npt.NDArray[np.float32]  # (N', C), zero for a vertex without a colour
    known: npt.NDArray[np.bool_]  # (N',)
    origin: npt.NDArray[np.int32]  # (N' - N,): the vertex each split-off vertex came from
    seeded: int
    split: int
    nearest: int
    blend_skipped: int  # 1 where the depth blend was left out for its cost


def _vertex_colors(inputs: _fill.FillInputs, options: _ColorOptions) -> _VertexColors:
    """The vertex colours, in five steps on the module's propagation, each
    but the propagation switched by an option:

    1. Seam split (`seam_threshold`): a seam vertex whose sides' measured
       colours differ is split, in new arrays for the module (see
       vexlume_tools_native/fill/seam_split.h), so that each side
       propagates its own colour.
    2. Propagation: the module, called on a texture of two texels per
       vertex (see vexlume_tools_native/fill/seed_corners.h).
    3. Depth blend (`depth_blend`, "forward" only): a second module call
       gives the "smooth" colours, and w * forward + (1 - w) * smooth is
       taken with w = exp(-(g / L)^2), g the distance along the mesh's edges
       from the nearest seeded vertex and L the given share of the
       bounding-box diagonal. The distances are found while the module's
       two calls run (see _Beside). A split-off vertex still without a
       colour then takes its origin's.
    4. Seam offset (`seam_offset`, where seams were split): the colours of
       each split vertex and the vertices split off it are set to a common
       base plus their measured offsets, the seeded ones kept (see
       vexlume_tools_native/fill/seam_offset.h); with the blend, the
       colours before it, which the unseen parts take, are offset alike.
    5. Unseen parts (`unseen_parts`): every vertex of a face still without
       a colour takes that of its nearest coloured vertex in 3-D, before
       the blend.
    """
    u_wrap, v_wrap = options.modes
    seed_uv = wrap_uvs(inputs.vtx_uv, options.modes)
    origin, split, groups = np.zeros(0, np.int32), 0, None
    if options.seam_threshold is not None:
        pos_idx, origin, split, groups = _fill.seam_split(
            inputs.texture, inputs.mask, inputs.vtx_pos, inputs.vtx_uv, inputs.pos_idx, inputs.uv_idx, seed_uv,
            u_wrap, v_wrap, options.seam_threshold, options.threads,
        )
        if len(origin):
            positions = np.concatenate([inputs.vtx_pos, inputs.vtx_pos[origin]])
            inputs = _fill.FillInputs(inputs.texture, inputs.mask, positions, inputs.vtx_uv, pos_idx, inputs.uv_idx)
    texture, mask, uvs, uv_idx, (_, _, seeded) = _fill.module_seeds(
        inputs, seed_uv, u_wrap, v_wrap, options.seed_padding, options.threads
    )
    arguments = (texture, mask, inputs.vtx_pos, uvs, inputs.pos_idx, uv_idx)
    count = len(inputs.vtx_pos)
    seeded_vertices = mask.reshape(-1)[: 2 * count : 2]
    blend_skipped = False
    if options.colors == "smooth":
        smoothed, states = vexlume.meshVerticeColor(*arguments)
        colors, known = smoothed, states != 0
        unblended = colors
    else:
        # The smoothed colours of the blend are left out where the module's
        # smoothing would cost far more than the mesh's size (see
        # vexlume_tools.smoothing_cost): the forward colours stand alone.
        blend_skipped = options.depth_blend is not None and smoothing_too_costly(inputs.pos_idx, seeded_vertices)
        share = None if blend_skipped else options.depth_blend
        blending = share is not None
        with _Beside(options.threads if blending else 1) as beside:
            if blending:
                distance = beside.run(
                    _fill.edge_distances, inputs.vtx_pos, inputs.pos_idx, len(inputs.uv_idx), seeded_vertices
                )
            stamped_texture, stamped_mask = vexlume.meshVerticeInpaint(*arguments, method="forward")
            if blending:
                smoothed, states = vexlume.meshVerticeColor(*arguments)
        colors, known = _fill.stamped_colors(stamped_texture, stamped_mask, count, options.threads)
        unblended = colors
        if share is not None:
            forward, forward_known = colors, known
            colors, known = _fill.depth_blend(
                inputs.vtx_pos, distance.result(), forward, forward_known, smoothed, states != 0, share,
                options.threads,
            )
            if options.unseen_parts:
                # The unseen parts take the colours the wavefront carried,
                # which the blend pulls towards the mean deep in the holes.
                unblended = np.where(forward_known[:, None], forward, colors)
    if len(origin):
        copies = np.arange(count - len(origin), count)
        shared = ~known[copies] & known[origin]
        colors[copies[shared]] = colors[origin[shared]]
        if unblended is not colors:
            unblended[copies[shared]] = unblended[origin[shared]]
        known[copies[shared]] = True
        if options.seam_offset and groups is not None:
            offset_colors, _ = _fill.seam_offset(groups, colors, known, seeded_vertices, options.threads)
            if unblended is not colors:
                unblended, _ = _fill.seam_offset(groups, unblended, known, seeded_vertices, options.threads)
            else:
                unblended = offset_colors
            colors = offset_colors
    nearest = 0
    if options.unseen_parts:
        near_colors, near_known, nearest = _fill.nearest_colors(
            inputs.vtx_pos, inputs.pos_idx, len(inputs.uv_idx), unblended, known, options.threads
        )
        if unblended is colors:
            colors = near_colors
        elif nearest:
            colors = np.where((near_known & ~known)[:, None], near_colors, colors)
        known = near_known
    return _VertexColors(inputs, colors, known, origin, seeded, split, nearest, int(blend_skipped))


class _Beside:
    """Native work run beside the module's calls, which hold the interpreter
    lock on one core while the others would wait: with `threads` of at least
    2 it runs on a thread of its own with threads - 1 native threads (the
    module's core makes up the number), else in turn on the caller's. Leaving
    the block waits for it."""

    def __init__(self, threads: int) -> None:
        self._threads = threads
        self._pool = ThreadPoolExecutor(max_workers=1) if threads >= 2 else None

    def __enter__(self) -> _Beside:
        return self

    def __exit__(self, *_: object) -> None:
        if self._pool is not None:
            self._pool.shutdown(wait=True)

    def run(self, work: Callable[..., _T], *arguments: object) -> Future[_T]:
        """work(*arguments, threads) started; its result, or its exception, from .result()."""
        if self._pool is not None:
            return self._pool.submit(work, *arguments, self._threads - 1)
        done: Future[_T] = Future()
        try:
            done.set_result(work(*arguments, self._threads))
        except BaseException as failure:
            done.set_exception(failure)
        return done


def _finite(name: str, value: float, low: float, low_included: bool) -> float:
    number = float(value)
    if not math.isfinite(number) or number < low or (number == low and not low_included):
        bound = f"at least {low:g}" if low_included else f"above {low:g}"
        raise ValueError(f"{name} must be a finite number {bound}, got {value!r}")
    return number


def _non_negative(name: str, value: int) -> int:
    number = operator.index(value)
    if number < 0:
        raise ValueError(f"{name} must be at least 0, got {number}")
    return number
