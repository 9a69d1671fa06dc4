"""The vexlume command-line tool.

`vexlume inpaint` repairs a mesh's texture and `vexlume colors` writes its
vertex colours to a PLY file; see docs/cli.md. The per-mesh jobs behind both
commands are plain functions in `vexlume_cli.jobs` (`inpaint_file`,
`colors_file`) for running them from other schedulers.
"""
