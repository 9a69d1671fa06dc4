"""The companion package of the vexlume module: file readers and writers,
and the `vexlume` command built on them.

`vexlume inpaint` repairs a mesh's texture and `vexlume colors` writes its
vertex colours to a PLY file; see docs/cli.md. The per-mesh jobs behind both
commands are plain functions in `vexlume_tools.jobs` (`inpaint_file`,
`colors_file`) for running them from other schedulers.
"""
