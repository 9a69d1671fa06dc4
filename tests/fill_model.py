"""A slow, literal model of vexlume_tools.fill_texture, to compare with it
bit for bit.

Every texel is computed on its own, with Python integers and floats (IEEE
doubles) for the geometry and np.float32 scalars for the colours, in the
order the native code uses:

* a UV corner lies at x = u * (W - 1), y = (1 - v) * (H - 1) in doubles,
  snapped to 1/256 texel as floor(256 x + 0.5); along a wrapped axis the
  three corners move by whole periods (W - 1 for repeat, 2 (W - 1) for
  mirror) so that the lowest lies in the first;
* the edge function of the edge opposite corner k, an exact integer signed
  to be >= 0 inside, is corner k's weight times twice the area; a texel
  centre is covered when all three are >= 0;
* the weights of the corners with a colour are normalised in doubles (by
  twice the area when all three have one, else by their sum), rounded to
  float32, and the colour is their float32 weighted sum in corner order;
* the margin's source is the nearest island texel by squared distance, then
  the smaller column, then the upper row;
* vertex colours come from the reference model's propagation, seeded from
  the corners' texels, a gutter corner padded from its own triangles.
"""

import math
from collections import deque

import numpy as np

try:
    from . import reference_model as model
except ImportError:
    import reference_model as model

UNIT = 256  # sub-texel steps


def period(mode, last):
    if last == 0 or mode == "clamp":
        return 0
    return last if mode == "repeat" else 2 * last


def axis_texels(i, mode, last):
    """The texels of the centre at unwrapped coordinate i."""
    steps = period(mode, last)
    if steps == 0:
        return [i]
    phase = i % steps
    if mode == "mirror":
        return [phase if phase <= last else steps - phase]
    return [0, last] if phase == 0 else [phase]


