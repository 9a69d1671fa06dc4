"""The companion package of the vexlume module: finished textures, file
readers and writers (vexlume_tools.formats), and the `vexlume` command
built on them (vexlume_tools.command).

`fill_texture` turns a texture with holes into a finished one: every masked
texel of the mesh's UV islands interpolated from the module's vertex colours
and the islands padded (see vexlume_tools.fill). `vexlume inpaint` repairs a
mesh's texture and `vexlume colors` writes its vertex colours to a PLY file;
see docs/cli.md. The per-mesh jobs behind both commands are plain functions
in `vexlume_tools.jobs` (`inpaint_file`, `colors_file`) for running them from
other schedulers.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from vexlume_tools.fill import FillCounts, FilledTexture, fill_texture, vertex_colors

__all__ = ["FillCounts", "FilledTexture", "fill_texture", "vertex_colors"]


def __getattr__(name: str) -> Any:
    # The fill (and NumPy with it) loads on first use, so that the command
    # can set up the environment NumPy reads before anything imports it.
    if name in __all__:
        from vexlume_tools import fill

        return getattr(fill, name)
    raise AttributeError(f"module 'vexlume_tools' has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted([*globals(), *__all__])
