"""The optional packages the command needs (the `cli` extra)."""

from __future__ import annotations

import importlib.util
from pathlib import Path

# import name -> distribution name
_NEEDED = {"PIL": "Pillow", "plyfile": "plyfile", "tqdm": "tqdm", "zlib_ng": "zlib-ng", "imagecodecs": "imagecodecs"}


def missing_packages() -> list[str]:
    """The distributions of the cli extra that cannot be found (they are not
    imported here: the command imports what it needs when it needs it)."""
    missing = []
    for module, distribution in _NEEDED.items():
        try:
            found = importlib.util.find_spec(module) is not None
        except ValueError:  # in sys.modules without a spec
            found = False
        if not found:
            missing.append(distribution)
    return missing


def checkout() -> Path | None:
    """The source tree this code was installed from, or runs in: the nearest
    directory above this file with the project's pyproject.toml (a venv
    inside the checkout, or the sources themselves). None for a wheel
    installed anywhere else."""
    import tomllib  # only on the way to an error: the command's start stays lean

    for directory in Path(__file__).resolve().parents:
        try:
            with open(directory / "pyproject.toml", "rb") as file:
                project = tomllib.load(file).get("project", {})
        except (OSError, ValueError):  # none there, unreadable, or not TOML
            continue
        if isinstance(project, dict) and project.get("name") == "vexlume":
            return directory
    return None


def install_hint(missing: list[str]) -> str:
    """The command that installs the missing distributions. vexlume is not
    on a package index, so its extra installs only from its source tree;
    elsewhere the packages are named."""
    import shlex

    root = checkout()
    if root is not None:
        return f"cd {shlex.quote(str(root))} && pip install '.[cli]'"
    return "pip install " + " ".join(missing)
