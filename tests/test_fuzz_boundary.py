"""Fuzzing of the Python boundary: arguments of every kind the two functions
can meet, most of them a valid small mesh with one to a few arguments spoilt.

Every call must give the documented arrays or the documented exception: a
result exactly when the converted arguments are valid, TypeError when an
argument cannot be converted, ValueError when one is invalid (MemoryError is
always allowed). The inputs must come out of the call unchanged, the results
must be fresh arrays, and the same arguments converted to dense arrays of the
module's own element types must give the same bits.

VEXLUME_FUZZ_EXAMPLES=N runs N cases per function with random search
(scripts/fuzz.sh); without it each function gets a fixed set of cases, the
same on every run.
"""

import functools
import warnings
from dataclasses import dataclass, field

import numpy as np
from hypothesis import given
from hypothesis import strategies as st

import vexlume
from fixtures import ArrayLike, bits
from fuzzing import fuzz_settings

NAMES = ("texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx")
MODULE_DTYPES = dict(zip(NAMES, (np.float32, np.uint8, np.float32, np.float32, np.int32, np.int32)))
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1

INPAINT_METHODS = {b"smooth", b"forward"}
COLOR_METHODS = {b"smooth"}
METHOD_ERRORS = {
    "meshVerticeInpaint": "Invalid method. Use 'smooth' or 'forward'.",
    "meshVerticeColor": "Invalid method. Use 'smooth'.",
}

FUZZ = fuzz_settings(3000)


class DefaultMethod:
    def __repr__(self):
        return "<omitted>"


OMITTED = DefaultMethod()


@dataclass
class Case:
    args: dict
    method: object = OMITTED
    keywords: bool = False
    notes: list = field(default_factory=list)  # how a valid mesh was spoilt


@functools.cache
def below(count):
    return st.integers(0, count - 1)


def pick(draw, options):
    """One of the options; shrinks towards the first."""
    return options[draw(below(len(options)))]


def quiet(function, *args, **kwargs):
    # Casting NaN or complex numbers warns; the casts themselves are intended.
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        return function(*args, **kwargs)


# ---------------------------------------------------------------------------
# Array layouts and element types
# ---------------------------------------------------------------------------

def fortran(a):
    return np.asfortranarray(a)


def transposed(a):
    # Same values, memory in reverse axis order.
    return np.ascontiguousarray(a.T).T


def strided(a):
    if a.ndim == 0:
        return a.copy()
    for axis in range(a.ndim):
        a = np.repeat(a, 2, axis=axis)
    return a[(slice(None, None, 2),) * a.ndim]


def reversed_memory(a):
    return np.flip(np.flip(a).copy()) if a.ndim else a.copy()


def broadcast(a):
    # Every element equal to the first one, with zero strides.
    return np.broadcast_to(a[(slice(0, 1),) * a.ndim] if a.ndim else a, a.shape)


def read_only(a):
    a = a.copy()
    a.flags.writeable = False
    return a


LAYOUTS = [fortran, transposed, strided, reversed_memory, broadcast, read_only]

DTYPES = [np.dtype(t) for t in (
    "f2", "f4", "f8", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8", "?", "c8", "c16",
    "O", ">f4", ">i8", "m8[s]", "U4",
)]


def cast(a, dtype):
    if a.dtype.kind in "OUm":  # through float64, which every one of them casts to
        a = quiet(a.astype, np.float64)
    if dtype.kind == "U":
        return quiet(a.astype, np.int64).astype(dtype)
    if dtype.kind == "O":
        return np.array(a.tolist(), dtype=object).reshape(a.shape)
    return quiet(a.astype, dtype)


def layouts(draw, a):
    """The array in a layout other than its own, sometimes also read-only."""
    layout = pick(draw, LAYOUTS)
    a, note = layout(a), layout.__name__
    if layout is not read_only and draw(st.booleans()):
        a = a.view()  # some layouts hand back their argument itself
        a.flags.writeable = False
        note += ", read-only"
    return a, note


