"""What calls leave behind: reference counts and resident memory over many
calls, a call that runs out of address space, and calls from many threads."""

import gc
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import vexlume
from fixtures import bits, grid_mesh

SANITIZED = bool(os.environ.get("VEXLUME_SANITIZED"))
CALLS = 10_000


def pipelines(args):
    """The three pipelines on one argument tuple, as (name, call) pairs."""
    return [
        ("smooth", lambda: vexlume.meshVerticeInpaint(*args, method="smooth")),
        ("forward", lambda: vexlume.meshVerticeInpaint(*args, method="forward")),
        ("color", lambda: vexlume.meshVerticeColor(*args, method="smooth")),
    ]


def mixed_calls(args, methods):
    """Valid calls of every pipeline and rejected ones of every kind, in turn.

    Every call uses the same input arrays and the method objects in `methods`,
    so their reference counts show what the calls leave behind.
    """
    texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx = args
    smooth, forward, wrong = methods
    out_of_range = uv_idx.copy()
    out_of_range[-1, 2] = len(vtx_uv)
    return [
        (None, lambda: vexlume.meshVerticeInpaint(*args, method=smooth)),
        (None, lambda: vexlume.meshVerticeInpaint(*args, method=forward)),
        (None, lambda: vexlume.meshVerticeColor(*args, method=smooth)),
        (ValueError, lambda: vexlume.meshVerticeInpaint(*args, method=wrong)),
        (ValueError, lambda: vexlume.meshVerticeColor(*args, method=forward)),
        (ValueError, lambda: vexlume.meshVerticeColor(texture, mask, vtx_pos, vtx_uv, pos_idx, out_of_range)),
        (ValueError, lambda: vexlume.meshVerticeInpaint(texture, mask[:-1], vtx_pos, vtx_uv, pos_idx, uv_idx)),
        (TypeError, lambda: vexlume.meshVerticeInpaint(texture, mask, vtx_pos, vtx_uv, pos_idx, None)),
        (TypeError, lambda: vexlume.meshVerticeColor(*args, method=None)),
    ]


def run_calls(calls, count):
    for i in range(count):
        expected_error, call = calls[i % len(calls)]
        if expected_error is None:
            result = call()
            # Each result is held by the caller alone: the tuple holds the arrays.
            assert sys.getrefcount(result) == 2
            assert [sys.getrefcount(result[0]), sys.getrefcount(result[1])] == [2, 2]
        else:
            with pytest.raises(expected_error):
                call()


def resident_bytes():
    gc.collect()
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_repeated_calls_keep_reference_counts():
    # Small arrays: a TypeError's message holds the repr of every argument.
    args = grid_mesh(4, texture_size=8)
    methods = ("smooth", "forward", "Smooth")
    objects = list(args) + list(methods)
    before = [sys.getrefcount(o) for o in objects]
    run_calls(mixed_calls(args, methods), CALLS)
    assert [sys.getrefcount(o) for o in objects] == before


@pytest.mark.skipif(SANITIZED, reason="the sanitizer holds freed memory back; its leak scan covers this")
def test_repeated_calls_settle_resident_memory():
    # 625 vertices: the smallest container a call builds (its pending list of
    # about 300 entries) leaked once per valid call would add over 7 MB here.
    args = grid_mesh(24)
    calls = mixed_calls(args, ("smooth", "forward", "Smooth"))
    run_calls(calls, 1_000)
    warm = resident_bytes()
    run_calls(calls, CALLS)
    assert resident_bytes() - warm < 2 * 1024 * 1024


@pytest.mark.skipif(SANITIZED, reason="the sanitizer reserves more address space than any cap leaves")
def test_exhausted_address_space_raises_memory_error_and_recovers():
    # In a process of its own, for each cap on the address space a little
    # above what the process already has: every pipeline on a large mesh
    # either gives the result it gives without a cap or raises MemoryError,
    # and a small call right after gives its exact result. The caps start
    # below what the large call needs, so allocations fail at many points.
    script = textwrap.dedent("""
        import resource, sys
        import numpy as np
        import vexlume
        from fixtures import bits, grid_mesh

        def calls(args):
            return [lambda: vexlume.meshVerticeInpaint(*args, method="smooth"),
                    lambda: vexlume.meshVerticeInpaint(*args, method="forward"),
                    lambda: vexlume.meshVerticeColor(*args)]

        def address_space():
            with open("/proc/self/status") as status:
                line = next(l for l in status if l.startswith("VmSize:"))
            return int(line.split()[1]) * 1024

        small, large = calls(grid_mesh(5)), calls(grid_mesh(250, texture_size=256))
        small_expected = [[bits(a) for a in call()] for call in small]
        large_expected = [[bits(a) for a in call()] for call in large]
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        outcomes = []
        for headroom_kb in [step * 256 for step in range(32)] + [1 << 16]:
            for call, expected, small_call, small_bits in zip(large, large_expected, small, small_expected):
                resource.setrlimit(resource.RLIMIT_AS, (address_space() + (headroom_kb << 10), hard))
                try:
                    result = call()
                except MemoryError:
                    outcomes.append("MemoryError")
                else:
                    assert all(np.array_equal(bits(a), b) for a, b in zip(result, expected))
                    outcomes.append("result")
                    del result
                finally:
                    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
                assert all(np.array_equal(bits(a), b) for a, b in zip(small_call(), small_bits))
        print(" ".join(outcomes))
    """)
    tests_dir = os.path.dirname(os.path.abspath(__file__))
    # A fixed mmap threshold makes every large block its own mapping, given
    # back when it is freed, so the address space the process has is what it
    # holds and the caps bite at the first large allocation.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([tests_dir, os.environ.get("PYTHONPATH", "")]),
               MALLOC_MMAP_THRESHOLD_="65536")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    outcomes = done.stdout.split()
    assert outcomes[:3] == ["MemoryError"] * 3
    assert outcomes[-3:] == ["result"] * 3


def test_threads_get_the_results_of_calls_made_one_after_another():
    meshes = [grid_mesh(cells, texture_size=size, channels=channels, seed=seed)
              for seed, (cells, size, channels) in enumerate(
                  [(3, 8, 1), (5, 16, 3), (8, 32, 4), (12, 16, 2), (20, 32, 3), (7, 8, 5), (16, 64, 3), (30, 32, 1)])]
    expected = [[[bits(a) for a in call()] for _, call in pipelines(args)] for args in meshes]
    rounds = 20
    results = [None] * len(meshes)
    start = threading.Barrier(len(meshes))

    def worker(index):
        start.wait()
        results[index] = [[[bits(a) for a in call()] for _, call in pipelines(meshes[index])]
                          for _ in range(rounds)]

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(len(meshes))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for got, want in zip(results, expected):
        assert got is not None
        for round_results in got:
            for pipeline_got, pipeline_want in zip(round_results, want):
                assert all(np.array_equal(g, w) for g, w in zip(pipeline_got, pipeline_want))
