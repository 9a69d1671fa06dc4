"""The Python boundary of vexlume: loading, the module's surface, the
``method`` argument, argument conversion and the ownership of results."""

import glob
import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import vexlume

# ---------------------------------------------------------------------------
# Fixture mesh: a fan of two triangles around vertex 0, in the z = 0 plane.
#
#                2 (0, 1, 0)            blue seed
#               /|\
#              / | \
#             /  |  \
#            / B | A \
#           /    |    \
#          3-----0-----1 (1, 0, 0)      red seed
#   (-1, 0, 0)  (0, 0, 0)
#
#   faces A = (0, 1, 2), B = (0, 2, 3)
#   directed rings: 0 -> [1, 2], 1 -> [2], 2 -> [0, 3], 3 -> [0]
#
# The UV layout repeats the sketch on a 3 x 3 texture (row 0 is v = 1):
#
#   row 0:  .   v2  .        v2 is valid (blue)
#   row 1:  .   .   .
#   row 2:  v3  v0  v1       v1 is valid (red); v0 and v3 are masked out
#
# "smooth" pulls colour from a vertex's own ring: v0 averages v1 and v2
# (both at distance 1) to (0.5, 0, 0.5), and v3 then copies v0.
# "forward" pushes colour along rings from the seeds: only v2's ring reaches
# v0 and v3, so both become pure blue.  The two pipelines therefore disagree
# on v0 and v3, with exactly representable colours on both sides.
# ---------------------------------------------------------------------------

RED = (1.0, 0.0, 0.0)
BLUE = (0.0, 0.0, 1.0)
PURPLE = (0.5, 0.0, 0.5)

TEXEL = {0: (2, 1), 1: (2, 2), 2: (0, 1), 3: (2, 0)}  # vertex -> (row, col)

NAMES = ("texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx")
DTYPES = {
    "texture": np.float32,
    "mask": np.uint8,
    "vtx_pos": np.float32,
    "vtx_uv": np.float32,
    "pos_idx": np.int32,
    "uv_idx": np.int32,
}

PIPELINES = [
    pytest.param("meshVerticeInpaint", "smooth", id="inpaint-smooth"),
    pytest.param("meshVerticeInpaint", "forward", id="inpaint-forward"),
    pytest.param("meshVerticeColor", "smooth", id="color-smooth"),
]

INPAINT_INVALID = "Invalid method. Use 'smooth' or 'forward'."
COLOR_INVALID = "Invalid method. Use 'smooth'."


def fan_mesh():
    """The sketched mesh, already in the module's own element types."""
    rng = np.random.default_rng(7)
    texture = rng.uniform(0.1, 0.9, size=(3, 3, 3)).astype(np.float32)
    texture[TEXEL[1]] = RED
    texture[TEXEL[2]] = BLUE
    mask = np.zeros((3, 3), np.uint8)
    mask[TEXEL[1]] = 255
    mask[TEXEL[2]] = 255
    return {
        "texture": texture,
        "mask": mask,
        "vtx_pos": np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [-1, 0, 0]], np.float32),
        "vtx_uv": np.array([[0.5, 0.0], [1.0, 0.0], [0.5, 1.0], [0.0, 0.0]], np.float32),
        "pos_idx": np.array([[0, 1, 2], [0, 2, 3]], np.int32),
        "uv_idx": np.array([[0, 1, 2], [0, 2, 3]], np.int32),
    }


def noisy_mesh():
    """The same topology with float64 data that float32 cannot hold exactly,
    so every result depends on how the inputs are converted."""
    rng = np.random.default_rng(11)
    mesh = fan_mesh()
    mesh["texture"] = rng.uniform(0.0, 1.0, size=(3, 3, 3))
    mesh["vtx_pos"] = mesh["vtx_pos"].astype(np.float64) + rng.uniform(-0.1, 0.1, size=(4, 3))
    mesh["vtx_uv"] = mesh["vtx_uv"].astype(np.float64)
    return mesh


def as_module_types(mesh):
    return {k: np.asarray(v, dtype=DTYPES[k]) for k, v in mesh.items()}


def args_of(mesh):
    return tuple(mesh[k] for k in NAMES)


def call(func_name, mesh, *extra, **kwargs):
    return getattr(vexlume, func_name)(*args_of(mesh), *extra, **kwargs)


def assert_identical(got, want):
    """Same container, same dtypes, same shapes, same bits."""
    assert type(got) is tuple and len(got) == 2
    for g, w in zip(got, want):
        assert g.dtype == w.dtype
        assert g.shape == w.shape
        assert g.tobytes() == w.tobytes()


def expected_inpaint(mesh, v0_colour, v3_colour):
    texture = mesh["texture"].copy()
    mask = mesh["mask"].copy()
    colours = {0: v0_colour, 1: RED, 2: BLUE, 3: v3_colour}
    for vertex, colour in colours.items():
        texture[TEXEL[vertex]] = colour
        mask[TEXEL[vertex]] = 255
    return texture, mask


SMOOTH_INPAINT = (PURPLE, PURPLE)
FORWARD_INPAINT = (BLUE, BLUE)


# ---------------------------------------------------------------------------
# Loading under another interpreter
# ---------------------------------------------------------------------------

LOADER_SCRIPT = r"""
import importlib.machinery, importlib.util, json, sys
path = sys.argv[1]
loader = importlib.machinery.ExtensionFileLoader("vexlume", path)
spec = importlib.util.spec_from_file_location("vexlume", path, loader=loader)
report = {"version": sys.version, "error": None, "message": None, "names": None}
try:
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
except BaseException as exc:
    report["error"] = type(exc).__name__
    report["message"] = str(exc)
else:
    report["names"] = sorted(n for n in dir(module) if not n.startswith("_"))
report["in_sys_modules"] = "vexlume" in sys.modules
print(json.dumps(report))
"""


def _pyenv_root():
    if shutil.which("pyenv"):
        try:
            out = subprocess.run(["pyenv", "root"], capture_output=True, text=True, timeout=30)
            if out.returncode == 0 and out.stdout.strip():
                return out.stdout.strip()
        except (OSError, subprocess.SubprocessError):
            pass
    return os.environ.get("PYENV_ROOT") or os.path.expanduser("~/.pyenv")


def _older_interpreters():
    root = _pyenv_root()
    found = []
    for pattern in ("3.11.*", "3.10.*"):
        for prefix in sorted(glob.glob(os.path.join(root, "versions", pattern))):
            exe = os.path.join(prefix, "bin", "python")
            if os.access(exe, os.X_OK):
                found.append(pytest.param(exe, id=os.path.basename(prefix)))
    if not found:
        found.append(
            pytest.param(None, id="none", marks=pytest.mark.skip(
                reason=f"no Python 3.11 or 3.10 interpreter under {root}/versions"))
        )
    return found


def _load_in(executable):
    out = subprocess.run(
        [executable, "-I", "-c", LOADER_SCRIPT, vexlume.__file__],
        capture_output=True, text=True, timeout=120,
    )
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


@pytest.mark.parametrize("executable", _older_interpreters())
def test_older_interpreter_refuses_to_load_the_module(executable):
    report = _load_in(executable)
    assert report["error"] == "ImportError"
    assert report["message"] == (
        "Python version mismatch: module was compiled for Python 3.12, "
        "but the interpreter version is incompatible: " + report["version"] + "."
    )
    assert not report["in_sys_modules"]


def test_same_loader_succeeds_under_the_build_interpreter():
    # Control for the test above: the loading code itself is sound.
    report = _load_in(sys.executable)
    assert report["error"] is None, report["message"]
    assert report["names"] == ["meshVerticeColor", "meshVerticeInpaint"]


# ---------------------------------------------------------------------------
# Module surface
# ---------------------------------------------------------------------------

SIGNATURE_TAIL = (
    "(texture: numpy.ndarray[numpy.float32], mask: numpy.ndarray[numpy.uint8], "
    "vtx_pos: numpy.ndarray[numpy.float32], vtx_uv: numpy.ndarray[numpy.float32], "
    "pos_idx: numpy.ndarray[numpy.int32], uv_idx: numpy.ndarray[numpy.int32], "
    "method: str = 'smooth') -> tuple[numpy.ndarray[numpy.float32], numpy.ndarray[numpy.uint8]]"
)


def test_module_exposes_exactly_the_two_functions_and_no_docstring():
    public = {name for name in dir(vexlume) if not name.startswith("_")}
    assert public == {"meshVerticeInpaint", "meshVerticeColor"}
    assert vexlume.__doc__ is None


@pytest.mark.parametrize("name", ["meshVerticeInpaint", "meshVerticeColor"])
def test_function_name_signature_and_docstring(name):
    func = getattr(vexlume, name)
    assert callable(func)
    assert func.__name__ == name
    lines = func.__doc__.splitlines()
    assert lines[0] == name + SIGNATURE_TAIL
    assert "A function to process mesh" in lines[1:]


# ---------------------------------------------------------------------------
# method: which pipeline runs
# ---------------------------------------------------------------------------

@pytest.mark.parametrize(
    "extra, kwargs, expected",
    [
        pytest.param((), {}, SMOOTH_INPAINT, id="omitted"),
        pytest.param(("smooth",), {}, SMOOTH_INPAINT, id="smooth-positional"),
        pytest.param((), {"method": "smooth"}, SMOOTH_INPAINT, id="smooth-keyword"),
        pytest.param((b"smooth",), {}, SMOOTH_INPAINT, id="smooth-bytes"),
        pytest.param(("forward",), {}, FORWARD_INPAINT, id="forward-positional"),
        pytest.param((), {"method": "forward"}, FORWARD_INPAINT, id="forward-keyword"),
        pytest.param((b"forward",), {}, FORWARD_INPAINT, id="forward-bytes"),
        pytest.param((), {"method": bytearray(b"forward")}, FORWARD_INPAINT, id="forward-bytearray"),
    ],
)
def test_inpaint_method_selects_pipeline(extra, kwargs, expected):
    mesh = fan_mesh()
    got = call("meshVerticeInpaint", mesh, *extra, **kwargs)
    assert_identical(got, expected_inpaint(mesh, *expected))


@pytest.mark.parametrize(
    "extra, kwargs",
    [
        pytest.param((), {}, id="omitted"),
        pytest.param(("smooth",), {}, id="positional"),
        pytest.param((), {"method": "smooth"}, id="keyword"),
        pytest.param((b"smooth",), {}, id="bytes"),
        pytest.param((), {"method": bytearray(b"smooth")}, id="bytearray"),
    ],
)
def test_color_method_smooth(extra, kwargs):
    got = call("meshVerticeColor", fan_mesh(), *extra, **kwargs)
    want = (
        np.array([PURPLE, RED, BLUE, PURPLE], np.float32),
        np.array([2, 1, 1, 2], np.uint8),
    )
    assert_identical(got, want)


@pytest.mark.parametrize(
    "func_name, method, message",
    [
        *(
            pytest.param("meshVerticeInpaint", m, INPAINT_INVALID, id=f"inpaint-{m!r}")
            for m in ["Smooth", "FORWARD", "smooth ", " forward", "forward\0", b"smooth\0",
                      "", "smoot", "forwards", "wavefront"]
        ),
        *(
            pytest.param("meshVerticeColor", m, COLOR_INVALID, id=f"color-{m!r}")
            for m in ["forward", b"forward", "Smooth", "smooth ", ""]
        ),
    ],
)
def test_rejected_method_raises_value_error(func_name, method, message):
    with pytest.raises(ValueError) as excinfo:
        call(func_name, fan_mesh(), method)
    assert excinfo.type is ValueError
    assert str(excinfo.value) == message


