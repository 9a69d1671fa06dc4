"""What the command writes, and what it must never write: no output over an
input or over another output of the run (across all its meshes), a .gltf's
copies only beside it and under its own name, files from a glTF's folder
only, output names without control characters, and every output whole or
not at all: on a full disk, and when the command is stopped by a signal."""

import io
import json
import os
import resource
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("PIL")

from PIL import Image  # noqa: E402

from fixtures import grid_mesh  # noqa: E402
from gltf_files import box_glb, png_bytes  # noqa: E402
from test_cli import SEAM_FACES, SEAM_POSITIONS, SEAM_UVS, holed, gradient, obj_text, run, save_image, write  # noqa: E402
from vexlume_tools.formats.gltf import read_gltf  # noqa: E402

SEAM_OBJ = obj_text(SEAM_POSITIONS, SEAM_UVS, SEAM_FACES)


def listing(folder):
    """Every file below folder, hidden ones too, with its bytes."""
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def one_error(code, err, *fragments):
    assert code == 1 and err.count("\n") == 1 and err.startswith("vexlume: error: "), err
    for fragment in fragments:
        assert fragment in err, err


def textured_obj(folder, name, texture, pixels=None):
    """folder/name.obj with its own .mtl whose map_Kd is `texture` (written if pixels is given)."""
    write(folder / f"{name}.mtl", f"newmtl m\nmap_Kd {texture}\n")
    if pixels is not None:
        save_image(folder / texture, pixels)
    return write(folder / f"{name}.obj", f"mtllib {name}.mtl\nusemtl m\n" + SEAM_OBJ)


def box_gltf(folder, name, pixels, scale=1.0):
    """folder/name.gltf with its buffer in folder/data.bin and its image embedded,
    the positions scaled by `scale` so that two such files differ."""
    folder.mkdir(parents=True, exist_ok=True)
    builder = box_glb(pixels, store="data")
    accessor = builder.doc["accessors"][0]
    view = builder.doc["bufferViews"][accessor["bufferView"]]
    start = view["byteOffset"]
    positions = np.frombuffer(bytes(builder.binary[start : start + view["byteLength"]]), np.float32) * scale
    builder.binary[start : start + view["byteLength"]] = positions.astype(np.float32).tobytes()
    accessor["min"], accessor["max"] = [-0.5 * scale] * 3, [0.5 * scale] * 3
    path = builder.gltf(folder, "data")
    return path.rename(folder / f"{name}.gltf")


# -- outputs against inputs and against each other -------------------------------------------------


def test_two_gltf_meshes_with_buffers_of_one_name_keep_their_own(tmp_path, capsys):
    pixels = holed(gradient(channels=3, seed=5))
    one = box_gltf(tmp_path / "a", "one", pixels, scale=1.0)
    two = box_gltf(tmp_path / "b", "two", pixels, scale=3.0)
    code, err = run(capsys, "inpaint", one, two, "--fill", "-o", tmp_path / "out", "-q", "--jobs", 1)
    assert (code, err) == (0, "")
    assert sorted(listing(tmp_path / "out")) == ["one.gltf", "one_data.bin", "two.gltf", "two_data.bin"]
    for source in (one, two):
        written = read_gltf(tmp_path / "out" / source.name)
        np.testing.assert_array_equal(written.positions, read_gltf(source).positions)


def test_an_output_over_another_meshs_input_is_refused_before_any_work(tmp_path, capsys, monkeypatch):
    monkeypatch.chdir(tmp_path)
    a = textured_obj(tmp_path, "a", "ta.png", holed(gradient(seed=1)))
    b = textured_obj(tmp_path, "b", "a.png", holed(gradient(seed=2)))  # a's output would be dir/a.png
    before = listing(tmp_path)
    code, err = run(capsys, "inpaint", a, b, "--fill", "-o", tmp_path, "-q")
    one_error(code, err, f"{tmp_path / 'a.png'}: an output of {a} would overwrite a file that {b} reads")
    assert listing(tmp_path) == before


def test_the_outputs_of_two_meshes_that_are_one_file_are_refused(tmp_path, capsys):
    # m.obj's mask goes to out/m_mask.png, which is also the output of the mesh m_mask.obj.
    m = textured_obj(tmp_path, "m", "tm.png", holed(gradient(seed=1)))
    other = textured_obj(tmp_path, "m_mask", "to.png", holed(gradient(seed=2)))
    code, err = run(capsys, "inpaint", m, other, "-o", tmp_path / "out", "--mask-out", tmp_path / "out", "-q")
    one_error(code, err, f"{tmp_path / 'out' / 'm_mask.png'}: both {m} and {other} would write this file")
    assert listing(tmp_path / "out") == {}


