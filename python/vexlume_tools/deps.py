"""The optional packages the command needs (the `cli` extra)."""

from __future__ import annotations

import importlib.util

# import name -> distribution name
_NEEDED = {"PIL": "Pillow", "plyfile": "plyfile", "tqdm": "tqdm", "zlib_ng": "zlib-ng"}
INSTALL_HINT = "pip install 'vexlume[cli]'"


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
