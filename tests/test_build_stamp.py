"""scripts/build_inputs.py, the hash behind scripts/venv.sh's stamp: every
input of the build changes it, files the build never reads do not."""

import importlib.util
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parent.parent / "scripts" / "build_inputs.py"
found = importlib.util.spec_from_file_location("build_inputs", SCRIPT)
build_inputs = importlib.util.module_from_spec(found)
found.loader.exec_module(build_inputs)

TREE = {
    "CMakeLists.txt": "project(x)\n",
    "pyproject.toml": "[project]\nname = 'vexlume'\n",
    "README.md": "# x\n",
    "module/module.cpp": "int f();\n",
    "propagation/texel.h": "#pragma once\n",
    "python/vexlume_tools/main.py": "x = 1\n",
    "python/vexlume-stubs/__init__.pyi": "",
    "scripts/venv.sh": "pip install .\n",
    "scripts/test.sh": "pytest\n",
    "tests/test_x.py": "",
    "docs/cli.md": "",
    "bench/run.py": "",
    "bench/stats_module.cpp": "",
}


@pytest.fixture
def tree(tmp_path):
    for name, text in TREE.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    return tmp_path


@pytest.mark.parametrize("name", [
    "CMakeLists.txt", "pyproject.toml", "module/module.cpp", "propagation/texel.h",
    "python/vexlume_tools/main.py", "python/vexlume-stubs/__init__.pyi", "scripts/venv.sh", "bench/stats_module.cpp",
])
def test_a_change_to_an_input_changes_the_hash(tree, name):
    before = build_inputs.build_hash(tree, [])
    with open(tree / name, "a") as file:
        file.write(" ")
    assert build_inputs.build_hash(tree, []) != before


def test_added_removed_and_renamed_files_change_the_hash(tree):
    before = build_inputs.build_hash(tree, [])
    (tree / "python/vexlume_tools/new.py").write_text("")
    added = build_inputs.build_hash(tree, [])
    (tree / "python/vexlume_tools/new.py").rename(tree / "python/vexlume_tools/other.py")
    renamed = build_inputs.build_hash(tree, [])
    (tree / "python/vexlume_tools/other.py").unlink()
    assert len({before, added, renamed}) == 3
    assert build_inputs.build_hash(tree, []) == before


def test_pip_arguments_and_build_environment_change_the_hash(tree, monkeypatch):
    monkeypatch.delenv("CXXFLAGS", raising=False)
    plain = build_inputs.build_hash(tree, [])
    sanitized = build_inputs.build_hash(tree, ["-C", "cmake.define.VEXLUME_SANITIZE=ON"])
    monkeypatch.setenv("CXXFLAGS", "-O0")
    assert len({plain, sanitized, build_inputs.build_hash(tree, [])}) == 3


def test_files_the_build_never_reads_leave_the_hash(tree):
    before = build_inputs.build_hash(tree, [])
    for name in ["README.md", "scripts/test.sh", "tests/test_x.py", "docs/cli.md", "bench/run.py"]:
        with open(tree / name, "a") as file:
            file.write(" ")
    for generated in ["build/cp312/x.o", ".venv/stamp", "python/vexlume_tools/__pycache__/main.pyc", ".hypothesis/x"]:
        (tree / generated).parent.mkdir(parents=True, exist_ok=True)
        (tree / generated).write_text("")
    assert build_inputs.build_hash(tree, []) == before
