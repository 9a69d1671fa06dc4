"""Prints a SHA-256 over everything `pip install .` builds the package from,
for scripts/venv.sh, which reinstalls only when it changes.

Arguments after the project root (the pip arguments, the interpreter) go
into the hash as they are. Hashed: every file of the
project except those of directories that the build never reads (tests,
docs, examples, bench, scripts, .ci), the top-level documents, and what
.gitignore leaves out; C, C++ and CMake files are hashed wherever they are,
and so are this script and venv.sh, which decide how the install runs. The
environment variables that steer a compiler, CMake or scikit-build-core are
hashed too. A file's path and bytes both count, so a file added, removed,
renamed or changed gives another hash.
"""

from __future__ import annotations

import hashlib
import os
import sys
from pathlib import Path

# Never read by the build; their C++ (the benchmark helpers) is still hashed.
OUTSIDE_BUILD = {"tests", "docs", "examples", "bench", "scripts", ".ci"}
# Generated, or local state; never an input.
SKIPPED_DIRS = {".git", "build", "dist", "__pycache__", ".hypothesis", ".mypy_cache", ".pytest_cache"}
# Only the package's metadata text: a README edit is no reason for a build.
TOP_LEVEL_TEXT = {"README.md", "LICENSE", "CHANGELOG.md", "CITATION.cff"}
NATIVE_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".cmake"}
INSTALLERS = {"scripts/venv.sh", "scripts/build_inputs.py"}
BUILD_ENVIRONMENT = ("CC", "CXX", "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "CMAKE_ARGS", "CMAKE_GENERATOR")
BUILD_ENVIRONMENT_PREFIXES = ("SKBUILD_", "CMAKE_BUILD_", "PIP_")


def skipped_dir(name: str) -> bool:
    return name in SKIPPED_DIRS or name.startswith(".venv") or name.endswith(".egg-info")


def hashed(relative: str) -> bool:
    top = relative.split("/", 1)[0]
    if relative in INSTALLERS:
        return True
    name = relative.rsplit("/", 1)[-1]
    if name == "CMakeLists.txt" or os.path.splitext(name)[1] in NATIVE_SUFFIXES:
        return True
    if "/" not in relative:
        return relative not in TOP_LEVEL_TEXT
    return top not in OUTSIDE_BUILD


def build_files(root: Path) -> list[str]:
    found = []
    for directory, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not skipped_dir(d)]
        for name in files:
            relative = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
            # A worktree's .git is a file; compiled files are never inputs.
            if name != ".git" and not name.endswith((".pyc", ".so")) and hashed(relative):
                found.append(relative)
    return sorted(found)


def build_hash(root: Path, extra: list[str]) -> str:
    digest = hashlib.sha256()

    def add(text: str | bytes) -> None:
        data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text
        digest.update(len(data).to_bytes(8, "little"))
        digest.update(data)

    for item in extra:
        add(item)
    for key in sorted(os.environ):
        if key in BUILD_ENVIRONMENT or key.startswith(BUILD_ENVIRONMENT_PREFIXES):
            add(f"{key}={os.environ[key]}")
    for relative in build_files(root):
        add(relative)
        add((root / relative).read_bytes())
    return digest.hexdigest()


if __name__ == "__main__":
    print(build_hash(Path(sys.argv[1]), sys.argv[2:]))
