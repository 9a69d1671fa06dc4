"""Repairs the textures of many meshes on a Dask cluster, one task per mesh.

    python examples/dask_fanout.py --scheduler tcp://scheduler:8786 meshes/*.obj -o repaired/
    python examples/dask_fanout.py meshes/*.obj -o repaired/          # a cluster on this machine

Each task is vexlume_tools.jobs.inpaint_file, the function that `vexlume
inpaint` runs for each mesh in its own process pool. Every worker needs
vexlume[cli] (and dask[distributed]) installed and must see the meshes,
textures and output folder under the same paths, e.g. on a shared file system.
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Sequence
from contextlib import ExitStack
from pathlib import Path
from typing import Any

from dask.distributed import Client, LocalCluster, as_completed

from vexlume_tools.jobs import InpaintResult, inpaint_file


def fan_out(client: Client, meshes: Sequence[str], out_dir: str | Path, **options: Any) -> dict[str, InpaintResult | BaseException]:
    """Runs inpaint_file(mesh, out_dir/<mesh name>.png, **options) for every
    mesh on the client's cluster. Returns, per mesh, its result or the
    exception it raised (a vexlume_tools.errors.UserError for a bad input)."""
    folder = Path(out_dir)
    folder.mkdir(parents=True, exist_ok=True)
    outputs = [str(folder / (Path(mesh).stem + ".png")) for mesh in meshes]
    # pure=False: a mesh run twice is new work (its files may have changed).
    futures = client.map(inpaint_file, list(meshes), outputs, pure=False, **options)
    mesh_of = {future.key: mesh for future, mesh in zip(futures, meshes)}
    outcomes: dict[str, InpaintResult | BaseException] = {}
    for future in as_completed(futures):
        mesh = mesh_of[future.key]
        outcomes[mesh] = future.exception() if future.status == "error" else future.result()
    return outcomes


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("meshes", nargs="+", metavar="MESH.obj")
    parser.add_argument("-o", "--output", required=True, metavar="OUT_DIR")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler (default: start a local cluster)")
    parser.add_argument("--texture", metavar="IMAGE")
    parser.add_argument("--mask", metavar="IMAGE")
    parser.add_argument("--method", choices=("smooth", "forward"), default="smooth")
    parser.add_argument("--uv-wrap", choices=("clamp", "repeat"), default="clamp")
    args = parser.parse_args(argv)
    options = {"texture": args.texture, "mask": args.mask, "method": args.method, "uv_wrap": args.uv_wrap}

    with ExitStack() as stack:
        address = args.scheduler or stack.enter_context(LocalCluster())
        client = stack.enter_context(Client(address))
        outcomes = fan_out(client, args.meshes, args.output, **options)
    failed = 0
    for mesh, outcome in outcomes.items():
        if isinstance(outcome, BaseException):
            failed += 1
            print(f"error: {outcome}", file=sys.stderr)
        else:
            print(f"{mesh}: {outcome.texels_filled} texels filled -> {outcome.output}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
