"""The shipped types let a type checker see both functions of the module and
the companion package's functions."""

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("mypy")
# The annotations are checked against the locked stubs and, by
# `scripts/test.sh --latest`, the newest; the lowest NumPy and Pillow the
# package runs on (`--lowest`) ship older stubs, or none.
pytestmark = pytest.mark.skipif(os.environ.get("VEXLUME_DEPS") == "lowest",
                                reason="types are checked against the locked and the newest stubs")

GOOD_USE = """
    import numpy as np
    import numpy.typing as npt
    import vexlume
    from vexlume_tools import fill_texture
    from vexlume_tools.jobs import InpaintResult, inpaint_file

    texture = np.zeros((4, 4, 3), np.float32)
    mask = np.zeros((4, 4), np.uint8)
    vtx_pos = np.zeros((3, 3), np.float32)
    vtx_uv = [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]]
    faces = np.array([[0, 1, 2]], np.int32)

    new_texture, new_mask = vexlume.meshVerticeInpaint(texture, mask, vtx_pos, vtx_uv, faces, faces, method="forward")
    colors, states = vexlume.meshVerticeColor(texture, mask, vtx_pos, vtx_uv, faces, faces)
    as_float: npt.NDArray[np.float32] = new_texture + colors.mean()
    as_bytes: npt.NDArray[np.uint8] = states
    print(as_float.shape, as_bytes.dtype, new_mask.sum())
    summary: InpaintResult = inpaint_file("mesh.obj", "out.png", method="forward")
    print(summary.texels_filled + 1)
    filled_texture, filled_mask = fill_texture(texture, mask, vtx_pos, vtx_uv, faces, faces, margin=4, uv_wrap=("repeat", "clamp"))
    as_float = filled_texture * np.float32(2)
    as_bytes = filled_mask
    filled = fill_texture(texture, mask, vtx_pos, vtx_uv, faces, faces, colors="smooth", seed_padding=0)
    counted: int = filled.counts.interior + filled.counts.margin + filled.counts.unfilled
    print(as_float.shape, as_bytes.dtype, counted, filled.texture.shape, filled.mask.shape)
"""

MISUSES = {
    "result is not a string": "vexlume.meshVerticeColor(t, m, p, u, f, f)[0].upper()",
    "states are not float32": "s: npt.NDArray[np.float32] = vexlume.meshVerticeColor(t, m, p, u, f, f)[1]",
    "three results unpacked": "a, b, c = vexlume.meshVerticeInpaint(t, m, p, u, f, f)",
    "method is not an int": "vexlume.meshVerticeInpaint(t, m, p, u, f, f, method=1)",
    "unknown keyword": "vexlume.meshVerticeColor(t, m, p, u, f, f, methods='smooth')",
    "missing argument": "vexlume.meshVerticeColor(t, m, p, u, f)",
    "tools job option is not an int": "vexlume_tools.jobs.inpaint_file('a.obj', 'b.png', method=1)",
    "fill margin is not a string": "vexlume_tools.fill_texture(t, m, p, u, f, f, margin='4')",
    "fill texture is not a mask": "x: npt.NDArray[np.uint8] = vexlume_tools.fill_texture(t, m, p, u, f, f)[0]",
    "fill result has no third part": "a, b, c = vexlume_tools.fill_texture(t, m, p, u, f, f)",
    "fill counts are not arrays": "vexlume_tools.fill_texture(t, m, p, u, f, f).counts.margin.shape",
}

PRELUDE = """
    import numpy as np
    import numpy.typing as npt
    import vexlume
    import vexlume_tools
    import vexlume_tools.jobs

    t = np.zeros((4, 4, 3), np.float32)
    m = np.zeros((4, 4), np.uint8)
    p = np.zeros((3, 3), np.float32)
    u = np.zeros((3, 2), np.float32)
    f = np.zeros((1, 3), np.int32)
"""


@pytest.fixture(scope="module")
def mypy_errors(tmp_path_factory):
    """Runs mypy --strict once over the correct script and one script per
    misuse; returns the error lines of each script by name."""
    folder = tmp_path_factory.mktemp("typing")
    scripts = {"good_use": GOOD_USE}
    scripts.update({f"misuse_{i}": PRELUDE + "    " + line + "\n" for i, line in enumerate(MISUSES.values())})
    for name, source in scripts.items():
        (folder / f"{name}.py").write_text(textwrap.dedent(source))
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(folder / "cache"), *(f"{name}.py" for name in sorted(scripts))],
        capture_output=True,
        text=True,
        cwd=folder,
    )
    assert "error: Cannot find implementation or library stub" not in result.stdout, result.stdout
    return {name: [line for line in result.stdout.splitlines() if line.startswith(f"{name}.py:")] for name in scripts}


def test_type_checker_accepts_correct_use(mypy_errors):
    assert mypy_errors["good_use"] == []


@pytest.mark.parametrize("index", range(len(MISUSES)), ids=MISUSES.keys())
def test_type_checker_flags_misuse(mypy_errors, index):
    errors = mypy_errors[f"misuse_{index}"]
    assert any(": error:" in line for line in errors), errors


def test_the_package_checks_against_its_own_stubs(tmp_path):
    """The companion's modules call its native helpers as their stubs
    declare them: a stub left behind by a changed binding shows here."""
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), "-p", "vexlume_tools"],
        capture_output=True, text=True, cwd=tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr
