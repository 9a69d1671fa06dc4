"""The companion package of the vexlume module: finished textures, file
readers and writers, and the `vexlume` command built on them.

`fill_texture` turns a texture with holes into a finished one: every masked
texel of the mesh's UV islands interpolated from the module's vertex colours
and the islands padded (see vexlume_tools.fill). `vexlume inpaint` repairs a
mesh's texture and `vexlume colors` writes its vertex colours to a PLY file;
see docs/cli.md. The per-mesh jobs behind both commands are plain functions
in `vexlume_tools.jobs` (`inpaint_file`, `colors_file`) for running them from
other schedulers.
"""

from vexlume_tools.fill import FillCounts, FilledTexture, fill_texture, vertex_colors

__all__ = ["FillCounts", "FilledTexture", "fill_texture", "vertex_colors"]
