"""The `vexlume` command: main parses the arguments and names the outputs,
parallel runs the per-mesh jobs (vexlume_tools.jobs) in a pool of processes,
deps checks for the optional packages the command needs.

Nothing is imported here: main sets up the environment NumPy reads before
anything imports it.
"""
