"""The demo in examples/demo.py, run small: its pictures and its printed counts."""

import contextlib
import importlib.util
import io
import re
import subprocess
import sys
from pathlib import Path

import pytest

Image = pytest.importorskip("PIL.Image")

DEMO = Path(__file__).resolve().parent.parent / "examples" / "demo.py"
PICTURES = ["finished.png", "seam.png", "texture_input.png", "texture_smooth.png", "texture_forward.png", "renders.png"]
RING, TUBE = 16, 8


@pytest.fixture(scope="module")
def demo():
    spec = importlib.util.spec_from_file_location("vexlume_demo", DEMO)
    module = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = module  # dataclasses look up their module while the file runs
    try:
        spec.loader.exec_module(module)
        yield module
    finally:
        del sys.modules[spec.name]


@pytest.fixture(scope="module")
def run(demo, tmp_path_factory):
    """(returned counts, printed text, output directory) of one small run."""
    out = tmp_path_factory.mktemp("demo")
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        counts = demo.main(["--out", str(out), "--size", "64", "--segments", str(RING), "--panel", "64"])
    return counts, printed.getvalue(), out


def number(pattern, text):
    match = re.search(pattern, text)
    assert match, f"{pattern!r} not in the output:\n{text}"
    return [int(group) for group in match.groups()]


def test_writes_every_picture(run):
    counts, text, out = run
    assert [Path(path).name for path in counts["files"]] == PICTURES
    for name in PICTURES:
        with Image.open(out / name) as image:
            assert image.format == "PNG" and min(image.size) > 0
            assert image.mode == "RGB", f"{name} is {image.mode}, not truecolour RGB"
        assert name in text
    assert str(out) in text


def test_prints_the_mesh_and_the_mask(run):
    counts, text, _ = run
    positions, uv_vertices, faces = number(r"(\d+) positions, (\d+) UV vertices, (\d+) faces", text)
    assert (positions, uv_vertices, faces) == (RING * TUBE, (RING + 1) * (TUBE + 1), 2 * RING * TUBE)
    (seen,) = number(r"(\d+) seen by the camera", text)
    assert 0 < seen < 64 * 64
    assert (counts["positions"], counts["uv_vertices"], counts["faces"], counts["seen"]) == (
        positions, uv_vertices, faces, seen
    )


@pytest.mark.parametrize("method", ["smooth", "forward"])
def test_stamped_texels_add_up(run, method):
    counts, text, _ = run
    (seen,) = number(r"(\d+) seen by the camera", text)
    stamped, recolored, valid = number(
        rf'meshVerticeInpaint "{method}": stamped (\d+) unseen texels, recoloured (\d+) seen ones; (\d+) texels valid',
        text,
    )
    assert counts[method] == {"stamped": stamped, "recolored": recolored, "valid": valid}
    # Only texels under corners are stamped, one per UV vertex at most.
    assert 0 < stamped + recolored <= counts["uv_vertices"]
    assert valid == seen + stamped


def test_vertex_states_add_up(run):
    counts, text, _ = run
    none, sampled, smoothed = number(
        r"(\d+) without colour \(state 0\), (\d+) sampled \(1\), (\d+) smoothed \(2\)", text
    )
    assert counts["states"] == {"none": none, "sampled": sampled, "smoothed": smoothed}
    assert none + sampled + smoothed == counts["positions"]
    # The torus is connected and partly seen: every vertex gets a colour.
    assert none == 0 and sampled > 0 and smoothed > 0
    # So both methods colour every vertex and stamp the same texels.
    assert counts["smooth"]["stamped"] == counts["forward"]["stamped"]
    assert "meshVerticeColor's colours are the colours stamped by \"smooth\"" in text


def test_the_finished_texture_fills_every_unseen_texel(run):
    """The torus's UV layout covers the whole texture, so nothing is left for the margin."""
    counts, text, out = run
    (seen,) = number(r"(\d+) seen by the camera", text)
    interior, margin, unfilled = number(
        r"fill_texture: filled (\d+) unseen texels inside the islands, (\d+) in the margin, (\d+) still masked", text
    )
    assert counts["fill"] == {"interior": interior, "margin": margin, "unfilled": unfilled}
    assert (margin, unfilled) == (0, 0)
    assert interior == 64 * 64 - seen


def test_without_opencv_the_cv2_panel_is_left_out(demo, tmp_path, monkeypatch):
    monkeypatch.setattr(demo, "cv2", None)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        demo.main(["--out", str(tmp_path), "--size", "64", "--segments", str(RING), "--panel", "64"])
    assert "cv2.inpaint: OpenCV is not installed, its panel is left out" in printed.getvalue()
    with Image.open(tmp_path / "finished.png") as two_panels, Image.open(tmp_path / "texture_input.png") as one:
        assert two_panels.width == 2 * one.width + 8


def test_the_readmes_pictures_are_what_the_demo_draws_today(demo, tmp_path):
    """docs/images/ is regenerated with `bash scripts/example.sh --out docs/images`
    whenever the demo's results change; a picture left behind shows here. A
    few differing pixels are allowed for another OpenCV's cv2.inpaint panel."""
    pytest.importorskip("cv2")
    with contextlib.redirect_stdout(io.StringIO()):
        demo.main(["--out", str(tmp_path)])
    import numpy as np

    for name in PICTURES:
        with Image.open(DEMO.parent.parent / "docs" / "images" / name) as committed, Image.open(tmp_path / name) as drawn:
            assert committed.size == drawn.size, f"docs/images/{name} is {committed.size}, the demo draws {drawn.size}"
            differ = np.any(np.asarray(committed.convert("RGB")) != np.asarray(drawn.convert("RGB")), axis=2)
        assert differ.mean() < 0.01, f"docs/images/{name}: {differ.mean():.1%} of its pixels differ from the demo's"


def test_the_default_output_is_inside_the_ignored_build_folder(demo):
    root = DEMO.parent.parent
    assert demo.DEFAULT_OUT.is_relative_to(root / "build")
    assert "build/" in (root / ".gitignore").read_text().split()


def test_writes_the_torus_for_the_command(run):
    """The README's quick start runs the command on the demo's torus: the
    finished texture leaves no texel of its islands masked."""
    counts, text, out = run
    assert counts["mesh"] == out / "torus" / "torus.obj" and "torus/torus.obj" in text
    done = subprocess.run([sys.executable, "-m", "vexlume_tools.command.main", "inpaint", str(counts["mesh"]), "--fill",
                           "-o", str(out / "torus" / "finished.png")], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert " 0 inside the islands still masked" in done.stdout
    with Image.open(out / "torus" / "finished.png") as finished:
        assert finished.size == (64, 64)