@pytest.mark.parametrize(
    "func_name, message",
    [("meshVerticeInpaint", INPAINT_INVALID), ("meshVerticeColor", COLOR_INVALID)],
)
def test_method_is_rejected_before_arrays_are_looked_at(func_name, message):
    # Convertible but unusable arrays: a bad method still wins.
    degenerate = {k: np.zeros((), DTYPES[k]) for k in NAMES}
    with pytest.raises(ValueError) as excinfo:
        call(func_name, degenerate, "bogus")
    assert str(excinfo.value) == message


def _replace(mesh, **changes):
    return args_of({**mesh, **changes})


@pytest.mark.parametrize("func_name", ["meshVerticeInpaint", "meshVerticeColor"])
@pytest.mark.parametrize(
    "build_call",
    [
        pytest.param(lambda m: (args_of(m), {"method": None}), id="method-None"),
        pytest.param(lambda m: (args_of(m) + (7,), {}), id="method-int"),
        pytest.param(lambda m: (_replace(m, texture=object()) + ("bogus",), {}),
                     id="bad-method-and-unconvertible-texture"),
        pytest.param(lambda m: (_replace(m, uv_idx={"a": 1}), {"method": "Smooth"}),
                     id="bad-method-and-unconvertible-uv_idx"),
        pytest.param(lambda m: (args_of(m)[:5], {}), id="missing-uv_idx"),
        pytest.param(lambda m: (args_of(m)[:5], {"method": "smooth"}), id="missing-uv_idx-with-method"),
        pytest.param(lambda m: (args_of(m), {"methods": "smooth"}), id="unknown-keyword"),
        pytest.param(lambda m: (args_of(m) + ("smooth", "smooth"), {}), id="eight-arguments"),
        pytest.param(lambda m: (args_of(m), {"texture": m["texture"]}), id="texture-twice"),
    ],
)
def test_bad_arguments_raise_type_error(func_name, build_call):
    args, kwargs = build_call(fan_mesh())
    with pytest.raises(TypeError) as excinfo:
        getattr(vexlume, func_name)(*args, **kwargs)
    assert excinfo.type is TypeError
    assert str(excinfo.value).startswith(func_name + "(): incompatible function arguments")


# ---------------------------------------------------------------------------
# Argument conversion
# ---------------------------------------------------------------------------

class _Subclass(np.ndarray):
    pass


@pytest.mark.parametrize("func_name, method", PIPELINES)
@pytest.mark.parametrize(
    "convert",
    [
        pytest.param(lambda m: {"texture": m["texture"]}, id="texture-float64"),
        pytest.param(lambda m: {"vtx_pos": m["vtx_pos"].tolist()}, id="vtx_pos-nested-lists"),
        pytest.param(lambda m: {"vtx_uv": m["vtx_uv"]}, id="vtx_uv-float64"),
        pytest.param(lambda m: {"mask": m["mask"].astype(np.int64)}, id="mask-int64"),
        pytest.param(lambda m: {"pos_idx": m["pos_idx"].astype(np.int64),
                                "uv_idx": m["uv_idx"].astype(np.int64)}, id="indices-int64"),
        pytest.param(lambda m: {"texture": m["texture"].astype(">f4"), "vtx_pos": m["vtx_pos"].astype(">f4"),
                                "pos_idx": m["pos_idx"].astype(">i4")}, id="big-endian"),
        pytest.param(lambda m: {"vtx_pos": memoryview(m["vtx_pos"].astype(np.float32))}, id="buffer-exporter"),
        pytest.param(lambda m: {k: np.asarray(v, DTYPES[k]).view(_Subclass) for k, v in m.items()},
                     id="ndarray-subclass"),
        pytest.param(lambda m: {"texture": m["texture"], "mask": m["mask"].tolist(),
                                "vtx_pos": m["vtx_pos"].tolist(), "vtx_uv": m["vtx_uv"],
                                "pos_idx": m["pos_idx"].astype(np.int64),
                                "uv_idx": m["uv_idx"].tolist()}, id="all-at-once"),
    ],
)
def test_converted_arguments_match_native_arrays(func_name, method, convert):
    raw = noisy_mesh()
    native = as_module_types(raw)
    converted = {**native, **convert(raw)}
    assert_identical(call(func_name, converted, method), call(func_name, native, method))


