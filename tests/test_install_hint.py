"""The command's hint for missing optional packages: the extra from a source
tree (the project is on no package index), the packages by name from a
wheel installed anywhere else."""

import importlib.util
import shlex
import shutil
import sys
from pathlib import Path

import vexlume_tools.command.deps
from vexlume_tools.command.main import main

ROOT = Path(__file__).resolve().parent.parent
DEPS = Path(vexlume_tools.command.deps.__file__)


def deps_at(place: Path):
    """vexlume_tools/command/deps.py copied under place and loaded from there, as an
    install there would run it."""
    target = place / "vexlume_tools" / "command" / "deps.py"
    target.parent.mkdir(parents=True)
    shutil.copy(DEPS, target)
    found = importlib.util.spec_from_file_location(f"deps_at_{abs(hash(place))}", target)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def pyproject(directory: Path, name: str) -> None:
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "pyproject.toml").write_text(f'[project]\nname = "{name}"\nversion = "1"\n')


def test_from_a_checkout_the_hint_installs_the_extra_there(tmp_path):
    checkout = tmp_path / "my checkout"  # a blank must survive the shell
    pyproject(checkout, "vexlume")
    deps = deps_at(checkout / ".venv" / "lib" / "python3.12" / "site-packages")
    assert deps.checkout() == checkout
    hint = deps.install_hint(["tqdm"])
    assert hint == f"cd '{checkout}' && pip install '.[cli]'"
    assert shlex.split(hint)[:2] == ["cd", str(checkout)]


def test_from_a_wheel_the_hint_names_the_packages(tmp_path):
    # Another project's pyproject.toml above the install is not this one.
    pyproject(tmp_path / "home", "someone-else")
    deps = deps_at(tmp_path / "home" / "env" / "site-packages")
    assert deps.checkout() is None
    assert deps.install_hint(["plyfile", "tqdm"]) == "pip install plyfile tqdm"
    assert deps.install_hint(["Pillow", "plyfile", "tqdm"]) == "pip install Pillow plyfile tqdm"


def test_a_broken_pyproject_above_is_passed_over(tmp_path):
    pyproject(tmp_path / "project", "vexlume")
    (tmp_path / "project" / "sub").mkdir()
    (tmp_path / "project" / "sub" / "pyproject.toml").write_bytes(b"[project\n\xff")
    deps = deps_at(tmp_path / "project" / "sub" / "lib")
    assert deps.checkout() == tmp_path / "project"


def test_the_command_prints_the_hint_for_this_install(capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "PIL", None)
    assert main(["colors", "mesh.obj", "-o", "out.ply"]) == 1
    err = capsys.readouterr().err
    # scripts/test.sh installs into a venv of this checkout: the hint points
    # here; the same tests run against a wheel elsewhere name the package.
    if vexlume_tools.command.deps.checkout() is not None:
        assert err == f"vexlume: error: the command-line tool needs Pillow: cd {shlex.quote(str(ROOT))} && pip install '.[cli]'\n"
    else:
        assert err == "vexlume: error: the command-line tool needs Pillow: pip install Pillow\n"