def other_forms(a):
    """What else can stand for an array: nested lists, __array__, a masked
    array (its first element masked), a buffer."""
    first = (np.arange(a.size) == 0).reshape(a.shape)
    forms = [a.tolist, lambda: ArrayLike(a), lambda: np.ma.masked_array(a, mask=first)]
    if a.dtype.kind not in "OmU":
        forms.append(lambda: memoryview(a))
    return forms


# ---------------------------------------------------------------------------
# Wild arguments: anything at all
# ---------------------------------------------------------------------------

PYTHON_VALUES = [
    None, True, 0, -1, 7, 2**31, 2**63, 2**64, 1.5, float("nan"), float("-inf"), 1j, "", "abc", "1.5",
    b"\x00\x01", bytearray(b"ab"), [], [[]], [[1, 2], [3]], [[0, 1, 2]], [[0.5, float("nan")]], {"a": 1},
    (1, 2, 3), range(3), object(), np.float32(2.5), np.int64(2**40),
]


@st.composite
def wild_arrays(draw):
    ndim = draw(st.integers(0, 4))
    shape = tuple(draw(st.lists(st.integers(0, 4), min_size=ndim, max_size=ndim)))
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    values = rng.choice([0.0, 1.0, -1.0, 0.5, 2.0, 3.0, 2**31, 2**63, -(2**63), np.nan, np.inf, 1e300], size=shape)
    a = cast(values, pick(draw, DTYPES))
    if draw(st.booleans()):
        a, _ = layouts(draw, a)
    return a


WILD_ARRAYS = wild_arrays()


@st.composite
def wild_values(draw):
    kind = draw(st.integers(0, 3))
    if kind == 0:
        return pick(draw, PYTHON_VALUES)
    a = draw(WILD_ARRAYS)
    if kind == 1 and a.size:
        return pick(draw, other_forms(a))()
    return a


WILD_VALUES = wild_values()


# ---------------------------------------------------------------------------
# Near-valid meshes
# ---------------------------------------------------------------------------

