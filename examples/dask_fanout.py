"""Repairs the textures of many meshes on a Dask cluster, one task per mesh.

    python examples/dask_fanout.py --scheduler tcp://scheduler:8786 meshes/*.obj -o repaired/ --fill
    python examples/dask_fanout.py meshes/*.obj -o repaired/          # a cluster on this machine

The work is vexlume_tools.cluster.inpaint_many: the command's options,
output names and checks, its lines for each mesh. Every worker needs
vexlume[cli,cluster] installed and must see the meshes, textures and output
folder under the same absolute paths as this client (a shared file system).
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Sequence
from contextlib import ExitStack

from dask.distributed import Client, LocalCluster

from vexlume_tools.cluster import inpaint_many
from vexlume_tools.errors import UserError


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("meshes", nargs="+", metavar="MESH")
    parser.add_argument("-o", "--output", required=True, metavar="OUT_DIR")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler (default: start a local cluster)")
    parser.add_argument("--texture", metavar="IMAGE")
    parser.add_argument("--mask", metavar="IMAGE|DIR")
    parser.add_argument("--mask-out", metavar="DIR")
    parser.add_argument("--hole-color", metavar="R,G,B")
    parser.add_argument("--method", choices=("smooth", "forward"))
    parser.add_argument("--uv-wrap", choices=("clamp", "repeat", "mirror"))
    parser.add_argument("--fill", action="store_true")
    args = parser.parse_args(argv)
    hole = tuple(int(c) for c in args.hole_color.split(",")) if args.hole_color else None
    with ExitStack() as stack:
        address = args.scheduler or stack.enter_context(LocalCluster())
        client = stack.enter_context(Client(address))
        try:
            outcomes = inpaint_many(client, args.meshes, args.output, texture=args.texture, mask=args.mask,
                                    mask_output=args.mask_out, hole_color=hole, method=args.method,
                                    uv_wrap=args.uv_wrap, fill=args.fill)
        except UserError as error:
            print(f"vexlume: error: {error}", file=sys.stderr)
            return 1
    for outcome in outcomes:
        for line in outcome.messages():
            print(line, file=sys.stderr)
        if outcome.summary:
            print(outcome.summary)
    failed = sum(outcome.error is not None for outcome in outcomes)
    if failed:
        print(f"vexlume: error: {failed} of {len(outcomes)} meshes failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