@pytest.mark.parametrize("mask_out", ["o.png", "./sub/../o.png", "link.png"])
def test_the_mask_output_over_the_texture_output_is_refused_before_any_work(tmp_path, capsys, monkeypatch, mask_out):
    from vexlume_tools import jobs

    mesh = textured_obj(tmp_path, "m", "t.png", holed(gradient(seed=1)))
    (tmp_path / "sub").mkdir()
    (tmp_path / "link.png").symlink_to(tmp_path / "o.png")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(jobs, "load_mesh", _no_work)
    code, err = run(capsys, "inpaint", mesh, "-o", "o.png", "--mask-out", mask_out)
    one_error(code, err, "two outputs would be this one file")
    assert not (tmp_path / "o.png").exists()


# -- glTF URIs -------------------------------------------------------------------------------------


def outside(tmp_path, uri):
    return str(tmp_path / "x" / "notes.txt") if uri == "ABSOLUTE" else uri


OUTSIDE_URIS = {
    "buffer, ..": ("buffers", "../x/notes.txt"),
    "buffer, absolute": ("buffers", "ABSOLUTE"),
    "buffer, .. after a folder": ("buffers", "sub/../../x/notes.txt"),
    "image not read, ..": ("images", "../x/notes.txt"),
    "image not read, absolute, quoted": ("images", "ABSOLUTE"),
}


@pytest.mark.parametrize(("key", "uri"), OUTSIDE_URIS.values(), ids=OUTSIDE_URIS.keys())
def test_gltf_uris_outside_the_files_folder_are_refused(tmp_path, capsys, key, uri):
    """A URI may name only files in the glTF file's folder or below: others
    would be read, and copied beside the output over a file of their name."""
    write(tmp_path / "x" / "notes.txt", "private")
    write(tmp_path / "out" / "notes.txt", "the user's own")
    builder = box_glb(holed(gradient(seed=3)), store="data")
    (tmp_path / "in").mkdir()
    source = builder.gltf(tmp_path / "in", "box")
    doc = json.loads(source.read_text())
    doc[key].append({"uri": outside(tmp_path, uri).replace(" ", "%20"), **({"byteLength": 0} if key == "buffers" else {})})
    source.write_text(json.dumps(doc))
    before = listing(tmp_path / "out")
    code, err = run(capsys, "inpaint", source, "--fill", "-o", tmp_path / "out" / "box.gltf")
    one_error(code, err, f"{key}[1].uri", "names a file outside the glTF file's folder")
    assert listing(tmp_path / "out") == before


def test_gltf_uris_inside_the_folder_stay_fine(tmp_path, capsys):
    builder = box_glb(holed(gradient(seed=3)), store="data")
    (tmp_path / "in" / "sub").mkdir(parents=True)
    source = builder.gltf(tmp_path / "in", "box")
    write(tmp_path / "in" / "sub" / "normal.png", "").write_bytes(png_bytes(gradient(seed=4)))
    doc = json.loads(source.read_text())
    doc["images"].append({"uri": "sub/./../sub/normal.png"})
    source.write_text(json.dumps(doc))
    (tmp_path / "out").mkdir()
    assert run(capsys, "inpaint", source, "--fill", "-o", tmp_path / "out" / "fixed.gltf", "-q") == (0, "")
    assert sorted(listing(tmp_path / "out")) == ["fixed.gltf", "fixed_box.bin", "fixed_normal.png"]


# -- names from files ------------------------------------------------------------------------------


def test_output_names_with_control_characters_are_refused(tmp_path, capsys):
    names = ["evil\x1b]0;owned\x07.png", "plain.png"]
    for name in names:
        save_image(tmp_path / name, holed(gradient(seed=len(name))))
    write(tmp_path / "m.mtl", f"newmtl a\nmap_Kd {names[0]}\nnewmtl b\nmap_Kd {names[1]}\n")
    mesh = write(tmp_path / "m.obj", "mtllib m.mtl\nusemtl a\n" + SEAM_OBJ.replace("f 2/4", "usemtl b\nf 2/4"))
    code, err = run(capsys, "inpaint", mesh, "-o", tmp_path / "out")
    one_error(code, err, "evil\\x1b]0;owned\\x07.png", "holds control characters")
    assert not (tmp_path / "out").exists() or listing(tmp_path / "out") == {}


def test_gltf_side_file_names_with_control_characters_are_refused(tmp_path, capsys):
    builder = box_glb(holed(gradient(seed=3)), store="data")
    (tmp_path / "in").mkdir()
    source = builder.gltf(tmp_path / "in", "box")
    (tmp_path / "in" / "n\x07.png").write_bytes(png_bytes(gradient(seed=4)))
    doc = json.loads(source.read_text())
    doc["images"].append({"uri": "n%07.png"})
    source.write_text(json.dumps(doc))
    (tmp_path / "out").mkdir()
    code, err = run(capsys, "inpaint", source, "--fill", "-o", tmp_path / "out" / "fixed.gltf")
    one_error(code, err, "n\\x07.png", "holds control characters")
    assert listing(tmp_path / "out") == {}