def axis_range(texel_coordinates, mode, last):
    """(snapped coordinates moved by whole periods, first and last centre) or None."""
    snapped = [math.floor(t * UNIT + 0.5) for t in texel_coordinates]
    steps = period(mode, last) * UNIT
    if steps:
        if max(snapped) - min(snapped) > 2**24 * UNIT:
            raise ValueError("too large to wrap")
        shift = (min(snapped) // steps) * steps
        snapped = [s - shift for s in snapped]
    lo, hi = -((-min(snapped)) // UNIT), max(snapped) // UNIT
    if not steps:
        lo, hi = max(lo, 0), min(hi, last)
    return (snapped, lo, hi) if lo <= hi else None


class Triangle:
    """One face's UV triangle in the texel plane, corners in 1/256 texel."""

    def __init__(self, vtx_uv, uv_face, width, height, modes):
        us = [float(np.float32(vtx_uv[t, 0])) * float(width - 1) for t in uv_face]
        vs = [(1.0 - float(np.float32(vtx_uv[t, 1]))) * float(height - 1) for t in uv_face]
        self.modes, self.width, self.height = modes, width, height
        self.columns = axis_range(us, modes[0], width - 1)
        self.rows = axis_range(vs, modes[1], height - 1)
        self.valid = self.columns is not None and self.rows is not None
        if not self.valid:
            return
        self.x, self.y = self.columns[0], self.rows[0]
        self.sign = 1
        orientation = self.edge(2, self.x[2], self.y[2])
        self.valid = orientation != 0
        self.sign = -1 if orientation < 0 else 1
        self.twice_area = abs(orientation)

    def edge(self, k, px, py):
        a, b = (k + 1) % 3, (k + 2) % 3
        x, y = self.x, self.y
        return self.sign * ((x[b] - x[a]) * (py - y[a]) - (y[b] - y[a]) * (px - x[a]))

    def covered(self):
        """[(texel indices, (w0, w1, w2) as floats)] of the covered centres, in scan order."""
        if not self.valid:
            return []
        found = []
        for py in range(self.rows[1], self.rows[2] + 1):
            for px in range(self.columns[1], self.columns[2] + 1):
                weights = [self.edge(k, px * UNIT, py * UNIT) for k in range(3)]
                if min(weights) >= 0:
                    texels = [r * self.width + c for r in axis_texels(py, self.modes[1], self.height - 1)
                              for c in axis_texels(px, self.modes[0], self.width - 1)]
                    found.append((texels, [float(w) for w in weights]))
        return found

    def last_covered(self):
        """What covered() leaves behind where a later centre overwrites an
        earlier one: [([texel], weights)], one entry per covered texel, with
        the weights of its last centre in scan order. The rows are walked
        from the last one up, each with numpy from the right, and the walk
        stops once every texel is taken, as no earlier centre can change
        one; for triangles many periods across."""
        if not self.valid:
            return []
        x0, x1 = self.columns[1], self.columns[2]
        assert max(map(abs, self.x + self.y)) < 2**30 and x1 - x0 < 2**22, "int64 edge functions"
        px = np.arange(x1, x0 - 1, -1, dtype=np.int64)
        taken = {}
        for py in range(self.rows[2], self.rows[1] - 1, -1):
            weights = np.stack([self.edge(k, px * UNIT, py * UNIT) for k in range(3)])
            inside = np.flatnonzero(weights.min(axis=0) >= 0)
            steps = period(self.modes[0], self.width - 1)
            if steps:  # a centre a period left of one already seen falls on its texels
                inside = inside[:steps]
            for r in axis_texels(py, self.modes[1], self.height - 1):
                for i in inside:
                    for c in axis_texels(int(px[i]), self.modes[0], self.width - 1):
                        taken.setdefault(r * self.width + c, [float(w) for w in weights[:, i]])
                        if len(taken) == self.width * self.height:
                            return [([t], w) for t, w in taken.items()]
        return [([t], w) for t, w in taken.items()]


def covered_texels(vtx_uv, uv_face, width, height, modes, last_only=False):
    triangle = Triangle(vtx_uv, uv_face, width, height, modes)
    return triangle.last_covered() if last_only else triangle.covered()


def corner_color(weights, known, twice_area, corner_colors, channels):
    """The float32 colour of a covered centre."""
    if all(known):
        inverse = 1.0 / float(twice_area)
    else:
        total = 0.0
        for k in range(3):
            if known[k]:
                total += weights[k]
        inverse = 1.0 / total if total > 0.0 else 0.0
    if inverse > 0.0:
        share = [np.float32(w * inverse) for w in weights]
    else:
        share = [np.float32(1.0) / np.float32(sum(known))] * 3
    color = []
    for c in range(channels):
        value = None
        for k in range(3):
            if known[k]:
                term = share[k] * np.float32(corner_colors[k][c])
                value = term if value is None else value + term
        color.append(value)
    return color


def fill(texture, mask, vtx_uv, pos_idx, uv_idx, colors, known, modes, margin, last_only=False, edge_band_texels=0,
         seam_margin_on=False):
    """(texture, mask, (interior, margin, unfilled)) of the fill, literally
    (with last_only, each triangle's texels from Triangle.last_covered),
    with the edge band and the seam margin (edge_band, seam_margin below)
    when asked for."""
    height, width, channels = texture.shape
    flat_mask = mask.reshape(-1)
    out = texture.reshape(-1, channels).copy()
    out_mask = flat_mask.copy()
    covered = np.zeros(height * width, bool)
    islands = face_islands(uv_idx, len(vtx_uv))
    texel_island = np.full(height * width, -1, np.int64)
    with np.errstate(all="ignore"):
        for face in range(len(uv_idx)):
            vertices = pos_idx[face]
            corner_known = [bool(known[v]) for v in vertices]
            triangle = Triangle(vtx_uv, uv_idx[face], width, height, modes)
            for texels, weights in triangle.last_covered() if last_only else triangle.covered():
                covered[texels] = True
                texel_island[texels] = islands[face]
                if not any(corner_known) or all(flat_mask[t] != 0 for t in texels):
                    continue
                color = corner_color(weights, corner_known, triangle.twice_area, [colors[v] for v in vertices],
                                     channels)
                for t in texels:
                    if flat_mask[t] == 0:
                        out[t] = color
                        out_mask[t] = 255
    masked = flat_mask == 0
    island = covered & (out_mask != 0)
    if edge_band_texels:
        out = edge_band(out.reshape(height, width, channels), (flat_mask != 0).reshape(height, width),
                        island.reshape(height, width), texel_island.reshape(height, width),
                        edge_band_texels).reshape(-1, channels)
    interior = int(np.count_nonzero(covered & masked & (out_mask != 0)))
    unfilled = int(np.count_nonzero(covered & masked & (out_mask == 0)))
    padded = 0
    sources = [(i % width, i // width) for i in np.flatnonzero(island)]
    for target in np.flatnonzero(~covered & masked):
        x, y = target % width, target // width
        best = min(((sx - x) ** 2 + (sy - y) ** 2, sx, sy) for sx, sy in sources) if sources else None
        if best is not None and best[0] <= margin * margin:
            out[target] = out[best[2] * width + best[1]]
            out_mask[target] = 255
            padded += 1
    if seam_margin_on and padded:
        out = seam_margin(out.reshape(height, width, channels), island.reshape(height, width),
                          (~covered & masked & (out_mask != 0)).reshape(height, width),
                          seam_sides(vtx_uv, pos_idx, uv_idx, width, height)).reshape(-1, channels)
    return out.reshape(height, width, channels), out_mask.reshape(height, width), (interior, padded, unfilled)


def padding_offsets(radius):
    offsets = [(dy, dx) for dy in range(-radius, radius + 1) for dx in range(-radius, radius + 1) if (dy, dx) != (0, 0)]
    return sorted(offsets, key=lambda o: (o[0] ** 2 + o[1] ** 2, o[0], o[1]))


def corner_sources(texture, mask, vtx_uv, seed_uv, uv_idx, modes, padding, last_only=False):
    """Per corner, the texel it takes its colour from, or None. A corner on
    a masked texel outside the triangles around its UV vertex takes the
    nearest valid texel under those triangles within `padding` per axis."""
    height, width, _ = texture.shape
    flat_mask = mask.reshape(-1)
    fans = {}
    for face, uv_face in enumerate(uv_idx):
        for t in uv_face:
            fans.setdefault(int(t), []).append(face)
    sources = {}
    for t in sorted(set(uv_idx.reshape(-1).tolist())):
        x, y = model.texel_of(seed_uv[t, 0], seed_uv[t, 1], width, height)
        source = y * width + x
        if flat_mask[source] == 0:
            found = None
            if padding > 0:
                fan_covered = set()
                for face in fans[t]:
                    for texels, _ in covered_texels(vtx_uv, uv_idx[face], width, height, modes, last_only):
                        fan_covered.update(texels)
                if source not in fan_covered:
                    for dy, dx in padding_offsets(padding):
                        cy, cx = y + dy, x + dx
                        if 0 <= cy < height and 0 <= cx < width:
                            candidate = cy * width + cx
                            if flat_mask[candidate] != 0 and candidate in fan_covered:
                                found = candidate
                                break
            source = found
        sources[t] = source
    return [sources[int(t)] for t in uv_idx.reshape(-1)]


def vertex_colors(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, colors, modes, padding, last_only=False):
    """(colours (N, C), known (N,)) from the reference propagation."""
    mesh = model.Mesh(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx)
    flat = mesh.texture.reshape(-1, mesh.channels)
    sources = corner_sources(mesh.texture, mesh.mask, mesh.vtx_uv, np.asarray(seed_uv, np.float32), mesh.uv_idx,
                             modes, padding, last_only)
    smooth = colors == "smooth"
    seed_weight = 1 if smooth else model.F32_ONE
    weights = [type(seed_weight)(0) for _ in range(mesh.vertex_count)]
    colours = [[model.F32_ZERO] * mesh.channels for _ in range(mesh.vertex_count)]
    pending = []
    for v, source in zip(mesh.pos_idx[: mesh.face_count].reshape(-1), sources):
        if source is None:
            pending.append(int(v))
        else:
            weights[v] = seed_weight
            colours[v] = list(flat[source])
    ring = model.build_vertex_ring(mesh.pos_idx, mesh.vertex_count, mesh.face_count)
    positions = model._positions_of(mesh)
    with np.errstate(all="ignore"):
        if smooth:
            model.smooth_propagate(positions, ring, weights, colours, pending, lambda w: w > 0, lambda w: 2,
                                   mesh.channels)
        else:
            active = deque(i for i in range(mesh.vertex_count) if weights[i] == model.F32_ONE)
            model.wavefront_propagate(positions, ring, weights, colours, active, mesh.channels)
    known = np.array([w > 0 for w in weights], bool)
    return np.array(colours, np.float32).reshape(mesh.vertex_count, mesh.channels), known


# -- the texture-space steps -----------------------------------------------------


def face_islands(uv_idx, uv_count):
    """Per face, the smallest UV vertex index of its UV component (faces joined by shared UV vertices)."""
    parent = list(range(uv_count))

    def root(v):
        while parent[v] != v:
            v = parent[v]
        return v

    for face in uv_idx:
        for k in (1, 2):
            a, b = root(int(face[0])), root(int(face[k]))
            parent[max(a, b)] = min(a, b)
    return [root(int(face[0])) for face in uv_idx]


def edge_band(texture, valid, member, island, band):
    """The edge band over the whole image at once: texture (H, W, C) float32 after the interior fill, valid and
    member (island texels with a colour) (H, W) bool, island (H, W) ids; returns the blended texture."""
    height, width, _ = texture.shape
    same = {}  # (dy, dx) -> where the neighbour at that offset is on the texel's island
    for dy, dx in ((-1, 0), (0, -1), (0, 1), (1, 0)):
        ok = np.zeros((height, width), bool)
        ys, yd = slice(max(-dy, 0), height - max(dy, 0)), slice(max(dy, 0), height - max(-dy, 0))
        xs, xd = slice(max(-dx, 0), width - max(dx, 0)), slice(max(dx, 0), width - max(-dx, 0))
        ok[ys, xs] = member[ys, xs] & member[yd, xd] & (island[ys, xs] == island[yd, xd])
        same[dy, dx] = ok
    distance = np.full((height, width), band + 1)
    queue = deque()
    for y, x in zip(*np.nonzero(member & valid)):
        distance[y, x] = 0
        queue.append((y, x))
    while queue:
        y, x = queue.popleft()
        for dy, dx in same:
            if same[dy, dx][y, x] and distance[y + dy, x + dx] > distance[y, x] + 1 <= band:
                distance[y + dy, x + dx] = distance[y, x] + 1
                queue.append((y + dy, x + dx))
    values = texture.copy()
    moving = member & ~valid
    for _ in range(band):
        total = np.zeros_like(values)
        count = np.zeros((height, width), np.int64)
        for (dy, dx), ok in same.items():
            shifted = np.zeros_like(values)
            shifted[max(-dy, 0): height - max(dy, 0), max(-dx, 0): width - max(dx, 0)] = \
                values[max(dy, 0): height - max(-dy, 0), max(dx, 0): width - max(-dx, 0)]
            total = np.where(ok[..., None], total + shifted, total)
            count += ok
        mean = total / np.maximum(count, 1).astype(np.float32)[..., None]
        values = np.where((moving & (count > 0))[..., None], mean, values)
    near = moving & (distance >= 1) & (distance <= band)
    weight = (np.float32(band + 1) - distance.astype(np.float32)) / np.float32(band)
    blended = texture + weight[..., None] * (values - texture)
    return np.where(near[..., None], blended, texture).astype(np.float32)


def texel_point(uv, width, height):
    return float(np.float32(uv[0])) * (width - 1), (1.0 - float(np.float32(uv[1]))) * (height - 1)


def seam_sides(vtx_uv, pos_idx, uv_idx, width, height):
    """[(a, b)]: the seam sides, a and b each the texel-plane points (edge start, edge end, third corner) of this
    face and of the other, ordered by the lower position vertex, then by face edge 3 f + k."""
    edges = {}
    for face in range(len(uv_idx)):
        for k in range(3):
            p, q = int(pos_idx[face][k]), int(pos_idx[face][(k + 1) % 3])
            if p != q:
                edges.setdefault((min(p, q), max(p, q)), []).append((face, k))
    sides = []
    ordered = []
    for (low, high), shared in edges.items():
        for face, k in shared:
            ordered.append((low, 3 * face + k, high, shared))
    for low, e, high, shared in sorted(ordered):
        if len(shared) != 2 or shared[0][0] == shared[1][0]:
            continue
        mine = (e // 3, e % 3)
        other = shared[1] if shared[0] == mine else shared[0]

        def corners(face, k):
            ends = {int(pos_idx[face][k]): int(uv_idx[face][k]), int(pos_idx[face][(k + 1) % 3]):
                    int(uv_idx[face][(k + 1) % 3])}
            return ends[low], ends[high], int(uv_idx[face][(k + 2) % 3])

        a, b = corners(*mine), corners(*other)
        if all(np.float32(vtx_uv[a[i], j]) == np.float32(vtx_uv[b[i], j]) for i in (0, 1) for j in (0, 1)):
            continue
        pa = [texel_point(vtx_uv[t], width, height) for t in a]
        pb = [texel_point(vtx_uv[t], width, height) for t in b]
        if all((p[1][0] - p[0][0]) * (p[1][0] - p[0][0]) + (p[1][1] - p[0][1]) * (p[1][1] - p[0][1]) > 0.0
               for p in (pa, pb)):
            sides.append((pa, pb))
    return sides


def _cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def _nearest(a0, a1, p):
    ex, ey = a1[0] - a0[0], a1[1] - a0[1]
    t = ((p[0] - a0[0]) * ex + (p[1] - a0[1]) * ey) / (ex * ex + ey * ey)
    t = min(max(t, 0.0), 1.0)
    dx, dy = p[0] - (a0[0] + t * (a1[0] - a0[0])), p[1] - (a0[1] + t * (a1[1] - a0[1]))
    return t, dx * dx + dy * dy


SEAM_REACH = 2.0


def seam_margin(texture, island_texel, padded, sides):
    """The seam margin literally: texture (H, W, C) float32 after the margin, island_texel and padded (gutter
    texels the margin padded) (H, W) bool; returns the texture with the texels beside the seams replaced."""
    height, width, channels = texture.shape
    out = texture.copy()
    for y, x in zip(*np.nonzero(padded)):
        p = (float(x), float(y))
        best = None
        for a, b in sides:
            if not _cross(a[0], a[1], p) * _cross(a[0], a[1], a[2]) < 0.0:
                continue
            t, d2 = _nearest(a[0], a[1], p)
            if d2 <= SEAM_REACH**2 and (best is None or d2 < best[0]):
                best = (d2, t, a, b)
        if best is None:
            continue
        _, t, a, b = best
        length_a = math.sqrt((a[1][0] - a[0][0]) ** 2 + (a[1][1] - a[0][1]) ** 2)
        length_b = math.sqrt((b[1][0] - b[0][0]) ** 2 + (b[1][1] - b[0][1]) ** 2)
        h = abs(_cross(a[0], a[1], p)) / length_a
        nx, ny = -(b[1][1] - b[0][1]) / length_b, (b[1][0] - b[0][0]) / length_b
        if nx * (b[2][0] - b[0][0]) + ny * (b[2][1] - b[0][1]) < 0.0:
            nx, ny = -nx, -ny
        inward = h * length_b / length_a
        q = (b[0][0] + t * (b[1][0] - b[0][0]) + inward * nx, b[0][1] + t * (b[1][1] - b[0][1]) + inward * ny)
        signs = [_cross(a[1], a[2], q), _cross(a[2], a[0], q), _cross(a[0], a[1], q)]
        if all(s >= 0.0 for s in signs) or all(s <= 0.0 for s in signs) or _nearest(a[0], a[1], q)[1] <= SEAM_REACH**2:
            continue
        fx, fy = math.floor(q[0]), math.floor(q[1])
        total, color = 0.0, [0.0] * channels
        for k in range(4):
            tx, ty = fx + (k & 1), fy + (k >> 1)
            if not (0 <= tx < width and 0 <= ty < height) or not island_texel[ty, tx]:
                continue
            weight = ((q[0] - fx) if k & 1 else 1.0 - (q[0] - fx)) * ((q[1] - fy) if k >> 1 else 1.0 - (q[1] - fy))
            if weight <= 0.0:
                continue
            total += weight
            color = [color[c] + weight * float(texture[ty, tx, c]) for c in range(channels)]
        if total > 0.0:
            out[y, x] = [np.float32(value / total) for value in color]
    return out


# -- the vertex-colour steps ---------------------------------------------------

STEPS_OFF = dict(seam_threshold=None, depth_blend=None, unseen_parts=False)
MEASURE_RADIUS = 2.5


def _edge_ends(pos_idx, uv_idx, face_count):
    """[(v, n, uv at v, uv at n)]: each corner to the two others of its face,
    less those joining a vertex to itself."""
    ends = []
    for f in range(face_count):
        for k in range(3):
            for step in (1, 2):
                o = (k + step) % 3
                if pos_idx[f, o] != pos_idx[f, k]:
                    ends.append((int(pos_idx[f, k]), int(pos_idx[f, o]), int(uv_idx[f, k]), int(uv_idx[f, o])))
    return ends


def _length(vtx_pos, a, b):
    d = [float(vtx_pos[b, i]) - float(vtx_pos[a, i]) for i in range(3)]
    return math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])


def _nearest_sources(sources, neighbours, vtx_pos):
    """{vertex: (distance, source)} for every vertex the sources reach along
    the edges `neighbours` ({vertex: its neighbours}, 3-D lengths): the least
    (distance, source index), by one Dijkstra search from all at once."""
    import heapq

    best = {v: (0.0, v) for v in sources}
    queue = [(0.0, v, v) for v in sorted(sources)]
    heapq.heapify(queue)
    while queue:
        at, source, v = heapq.heappop(queue)
        if best[v] != (at, source):
            continue
        for n in neighbours.get(v, ()):
            candidate = (at + _length(vtx_pos, v, n), source)
            if n not in best or candidate < best[n]:
                best[n] = candidate
                heapq.heappush(queue, (*candidate, n))
    return best


def split_seams(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, modes, threshold, with_groups=False):
    """(pos_idx (F, 3), origin [M]): the seam vertices whose seen sides differ
    split, literally as vexlume_tools_native/fill/seam_split.h describes it.
    with_groups: (pos_idx, origin, groups), groups as seam_groups gives them."""
    height, width, channels = texture.shape
    flat_mask = mask.reshape(-1)
    flat = texture.reshape(-1, channels)
    face_count = len(uv_idx)
    vertex_count = len(vtx_pos)
    copies = [[] for _ in range(vertex_count)]
    for c in range(3 * face_count):
        v, t = int(pos_idx[c // 3, c % 3]), int(uv_idx[c // 3, c % 3])
        if t not in copies[v]:
            copies[v].append(t)
    measured = {}  # (v, t) -> mean (list of doubles), measured copies only
    for v in range(vertex_count):
        if len(copies[v]) < 2:
            continue
        for t in copies[v]:
            region = set()
            for f in range(face_count):
                if any(pos_idx[f, k] == v and uv_idx[f, k] == t for k in range(3)):
                    for texels, _ in covered_texels(vtx_uv, uv_idx[f], width, height, modes):
                        region.update(texels)
            px = float(np.float32(seed_uv[t, 0])) * (width - 1)
            py = (1.0 - float(np.float32(seed_uv[t, 1]))) * (height - 1)
            total, count = [0.0] * channels, 0
            for y in range(height):
                for x in range(width):
                    texel = y * width + x
                    if ((x - px) ** 2 + (y - py) ** 2 <= MEASURE_RADIUS**2 and flat_mask[texel] != 0
                            and texel in region):
                        total = [total[c] + float(flat[texel, c]) for c in range(channels)]
                        count += 1
            if count:
                measured[(v, t)] = [s / count for s in total]
    verdict = {}
    for v in range(vertex_count):
        means = [measured[(v, t)] for t in copies[v] if (v, t) in measured]
        if len(means) >= 2:
            verdict[v] = any(sum(abs(a[c] - b[c]) for c in range(channels)) / channels > threshold
                             for i, a in enumerate(means) for b in means[:i])
    pairs = {}
    for v, n, a, b in _edge_ends(pos_idx, uv_idx, face_count):
        pairs.setdefault((v, n), set()).add((a, b))
    seam_neighbours = {}
    for (v, n), uv_pairs in pairs.items():
        if len(uv_pairs) > 1 and len(copies[n]) >= 2:
            seam_neighbours.setdefault(v, []).append(n)
    best = _nearest_sources(verdict, seam_neighbours, vtx_pos)
    splits = {v: verdict[best[v][1]] for v in range(vertex_count) if len(copies[v]) >= 2 and v in best}
    chart = list(range(len(vtx_uv)))

    def root(t):
        while chart[t] != t:
            t = chart[t]
        return t

    for f in range(face_count):
        for k in (1, 2):
            a, b = root(int(uv_idx[f, 0])), root(int(uv_idx[f, k]))
            chart[max(a, b)] = min(a, b)
    seen = set()
    for c in range(3 * face_count):
        t = int(uv_idx[c // 3, c % 3])
        x, y = model.texel_of(seed_uv[t, 0], seed_uv[t, 1], width, height)
        if flat_mask[y * width + x] != 0:
            seen.add(root(t))
    seen.update(root(t) for _, t in measured)
    vertex_of, origin = {}, []
    for v in range(vertex_count):
        kept = False
        for t in copies[v]:
            vertex_of[(v, t)] = v
            if not splits.get(v, False) or root(t) not in seen:
                continue
            if kept:
                vertex_of[(v, t)] = vertex_count + len(origin)
                origin.append(v)
            kept = True
    new_pos_idx = np.array([[vertex_of[(int(pos_idx[f, k]), int(uv_idx[f, k]))] for k in range(3)]
                            for f in range(face_count)], np.int32).reshape(face_count, 3)
    if with_groups:
        return new_pos_idx, origin, seam_groups(copies, measured, vertex_of, origin, seed_uv, channels)
    return new_pos_idx, origin


def seam_groups(copies, measured, vertex_of, origin, seed_uv, channels):
    """{split vertex o: [(member vertex, measured colour or None, mean UV)]}:
    o first, then the vertices split off it in ascending order, each with
    the mean of its copies' measured colours and of their wrapped UVs."""
    groups = {}
    for o in sorted(set(origin)):
        members = sorted({vertex_of[(o, t)] for t in copies[o]})
        rows = []
        for w in members:
            mine = [t for t in copies[o] if vertex_of[(o, t)] == w]
            means = [measured[(o, t)] for t in mine if (o, t) in measured]
            colour = None
            if means:
                colour = [0.0] * channels
                for mean in means:
                    colour = [colour[c] + mean[c] for c in range(channels)]
                colour = [x / len(means) for x in colour]
            u, v = 0.0, 0.0
            for t in mine:
                u, v = u + float(seed_uv[t, 0]), v + float(seed_uv[t, 1])
            rows.append((w, colour, (u / len(mine), v / len(mine))))
        groups[o] = rows
    return groups


def _mean(values):
    total = 0.0
    for x in values:
        total += x
    return total / len(values)


def seam_offset(groups, vtx_pos, pos_idx, face_count, colors, known, seeded):
    """The colours with each split vertex's group given its measured
    offsets, literally as vexlume_tools_native/fill/seam_offset.h has it;
    vtx_pos and pos_idx are the input mesh's."""
    colors = colors.copy()
    channels = colors.shape[1]
    offsets = {}
    for o, rows in groups.items():
        if all(colour is not None for _, colour, _ in rows):
            means = [_mean([colour[c] for _, colour, _ in rows]) for c in range(channels)]
            offsets[o] = [[colour[c] - means[c] for c in range(channels)] for _, colour, _ in rows]
    neighbours = {}
    for v, n, _, _ in _edge_ends(pos_idx, np.zeros_like(pos_idx), face_count):
        if v in groups and n in groups:
            neighbours.setdefault(v, set()).add(n)
    best = _nearest_sources(offsets, neighbours, vtx_pos)
    for o, rows in groups.items():
        if o not in best or not all(known[w] for w, _, _ in rows):
            continue
        if o in offsets:
            taken = offsets[o]
        else:
            source_rows, source_offsets = groups[best[o][1]], offsets[best[o][1]]
            taken = []
            for _, _, (u, v) in rows:
                squared = [(su - u) * (su - u) + (sv - v) * (sv - v) for _, _, (su, sv) in source_rows]
                taken.append(source_offsets[squared.index(min(squared))])
            means = [_mean([offset[c] for offset in taken]) for c in range(channels)]
            taken = [[offset[c] - means[c] for c in range(channels)] for offset in taken]
        fixed = [k for k, (w, _, _) in enumerate(rows) if seeded[w]]
        for c in range(channels):
            if fixed:
                base = _mean([float(colors[rows[k][0], c]) - taken[k][c] for k in fixed])
            else:
                base = (_mean([float(colors[w, c]) for w, _, _ in rows])
                        - _mean([taken[k][c] for k in range(len(rows))]))
            for k, (w, _, _) in enumerate(rows):
                if not seeded[w]:
                    colors[w, c] = np.float32(base + taken[k][c])
    return colors


def edge_distances(vtx_pos, pos_idx, face_count, sources):
    """Dijkstra over the faces' edges, 3-D lengths, from all sources at once."""
    import heapq

    distance = [math.inf] * len(vtx_pos)
    neighbours = {}
    for v, n, _, _ in _edge_ends(pos_idx, np.zeros_like(pos_idx), face_count):
        neighbours.setdefault(v, []).append(n)
    queue = []
    for v in np.flatnonzero(sources):
        distance[v] = 0.0
        queue.append((0.0, int(v)))
    heapq.heapify(queue)
    while queue:
        at, v = heapq.heappop(queue)
        if at > distance[v]:
            continue
        for n in neighbours.get(v, []):
            through = at + _length(vtx_pos, v, n)
            if through < distance[n]:
                distance[n] = through
                heapq.heappush(queue, (through, n))
    return distance


def box_diagonal(vtx_pos):
    if len(vtx_pos) == 0:
        return 0.0
    low = [min(float(p[i]) for p in vtx_pos) for i in range(3)]
    high = [max(float(p[i]) for p in vtx_pos) for i in range(3)]
    d = [high[i] - low[i] for i in range(3)]
    return math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])


def nearest_colors(vtx_pos, pos_idx, face_count, colors, known):
    """Every uncoloured vertex of a face takes the colour of the coloured
    vertex of least (squared 3-D distance, index), among those of finite
    positions."""
    colors, known = colors.copy(), known.copy()
    # A vertex with a non-finite coordinate takes no part.
    finite = np.isfinite(np.asarray(vtx_pos, np.float32)).all(axis=1)
    sources = np.flatnonzero(known & finite)
    used = set(int(v) for v in pos_idx[:face_count].reshape(-1))
    targets = [v for v in range(len(vtx_pos)) if not known[v] and v in used and finite[v]]
    if len(sources) == 0:
        return colors, known, 0

    def squared(a, b):
        d = [float(vtx_pos[a, i]) - float(vtx_pos[b, i]) for i in range(3)]
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]

    for v in targets:
        nearest = min(sources, key=lambda s: (squared(int(s), v), int(s)))
        colors[v] = colors[nearest]
        known[v] = True
    return colors, known, len(targets)


def vertex_colors_with_steps(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, colors, modes, padding,
                             seam_threshold, depth_blend, unseen_parts, seam_offset_on=True):
    """(colours, known, vtx_pos, pos_idx) of a fill with the vertex-colour
    steps: the seams split, the module's propagation, the depth blend, the
    split-off vertices without a colour given their origin's, the seam
    offset (on the blended colours and on those before the blend alike),
    the unseen parts coloured from the nearest vertex's colour before the
    blend."""
    texture, mask = np.asarray(texture, np.float32), np.asarray(mask, np.uint8)
    vtx_pos, pos_idx = np.asarray(vtx_pos, np.float32), np.asarray(pos_idx, np.int32)
    face_count = len(uv_idx)
    origin, groups, input_pos, input_idx = [], {}, vtx_pos, pos_idx
    if seam_threshold is not None:
        pos_idx, origin, groups = split_seams(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, modes,
                                              seam_threshold, with_groups=True)
        vtx_pos = np.concatenate([vtx_pos, vtx_pos[np.array(origin, np.int64)].reshape(-1, 3)])
    found, known = vertex_colors(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, colors, modes, padding)
    found = np.where(known[:, None], found, np.float32(0))
    sources = corner_sources(texture, mask, vtx_uv, np.asarray(seed_uv, np.float32), uv_idx, modes, padding)
    seeded = np.zeros(len(vtx_pos), bool)
    for v, source in zip(pos_idx[:face_count].reshape(-1), sources):
        seeded[v] |= source is not None
    if colors == "forward" and depth_blend is not None:
        smooth, smooth_known = vertex_colors(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, "smooth",
                                             modes, padding)
        distance = edge_distances(vtx_pos, pos_idx, face_count, seeded)
        length = depth_blend * box_diagonal(vtx_pos)
        blended = found.copy()
        for v in range(len(vtx_pos)):
            if known[v] and smooth_known[v]:
                depth = distance[v] / length
                w = 1.0 if distance[v] == 0.0 else math.exp(-(depth * depth))
                blended[v] = [np.float32(w * float(f) + (1.0 - w) * float(s)) for f, s in zip(found[v], smooth[v])]
            elif smooth_known[v]:
                blended[v] = smooth[v]
        unblended = np.where(known[:, None], found, blended)
        found, known = blended, known | smooth_known
    else:
        unblended = found.copy()
    count = len(vtx_pos)
    for i, v in enumerate(origin):
        copy = count - len(origin) + i
        if not known[copy] and known[v]:
            found[copy], unblended[copy], known[copy] = found[v], unblended[v], True
    if seam_offset_on and groups:
        found = seam_offset(groups, input_pos, input_idx, face_count, found, known, seeded)
        unblended = seam_offset(groups, input_pos, input_idx, face_count, unblended, known, seeded)
    if unseen_parts:
        near, near_known, _ = nearest_colors(vtx_pos, pos_idx, face_count, unblended, known)
        found = np.where((near_known & ~known)[:, None], near, found)
        known = near_known
    return found, known, vtx_pos, pos_idx
