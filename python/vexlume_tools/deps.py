"""The optional packages the command needs (the `cli` extra)."""

from __future__ import annotations

import importlib

# import name -> distribution name
_NEEDED = {"PIL": "Pillow", "plyfile": "plyfile", "tqdm": "tqdm"}
INSTALL_HINT = "pip install 'vexlume[cli]'"


def missing_packages() -> list[str]:
    """The distributions of the cli extra that cannot be imported."""
    missing = []
    for module, distribution in _NEEDED.items():
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append(distribution)
    return missing
