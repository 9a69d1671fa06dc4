"""Entry point of the `vexlume` command."""


def main() -> int:
    raise SystemExit("vexlume: the command-line tool is not built yet")
