"""Entry point of the `vexlume` command: argument parsing and exit codes (the run's outputs and checks are command/plan.py)."""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Callable, Sequence

# The command does no linear algebra: keep NumPy's BLAS from starting a
# thread per core at import (tens of milliseconds and a second or more of
# CPU time on a large machine). Nothing above imports NumPy.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

from vexlume_tools.command.deps import install_hint, missing_packages
from vexlume_tools.errors import Terminated, UserError, escaped

EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_INTERRUPTED, EXIT_TERMINATED = 0, 1, 2, 130, 143


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command with argv (default: sys.argv[1:]); returns the exit code."""
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:  # --help, --version or a usage error
        return stop.code if isinstance(stop.code, int) else EXIT_USAGE
    missing = missing_packages()
    if missing:
        return _fail(f"the command-line tool needs {', '.join(missing)}: {install_hint(missing)}")
    try:
        return _run(args)
    except UserError as error:
        return _fail(str(error))
    except MemoryError:
        return _fail("out of memory: the inputs need more memory than this machine has")
    except KeyboardInterrupt:
        print("vexlume: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except Terminated:
        print("vexlume: terminated", file=sys.stderr)
        return EXIT_TERMINATED


def console() -> None:
    """The `vexlume` console script: main() on sys.argv, then the process
    ends with its exit code. By then every output has been written to a
    temporary, closed and renamed into place, and the worker processes have
    ended; the interpreter's own shutdown (freeing every module and array,
    tens of milliseconds) would only delay the exit. So once stdout and
    stderr are flushed the process ends at once. A flush that fails (a
    closed pipe) is left to the usual exit, which reports it. Only here:
    main() called in a process that goes on returns as any function does."""
    code = main()
    try:
        sys.stdout.flush()
        sys.stderr.flush()
    except BaseException:
        sys.exit(code)
    os._exit(code)


def _run(args: argparse.Namespace) -> int:
    # Imported here: they need the packages checked above.
    from vexlume_tools import jobs
    from vexlume_tools.bands import usable_cores
    from vexlume_tools.command.parallel import Job, run_jobs
    from vexlume_tools.command.plan import fill_summary, plan_run, stamp_summary

    inpaint = args.command == "inpaint"
    meshes: list[str] = args.meshes
    many = len(meshes) > 1
    if args.hole_tolerance is not None and args.hole_color is None:
        raise UserError("--hole-tolerance applies to --hole-color: add it")
    planned = plan_run(inpaint, meshes, args.output, getattr(args, "mask_out", None), args.texture, args.mask)
    common = {"texture": args.texture, "mask": args.mask, "uv_wrap": args.uv_wrap, "hole_color": args.hole_color,
              "hole_tolerance": args.hole_tolerance}
    if args.max_pixels is not None:
        common["max_pixels"] = args.max_pixels
    workers = args.jobs if args.jobs is not None else usable_cores()
    summary = None
    if inpaint:
        # Meshes filled at once share the cores.
        threads = max(1, usable_cores() // max(1, min(workers, len(meshes))))
        options = {**common, "method": args.method, **_fill_options(args, threads)}
        work = [Job(jobs.inpaint_file, mesh, output, {**options, "mask_output": mask}) for mesh, output, mask in planned]
        summary = None if args.quiet else fill_summary if args.fill else stamp_summary
    else:
        work = [Job(jobs.colors_file, mesh, output, common) for mesh, output, _ in planned]
    progress = many and not args.quiet and sys.stderr.isatty()
    failures = run_jobs(work, workers, progress, name_meshes=many, notes=not args.quiet, summary=summary)
    if failures and many:
        print(f"vexlume: error: {failures} of {len(meshes)} meshes failed", file=sys.stderr)
    return EXIT_FAILED if failures else EXIT_OK


def _fill_options(args: argparse.Namespace, threads: int) -> dict[str, object]:
    """inpaint_file's options for --fill and --margin."""
    if not args.fill:
        if args.margin is not None:
            raise UserError("--margin applies to the finished texture: add --fill")
        return {}
    options: dict[str, object] = {"fill": True, "threads": threads}
    return options if args.margin is None else {**options, "margin": args.margin}


def _color(text: str) -> tuple[int, int, int]:
    """R,G,B of three integers in 0..255, for --hole-color."""
    parts = text.split(",")
    if len(parts) != 3 or not all(part.strip().isdigit() and int(part) <= 255 for part in parts):
        raise argparse.ArgumentTypeError(f"{text!r} is not R,G,B of three integers in 0..255")
    return int(parts[0]), int(parts[1]), int(parts[2])


def _at_least(lowest: int) -> Callable[[str], int]:
    """An argparse type: an integer of at least `lowest`, so that a bad
    value is a usage error (exit 2) like any other."""

    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not an integer") from None
        if value < lowest:
            raise argparse.ArgumentTypeError(f"must be at least {lowest}, got {value}")
        return value

    return parse


