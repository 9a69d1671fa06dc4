"""Fuzzing of the fill's vertex steps with hostile positions: small meshes
whose positions mix ordinary values with the extremes of float32 (3.4e38,
denormals, coincident vertices, outliers at 1e30) and, on the native steps'
own bindings, inf and NaN.

fill_texture and vertex_colors must refuse a non-finite position with a
ValueError and otherwise give finite colours; the native steps must return
(the sanitized run checks that they stay memory-safe and free of undefined
behaviour) with the model's results where the model defines them.

VEXLUME_FUZZ_EXAMPLES=N runs N cases per test with random search
(scripts/fuzz.sh); without it each test gets a fixed set of cases.
"""

import warnings

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

from vexlume_tools import _fill, fill_texture, vertex_colors

import fill_model
from fixtures import bits
from fuzzing import fuzz_settings

FUZZ = fuzz_settings(150)

ORDINARY = st.floats(-4.0, 4.0, width=32)
EXTREME = st.sampled_from([0.0, -0.0, 3.4028235e38, -3.4028235e38, 1e30, -1e30, 2.0**61, 1e-45, -1e-38, 1e20, 3e22])
NON_FINITE = st.sampled_from([np.inf, -np.inf, np.nan])


def coordinates(finite_only):
    kinds = [ORDINARY, EXTREME] if finite_only else [ORDINARY, EXTREME, NON_FINITE]
    return st.one_of(*kinds)


@st.composite
def meshes(draw, finite_only):
    """(vtx_pos (N, 3), pos_idx (F, 3)): up to 10 vertices, most of them at
    ordinary places, some at extremes (or, with finite_only False, not
    finite), some on top of others."""
    count = draw(st.integers(3, 10))
    rows = []
    for _ in range(count):
        if rows and draw(st.integers(0, 5)) == 0:
            rows.append(list(rows[draw(st.integers(0, len(rows) - 1))]))  # coincident
        elif draw(st.integers(0, 2)) == 0:
            rows.append([draw(coordinates(finite_only)) for _ in range(3)])
        else:
            rows.append([draw(ORDINARY) for _ in range(3)])
    faces = draw(st.lists(st.tuples(*[st.integers(0, count - 1)] * 3), min_size=1, max_size=8))
    return np.array(rows, np.float32), np.array(faces, np.int32)


def quietly(function, *args, **kwargs):
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        return function(*args, **kwargs)


@FUZZ
@given(mesh=meshes(finite_only=False), data=st.data())
def test_the_native_vertex_steps_return_the_models_results_on_any_positions(mesh, data):
    vtx_pos, pos_idx = mesh
    count = len(vtx_pos)
    known = np.array(data.draw(st.lists(st.booleans(), min_size=count, max_size=count)))
    colors = (np.arange(2 * count, dtype=np.float32).reshape(count, 2) + 1) * known[:, None]
    threads = data.draw(st.sampled_from([1, 3]))

    found, found_known, coloured = _fill.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known, threads)
    want, want_known, _ = fill_model.nearest_colors(vtx_pos, pos_idx, len(pos_idx), colors, known)
    np.testing.assert_array_equal(found, want)
    np.testing.assert_array_equal(found_known, want_known)
    assert coloured == int((found_known & ~known).sum())
    assert not (found_known & ~known & ~np.isfinite(vtx_pos).all(axis=1)).any()

    distance = _fill.edge_distances(vtx_pos, pos_idx, len(pos_idx), known, threads)
    want_distance = quietly(fill_model.edge_distances, vtx_pos, pos_idx, len(pos_idx), known)
    np.testing.assert_array_equal(distance.view(np.uint64), np.array(want_distance, np.float64).view(np.uint64))

    smooth_known = np.array(data.draw(st.lists(st.booleans(), min_size=count, max_size=count)))
    blended, blended_known = _fill.depth_blend(vtx_pos, distance, colors, known, colors[::-1].copy(), smooth_known,
                                               0.3, threads)
    np.testing.assert_array_equal(blended_known, known | smooth_known)


@FUZZ
@given(mesh=meshes(finite_only=False), data=st.data())
def test_the_seam_split_returns_on_any_positions(mesh, data):
    """The seam split reads positions only for the lengths of seam edges,
    along which verdicts spread: any value must leave it sound."""
    vtx_pos, pos_idx = mesh
    size = 6
    rng = np.random.default_rng(data.draw(st.integers(0, 2**16)))
    texture = rng.random((size, size, 2), dtype=np.float32)
    mask = np.where(rng.random((size, size)) < 0.6, 255, 0).astype(np.uint8)
    uv_count = 3 * len(pos_idx)
    vtx_uv = rng.random((uv_count, 2), dtype=np.float32)
    uv_idx = rng.integers(0, uv_count, size=pos_idx.shape).astype(np.int32)
    for threshold in (0.0, 0.2):
        new_pos_idx, origin, split, groups = _fill.seam_split(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx, vtx_uv,
                                                              "clamp", "clamp", threshold, 2)
        assert new_pos_idx.shape == pos_idx.shape and split == groups.groups
        assert ((new_pos_idx >= 0) & (new_pos_idx < len(vtx_pos) + len(origin))).all()


@FUZZ
@given(mesh=st.booleans().flatmap(meshes), colors=st.sampled_from(["forward", "smooth"]), steps=st.booleans())
def test_the_fill_refuses_non_finite_positions_and_colours_all_others(mesh, colors, steps):
    vtx_pos, pos_idx = mesh
    size = 8
    rng = np.random.default_rng(len(vtx_pos))
    texture = rng.random((size, size, 3), dtype=np.float32)
    mask = np.zeros((size, size), np.uint8)
    mask[::2, ::3] = 255
    vtx_uv = rng.random((len(vtx_pos), 2), dtype=np.float32)
    options = {} if steps else dict(seam_threshold=None, depth_blend=None, unseen_parts=False)
    args = (texture, mask, vtx_pos, vtx_uv, pos_idx, pos_idx)
    if not np.isfinite(vtx_pos).all():
        for function in (fill_texture, vertex_colors):
            with pytest.raises(ValueError, match="vtx_pos must hold finite positions"):
                function(*args, colors=colors, **options)
        return
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        filled = fill_texture(*args, colors=colors, **options)
        found, known = vertex_colors(*args, colors=colors, **options)
    assert np.isfinite(filled.texture[filled.mask != 0]).all()
    assert np.isfinite(found).all()
    again = fill_texture(*args, colors=colors, threads=3, **options)
    np.testing.assert_array_equal(bits(again.texture), bits(filled.texture))
