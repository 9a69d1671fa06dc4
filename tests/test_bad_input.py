"""Malformed arguments are rejected up front; odd but meaningful ones get a defined result."""

import numpy as np
import pytest

import vexlume
from fixtures import ArrayLike, bits, faces, positions

CALLS = [
    pytest.param(lambda *a: vexlume.meshVerticeInpaint(*a, "smooth"), id="inpaint-smooth"),
    pytest.param(lambda *a: vexlume.meshVerticeInpaint(*a, "forward"), id="inpaint-forward"),
    pytest.param(lambda *a: vexlume.meshVerticeColor(*a), id="color"),
]


def square_mesh():
    """A 4 x 4 texture with its left half valid, under a unit square:

        3 --- 2      faces (0, 1, 2) and (0, 2, 3), UVs equal to positions,
        |   / |      so vertices 0 and 3 sample valid texels and 1 and 2
        | /   |      masked ones; vertex 4 is in no face.
        0 --- 1
    """
    texture = np.arange(4 * 4 * 3, dtype=np.float32).reshape(4, 4, 3)
    mask = np.zeros((4, 4), np.uint8)
    mask[:, :2] = 255
    vtx_pos = positions((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (7, 7, 7))
    vtx_uv = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], np.float32)
    tris = faces((0, 1, 2), (0, 2, 3))
    return dict(texture=texture, mask=mask, vtx_pos=vtx_pos, vtx_uv=vtx_uv, pos_idx=tris, uv_idx=tris.copy())


def args_of(mesh):
    return [mesh[k] for k in ("texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx")]


def with_value(name, index, value, dtype=None):
    def change(mesh):
        mesh[name] = mesh[name].astype(dtype or mesh[name].dtype)
        mesh[name][index] = value

    return change


def replaced(name, value):
    def change(mesh):
        mesh[name] = value(mesh[name]) if callable(value) else value

    return change


MALFORMED = [
    ("texture 2-d", replaced("texture", lambda t: t[:, :, 0]), "texture must have 3 dimensions (height, width, channels), got shape (4, 4)"),
    ("texture 4-d", replaced("texture", lambda t: t[None]), "texture must have 3 dimensions (height, width, channels), got shape (1, 4, 4, 3)"),
    ("mask too small", replaced("mask", lambda m: m[:3]), "mask must have height * width = 16 elements to match texture of shape (4, 4, 3), got shape (3, 4)"),
    ("mask too large", replaced("mask", np.zeros((4, 5), np.uint8)), "got shape (4, 5)"),
    ("vtx_pos 2 columns", replaced("vtx_pos", lambda p: p[:, :2]), "vtx_pos must have shape (N, 3), got shape (5, 2)"),
    ("vtx_pos flat", replaced("vtx_pos", lambda p: p.ravel()), "vtx_pos must have shape (N, 3), got shape (15,)"),
    ("vtx_uv 3 columns", replaced("vtx_uv", np.zeros((4, 3), np.float32)), "vtx_uv must have shape (M, 2), got shape (4, 3)"),
    ("uv_idx 4 columns", replaced("uv_idx", np.zeros((2, 4), np.int32)), "uv_idx must have shape (F, 3), got shape (2, 4)"),
    ("pos_idx flat", replaced("pos_idx", lambda f: f.ravel()), "pos_idx must have shape (R, 3) with R >= F, got shape (6,)"),
    ("pos_idx short", replaced("pos_idx", lambda f: f[:1]), "pos_idx must have at least as many rows as uv_idx (2), got shape (1, 3)"),
    ("pos_idx = N", with_value("pos_idx", (1, 2), 5), "pos_idx[1, 2] = 5 is out of range for vtx_pos with 5 vertices"),
    ("pos_idx negative", with_value("pos_idx", (0, 0), -1), "pos_idx[0, 0] = -1 is out of range for vtx_pos with 5 vertices"),
    ("uv_idx = M", with_value("uv_idx", (0, 1), 4), "uv_idx[0, 1] = 4 is out of range for vtx_uv with 4 UV vertices"),
    ("uv_idx negative", with_value("uv_idx", (1, 0), -7), "uv_idx[1, 0] = -7 is out of range for vtx_uv with 4 UV vertices"),
    ("int64 index wraps", replaced("pos_idx", lambda f: f.astype(np.int64) + 2**32), "pos_idx holds the value 4294967296, which does not fit in int32"),
    ("uint64 index too big", replaced("uv_idx", lambda f: f.astype(np.uint64) + 2**31), "uv_idx holds the value 2147483648, which does not fit in int32"),
    ("int64 index below int32", with_value("uv_idx", (0, 0), -(2**40), np.int64), "uv_idx holds the value -1099511627776, which does not fit in int32"),
    # Other forms of a wide index array must not slip past the int32 check.
    ("int64 memoryview wraps", replaced("pos_idx", lambda f: memoryview(f.astype(np.int64) + 2**32)), "pos_idx holds the value 4294967296, which does not fit in int32"),
    ("int64 __array__ wraps", replaced("uv_idx", lambda f: ArrayLike(f.astype(np.int64) - 2**32)), "uv_idx holds the value -4294967296, which does not fit in int32"),
    ("masked element wraps", replaced("pos_idx", lambda f: np.ma.masked_array(f.astype(np.int64) + [[0, 0, 2**32], [0, 0, 0]], mask=[[0, 0, 1], [0, 0, 0]])), "pos_idx holds the value 4294967298, which does not fit in int32"),
    ("timedelta index wraps", replaced("uv_idx", lambda f: (f.astype(np.int64) + 2**32).astype("m8[s]")), "uv_idx holds the value 4294967296, which does not fit in int32"),
    ("list index beyond int32", replaced("pos_idx", lambda f: [[0, 1, 2**31], [0, 2, 3]]), "pos_idx holds the value 2147483648, which does not fit in int32"),
    ("nan float index", with_value("pos_idx", (1, 1), np.nan, np.float64), "pos_idx holds the value nan, which does not fit in int32"),
    ("huge float index", with_value("uv_idx", (0, 2), 1e10, np.float32), "uv_idx holds the value 10000000000.0, which does not fit in int32"),
    ("complex index wraps", replaced("pos_idx", lambda f: f.astype(np.complex128) + 2**32), "pos_idx holds the value 4294967296.0, which does not fit in int32"),
    ("nan u", with_value("vtx_uv", (2, 0), np.nan), "vtx_uv[2] = (nan, 1.0) is not finite (used by uv_idx[0, 2])"),
    ("infinite v", with_value("vtx_uv", (3, 1), -np.inf), "vtx_uv[3] = (0.0, -inf) is not finite (used by uv_idx[1, 2])"),
    ("texture without rows", lambda m: m.update(texture=np.zeros((0, 4, 3), np.float32), mask=np.zeros((0, 4), np.uint8)), "texture of shape (0, 4, 3) has no texels for the 2 faces to sample"),
    ("texture without columns", lambda m: m.update(texture=np.zeros((4, 0, 1), np.float32), mask=np.zeros((4, 0), np.uint8)), "texture of shape (4, 0, 1) has no texels"),
]


