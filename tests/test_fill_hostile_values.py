"""The fill's vertex steps on hostile values: non-finite and extreme
positions, outliers and coincident vertices, far seen vertices, huge
copy counts. Each step must stay memory-safe, give the model's results
where they are defined, and do work bounded by its input's size whatever
the values: the scaling tests time a hostile shape against a control of
the same size and allow a generous factor."""

import time

import numpy as np
import pytest

from vexlume_tools import _fill

import fill_model
from test_fill_vertex_steps import jittered_grid


def fastest(work, repeats=3):
    """The least wall time of `repeats` runs of work()."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def assert_bounded(hostile, control, factor=15.0, floor=0.02):
    """hostile() takes at most `factor` times control() (a same-size input),
    with `floor` seconds of slack against timer noise on tiny controls."""
    control_time = fastest(control)
    hostile_time = fastest(hostile)
    assert hostile_time <= factor * control_time + floor, (hostile_time, control_time)


# --- nearest coloured vertex ---------------------------------------------


def far_and_near(bad):
    """Two triangles: 0-1-2 coloured, 3-4-5 not, vertex 4 at `bad`."""
    vtx_pos = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [5, 0, 0], [bad, 0, 0], [5, 1, 0]], np.float32)
    pos_idx = np.array([[0, 1, 2], [3, 4, 5]], np.int32)
    colors = np.zeros((6, 2), np.float32)
    colors[:3] = [[0.1, 0.2], [0.3, 0.4], [0.5, 0.6]]
    known = np.array([True, True, True, False, False, False])
    return vtx_pos, pos_idx, colors, known


@pytest.mark.parametrize("bad", [np.inf, -np.inf, np.nan])
def test_the_nearest_colours_leave_a_vertex_of_non_finite_position_alone(bad):
    """A vertex at inf or NaN is no one's nearest and finds none: it keeps no
    colour (the search once returned -1 for it and copied the bytes before
    the colours)."""
    vtx_pos, pos_idx, colors, known = far_and_near(bad)
    found, found_known, count = _fill.nearest_colors(vtx_pos, pos_idx, 2, colors, known, 1)
    assert count == 2 and found_known.tolist() == [True] * 4 + [False, True]
    np.testing.assert_array_equal(found[4], [0, 0])
    np.testing.assert_array_equal(found[[3, 5]], colors[[1, 1]])
    want, want_known, want_count = fill_model.nearest_colors(vtx_pos, pos_idx, 2, colors, known)
    assert want_count == count
    np.testing.assert_array_equal(found, want)


@pytest.mark.parametrize("bad", [np.inf, np.nan])
def test_a_coloured_vertex_of_non_finite_position_is_no_source(bad):
    vtx_pos, pos_idx, colors, known = far_and_near(0.0)
    vtx_pos[1, 0] = bad
    found, found_known, count = _fill.nearest_colors(vtx_pos, pos_idx, 2, colors, known, 1)
    assert count == 3 and found_known.all()
    np.testing.assert_array_equal(found[3:], colors[[0, 0, 2]])


def lattice_with_outlier(side, outlier):
    """A side x side grid, every other vertex coloured; with `outlier`
    one more coloured triangle sits at that x (or, with outlier None,
    beside the grid)."""
    rng = np.random.default_rng(3)
    vtx_pos, pos_idx = jittered_grid(rng, side, 1.0)
    x = 1.5 * side if outlier is None else outlier
    far = np.array([[x, 0, 0], [x, 1, 0], [x, 0, 1]], np.float32)
    count = len(vtx_pos)
    vtx_pos = np.concatenate([vtx_pos, far])
    pos_idx = np.concatenate([pos_idx, np.array([[count, count + 1, count + 2]], np.int32)])
    known = np.zeros(len(vtx_pos), bool)
    known[:count:2] = True
    known[count:] = True
    colors = rng.random((len(vtx_pos), 3), dtype=np.float32) * known[:, None]
    return vtx_pos, pos_idx, colors, known


@pytest.mark.parametrize("shape", ["outlier", "coincident", "far queries"])
def test_the_nearest_colours_do_bounded_work_whatever_the_positions(shape):
    """An outlier at 1e30 once put every vertex in one cell of the search's
    grid, as coincident ones did: 320k vertices took 37 s against 0.11 s."""
    side = 200
    control = lattice_with_outlier(side, None)
    if shape == "outlier":
        hostile = lattice_with_outlier(side, 1e30)
    elif shape == "coincident":
        vtx_pos, pos_idx, colors, known = lattice_with_outlier(side, None)
        hostile = (np.where(known[:, None], np.float32(0.25), vtx_pos).astype(np.float32), pos_idx, colors, known)
    else:
        # The coloured vertices ten thousand in a clump, the others 1e30
        # away: every distance rounds alike, and the lowest index wins.
        vtx_pos, pos_idx, colors, known = lattice_with_outlier(side, None)
        known = np.zeros(len(vtx_pos), bool)
        known[: len(vtx_pos) // 4] = True
        vtx_pos = np.where(known[:, None], vtx_pos, vtx_pos + np.float32(1e30)).astype(np.float32)
        hostile = (vtx_pos, pos_idx, colors, known)

    def run(case):
        vtx_pos, pos_idx, colors, known = case
        return lambda: _fill.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known, 1)

    assert_bounded(run(hostile), run(control))


@pytest.mark.parametrize("shape", ["coincident", "far queries"])
def test_the_nearest_colours_of_tied_vertices_are_the_lowest_index(shape):
    rng = np.random.default_rng(5)
    vtx_pos, pos_idx = jittered_grid(rng, 12, 1.0)
    known = np.zeros(len(vtx_pos), bool)
    known[rng.choice(len(vtx_pos), 40, replace=False)] = True
    if shape == "coincident":
        vtx_pos[known] = [0.5, 0.5, 0.5]
    else:
        vtx_pos[~known] += np.float32(1e30)
    colors = rng.random((len(vtx_pos), 2), dtype=np.float32) * known[:, None]
    want, want_known, _ = fill_model.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known)
    for threads in (1, 4):
        found, found_known, _ = _fill.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known, threads)
        np.testing.assert_array_equal(found, want)
        np.testing.assert_array_equal(found_known, want_known)


# --- edge distances --------------------------------------------------------


def grid_with_a_far_source(side, far):
    """A side x side unseen grid joined by an edge (a thin face) to one seeded
    vertex `far` away from its corner."""
    rng = np.random.default_rng(11)
    vtx_pos, pos_idx = jittered_grid(rng, side, 1.0)
    count = len(vtx_pos)
    source = np.array([[-far, 0, 0]], np.float32)
    vtx_pos = np.concatenate([vtx_pos, source])
    pos_idx = np.concatenate([pos_idx, np.array([[count, 0, 1]], np.int32)])
    seeded = np.zeros(len(vtx_pos), bool)
    seeded[count] = True
    return vtx_pos, pos_idx, seeded


@pytest.mark.parametrize("far", [1e9, 3500.0 * 100])
def test_the_edge_distances_from_a_far_source_do_bounded_work(far):
    """All distances from a source 1e9 away once shared one key of the
    search's queue, which then popped them last in first out and went over
    the vertices again and again: 10k vertices took 4.9 s against 0.02 s."""
    side = 100
    hostile, control = grid_with_a_far_source(side, far), grid_with_a_far_source(side, 1.0)

    def run(case):
        vtx_pos, pos_idx, seeded = case
        return lambda: _fill.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded, 1)

    assert_bounded(run(hostile), run(control))


@pytest.mark.parametrize("far", [1e9, 1e30])
def test_the_edge_distances_from_a_far_source_are_dijkstras(far):
    vtx_pos, pos_idx, seeded = grid_with_a_far_source(12, far)
    want = np.array(fill_model.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded))
    found = _fill.edge_distances(vtx_pos, pos_idx, len(pos_idx), seeded, 1)
    np.testing.assert_array_equal(found.view(np.uint64), want.view(np.uint64))