def _level(text: str) -> int:
    """A level 0..255, for --hole-tolerance."""
    value = _at_least(0)(text)
    if value > 255:
        raise argparse.ArgumentTypeError(f"must be at most 255, got {value}")
    return value


def _fail(message: str) -> int:
    print(f"vexlume: error: {escaped(message)}", file=sys.stderr)  # one line, whatever a file's names hold
    return EXIT_FAILED


class _VersionAction(argparse.Action):
    """--version, which looks the version up only when asked (the look-up
    costs more than the rest of the start-up)."""

    def __init__(self, option_strings: Sequence[str], dest: str, **kwargs: object) -> None:
        super().__init__(option_strings, dest, nargs=0, help="show the version and exit")

    def __call__(self, parser: argparse.ArgumentParser, *args: object) -> None:
        print(f"{parser.prog} {_version()}")  # on stdout, where --help goes and scripts read it
        parser.exit()


def _version() -> str:
    from importlib.metadata import PackageNotFoundError, version

    try:
        return version("vexlume")
    except PackageNotFoundError:
        return "unknown"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="vexlume",
        description="Repair the textures of UV-mapped OBJ, PLY and glTF meshes, or colour their vertices from them.",
    )
    parser.add_argument("--version", action=_VersionAction)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def common(sub: argparse.ArgumentParser, output_help: str) -> None:
        sub.add_argument(
            "meshes", nargs="+", metavar="MESH", help="meshes with texture coordinates: Wavefront OBJ, PLY, glTF 2.0 (.gltf, .glb)"
        )
        sub.add_argument(
            "--texture", metavar="IMAGE",
            help="one texture for all faces (default: each face's material texture: map_Kd, glTF base colour, "
            "PLY TextureFile)",
        )
        sub.add_argument(
            "--mask", metavar="IMAGE",
            help="valid texels: non-black ones (default: texture alpha > 0, else all texels); a directory holds "
            "<texture stem>_mask.png for each texture",
        )
        sub.add_argument(
            "--hole-color", type=_color, metavar="R,G,B",
            help="also mask the texels of this colour (0-255 a channel, x 257 for 16-bit textures), "
            "e.g. 0,0,0 or 255,0,255",
        )
        sub.add_argument(
            "--hole-tolerance", type=_level, metavar="N",
            help="with --hole-color: the levels (0-255, in every channel) by which a texel may differ from it, "
            "and the ringing around such texels is masked too (default: 56 for JPEG textures, whose coding "
            "blurs a flat colour; 0, exactly, for others)",
        )
        sub.add_argument(
            "--uv-wrap", choices=("clamp", "repeat", "mirror"),
            help="UVs outside [0, 1]: clamp to the edge texel (OBJ and PLY default), repeat (tiling textures) or mirror; "
            "glTF meshes follow their samplers unless this is given",
        )
        sub.add_argument("-o", "--output", required=True, metavar="OUT", help=output_help)
        sub.add_argument(
            "--max-pixels", type=_at_least(1), metavar="N",
            help="refuse images of more than N pixels, checked before decoding (default: 268435456, 16384 x 16384)",
        )
        sub.add_argument(
            "-j", "--jobs", type=_at_least(1), metavar="N",
            help="meshes processed at once, in separate processes (default: the number of cores)",
        )
        sub.add_argument("-q", "--quiet", action="store_true", help="no progress bar, notes or summary (warnings stay)")

    inpaint = commands.add_parser(
        "inpaint", help="write the repaired texture",
        description="Repair a mesh's texture from its vertex colours: by default the colour of each vertex is "
        "stamped into the texel under it (the module's sparse repair, a texel per vertex); --fill writes the "
        "finished texture, every masked texel of the UV islands filled.",
    )
    common(
        inpaint,
        "the repaired texture: the stamped one, or with --fill the finished one (format from its extension); a directory for several textures or meshes; "
        ".glb / .gltf writes a glTF mesh back with its repaired images",
    )
    inpaint.add_argument(
        "--method", choices=("smooth", "forward"),
        help="propagation of the vertex colours (default: smooth; with --fill: forward)",
    )
    inpaint.add_argument(
        "--fill", action="store_true",
        help="write the finished texture: every masked texel of the UV islands filled from the vertex colours, "
             "and the islands padded",
    )
    inpaint.add_argument(
        "--margin", type=_at_least(0), metavar="N", help="with --fill: texels of padding around the islands (default: 16)"
    )
    inpaint.add_argument(
        "--mask-out", metavar="MASK_IMAGE",
        help="also write the new mask (255 = valid); a directory for several meshes (<mesh>_mask.png)",
    )
    colors = commands.add_parser(
        "colors", help="write vertex colours to a PLY file", description="Colour a mesh's vertices from its texture."
    )
    common(colors, "the PLY file; a directory for several meshes")
    return parser


if __name__ == "__main__":
    console()
