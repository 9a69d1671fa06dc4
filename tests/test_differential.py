"""Bit-for-bit comparison of vexlume with the pure-Python model in
reference_model.py, plus hand-made fixtures that pin the model itself to
numbers worked out by hand."""

import numpy as np
import pytest

try:
    from . import reference_model as model
except ImportError:
    import reference_model as model


@pytest.fixture(scope="module")
def vexlume():
    import vexlume as module
    return module


# ---------------------------------------------------------------------------
# Running either implementation
# ---------------------------------------------------------------------------

PIPELINES = ["inpaint-smooth", "inpaint-forward", "vertex-colors"]


def run(impl, pipeline, case, vexlume_module=None):
    args = (case["texture"], case["mask"], case["vtx_pos"], case["vtx_uv"],
            case["pos_idx"], case["uv_idx"])
    if impl == "model":
        if pipeline == "vertex-colors":
            return model.vertex_colors(*args)
        return model.inpaint(*args, method=pipeline.split("-")[1])
    if pipeline == "vertex-colors":
        return vexlume_module.meshVerticeColor(*args, method="smooth")
    return vexlume_module.meshVerticeInpaint(*args, method=pipeline.split("-")[1])


@pytest.fixture(params=["model", "module"])
def impl(request):
    """Run a fixture through the model and through the module alike."""
    if request.param == "module":
        module = request.getfixturevalue("vexlume")
        return lambda pipeline, case: run("module", pipeline, case, module)
    return lambda pipeline, case: run("model", pipeline, case)


def make_case(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx):
    return dict(
        texture=np.asarray(texture, dtype=np.float32),
        mask=np.asarray(mask, dtype=np.uint8),
        vtx_pos=np.asarray(vtx_pos, dtype=np.float32).reshape(-1, 3),
        vtx_uv=np.asarray(vtx_uv, dtype=np.float32).reshape(-1, 2),
        pos_idx=np.asarray(pos_idx, dtype=np.int32).reshape(-1, 3),
        uv_idx=np.asarray(uv_idx, dtype=np.int32).reshape(-1, 3),
    )


def bits(a):
    return np.ascontiguousarray(a).view(np.uint32)


def f32(x):
    return np.float32(x)


# ---------------------------------------------------------------------------
# Random meshes
# ---------------------------------------------------------------------------

def uv_coordinate(rng, extent, is_v):
    """One texture coordinate for an axis of ``extent`` texels.

    Favours values that land exactly on texel centres and on the half-way
    points between texels, values one float32 step either side of a half,
    the edges 0 and 1 and values slightly outside [0, 1].
    """
    span = extent - 1
    kind = rng.integers(0, 8)
    if kind == 1 and span > 0:
        t = rng.integers(0, span + 1) / span
    elif kind in (2, 3) and span > 0:
        t = (2 * rng.integers(0, span) + 1) / (2 * span)
    elif kind == 4 and span > 0:
        half = np.float32((2 * rng.integers(0, span) + 1) / (2 * span))
        step = np.float32(np.inf if rng.integers(0, 2) else -np.inf)
        t = float(np.nextafter(half, step))
    elif kind == 5:
        t = float(rng.integers(0, 2))
    elif kind == 6:
        t = -0.1 * rng.random() if rng.integers(0, 2) else 1.0 + 0.1 * rng.random()
    else:
        t = rng.random()
    # Rows count down from v = 1, so v = 1 - t lands on row t * (height - 1).
    return np.float32(1.0 - t) if is_v else np.float32(t)