def face_rows(rng, topology, vertices, count):
    if topology == "random":
        return rng.integers(0, vertices, (count, 3))
    i = np.arange(count)
    if topology == "strip":  # long chains: many smoothing passes or waves
        return np.stack([i, i + 1, i + 2], axis=1) % vertices
    if topology == "repeated":  # a few faces written again and again: long rings that repeat their members
        return rng.integers(0, vertices, (1 + count // 12, 3))[i % (1 + count // 12)]
    return np.stack([np.zeros_like(i), i + 1, i + 2], axis=1) % vertices  # fan


@st.composite
def valid_meshes(draw):
    # The sizes are drawn so that they shrink; the seed fills in the rest.
    height, width, channels = draw(st.integers(1, 16)), draw(st.integers(1, 16)), draw(st.integers(1, 5))
    vertices, face_count = draw(st.integers(1, 30)), draw(st.integers(0, 40))
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    shared_uvs = rng.random() < 0.5  # one UV per position, or a separate UV set
    uv_count = vertices if shared_uvs else rng.integers(1, 31)

    valid = rng.random((height, width)) < rng.choice([0.0, 0.3, 0.7, 1.0])
    mask = np.where(valid, rng.integers(1, 256, valid.shape) if rng.random() < 0.5 else 255, 0)
    vtx_pos = rng.normal(size=(vertices, 3))
    if rng.random() < 0.3:
        vtx_pos = np.round(vtx_pos)  # coincident vertices: zero distances
    # Multiples of 1/32 land exactly on texel centres and on halves between them.
    vtx_uv = rng.integers(0, 33, (uv_count, 2)) / 32 if rng.random() < 0.5 else rng.random((uv_count, 2))
    pos_idx = face_rows(rng, rng.choice(["random", "strip", "fan", "repeated"]), vertices, face_count)
    uv_idx = pos_idx.copy() if shared_uvs else face_rows(rng, "random", uv_count, face_count)
    return {
        "texture": rng.uniform(-0.5, 1.5, (height, width, channels)).astype(np.float32),
        "mask": mask.astype(np.uint8),
        "vtx_pos": vtx_pos.astype(np.float32),
        "vtx_uv": vtx_uv.astype(np.float32),
        "pos_idx": pos_idx.astype(np.int32),
        "uv_idx": uv_idx.astype(np.int32),
    }


VALID_MESHES = valid_meshes()


def index_specials(count):
    """Index values at and beyond the bounds of an array of `count` rows."""
    return [-1, -2, count - 1, count, count + 1, INT32_MAX, 2**31, INT32_MIN, INT32_MIN - 1,
            2**32, 2**32 + count - 1, 2**63 - 1, -(2**63), 2**63, 2**64 - 1]


def holding(draw, a, value):
    """A copy of `a` in an element type that holds `value` exactly."""
    if isinstance(value, int):
        dtypes = [np.dtype(t) for t in (a.dtype, np.int64, np.uint64) if np.dtype(t).kind in "iu"]
        return cast(a, pick(draw, [t for t in dtypes if np.iinfo(t).min <= value <= np.iinfo(t).max]))
    if a.dtype != np.float32 or float(quiet(np.float32, value)) != value and value == value:
        return cast(a, np.dtype(np.float64))
    return a.copy()


FLOAT32_MAX = float(np.finfo(np.float32).max)
FLOAT32_JUST_BELOW_0 = float(np.nextafter(np.float32(0), np.float32(-1)))
FLOAT32_JUST_ABOVE_1 = float(np.nextafter(np.float32(1), np.float32(2)))
UV_SPECIALS = [np.nan, np.inf, -np.inf, FLOAT32_JUST_BELOW_0, FLOAT32_JUST_ABOVE_1, np.nextafter(1.0, 2.0),
               -0.0, 0.0, 0.5, 1.0, 1e30, -1e30, 1e39, FLOAT32_MAX, 1e-45]
# Squared distances that overflow to infinity or underflow to zero.
POSITION_SPECIALS = [np.nan, np.inf, -np.inf, 1e38, 1e-30, -0.0, 1e39, FLOAT32_MAX]
TEXTURE_SPECIALS = [np.nan, np.inf, -np.inf, FLOAT32_MAX, 1e-45, -0.0, 1e39]
MASK_SPECIALS = [0, 1, 255, 256, -1, 0.5, np.nan, True]
SPECIALS = {"vtx_uv": UV_SPECIALS, "vtx_pos": POSITION_SPECIALS, "texture": TEXTURE_SPECIALS, "mask": MASK_SPECIALS}


def set_value(draw, mesh, name, valid):
    a = mesh[name]
    if name in ("pos_idx", "uv_idx"):
        value = pick(draw, index_specials(len(valid["vtx_pos" if name == "pos_idx" else "vtx_uv"])))
    else:
        value = pick(draw, SPECIALS[name])
    if a.size == 0:
        return a, "no element to set"
    where = np.unravel_index(draw(st.integers(0, a.size - 1)), a.shape)
    a = holding(draw, a, value)
    quiet(a.__setitem__, where, value)
    return a, f"[{', '.join(map(str, where))}] = {value!r} in {a.dtype}"


def reshape(draw, mesh, name, valid):
    a = mesh[name]
    if name == "mask" and draw(st.booleans()):
        # Any shape with H * W elements is accepted.
        height, width = valid["texture"].shape[:2]
        shape = pick(draw, [(width, height), (height * width, 1), (1, height, width, 1)])
        return valid["mask"].reshape(shape), f"reshaped to {shape}"
    changes = {
        "ravel": np.ravel,
        "leading axis": lambda a: a[None],
        "trailing axis": lambda a: a[..., None],
        "transposed": lambda a: a.T,
    }
    if a.ndim:
        changes.update({
            "first rows": lambda a: a[: draw(st.integers(0, len(a)))],
            "rows repeated": lambda a: np.concatenate([a, a[: draw(st.integers(1, 3))]]),
            "no columns": lambda a: a[..., :0],
        })
    if a.ndim and a.shape[-1]:
        changes["last axis dropped"] = lambda a: a[..., 0]
    change = pick(draw, sorted(changes))
    return changes[change](a), change


def retype(draw, mesh, name):
    a = mesh[name]
    kind = draw(st.integers(0, 2))
    if kind == 0:
        dtype = pick(draw, DTYPES)
        return cast(a, dtype), f"as {dtype}"
    if kind == 1:
        form = pick(draw, other_forms(a))
        return form(), "in another form"
    return draw(WILD_VALUES), "replaced"


def empty_texture(draw, mesh, valid):
    """A texture without rows, columns or channels, with a mask to match."""
    axis = draw(st.integers(0, 2))
    empty = tuple(slice(0, 0) if i == axis else slice(None) for i in range(3))
    mesh["texture"] = valid["texture"][empty]
    mesh["mask"] = valid["mask"][empty[:2]]
    return f"texture axis {axis} emptied"


def spoil(draw, mesh, valid):
    """One change to `mesh`, which started as a copy of `valid`; returns what it did."""
    arrays = [name for name in NAMES if isinstance(mesh[name], np.ndarray)]  # earlier changes may leave others
    kind = draw(st.integers(0, 8)) if arrays else 8
    name = pick(draw, arrays or NAMES)
    if kind <= 2:  # the most common change: one value at or past an edge
        mesh[name], note = set_value(draw, mesh, name, valid)
    elif kind == 3:
        mesh[name], note = reshape(draw, mesh, name, valid)
    elif kind == 4:
        mesh[name], note = retype(draw, mesh, name)
    elif kind == 5:
        mesh[name], note = layouts(draw, mesh[name])
    elif kind == 6:
        # Many rows through a broadcast, which stays small in memory, and
        # whose dense copy stays below a few MB.
        a = mesh[name] if mesh[name].ndim else mesh[name][None]
        row = a[:1] if len(a) else np.zeros((1, *a.shape[1:]), a.dtype)
        rows = min(pick(draw, [1000, 20000]), 200_000 // max(row.size, 1))
        mesh[name], note = np.broadcast_to(row, (rows, *a.shape[1:])), f"broadcast to {rows} rows"
    elif kind == 7:
        return empty_texture(draw, mesh, valid)
    else:
        other = pick(draw, NAMES)
        mesh[name], mesh[other] = mesh[other], mesh[name]
        return f"{name} swapped with {other}"
    return f"{name}: {note}"


# ---------------------------------------------------------------------------
# Methods and whole calls
# ---------------------------------------------------------------------------

OTHER_METHODS = [
    "forward", b"forward", "Smooth", "FORWARD", "smooth ", " forward", "smooth\0", "forward\0", b"smooth\0", "",
    "smoot", "forwards", "\ufeffsmooth", "smooth\udc80", None, 0, 1, 1.5, ["smooth"], ("forward",),
    memoryview(b"smooth"),
]
SHORT_TEXT_OR_BYTES = st.text(max_size=8) | st.binary(max_size=8)


@st.composite
def methods(draw, valid):
    kind = draw(st.integers(0, 9))
    if kind <= 5:
        return pick(draw, valid)
    if kind == 6:
        return bytearray(pick(draw, [b"smooth", b"forward", b"Smooth"]))  # fresh: it is mutable
    if kind == 7:
        return draw(SHORT_TEXT_OR_BYTES)
    return pick(draw, OTHER_METHODS)


@st.composite
def calls(draw, methods):
    if draw(st.integers(0, 9)) == 9:
        case = Case({name: draw(WILD_VALUES) for name in NAMES}, notes=["wild"])
    else:
        valid = draw(VALID_MESHES)
        mesh = dict(valid)
        changes = pick(draw, [0, 1, 1, 1, 2, 2, 3])
        case = Case(mesh, notes=[spoil(draw, mesh, valid) for _ in range(changes)])
    case.method = draw(methods)
    case.keywords = draw(st.booleans())
    return case


INPAINT_CALLS = calls(methods(["smooth", "forward", b"smooth", b"forward", np.str_("forward"), OMITTED]))
COLOR_CALLS = calls(methods(["smooth", b"smooth", np.str_("smooth"), OMITTED]))


def invoke(function, case):
    args = [case.args[name] for name in NAMES]
    extra = [] if case.method is OMITTED else [case.method]
    if case.keywords:
        return quiet(function, **dict(zip(NAMES + ("method",), args + extra)))
    return quiet(function, *args, *extra)


# ---------------------------------------------------------------------------
# What the documentation promises
# ---------------------------------------------------------------------------

def module_array(name, value):
    """The array the module works on, or None where its conversion fails:
    numpy's forced conversion, and for the index arrays a forced cast of the
    argument as numpy reads it by itself (so [[2**31]] is an int64 array with
    a value outside int32, not a failed conversion)."""
    dtype = MODULE_DTYPES[name]
    try:
        if name in ("pos_idx", "uv_idx"):
            return quiet(lambda: np.asarray(value).astype(dtype))
        return quiet(np.array, value, dtype=dtype)
    except (TypeError, ValueError, OverflowError):
        return None


def outside_int32(source):
    # Values that a cast to int32 would wrap round to other indices, or turn
    # into -2^31: wide integers and times beyond int32, NaN and huge floats.
    values = np.asarray(source)
    if values.dtype.kind in "mM":
        values = values.view(np.int64)
    if values.dtype.kind == "c":
        values = values.real
    if values.dtype.kind not in "iuf" or not values.size:
        return False
    # As Python numbers: NaN compares false, and nothing overflows a float16.
    return not (INT32_MIN <= values.min().item() and values.max().item() <= INT32_MAX)


def invalid(arrays, case):
    """Whether the converted arguments break a rule of the README's error table."""
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = (arrays[name] for name in NAMES)
    if texture.ndim != 3 or mask.size != texture.shape[0] * texture.shape[1]:
        return True
    for a, columns in ((vtx_pos, 3), (vtx_uv, 2), (pos_idx, 3), (uv_idx, 3)):
        if a.ndim != 2 or a.shape[1] != columns:
            return True
    faces = len(uv_idx)
    if len(pos_idx) < faces or outside_int32(case.args["pos_idx"]) or outside_int32(case.args["uv_idx"]):
        return True
    if faces and texture.shape[0] * texture.shape[1] == 0:
        return True
    used_pos, used_uv = pos_idx[:faces], uv_idx[:faces]
    if ((used_pos < 0) | (used_pos >= len(vtx_pos)) | (used_uv < 0) | (used_uv >= len(vtx_uv))).any():
        return True
    return not np.isfinite(vtx_uv[used_uv]).all()


def expected_error(function, case, arrays):
    """The exception the call must raise, or None for a result. The method
    is checked before the arrays, but only once every argument converted."""
    method = "smooth" if case.method is OMITTED else case.method
    if not isinstance(method, (str, bytes, bytearray)):
        return TypeError()
    if isinstance(method, str):
        try:
            method = method.encode()
        except UnicodeEncodeError:
            return TypeError()
    if any(a is None for a in arrays.values()):
        return TypeError()
    allowed = INPAINT_METHODS if function is vexlume.meshVerticeInpaint else COLOR_METHODS
    if bytes(method) not in allowed:
        return ValueError(METHOD_ERRORS[function.__name__])
    return ValueError() if invalid(arrays, case) else None


def snapshots(case):
    return [snapshot(value) for value in (*case.args.values(), case.method)]


def snapshot(value):
    if isinstance(value, np.ndarray):
        data = np.asarray(value)  # a masked array's data, masked elements too
        return data.dtype, data.shape, data.strides, data.flags.writeable, data.tobytes()
    if isinstance(value, memoryview):
        return value.tobytes()
    if isinstance(value, ArrayLike):
        return snapshot(value.array)
    return repr(value)


def input_arrays(case):
    """The memory of every input that has memory of its own."""
    for value in case.args.values():
        if isinstance(value, (np.ndarray, memoryview, ArrayLike)):
            yield np.asarray(value)


def check_inpaint(result, arrays):
    new_texture, new_mask = result
    texture, mask = arrays["texture"], arrays["mask"]
    assert new_texture.shape == texture.shape and new_mask.shape == texture.shape[:2]
    # Texels under no coloured vertex keep their values and mask bytes.
    untouched = new_mask != 255
    assert (new_mask[untouched] == mask.reshape(new_mask.shape)[untouched]).all()
    assert (bits(new_texture)[untouched] == bits(texture)[untouched]).all()


def check_color(result, arrays):
    colors, states = result
    texture, mask, vtx_pos = arrays["texture"], arrays["mask"], arrays["vtx_pos"]
    assert colors.shape == (len(vtx_pos), texture.shape[2]) and states.shape == (len(vtx_pos),)
    assert set(np.unique(states)) <= {0, 1, 2}
    assert (colors[states == 0] == 0).all()
    used = np.zeros(len(vtx_pos), bool)
    used[arrays["pos_idx"][: len(arrays["uv_idx"])].ravel()] = True
    assert (states[~used] == 0).all(), "a vertex in no face has a colour"
    texels = texture.reshape(texture.shape[0] * texture.shape[1], texture.shape[2])
    valid_texels = {row.tobytes() for row in texels[mask.reshape(-1) != 0]}
    sampled = colors[states == 1]
    assert all(row.tobytes() in valid_texels for row in sampled), "a sampled colour is the colour of no valid texel"


def check_error(error, expected):
    assert expected is not None, f"raised {error!r} for valid arguments"
    assert type(error) is type(expected), f"raised {error!r} instead of {type(expected).__name__}"
    if expected.args:
        assert str(error) == expected.args[0]
    elif type(error) is ValueError:
        assert any(name in str(error) for name in NAMES), f"{error} names no argument"


def check_result(function, case, arrays, result):
    assert type(result) is tuple and len(result) == 2
    for array, dtype in zip(result, (np.float32, np.uint8)):
        assert type(array) is np.ndarray and array.dtype == dtype
        assert array.flags.c_contiguous and array.flags.writeable
        assert not any(np.shares_memory(array, source) for source in input_arrays(case))
    assert not np.shares_memory(*result)
    (check_inpaint if function is vexlume.meshVerticeInpaint else check_color)(result, arrays)
    # Any element type and layout gives the result of the dense, converted
    # arrays; this second call also shows that the result is deterministic.
    dense = invoke(function, Case(arrays, case.method, case.keywords))
    assert [a.tobytes() for a in dense] == [a.tobytes() for a in result], "the converted arrays give other bits"


def check_call(function, case):
    before = snapshots(case)
    arrays = {name: module_array(name, case.args[name]) for name in NAMES}
    expected = expected_error(function, case, arrays)
    try:
        result = invoke(function, case)
    except MemoryError:
        pass
    except (ValueError, TypeError) as error:
        check_error(error, expected)
    else:
        assert expected is None, f"returned a result instead of raising {type(expected).__name__}"
        check_result(function, case, arrays, result)
    assert snapshots(case) == before, "an input changed"


@FUZZ
@given(case=INPAINT_CALLS)
def test_inpaint_gives_documented_arrays_or_errors(case):
    check_call(vexlume.meshVerticeInpaint, case)


@FUZZ
@given(case=COLOR_CALLS)
def test_color_gives_documented_arrays_or_errors(case):
    check_call(vexlume.meshVerticeColor, case)
