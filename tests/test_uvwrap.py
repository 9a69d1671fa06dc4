"""UV wrap modes: each axis folded into [0, 1] by its own mode."""

import numpy as np
import pytest

from vexlume_tools.uvwrap import axis_modes, wrap_uvs

# value -> (repeat, mirror); clamp keeps every value.
FOLDS = [
    (0.25, 0.25, 0.25),
    (1.0, 0.0, 1.0),
    (1.25, 0.25, 0.75),
    (2.0, 0.0, 0.0),
    (2.5, 0.5, 0.5),
    (-0.25, 0.75, 0.25),
    (-1.0, 0.0, 1.0),
    (-1.25, 0.75, 0.75),
    (-(2.0**-30), 0.0, 2.0**-30),  # the fraction rounds to 1.0 in float32
]


@pytest.mark.parametrize("value, repeat, mirror", FOLDS)
def test_each_mode_folds_a_coordinate(value, repeat, mirror):
    uvs = np.array([[value, value]], np.float32)
    for wrap, expected in [("clamp", np.float32(value)), ("repeat", repeat), ("mirror", mirror)]:
        np.testing.assert_array_equal(wrap_uvs(uvs, wrap), np.full((1, 2), expected, np.float32), err_msg=wrap)


def test_axes_wrap_by_their_own_modes():
    uvs = np.array([[1.25, 1.25], [-0.25, 3.5]], np.float32)
    np.testing.assert_array_equal(wrap_uvs(uvs, ("repeat", "mirror")), [[0.25, 0.75], [0.75, 0.5]])
    np.testing.assert_array_equal(wrap_uvs(uvs, ("clamp", "repeat")), [[1.25, 0.25], [-0.25, 0.5]])
    assert wrap_uvs(uvs, ("clamp", "clamp")) is uvs
    assert uvs[0, 0] == np.float32(1.25), "the input is not changed"


@pytest.mark.parametrize("wrap", ["tile", ("repeat",), ("repeat", "wrap"), ("clamp", "clamp", "clamp")])
def test_unknown_modes_are_refused(wrap):
    with pytest.raises(ValueError, match="unknown UV wrap"):
        axis_modes(wrap)
