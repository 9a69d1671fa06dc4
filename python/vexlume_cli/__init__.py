"""The vexlume command-line tool."""