def random_positions(rng, n):
    kind = rng.integers(0, 4)
    if kind == 0:  # integer grid: exact distances such as 3, 5 or 10
        pos = rng.integers(-6, 7, size=(n, 3)).astype(np.float32)
    elif kind == 1:
        pos = rng.uniform(-2.0, 2.0, size=(n, 3)).astype(np.float32)
    elif kind == 2:  # within the 0.0001 distance clamp of each other
        pos = rng.uniform(-6e-5, 6e-5, size=(n, 3)).astype(np.float32)
    else:  # widely spread scales
        pos = (rng.uniform(-1, 1, size=(n, 3))
               * 10.0 ** rng.integers(-3, 4, size=(n, 1))).astype(np.float32)
    if n > 1 and rng.random() < 0.5:  # coincident vertices
        for _ in range(rng.integers(1, max(2, n // 3))):
            pos[rng.integers(0, n)] = pos[rng.integers(0, n)]
    return pos


def random_faces(rng, n):
    """Triangles over a subset of the n vertices, with repeated vertices,
    duplicated and reversed faces mixed in."""
    used = n if rng.random() < 0.6 else int(rng.integers(1, n + 1))
    order = rng.permutation(n)[:used]
    budget = int(rng.integers(0, 61))
    kind = rng.integers(0, 3)
    faces = []
    if kind == 0:  # triangle soup
        faces = [list(rng.choice(order, 3)) for _ in range(budget)]
    elif kind == 1 and used >= 3:  # consistently wound strip
        for i in range(min(budget, used - 2)):
            a, b, c = order[i], order[i + 1], order[i + 2]
            faces.append([a, b, c] if i % 2 == 0 else [b, a, c])
    elif used >= 2:  # fan around the first vertex
        for i in range(1, min(budget, used - 1) + 1):
            faces.append([order[0], order[i], order[(i + 1) % used]])
    extras = int(rng.integers(0, 6))
    for _ in range(extras):
        if len(faces) >= 60:
            break
        kind = rng.integers(0, 3)
        if kind == 0:  # a face that names a vertex twice or three times
            a, b = rng.choice(order, 2)
            faces.append([a, a, b] if rng.random() < 0.7 else [a, a, a])
        elif kind == 1 and faces:  # duplicated face
            faces.append(list(faces[rng.integers(0, len(faces))]))
        elif faces:  # a face wound against another
            faces.append(list(faces[rng.integers(0, len(faces))])[::-1])
    if faces and rng.random() < 0.5:
        rng.shuffle(faces)
    return np.array(faces, dtype=np.int32).reshape(-1, 3)


def random_case(seed):
    rng = np.random.default_rng(seed)
    height = int(rng.choice([1, 2, 3, 5, 6, 8, 9, 16, int(rng.integers(1, 17))]))
    width = int(rng.choice([1, 2, 3, 5, 6, 8, 9, 16, int(rng.integers(1, 17))]))
    channels = int(rng.choice([1, 3, 4, 3, 2, 5]))

    texture = rng.uniform(-1.0, 2.0, size=(height, width, channels)).astype(np.float32)
    if rng.random() < 0.3:  # values with short binary expansions
        texture = (rng.integers(-16, 17, size=texture.shape) / 8.0).astype(np.float32)
    if rng.random() < 0.2:
        texture.reshape(-1)[rng.integers(0, texture.size)] = np.float32(-0.0)

    n = int(rng.integers(0, 41)) if rng.random() < 0.9 else 0
    vtx_pos = random_positions(rng, n)
    pos_idx = random_faces(rng, n) if n > 0 else np.zeros((0, 3), np.int32)
    face_count = pos_idx.shape[0]

    uv_kind = rng.integers(0, 3)
    if face_count == 0:
        uv_count = int(rng.integers(0, 4))
        uv_idx = np.zeros((0, 3), np.int32)
    elif uv_kind == 0:  # one UV per position
        uv_count = n
        uv_idx = pos_idx.copy()
    elif uv_kind == 1:  # one UV per corner, as on a fully split seam
        uv_count = 3 * face_count
        uv_idx = np.arange(uv_count, dtype=np.int32).reshape(-1, 3)
    else:  # shared pool of UVs
        uv_count = int(rng.integers(1, 41))
        uv_idx = rng.integers(0, uv_count, size=(face_count, 3)).astype(np.int32)
    vtx_uv = np.array([[uv_coordinate(rng, width, False), uv_coordinate(rng, height, True)]
                       for _ in range(uv_count)], dtype=np.float32).reshape(-1, 2)

    valid_bytes = np.array([1, 255, int(rng.integers(2, 255))], dtype=np.uint8)
    mask_kind = rng.integers(0, 4)
    if mask_kind == 0:  # no valid texel at all
        mask = np.zeros((height, width), np.uint8)
    elif mask_kind == 1:  # sparse: only the texels under a couple of corners
        mask = np.zeros((height, width), np.uint8)
        for _ in range(int(rng.integers(1, 3))):
            if face_count:
                t = uv_idx[rng.integers(0, face_count), rng.integers(0, 3)]
                x, y = model.texel_of(vtx_uv[t, 0], vtx_uv[t, 1], width, height)
                mask[y, x] = rng.choice(valid_bytes)
    else:
        p_valid = rng.choice([0.1, 0.3, 0.5, 0.8, 1.0])
        valid = rng.random((height, width)) < p_valid
        mask = np.where(valid, rng.choice(valid_bytes, size=(height, width)), 0).astype(np.uint8)

    return dict(texture=texture, mask=mask, vtx_pos=vtx_pos, vtx_uv=vtx_uv,
                pos_idx=pos_idx, uv_idx=uv_idx)


SEEDS = range(300)


def describe(case):
    h, w, c = case["texture"].shape
    return (f"texture {h}x{w}x{c}, {case['vtx_pos'].shape[0]} vertices, "
            f"{case['pos_idx'].shape[0]} faces, {case['vtx_uv'].shape[0]} uvs")


@pytest.mark.parametrize("pipeline", PIPELINES)
@pytest.mark.parametrize("seed", SEEDS)
def test_module_matches_model_bit_for_bit(vexlume, seed, pipeline):
    case = random_case(seed)
    before = {k: v.copy() for k, v in case.items()}
    expected = run("model", pipeline, case)
    found = run("module", pipeline, case, vexlume)

    assert isinstance(found, tuple) and len(found) == 2
    height, width, channels = case["texture"].shape
    if pipeline == "vertex-colors":
        n = case["vtx_pos"].shape[0]
        shapes = [(n, channels), (n,)]
    else:
        shapes = [(height, width, channels), (height, width)]
    for array, shape, dtype in zip(found, shapes, [np.float32, np.uint8]):
        assert isinstance(array, np.ndarray)
        assert array.dtype == dtype
        assert array.shape == shape
        assert array.flags.c_contiguous
    info = describe(case)
    np.testing.assert_array_equal(bits(found[0]), bits(expected[0]), err_msg=info)
    np.testing.assert_array_equal(found[1], expected[1], err_msg=info)
    if pipeline == "vertex-colors":
        assert set(np.unique(found[1])) <= {0, 1, 2}
    for key, value in before.items():  # inputs are read, never written
        assert case[key].tobytes() == value.tobytes(), key


def test_random_meshes_cover_the_interesting_shapes():
    """The generator must keep producing the cases the comparison is for."""
    cases = [random_case(seed) for seed in SEEDS]
    seen = dict(empty=0, unused_vertex=0, repeated_vertex=0, duplicated_face=0,
                no_valid_corner=0, odd_mask_byte=0, uv_outside=0, coincident=0,
                channels={1: 0, 2: 0, 3: 0, 4: 0, 5: 0})
    for case in cases:
        n = case["vtx_pos"].shape[0]
        faces = case["pos_idx"]
        seen["channels"][case["texture"].shape[2]] += 1
        seen["empty"] += faces.shape[0] == 0
        seen["unused_vertex"] += n > len(set(faces.reshape(-1).tolist()))
        seen["repeated_vertex"] += any(len(set(f)) < 3 for f in faces.tolist())
        seen["duplicated_face"] += len({tuple(f) for f in faces.tolist()}) < len(faces)
        seen["odd_mask_byte"] += bool(np.any((case["mask"] != 0) & (case["mask"] != 255)))
        uv = case["vtx_uv"]
        seen["uv_outside"] += bool(np.any((uv < 0) | (uv > 1)))
        seen["coincident"] += len({tuple(p) for p in case["vtx_pos"].tolist()}) < n
        h, w, _ = case["texture"].shape
        valid = [case["mask"][y, x] != 0 for x, y in
                 (model.texel_of(uv[t, 0], uv[t, 1], w, h) for t in case["uv_idx"].reshape(-1))]
        seen["no_valid_corner"] += faces.shape[0] > 0 and not any(valid)
    per_channels = seen.pop("channels")
    seen.update({f"{k} channels": v for k, v in per_channels.items()})
    assert min(seen.values()) >= 5, seen


# ---------------------------------------------------------------------------
# The model against hand-worked numbers
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("a, b, weight", [
    ((0, 0, 0), (10, 0, 0), 0.010000000707805157),
    ((0, 0, 0), (0, 3, 0), 0.111111119389534),
    ((1, 2, 2), (0, 0, 0), 0.111111119389534),     # (1, 2, 2) has length 3
    ((0, 0, 0), (0, 0, 1), 1.0),
    ((0, 0, 0), (2, 0, 0), 0.25),
    ((5, 5, 5), (5, 5, 5), 1e8),                    # coincident
    ((0, 0, 0), (0, 0, 5e-5), 1e8),                 # inside the 0.0001 clamp
])
def test_distance_weight(a, b, weight):
    assert model.distance_weight(a, b) == f32(weight)
    assert bits(model.distance_weight(b, a)) == bits(f32(weight))


def test_distance_weight_rounds_the_reciprocal_before_squaring():
    # Rounding 1/d**2 once would land one float32 step lower.
    for d, weight in [(10, 0.010000000707805157), (3, 0.111111119389534)]:
        once = f32(1.0 / (d * d))
        assert np.nextafter(once, f32(1)) == f32(weight)


@pytest.mark.parametrize("width, height, u, v, column, row", [
    (6, 6, 0.5, 0.5, 3, 3),                         # 2.5 rounds away from zero
    (6, 1, 0.1, 0.0, 1, 0),                         # float32 5 * 0.1 is exactly 0.5
    (1024, 1, np.float32(2.5 / 1023), 0.0, 3, 0),   # float32 product is exactly 2.5
    (1, 1024, 0.0, np.float32(1 - 64.5 / 1023), 0, 64),  # float64 row stays below 64.5
    (5, 4, 1.0, 0.0, 4, 3),
    (5, 4, 0.0, 1.0, 0, 0),
    (1, 1, 0.7, 0.3, 0, 0),
    (5, 4, -0.3, 1.4, 0, 0),                        # outside: nearest edge texel
    (5, 4, 1.2, -0.5, 4, 3),
    (5, 4, -0.1, 0.5, 0, 2),                        # -0.4 rounds to 0; 1.5 rounds to 2
])
def test_texel_of(width, height, u, v, column, row):
    assert model.texel_of(np.float32(u), np.float32(v), width, height) == (column, row)


@pytest.mark.parametrize("faces, vertex_count, rings", [
    ([(0, 1, 2)], 4, [[1], [2], [0], []]),
    ([(0, 1, 2), (0, 2, 3)], 4, [[1, 2], [2], [0, 3], [0]]),
    ([(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)], 4,
     [[2, 1, 3], [0, 3, 2], [1, 0, 3], [0, 2, 1]]),
    ([(0, 1, 2), (0, 1, 2)], 3, [[1, 1], [2, 2], [0, 0]]),
    ([(5, 5, 6)], 7, [[], [], [], [], [], [5, 6], [5]]),
    ([], 2, [[], []]),
])
def test_vertex_ring(faces, vertex_count, rings):
    assert model.build_vertex_ring(np.array(faces, np.int32).reshape(-1, 3), vertex_count) == rings


@pytest.mark.parametrize("pending, passes", [
    ([1, 2], 2),   # a then b: both filled in the first pass
    ([2, 1], 6),   # b then a: b waits a pass; patience 3, 4, 3, 2, 1, 0
    ([], 2),
])
def test_smoothing_stop_rule(pending, passes):
    # s = 0 is known, ring(a = 1) = [s], ring(b = 2) = [a].
    ring = [[], [0], [1]]
    weights = [f32(1), f32(0), f32(0)]
    colours = [[f32(0.5)], [f32(0)], [f32(0)]]
    where = {0: (0, 0, 0), 1: (1, 0, 0), 2: (2, 0, 0)}
    ran = model.smooth_propagate(lambda i: where[i], ring, weights, colours, pending,
                                 lambda w: w > 0, lambda w: f32(1), channels=1)
    assert ran == passes
    if pending:
        assert colours[2] == [f32(0.5)] and weights[2] == f32(1)


def test_smoothing_own_colour_counts_when_in_own_ring():
    # Vertex 0 lists itself (weight 1e8) and a neighbour 2**-10 away (2**20).
    ring = [[0, 1], []]
    weights = [f32(1), f32(1)]
    colours = [[f32(1)], [f32(0)]]
    where = {0: (0, 0, 0), 1: (0, 2.0 ** -10, 0)}
    model.smooth_propagate(lambda i: where[i], ring, weights, colours, [0], lambda w: w > 0,
                           lambda w: f32(1), channels=1)
    # Two passes, each mixing the current own colour with 0 at 1e8 : 2**20.
    assert model.distance_weight(where[0], where[1]) == f32(2 ** 20)
    total = f32(1e8 + 2 ** 20)   # exact in float32
    first = f32(1e8) / total
    assert colours[0] == [f32(1e8) * first / total]
    assert colours[0][0] < first < f32(1)


# ---------------------------------------------------------------------------
# Hand-made meshes, run through the model and the module alike
# ---------------------------------------------------------------------------

# Three vertices on a line, a texture row of three texels:
#
#     texel:   [ masked 7.0 ][ 1.0 ][ 0.0 ]       u = 0, 0.5, 1
#     vertex:      0 @ x=0    1 @ x=1  2 @ x=2
#
# faces (0, 1, 2) and (0, 2, 1): ring(0) = [1, 2], ring(1) = [2, 0],
# ring(2) = [0, 1].  Vertex 0 draws (smooth) or receives (forward) from
# the neighbours at distances 1 and 2: (1 * 1.0 + 0.25 * 0.0) / 1.25.
LINE = make_case(
    texture=[[[7.0], [1.0], [0.0]]], mask=[[0, 255, 1]],
    vtx_pos=[(0, 0, 0), (1, 0, 0), (2, 0, 0)], vtx_uv=[(0, 0), (0.5, 0), (1, 0)],
    pos_idx=[(0, 1, 2), (0, 2, 1)], uv_idx=[(0, 1, 2), (0, 2, 1)])
FOUR_FIFTHS = 0.800000011920929


@pytest.mark.parametrize("method", ["smooth", "forward"])
def test_inpaint_weighted_mean_of_two_neighbours(impl, method):
    texture, mask = impl(f"inpaint-{method}", LINE)
    assert bits(texture).tolist() == bits(np.array([[[FOUR_FIFTHS], [1.0], [0.0]]],
                                                   np.float32)).tolist()
    assert mask.tolist() == [[255, 255, 255]]


def test_vertex_colours_weighted_mean_of_two_neighbours(impl):
    colours, states = impl("vertex-colors", LINE)
    assert colours.tolist() == [[f32(FOUR_FIFTHS)], [1.0], [0.0]]
    assert states.tolist() == [2, 1, 1]


def single_vertex(width, height, u, v, channels=1):
    """One vertex on one UV, in a texture whose texel (x, y) holds y*W + x."""
    values = np.arange(width * height, dtype=np.float32).reshape(height, width, 1)
    return make_case(texture=np.repeat(values, channels, axis=2),
                     mask=np.full((height, width), 255), vtx_pos=[(0, 0, 0)],
                     vtx_uv=[(u, v)], pos_idx=[(0, 0, 0)], uv_idx=[(0, 0, 0)])


@pytest.mark.parametrize("width, height, u, v, column, row", [
    (6, 1, 0.5, 0.5, 3, 0),
    (1, 6, 0.5, 0.5, 0, 3),
    (1024, 1, np.float32(2.5 / 1023), 0.0, 3, 0),
    (1, 1024, 0.0, np.float32(1 - 64.5 / 1023), 0, 64),
    (4, 3, 0.0, 0.0, 0, 2),    # UV origin: last row, first column
    (4, 3, 1.0, 1.0, 3, 0),    # (1, 1): first row, last column
    (4, 3, -0.25, 1.5, 0, 0),  # outside [0, 1]: nearest edge texel
    (4, 3, 1.25, -0.5, 3, 2),
])
def test_vertex_samples_the_addressed_texel(impl, width, height, u, v, column, row):
    case = single_vertex(width, height, u, v)
    colours, states = impl("vertex-colors", case)
    assert colours.tolist() == [[row * width + column]]
    assert states.tolist() == [1]
    texture, mask = impl("inpaint-smooth", case)
    assert texture.reshape(-1).tolist() == case["texture"].reshape(-1).tolist()
    assert mask.reshape(-1).tolist() == [255] * (width * height)


# Vertex 0 has corners on texels 0, 1, 2 (faces 0 and 1) of a 1x3 texture:
# texel 0 valid (byte 1), texel 1 masked out, texel 2 valid (byte 9).
#
#     face 0: (0, 1, 1) on UVs (u=0, u=0.5, u=0.5)    texel 0 -> vertex 0
#     face 1: (0, 1, 1) on UVs (u=1, u=1,   u=1)      texel 2 -> vertex 0 and 1
#
# The later valid corner wins (texel 2), vertex 1 ends with texel 2's colour
# too, and stamping writes vertex 0's colour over texel 0 as well.
LAST_CORNER = make_case(
    texture=[[[1, 2, 3], [4, 5, 6], [7, 8, 9]]], mask=[[1, 0, 9]],
    vtx_pos=[(0, 0, 0), (0, 0, 1)], vtx_uv=[(0, 0), (0.5, 0), (1, 0)],
    pos_idx=[(0, 1, 1), (0, 1, 1)], uv_idx=[(0, 1, 1), (2, 2, 2)])


def test_seeding_keeps_the_last_valid_corner(impl):
    colours, states = impl("vertex-colors", LAST_CORNER)
    # Vertex 1 was listed twice as pending; ring(1) = [1, 0, 1, 0] holds
    # itself and vertex 0 (both known, both the colour of texel 2).
    assert colours.tolist() == [[7, 8, 9], [7, 8, 9]]
    assert states.tolist() == [1, 2]


@pytest.mark.parametrize("method", ["smooth", "forward"])
def test_stamping_covers_every_corner_of_a_coloured_vertex(impl, method):
    texture, mask = impl(f"inpaint-{method}", LAST_CORNER)
    assert texture.tolist() == [[[7, 8, 9], [7, 8, 9], [7, 8, 9]]]
    assert mask.tolist() == [[255, 255, 255]]


# Two separate triangles on a 1x5 texture row (u = 0, 0.25, 0.5, 0.75):
#
#     texel:  [ 0.5 byte 3 ][ 2 masked ][ 4 masked ][ 8 masked ][ 16 byte 7 ]
#     face 0: (0, 1, 2) on texels 0, 1, 1   -> 0 seeded, 1 and 2 filled
#     face 1: (3, 4, 5) on texels 2, 3, 3   -> no valid corner, never reached
#
# Texel 4 lies under no corner and keeps its odd mask byte.
ISLANDS = make_case(
    texture=[[[0.5], [2.0], [4.0], [8.0], [16.0]]], mask=[[3, 0, 0, 0, 7]],
    vtx_pos=[(0, 0, 0), (1, 0, 0), (0, 1, 0), (5, 0, 0), (6, 0, 0), (5, 1, 0)],
    vtx_uv=[(0, 0), (0.25, 0), (0.5, 0), (0.75, 0)],
    pos_idx=[(0, 1, 2), (3, 4, 5)], uv_idx=[(0, 1, 1), (2, 3, 3)])


@pytest.mark.parametrize("method", ["smooth", "forward"])
def test_unreached_island_is_not_stamped(impl, method):
    texture, mask = impl(f"inpaint-{method}", ISLANDS)
    assert texture.tolist() == [[[0.5], [0.5], [4.0], [8.0], [16.0]]]
    assert mask.tolist() == [[255, 255, 0, 0, 7]]


def test_unreached_island_has_state_zero(impl):
    colours, states = impl("vertex-colors", ISLANDS)
    assert states.tolist() == [1, 2, 2, 0, 0, 0]
    assert colours.tolist() == [[0.5]] * 3 + [[0.0]] * 3


@pytest.mark.parametrize("channels", [1, 3, 4])
def test_empty_mesh(impl, channels):
    case = make_case(texture=np.full((2, 3, channels), 0.25), mask=[[0, 1, 2], [3, 4, 255]],
                     vtx_pos=np.zeros((0, 3)), vtx_uv=np.zeros((0, 2)),
                     pos_idx=np.zeros((0, 3)), uv_idx=np.zeros((0, 3)))
    for method in ("smooth", "forward"):
        texture, mask = impl(f"inpaint-{method}", case)
        assert texture.shape == (2, 3, channels)
        assert bits(texture).tolist() == bits(case["texture"]).tolist()
        assert mask.tolist() == case["mask"].tolist()
    colours, states = impl("vertex-colors", case)
    assert colours.shape == (0, channels) and states.shape == (0,)