# -- output folders --------------------------------------------------------------------------------


def _no_work(*args, **kwargs):
    raise AssertionError("the mesh was read")


@pytest.mark.parametrize("where", ["missing folder", "a file as the folder", "read-only folder"])
def test_an_output_folder_that_cannot_take_the_output_is_refused_before_any_work(tmp_path, capsys, monkeypatch, where):
    from vexlume_tools import jobs

    if where == "read-only folder" and os.geteuid() == 0:
        pytest.skip("root writes into a read-only folder")
    mesh = textured_obj(tmp_path, "m", "t.png", holed(gradient(seed=1)))
    folder = tmp_path / "o"
    if where == "a file as the folder":
        write(folder, "")
    elif where == "read-only folder":
        folder.mkdir()
        folder.chmod(0o555)
    monkeypatch.setattr(jobs, "load_mesh", _no_work)
    code, err = run(capsys, "inpaint", mesh, "-o", folder / "out.png")
    folder.chmod(0o755) if folder.is_dir() else None
    one_error(code, err, f"cannot write into {folder}: ")


def _two_textures(folder):
    write(folder / "two.mtl", "newmtl a\nmap_Kd a.png\nnewmtl b\nmap_Kd b.png\n")
    save_image(folder / "a.png", holed(gradient(seed=1)))
    save_image(folder / "b.png", holed(gradient(seed=2)))
    return write(folder / "two.obj", "mtllib two.mtl\nusemtl a\n" + SEAM_OBJ.replace("f 2/4", "usemtl b\nf 2/4"))


@pytest.mark.parametrize("meshes, output, folder, missing", [
    ("one texture", "missing/x.png", "missing", ""),
    ("two textures", "missing/a/", "missing", ""),
    ("two textures", "missing/a/b/", "missing/a", "missing"),
    ("glTF", "missing/fixed.gltf", "missing", ""),
    ("several meshes", "missing/deep/", "missing/deep", "missing"),
])
def test_a_missing_output_folder_is_named_and_nothing_is_created(tmp_path, capsys, monkeypatch, meshes, output,
                                                                 folder, missing):
    """The command makes one folder at most (-o of several meshes or of a
    mesh's several textures), never a missing parent: one error line, before
    any work, that names the folder to create."""
    from vexlume_tools import jobs

    paths = {"one texture": [textured_obj(tmp_path, "m", "t.png", holed(gradient(seed=1)))],
             "two textures": [_two_textures(tmp_path)],
             "glTF": [box_gltf(tmp_path / "g", "box", holed(gradient(seed=3)))],
             "several meshes": [textured_obj(tmp_path, "m", "t.png", holed(gradient(seed=1))), _two_textures(tmp_path)]}
    monkeypatch.setattr(jobs, "load_mesh", _no_work)
    code, err = run(capsys, "inpaint", *paths[meshes], "-o", f"{tmp_path}/{output}")
    named = f" {tmp_path}/{missing}" if missing else ""
    one_error(code, err, f"cannot write into {tmp_path}/{folder}: the directory{named} does not exist")
    assert not (tmp_path / "missing").exists()


@pytest.mark.parametrize("several_meshes", [False, True])
def test_the_one_folder_the_command_makes(tmp_path, capsys, several_meshes):
    meshes = [_two_textures(tmp_path)]
    if several_meshes:
        meshes.append(textured_obj(tmp_path, "m", "t.png", holed(gradient(seed=1))))
    code, err = run(capsys, "inpaint", *meshes, "-o", f"{tmp_path}/out/", "-q")
    assert (code, err) == (0, "")
    made = tmp_path / "out" / "two" if several_meshes else tmp_path / "out"
    assert sorted(p.name for p in made.iterdir()) == ["a.png", "b.png"]


# -- JPEG output -----------------------------------------------------------------------------------


