"""vexlume_tools.cluster on a real cluster: a `dask scheduler` and a `dask
worker` started as their own processes, in a working directory of their
own, on the loopback interface. The meshes are named relative to the
client's working directory; the outputs must be the command's, byte for
byte, and a bad mesh must come back as the command's error line."""

import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("PIL")
distributed = pytest.importorskip("distributed")

from gltf_files import box_glb  # noqa: E402
from test_cli import holed, gradient, save_image, write  # noqa: E402
from test_cli_outputs import SEAM_OBJ, textured_obj  # noqa: E402
from vexlume_tools.cluster import colors_many, inpaint_many  # noqa: E402
from vexlume_tools.command.main import main  # noqa: E402
from vexlume_tools.errors import UserError  # noqa: E402

START_SECONDS = 60  # for the scheduler and the worker to come up on a busy machine


def _dask(*argv, cwd, log):
    command = [str(Path(sys.executable).parent / "dask"), *argv]
    return subprocess.Popen(command, cwd=cwd, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def _stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    """A client of a scheduler and one worker of two threads, each its own
    process, started in another directory than the tests' and stopped at the end."""
    where = tmp_path_factory.mktemp("cluster")
    (where / "worker").mkdir()
    address_file = where / "scheduler.json"
    processes = []
    with open(where / "log.txt", "wb") as log:
        try:
            processes.append(_dask("scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                   "--scheduler-file", str(address_file), cwd=where, log=log))
            deadline = time.monotonic() + START_SECONDS
            while not address_file.exists() and time.monotonic() < deadline and processes[0].poll() is None:
                time.sleep(0.1)
            assert address_file.exists(), (where / "log.txt").read_text()
            processes.append(_dask("worker", "--scheduler-file", str(address_file), "--host", "127.0.0.1",
                                   "--nworkers", "1", "--nthreads", "2", "--no-dashboard", "--no-nanny",
                                   "--local-directory", str(where / "worker"), cwd=where / "worker", log=log))
            with distributed.Client(scheduler_file=str(address_file), timeout=START_SECONDS) as connected:
                connected.wait_for_workers(1, timeout=START_SECONDS)
                yield connected
        finally:
            for process in reversed(processes):
                _stop(process)


def _inputs(folder):
    """Three meshes as a batch holds them: an OBJ with its texture, a glTF
    box with an external buffer, and an OBJ whose faces name no vertex."""
    folder.mkdir()
    textured_obj(folder, "statue", "statue.png", holed(gradient(seed=1)))
    rgba = np.dstack([gradient(seed=3), np.full((8, 8), 255, np.uint8)])
    rgba[2:6, 2:6, 3] = 0
    box_glb(rgba).gltf(folder, "box")
    write(folder / "broken.obj", SEAM_OBJ.replace("f 1/1", "f 9/1"))
    return ["in/statue.obj", "in/box.gltf", "in/broken.obj"]


def test_the_cluster_writes_what_the_command_writes(client, tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    meshes = _inputs(tmp_path / "in")
    outcomes = inpaint_many(client, meshes, "out", fill=True)
    assert [o.mesh for o in outcomes] == meshes
    assert [o.error is None for o in outcomes] == [True, True, False]
    assert main(["inpaint", *meshes, "--fill", "-o", "by_command", "-j", "1"]) == 1
    out, err = capsys.readouterr()
    # The command's files, byte for byte: the glTF written back with its copied buffer.
    written = {p.name: p.read_bytes() for p in (tmp_path / "out").iterdir()}
    assert sorted(written) == ["box.gltf", "box_box.bin", "statue.png"]
    assert written == {p.name: p.read_bytes() for p in (tmp_path / "by_command").iterdir()}
    # The command's lines: warnings, notes and the error on stderr, the summaries on stdout.
    lines = [line for o in outcomes for line in o.messages()]
    assert sorted(lines) == sorted([*err.splitlines()[:-1]]), err
    assert err.splitlines()[-1] == "vexlume: error: 1 of 3 meshes failed"
    assert sorted(o.summary for o in outcomes if o.summary) == sorted(out.replace("by_command", "out").splitlines())
    assert outcomes[2].messages()[0].startswith("vexlume: error: in/broken.obj:11: vertex index 9 is out of range")
    assert outcomes[0].output == "out/statue.png" and outcomes[0].result.output == "out/statue.png"


def test_colors_on_the_cluster(client, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    meshes = _inputs(tmp_path / "in")[:2]
    outcomes = colors_many(client, meshes, "plys")
    assert [o.error for o in outcomes] == [None, None]
    assert main(["colors", *meshes, "-o", "by_command", "-q"]) == 0
    for name in ("statue.ply", "box.ply"):
        assert (tmp_path / "plys" / name).read_bytes() == (tmp_path / "by_command" / name).read_bytes()


class _NoCluster:
    def map(self, *args, **kwargs):
        raise AssertionError("a task was sent")


@pytest.mark.parametrize("meshes, output, message", [
    (["a/Box.obj", "Box.obj"], "out", "would both write"),
    (["a/m.obj", "t.obj"], "a", "a/t.png: an output of t.obj would overwrite a file that a/m.obj reads"),  # a/t.png
    (["a/m.obj", "t.obj"], "missing/out", "cannot write into missing/out: the directory missing does not exist"),
])
def test_the_command_s_refusals_come_before_any_task(tmp_path, monkeypatch, meshes, output, message):
    monkeypatch.chdir(tmp_path)
    for mesh in meshes:
        folder = tmp_path / Path(mesh).parent
        folder.mkdir(exist_ok=True)
        textured_obj(folder, Path(mesh).stem, "t.png", holed(gradient(seed=2)))
    with pytest.raises(UserError) as refused:
        inpaint_many(_NoCluster(), meshes, output)
    assert message in str(refused.value)


class _Lost:
    """A future whose task the scheduler gave up after its workers died."""

    def result(self):
        raise distributed.KilledWorker("inpaint-1", None, 3)


class _DyingCluster:
    def map(self, function, meshes, *columns, **options):
        return [_Lost() for _ in meshes]


def test_a_mesh_whose_workers_died_is_its_error_line(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    textured_obj(tmp_path, "m", "t.png", holed(gradient(seed=2)))
    (outcome,) = inpaint_many(_DyingCluster(), ["m.obj"], "out.png")
    assert outcome.messages() == ["vexlume: error: m.obj: the workers running it died (out of memory?); "
                                  "the scheduler gave it up"]