@pytest.mark.parametrize("func_name, method", PIPELINES)
@pytest.mark.parametrize(
    "order",
    [
        pytest.param(("method", "uv_idx", "texture", "vtx_uv", "mask", "pos_idx", "vtx_pos"), id="shuffled"),
        pytest.param(("method", "uv_idx", "pos_idx", "vtx_uv", "vtx_pos", "mask", "texture"), id="reversed"),
    ],
)
def test_keywords_in_any_order_match_positional(func_name, method, order):
    mesh = as_module_types(noisy_mesh())
    values = {**mesh, "method": method}
    by_keyword = getattr(vexlume, func_name)(**{k: values[k] for k in order})
    assert_identical(by_keyword, call(func_name, mesh, method))


@pytest.mark.parametrize("func_name, method", PIPELINES)
def test_read_only_inputs_are_accepted(func_name, method):
    mesh = as_module_types(noisy_mesh())
    frozen = {k: v.copy() for k, v in mesh.items()}
    for array in frozen.values():
        array.flags.writeable = False
    assert_identical(call(func_name, frozen, method), call(func_name, mesh, method))


@pytest.mark.parametrize("func_name, method", PIPELINES)
@pytest.mark.parametrize("make", [fan_mesh, lambda: as_module_types(noisy_mesh())], ids=["fan", "noisy"])
def test_inputs_are_left_unchanged(func_name, method, make):
    mesh = make()
    before = {k: v.copy() for k, v in mesh.items()}
    call(func_name, mesh, method)
    for k in NAMES:
        assert mesh[k].dtype == before[k].dtype
        assert mesh[k].tobytes() == before[k].tobytes(), k


# ---------------------------------------------------------------------------
# Results: fresh, owned, dense arrays
# ---------------------------------------------------------------------------

@pytest.mark.parametrize(
    "func_name, method, shapes",
    [
        pytest.param("meshVerticeInpaint", "smooth", ((3, 3, 3), (3, 3)), id="inpaint-smooth"),
        pytest.param("meshVerticeInpaint", "forward", ((3, 3, 3), (3, 3)), id="inpaint-forward"),
        pytest.param("meshVerticeColor", "smooth", ((4, 3), (4,)), id="color-smooth"),
    ],
)
def test_results_are_new_dense_writeable_arrays(func_name, method, shapes):
    mesh = fan_mesh()
    first = call(func_name, mesh, method)
    assert type(first) is tuple and len(first) == 2
    for result, dtype, shape in zip(first, (np.float32, np.uint8), shapes):
        assert type(result) is np.ndarray
        assert result.dtype == dtype
        assert result.shape == shape
        assert result.flags.c_contiguous
        assert result.flags.writeable
        for k in NAMES:
            assert result is not mesh[k]
            assert not np.shares_memory(result, mesh[k]), k
    assert not np.shares_memory(first[0], first[1])

    # A second call hands out other storage, and scribbling over the first
    # result does not leak into it.
    snapshot = tuple(r.copy() for r in first)
    first[0][...] = -42.0
    first[1][...] = 42
    second = call(func_name, mesh, method)
    for old, new in zip(first, second):
        assert not np.shares_memory(old, new)
    assert_identical(second, snapshot)