def test_jpeg_with_steps_above_baseline_is_written_without_a_libjpeg_message(tmp_path, capfd):
    """A JPEG coded with 16-bit quantization steps (here progressive): the
    baseline file written back holds them cut to 255, and libjpeg has
    nothing to print on the command's stderr."""
    from vexlume_tools.formats.images import decode_image

    stream = io.BytesIO()
    Image.fromarray(gradient(16, 16, seed=9)).save(stream, format="JPEG", qtables=[[400] * 64, [600] * 64],
                                                   progressive=True)
    (tmp_path / "t.jpg").write_bytes(stream.getvalue())
    mask = np.full((16, 16), 255, np.uint8)
    mask[:4, :4] = 0
    save_image(tmp_path / "mask.png", mask)
    mesh = write(tmp_path / "m.obj", SEAM_OBJ)
    capfd.readouterr()
    code = subprocess.run([sys.executable, "-m", "vexlume_tools.command.main", "inpaint", mesh, "--texture",
                           tmp_path / "t.jpg", "--mask", tmp_path / "mask.png", "--fill", "-o", tmp_path / "o.jpg", "-q"],
                          capture_output=True, text=True)
    assert (code.returncode, code.stderr) == (0, "")
    written = decode_image((tmp_path / "o.jpg").read_bytes(), "o.jpg").jpeg
    assert written is not None and {max(table) for table in written.qtables} == {255}


# -- a full disk -----------------------------------------------------------------------------------


def _small_files():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails with EFBIG instead
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))


def run_limited(*argv):
    return subprocess.run([sys.executable, "-m", "vexlume_tools.command.main", *map(str, argv)],
                          capture_output=True, text=True, preexec_fn=_small_files)


def big_texture(path, size=96):
    noise = np.random.default_rng(1).integers(0, 256, (size, size, 3)).astype(np.uint8)
    return save_image(path, holed(noise))


def test_an_image_output_that_does_not_fit_is_not_left_behind(tmp_path):
    mesh = textured_obj(tmp_path, "m", "t.png")
    big_texture(tmp_path / "t.png")
    (tmp_path / "out").mkdir()
    done = run_limited("inpaint", mesh, "--fill", "-o", tmp_path / "out" / "m.png", "-q")
    one_error(done.returncode, done.stderr, f"{tmp_path / 'out' / 'm.png'}: cannot write: File too large")
    assert listing(tmp_path / "out") == {}


def test_a_gltf_written_back_that_does_not_fit_leaves_none_of_its_files(tmp_path):
    builder = box_glb(gradient(), store="texture.png")
    (tmp_path / "in").mkdir()
    big_texture(tmp_path / "in" / "texture.png", 96)
    source = builder.gltf(tmp_path / "in", "box")
    (tmp_path / "out").mkdir()
    done = run_limited("inpaint", source, "--fill", "-o", tmp_path / "out" / "fixed.gltf", "-q")
    one_error(done.returncode, done.stderr, "fixed_texture.png: cannot write: File too large")
    assert listing(tmp_path / "out") == {}


# -- signals ---------------------------------------------------------------------------------------


@pytest.fixture
def batch(tmp_path):
    """24 meshes of one 512 x 512 texture, a few tenths of a second of work each."""
    texture, mask, positions, uvs, faces, _ = grid_mesh(30, texture_size=512, seed=1)
    rgba = np.concatenate([(texture * 255).astype(np.uint8), np.where(mask, 255, 0).astype(np.uint8)[..., None]], 2)
    save_image(tmp_path / "t.png", rgba)
    text = obj_text(positions.tolist(), uvs.tolist(), [[(v + 1, v + 1) for v in face] for face in faces])
    return [write(tmp_path / f"m{k:02d}.obj", text) for k in range(24)]


def _alive(group):
    """The processes of a process group that have not ended (a zombie has)."""
    alive = []
    for entry in Path("/proc").iterdir():
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            alive.append(int(entry.name))
    return alive


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_signal_stops_a_parallel_batch_and_its_workers_at_once(tmp_path, batch, stop):
    out = tmp_path / "out"
    out.mkdir()
    child = subprocess.Popen(
        [sys.executable, "-m", "vexlume_tools.command.main", "inpaint", *batch, "--texture", tmp_path / "t.png",
         "--fill", "-o", out, "--jobs", "4", "-q"],
        stderr=subprocess.PIPE, text=True, start_new_session=True,
        # A shell starts a background job with SIGINT ignored, and the child would inherit that.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    try:
        deadline = time.monotonic() + 60
        while len(list(out.glob("*.png"))) < 2 and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        os.kill(child.pid, stop)
        sent = time.monotonic()
        code = child.wait(10)
        took = time.monotonic() - sent
        written = listing(out)
        time.sleep(1.0)
        assert _alive(child.pid) == []
        assert listing(out) == written  # nothing written after the command has ended
    finally:
        if _alive(child.pid):
            os.killpg(child.pid, signal.SIGKILL)
    assert code == (143 if stop == signal.SIGTERM else 130)
    assert child.stderr.read() == ("vexlume: terminated\n" if stop == signal.SIGTERM else "vexlume: interrupted\n")
    assert took < 2
    assert 2 <= len(written) < len(batch) and all(name.endswith(".png") and not name.startswith(".") for name in written)
    for data in written.values():
        Image.open(io.BytesIO(data)).load()  # whole files
