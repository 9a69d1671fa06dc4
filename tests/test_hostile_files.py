"""Hostile arguments to the native PNG helpers: each call returns or raises
ValueError, TypeError or OverflowError, never crashes, and allocates
nothing for a length it does not hold. The edge cases run in a child
process, so that a crash fails one test, under a cap on its address space
(not under the sanitizers, which reserve far more)."""

import os
import resource
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

from fuzzing import fuzz_settings

from vexlume_tools._pngfilter import filter_rows, unfilter_rows

SANITIZED = bool(os.environ.get("VEXLUME_SANITIZED"))
ADDRESS_SPACE = 3 << 30  # the child's cap: a bomb fails there instead of taking the machine


def _capped() -> None:
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


# -- the native PNG helpers ----------------------------------------------------------------------

EDGE_CALLS = {
    "rows of no bytes": ("filter_rows(np.zeros((3, 0), np.uint8), None, 1)", "(3, 1) 0"),
    "no rows of 2^40 bytes": ("filter_rows(np.zeros((0, 2**40), np.uint8), None, 4)", "(0, 1099511627777) 0"),
    "length 2^64 - 1": ("unfilter_rows(np.zeros(0, np.uint8), 2**64 - 1, 1)", "ValueError"),
    "length 2^63 - 1": ("unfilter_rows(np.zeros(0, np.uint8), 2**63 - 1, 1)", "ValueError"),
    "length 2^32 of no bytes": ("unfilter_rows(np.zeros(0, np.uint8), 2**32, 1)", "(0, 4294967296) 0"),
    "length 2^32 of 3 bytes": ("unfilter_rows(np.zeros(3, np.uint8), 2**32, 1)", "ValueError"),
    "length 0": ("unfilter_rows(np.zeros(3, np.uint8), 0, 1)", "ValueError"),
}


@pytest.mark.parametrize(("call", "outcome"), EDGE_CALLS.values(), ids=EDGE_CALLS.keys())
def test_native_helpers_at_the_edges(call, outcome):
    probe = textwrap.dedent(f"""
        import numpy as np
        from vexlume_tools._pngfilter import filter_rows, unfilter_rows
        try:
            out = {call}
        except ValueError:
            print("ValueError")
        else:
            print(out.shape, int(out.sum()))
    """)
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                          preexec_fn=None if SANITIZED else _capped)
    assert (done.returncode, done.stdout.strip()) == (0, outcome), done.stderr


FUZZ = fuzz_settings(300)
SMALL = st.sampled_from([0, 1, 2, 3, 5])
HUGE = st.sampled_from([2**31, 2**32, 2**40])
NUMBERS = st.one_of(
    st.integers(-2, 20),
    st.sampled_from([2**31 - 1, 2**32 - 1, 2**32, 2**32 + 1, 2**63 - 2, 2**63 - 1, 2**63, 2**64 - 1, 2**64, -2**63]),
)
DTYPES = st.sampled_from([np.uint8, np.int8, np.uint16, np.float64, np.bool_, object])


@st.composite
def arrays(draw):
    """Arrays of 0 to 3 dimensions, any dtype; a huge dimension only beside a 0."""
    shape = draw(st.lists(SMALL, max_size=3))
    if 0 in shape and len(shape) > 1 and draw(st.booleans()):
        shape[shape.index(0) - 1] = draw(HUGE)
    size = int(np.prod(shape)) if shape else 1
    dtype = draw(DTYPES)
    if size == 0:
        return np.zeros(shape, dtype)
    return np.array(draw(st.lists(st.integers(0, 127), min_size=size, max_size=size)), dtype=dtype).reshape(shape)


@FUZZ
@given(rows=arrays(), prior=st.one_of(st.none(), arrays()), scanlines=arrays(), length=NUMBERS, bpp=NUMBERS)
def test_native_helpers_return_or_raise(rows, prior, scanlines, length, bpp):
    try:
        filtered = filter_rows(rows, prior, bpp)
    except (ValueError, TypeError, OverflowError):
        pass
    else:
        assert filtered.shape == (rows.shape[0], rows.shape[1] + 1)
        assert filtered.size == 0 or filtered[:, 0].max() <= 4
    try:
        unfiltered = unfilter_rows(scanlines, length, bpp)
    except (ValueError, TypeError, OverflowError):
        pass
    else:
        assert unfiltered.shape == (scanlines.size // (length + 1), length)


@FUZZ
@given(data=st.data(), height=st.integers(1, 6), length=st.integers(1, 40), bpp=st.integers(1, 8))
def test_filtered_rows_unfilter_to_the_rows(data, height, length, bpp):
    rows = np.frombuffer(data.draw(st.binary(min_size=height * length, max_size=height * length)), np.uint8)
    rows = rows.reshape(height, length)
    filtered = filter_rows(rows, None, bpp)
    assert filtered[:, 0].max() <= 4
    np.testing.assert_array_equal(unfilter_rows(filtered.ravel(), length, bpp), rows)
    start = data.draw(st.integers(1, height)) if height > 1 else 1
    if start < height:  # a band goes on from the row above it, as the writer filters bands
        np.testing.assert_array_equal(filter_rows(rows[start:], rows[start - 1], bpp), filtered[start:])
