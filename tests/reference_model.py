"""A slow, literal pure-Python model of vexlume's three pipelines.

Every step is written out one scalar at a time, in the order and at the
precision the native module uses, so that its results can be compared with
the module's bit for bit:

* colour arithmetic is float32 throughout: every value is an ``np.float32``
  scalar and every product is rounded to float32 before it is added (numpy
  scalar arithmetic on two float32 operands is a single IEEE float32
  operation, never fused and never widened);
* the texel column is a float32 product, the row a float64 product, both
  rounded half away from zero, then clamped into the image;
* the distance weight mixes float32 differences, float64 squares, sum,
  square root and reciprocal, and a float32 square.

Nothing here is vectorised; clarity matters more than speed.
"""

from collections import deque
from fractions import Fraction
import math

import numpy as np

F32_ZERO = np.float32(0.0)
F32_ONE = np.float32(1.0)
MIN_DISTANCE = 0.0001


# ---------------------------------------------------------------------------
# Texel addressing
# ---------------------------------------------------------------------------

def round_half_away(x):
    """Round a finite float to the nearest integer, halves away from zero.

    Done in exact rational arithmetic so that nothing is rounded on the way
    (np.round and the built-in round() send halves to even instead).
    """
    q = Fraction(float(x))
    n = math.floor(abs(q) + Fraction(1, 2))
    return n if q >= 0 else -n


def texel_of(u, v, width, height):
    """Map a UV pair to (column, row) of a width x height image.

    Column: float32 product (width - 1) * u.  Row: float64 product
    (1 - v) * (height - 1), so v = 1 is the first stored row.  Both are
    rounded half away from zero and then clamped, so UVs outside [0, 1]
    address the nearest edge texel.
    """
    column_product = np.float32(width - 1) * np.float32(u)  # float32 * float32
    x = round_half_away(column_product)
    row_product = (1.0 - float(np.float32(v))) * float(height - 1)  # float64
    y = round_half_away(row_product)
    x = min(max(x, 0), width - 1)
    y = min(max(y, 0), height - 1)
    return x, y


# ---------------------------------------------------------------------------
# Mesh access
# ---------------------------------------------------------------------------

class Mesh:
    """Dense copies of the six inputs, in the element types the module uses."""

    def __init__(self, texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx):
        self.texture = np.ascontiguousarray(texture, dtype=np.float32)
        self.mask = np.ascontiguousarray(mask, dtype=np.uint8)
        self.vtx_pos = np.ascontiguousarray(vtx_pos, dtype=np.float32).reshape(-1, 3)
        self.vtx_uv = np.ascontiguousarray(vtx_uv, dtype=np.float32).reshape(-1, 2)
        self.pos_idx = np.ascontiguousarray(pos_idx, dtype=np.int32).reshape(-1, 3)
        self.uv_idx = np.ascontiguousarray(uv_idx, dtype=np.int32).reshape(-1, 3)
        self.height, self.width, self.channels = self.texture.shape
        self.vertex_count = self.vtx_pos.shape[0]
        # The number of faces is that of the UV index triples.
        self.face_count = self.uv_idx.shape[0]
        self.flat_mask = self.mask.reshape(-1)
        self.flat_texture = self.texture.reshape(-1)

    def corners(self):
        """Yield (vertex, uv vertex) for every corner, face by face."""
        for f in range(self.face_count):
            for k in range(3):
                yield int(self.pos_idx[f, k]), int(self.uv_idx[f, k])

    def corner_texel(self, t):
        """Texel index y * width + x under UV vertex t."""
        u = self.vtx_uv[t, 0]
        v = self.vtx_uv[t, 1]
        x, y = texel_of(u, v, self.width, self.height)
        return y * self.width + x

    def position(self, i):
        return self.vtx_pos[i, 0], self.vtx_pos[i, 1], self.vtx_pos[i, 2]


# ---------------------------------------------------------------------------
# Seeding and ring
# ---------------------------------------------------------------------------

def seed_vertices(mesh, seed_weight, with_pending):
    """Give each vertex the colour of the last valid texel under its corners.

    Returns (weights, colours, pending).  ``pending`` lists the vertex of
    every masked-out corner in corner order, duplicates kept, or is None.
    """
    weights = [type(seed_weight)(0) for _ in range(mesh.vertex_count)]
    colours = [[F32_ZERO] * mesh.channels for _ in range(mesh.vertex_count)]
    pending = [] if with_pending else None
    for v, t in mesh.corners():
        i = mesh.corner_texel(t)
        if mesh.flat_mask[i] != 0:
            weights[v] = seed_weight
            colours[v] = [mesh.flat_texture[i * mesh.channels + c]
                          for c in range(mesh.channels)]
        elif pending is not None:
            pending.append(v)
    return weights, colours, pending


def build_vertex_ring(pos_idx, vertex_count, face_count=None):
    """Directed neighbour lists: face (a, b, c) adds a->b, b->c, c->a."""
    pos_idx = np.asarray(pos_idx, dtype=np.int32).reshape(-1, 3)
    if face_count is None:
        face_count = pos_idx.shape[0]
    ring = [[] for _ in range(vertex_count)]
    for f in range(face_count):
        a, b, c = (int(i) for i in pos_idx[f])
        ring[a].append(b)
        ring[b].append(c)
        ring[c].append(a)
    return ring


# ---------------------------------------------------------------------------
# Distance weight
# ---------------------------------------------------------------------------

def distance_weight(pos_a, pos_b):
    """Inverse squared distance between two points, as a float32.

    Differences in float32; squares, sum, root and reciprocal in float64;
    the reciprocal is rounded to float32 and squared in float32.
    """
    ax, ay, az = (np.float32(c) for c in pos_a)
    bx, by, bz = (np.float32(c) for c in pos_b)
    dx = float(ax - bx)  # float32 differences, widened exactly
    dy = float(ay - by)
    dz = float(az - bz)
    d = math.sqrt((dx * dx + dy * dy) + dz * dz)
    if MIN_DISTANCE > d:
        d = MIN_DISTANCE
    inv = np.float32(1.0 / d)  # round-to-nearest-even into float32
    return inv * inv  # float32 square


# ---------------------------------------------------------------------------
# Smoothing
# ---------------------------------------------------------------------------

def smooth_propagate(positions, ring, weights, colours, pending, is_known,
                     mark_known, channels):
    """Weighted averaging passes over ``pending``, in place.

    ``positions`` maps a vertex to its (x, y, z); ``mark_known`` returns the
    new weight.  Returns the number of passes run.
    """
    patience = 2
    previous_unfilled = 0
    passes = 0
    while True:
        unfilled = 0
        for v in pending:
            acc = [F32_ZERO] * channels
            total = F32_ZERO
            if not ring[v]:
                unfilled += 1
                continue
            for u in ring[v]:
                if not is_known(weights[u]):
                    continue
                w = distance_weight(positions(v), positions(u))
                for c in range(channels):
                    product = np.float32(w * colours[u][c])
                    acc[c] = product + acc[c]
                total = total + w
            if total > F32_ZERO:
                colours[v] = [acc[c] / total for c in range(channels)]
                weights[v] = mark_known(weights[v])
            else:
                unfilled += 1
        passes += 1
        if unfilled == previous_unfilled:
            patience -= 1
        else:
            patience += 1
        previous_unfilled = unfilled
        if patience <= 0:
            return passes


# ---------------------------------------------------------------------------
# Wavefront
# ---------------------------------------------------------------------------