@pytest.mark.filterwarnings("ignore:invalid value encountered in cast:RuntimeWarning")
@pytest.mark.filterwarnings("ignore::numpy.exceptions.ComplexWarning")
@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("change, message", [pytest.param(c, m, id=i) for i, c, m in MALFORMED])
def test_malformed_input_raises_value_error_naming_it(call, change, message):
    mesh = square_mesh()
    change(mesh)
    with pytest.raises(ValueError) as raised:
        call(*args_of(mesh))
    assert message in str(raised.value)


@pytest.mark.parametrize("call", CALLS)
def test_boundary_values_are_accepted(call):
    mesh = square_mesh()
    mesh["pos_idx"] = mesh["pos_idx"].copy()
    mesh["pos_idx"][0, 0] = 4  # N - 1
    mesh["uv_idx"] = mesh["uv_idx"].astype(np.int64)  # wide type, values that fit
    mesh["vtx_uv"] = np.vstack([mesh["vtx_uv"], [[np.nan, np.nan]]]).astype(np.float32)  # unused UV vertex
    mesh["pos_idx"] = np.vstack([mesh["pos_idx"], [[99, -1, 5]]]).astype(np.int32)  # rows past F are not read
    call(*args_of(mesh))


@pytest.mark.parametrize("call", CALLS)
def test_faceless_empty_texture_is_accepted(call):
    mesh = square_mesh()
    mesh.update(texture=np.zeros((0, 0, 3), np.float32), mask=np.zeros((0, 0), np.uint8))
    mesh.update(pos_idx=faces(), uv_idx=faces())
    first, second = call(*args_of(mesh))
    assert first.dtype == np.float32 and second.dtype == np.uint8


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize(
    "outside",
    [
        [[-1e-7, 0], [1 + 1e-7, 0], [1, 1.0000001], [0, 1]],  # just outside
        [[-3, -5], [40, 0], [1, 1e9], [-1e30, 1]],  # far outside
        [[0, 0], [1, 0], [1, 1], [0, 1]],  # exactly on the edge
    ],
)
def test_uvs_outside_the_unit_square_equal_clipped_uvs(call, outside):
    mesh = square_mesh()
    mesh["vtx_uv"] = np.array(outside, np.float32)
    clipped = square_mesh()
    clipped["vtx_uv"] = np.clip(mesh["vtx_uv"], 0, 1)
    for got, expected in zip(call(*args_of(mesh)), call(*args_of(clipped))):
        np.testing.assert_array_equal(got.view(np.uint8), expected.view(np.uint8))


LAYOUTS = {
    "fortran": lambda a: np.asfortranarray(a),
    "transposed twice": lambda a: a.T.copy().T,
    "stepped": lambda a: np.repeat(a, 2, axis=0)[::2],
    "reversed": lambda a: np.ascontiguousarray(a[::-1])[::-1],
    "broadcast": lambda a: np.broadcast_to(a[:1], a.shape) if len(a) else a,
}


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("name", ["texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx"])
def test_any_layout_equals_the_dense_copy(call, layout, name):
    mesh = square_mesh()
    mesh[name] = LAYOUTS[layout](mesh[name])
    assert layout == "transposed twice" or not mesh[name].flags.c_contiguous or mesh[name].ndim == 0
    dense = {k: np.ascontiguousarray(v) for k, v in mesh.items()}
    for got, expected in zip(call(*args_of(mesh)), call(*args_of(dense))):
        np.testing.assert_array_equal(bits(got) if got.dtype == np.float32 else got, bits(expected) if expected.dtype == np.float32 else expected)
