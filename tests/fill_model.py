"""A slow, literal model of vexlume_tools.fill_texture, to compare with it
bit for bit.

Every texel is computed on its own, with Python floats (IEEE doubles) for
the geometry and np.float32 scalars for the colours, in the order the native
code uses:

* a UV corner lies at x = u * (W - 1), y = (1 - v) * (H - 1) in doubles;
  along a wrapped axis the three corners move down by whole periods (W - 1
  for repeat, 2 (W - 1) for mirror) while they stay at or above zero;
* the edge opposite corner k, evaluated from its lexicographically smaller
  end and signed towards the inside, is corner k's weight; a texel centre
  is covered when all three are >= 0;
* the weights of the corners with a colour are normalised in doubles (one
  reciprocal of their sum), rounded to float32, and the colour is their
  float32 weighted sum in corner order;
* the margin's source is the nearest island texel by squared distance, then
  the smaller column, then the upper row;
* vertex colours come from the reference model's propagation, seeded from
  the corners' texels with the gutter corners padded.
"""

import math
from collections import deque

import numpy as np

try:
    from . import reference_model as model
except ImportError:
    import reference_model as model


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


def axis_range(coordinates, mode, last):
    """(coordinates moved by whole periods, first and last centre) or None."""
    steps = period(mode, last)
    low, high = min(coordinates), max(coordinates)
    if steps == 0:
        lo, hi = max(math.ceil(low), 0), min(math.floor(high), last)
        return (coordinates, lo, hi) if lo <= hi else None
    shift = math.floor(low / steps)
    while shift * steps > low:
        shift -= 1
    if shift >= 1:
        coordinates = [c - shift * steps for c in coordinates]
        low, high = min(coordinates), max(coordinates)
    lo, hi = math.ceil(low), math.floor(high)
    return (coordinates, lo, hi) if lo <= hi else None


def edge(start, end):
    forward = start[0] < end[0] or (start[0] == end[0] and start[1] < end[1])
    lo, hi = (start, end) if forward else (end, start)
    return [lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1], 1.0 if forward else -1.0]


def edge_value(e, px, py):
    lo_x, lo_y, dx, dy, sign = e
    return sign * (dx * (py - lo_y) - dy * (px - lo_x))


def covered_texels(vtx_uv, uv_face, width, height, modes):
    """[(texel indices, (w0, w1, w2))] for every covered centre of one face, in scan order."""
    us = [float(np.float32(vtx_uv[t, 0])) * float(width - 1) for t in uv_face]
    vs = [(1.0 - float(np.float32(vtx_uv[t, 1]))) * float(height - 1) for t in uv_face]
    columns = axis_range(us, modes[0], width - 1)
    rows = axis_range(vs, modes[1], height - 1)
    if columns is None or rows is None:
        return []
    (xs, x0, x1), (ys, y0, y1) = columns, rows
    a, b, c = zip(xs, ys)
    edges = [edge(b, c), edge(c, a), edge(a, b)]
    orientation = edge_value(edges[2], c[0], c[1])
    if not orientation != 0.0:
        return []
    if orientation < 0.0:
        for e in edges:
            e[4] = -e[4]
    found = []
    for py in range(y0, y1 + 1):
        for px in range(x0, x1 + 1):
            weights = [edge_value(e, float(px), float(py)) for e in edges]
            if all(w >= 0.0 for w in weights):
                texels = [r * width + col for r in axis_texels(py, modes[1], height - 1)
                          for col in axis_texels(px, modes[0], width - 1)]
                found.append((texels, weights))
    return found


def corner_color(weights, known, corner_colors, channels):
    """The float32 colour of a covered centre: weights normalised over the known corners."""
    total = 0.0
    for k in range(3):
        if known[k]:
            total += weights[k]
    if total > 0.0:
        inverse = 1.0 / total
        share = [np.float32(w * inverse) for w in weights]
    else:
        share = [np.float32(1.0) / np.float32(sum(known))] * 3
    color = []
    for c in range(channels):
        value = np.float32(0.0)
        for k in range(3):
            if known[k]:
                value = value + share[k] * np.float32(corner_colors[k][c])
        color.append(value)
    return color


def coverage(vtx_uv, uv_idx, width, height, modes):
    covered = np.zeros(height * width, bool)
    for face in uv_idx:
        for texels, _ in covered_texels(vtx_uv, face, width, height, modes):
            covered[texels] = True
    return covered


def fill(texture, mask, vtx_uv, pos_idx, uv_idx, colors, known, modes, margin):
    """(texture, mask, (interior, margin, unfilled)) of the fill, literally."""
    height, width, channels = texture.shape
    flat_mask = mask.reshape(-1)
    out = texture.reshape(-1, channels).copy()
    out_mask = flat_mask.copy()
    covered = np.zeros(height * width, bool)
    with np.errstate(all="ignore"):
        for face in range(len(uv_idx)):
            vertices = pos_idx[face]
            corner_known = [bool(known[v]) for v in vertices]
            for texels, weights in covered_texels(vtx_uv, uv_idx[face], width, height, modes):
                covered[texels] = True
                if not any(corner_known) or all(flat_mask[t] != 0 for t in texels):
                    continue
                color = corner_color(weights, corner_known, [colors[v] for v in vertices], channels)
                for t in texels:
                    if flat_mask[t] == 0:
                        out[t] = color
                        out_mask[t] = 255
    masked = flat_mask == 0
    island = covered & (out_mask != 0)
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
    return out.reshape(height, width, channels), out_mask.reshape(height, width), (interior, padded, unfilled)


def padding_offsets(radius):
    offsets = [(dy, dx) for dy in range(-radius, radius + 1) for dx in range(-radius, radius + 1) if (dy, dx) != (0, 0)]
    return sorted(offsets, key=lambda o: (o[0] ** 2 + o[1] ** 2, o[0], o[1]))


def corner_sources(texture, mask, vtx_uv, seed_uv, uv_idx, modes, padding):
    """Per corner, the texel it takes its colour from, or None."""
    height, width, _ = texture.shape
    flat_mask = mask.reshape(-1)
    covered = coverage(vtx_uv, uv_idx, width, height, modes) if padding > 0 else None
    sources = []
    for t in uv_idx.reshape(-1):
        x, y = model.texel_of(seed_uv[t, 0], seed_uv[t, 1], width, height)
        source = y * width + x
        if flat_mask[source] == 0:
            found = None
            if covered is not None and not covered[source]:
                for dy, dx in padding_offsets(padding):
                    cy, cx = y + dy, x + dx
                    if 0 <= cy < height and 0 <= cx < width:
                        candidate = cy * width + cx
                        if flat_mask[candidate] != 0 and covered[candidate]:
                            found = candidate
                            break
            source = found
        sources.append(source)
    return sources


def vertex_colors(texture, mask, vtx_pos, vtx_uv, seed_uv, pos_idx, uv_idx, colors, modes, padding):
    """(colours (N, C), known (N,)) from the reference propagation."""
    mesh = model.Mesh(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx)
    flat = mesh.texture.reshape(-1, mesh.channels)
    sources = corner_sources(mesh.texture, mesh.mask, mesh.vtx_uv, np.asarray(seed_uv, np.float32), mesh.uv_idx,
                             modes, padding)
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