def wavefront_propagate(positions, ring, weights, colours, active, channels):
    """Breadth-first waves from the vertices in ``active``, in place.

    During a wave a reached vertex carries minus the sum of the weights it
    received; at the end of the wave it is divided out and the vertex
    becomes a source of the next wave.  ``active`` is emptied.
    """
    while active:
        next_queue = deque()
        while active:
            v = active.popleft()
            for u in ring[v]:
                if weights[u] > F32_ZERO:
                    continue
                w = distance_weight(positions(v), positions(u))
                for c in range(channels):
                    product = np.float32(w * colours[v][c])
                    colours[u][c] = product + colours[u][c]
                if weights[u] == F32_ZERO:
                    next_queue.append(u)
                weights[u] = np.float32(weights[u] - w)
        while next_queue:
            u = next_queue.popleft()
            denominator = -weights[u]
            colours[u] = [colours[u][c] / denominator for c in range(channels)]
            weights[u] = F32_ONE
            active.append(u)


# ---------------------------------------------------------------------------
# Writers
# ---------------------------------------------------------------------------

def bake_texture(mesh, weights, colours):
    """Copy texture and mask; stamp every corner of a vertex of weight 1.0."""
    texture_out = mesh.texture.copy().reshape(-1)
    mask_out = mesh.flat_mask.copy()
    for v, t in mesh.corners():
        if not weights[v] == F32_ONE:
            continue
        i = mesh.corner_texel(t)
        for c in range(mesh.channels):
            texture_out[i * mesh.channels + c] = colours[v][c]
        mask_out[i] = 255
    return (texture_out.reshape(mesh.height, mesh.width, mesh.channels),
            mask_out.reshape(mesh.height, mesh.width))


def pack_vertex_colors(mesh, weights, colours):
    colour_out = np.zeros((mesh.vertex_count, mesh.channels), dtype=np.float32)
    state_out = np.zeros((mesh.vertex_count,), dtype=np.uint8)
    for i in range(mesh.vertex_count):
        state_out[i] = int(weights[i]) & 0xFF
        for c in range(mesh.channels):
            colour_out[i, c] = colours[i][c]
    return colour_out, state_out


# ---------------------------------------------------------------------------
# Pipelines
# ---------------------------------------------------------------------------

def _positions_of(mesh):
    cache = {}

    def positions(i):
        if i not in cache:
            cache[i] = mesh.position(i)
        return cache[i]
    return positions


def inpaint(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, method="smooth"):
    """Model of meshVerticeInpaint: returns (texture (H, W, C), mask (H, W))."""
    if method not in ("smooth", "forward"):
        raise ValueError("Invalid method. Use 'smooth' or 'forward'.")
    mesh = Mesh(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx)
    with np.errstate(all="ignore"):
        if method == "smooth":
            weights, colours, pending = seed_vertices(mesh, F32_ONE, with_pending=True)
            ring = build_vertex_ring(mesh.pos_idx, mesh.vertex_count, mesh.face_count)
            smooth_propagate(_positions_of(mesh), ring, weights, colours, pending,
                             is_known=lambda w: w > F32_ZERO,
                             mark_known=lambda w: F32_ONE,
                             channels=mesh.channels)
        else:
            weights, colours, _ = seed_vertices(mesh, F32_ONE, with_pending=False)
            ring = build_vertex_ring(mesh.pos_idx, mesh.vertex_count, mesh.face_count)
            active = deque(i for i in range(mesh.vertex_count) if weights[i] == F32_ONE)
            wavefront_propagate(_positions_of(mesh), ring, weights, colours, active,
                                channels=mesh.channels)
        return bake_texture(mesh, weights, colours)


def vertex_colors(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx):
    """Model of meshVerticeColor: returns (colours (N, C), states (N,))."""
    mesh = Mesh(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx)
    with np.errstate(all="ignore"):
        weights, colours, pending = seed_vertices(mesh, 1, with_pending=True)
        ring = build_vertex_ring(mesh.pos_idx, mesh.vertex_count, mesh.face_count)
        smooth_propagate(_positions_of(mesh), ring, weights, colours, pending,
                         is_known=lambda w: w > 0,
                         mark_known=lambda w: 2,
                         channels=mesh.channels)
        return pack_vertex_colors(mesh, weights, colours)
