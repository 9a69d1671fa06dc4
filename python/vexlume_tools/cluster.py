"""The command's per-mesh jobs fanned out over a Dask cluster.

    from dask.distributed import Client
    from vexlume_tools.cluster import inpaint_many

    with Client("tcp://scheduler:8786") as client:
        for outcome in inpaint_many(client, meshes, "repaired/", fill=True):
            print(*outcome.messages(), sep="\\n")

inpaint_many and colors_many take the options and the output naming of
`vexlume inpaint` and `vexlume colors` (OUT/<mesh name>.png, a glTF mesh
written back as OUT/<mesh name>.glb or .gltf, a mesh of several textures
into OUT/<mesh name>/), and make the command's checks on the client before
any task is sent: the mesh kinds, two meshes of one output name, outputs
over files another mesh reads or writes, missing or read-only output
folders. Every path is made absolute on the client, so the workers, which
run in directories of their own, find the files where the client does:
client and workers must see them at the same paths (a shared file system).
The output folder is made by the client.

Each mesh is one task, run by vexlume_tools.jobs on a worker; a user's
mistake in a mesh (a broken file, a missing texture) comes back as that
mesh's error line, as the command prints it, and the other meshes go on.
A worker that dies while it runs a mesh leaves no half-written output
(outputs are renamed into place once whole), perhaps a temporary
.vexlume-<pid>-<n>.tmp beside it; the scheduler runs the mesh again on
another worker, and after its allowed failures (Dask's
distributed.scheduler.allowed-failures, default 3) the mesh's outcome is
an error that says so.

Needs the `cluster` extra (dask.distributed) on the client and, with the
`cli` extra, on every worker.
"""

from __future__ import annotations

import dataclasses
import os
import traceback
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

from vexlume_tools.errors import UserError, escaped


@dataclass(frozen=True)
class MeshOutcome:
    """One mesh's outcome: its job's result (an InpaintResult or a
    ColorsResult), or the message of the error that stopped it (and, for a
    fault of the tool, its traceback)."""

    mesh: str
    output: str
    result: Any = None
    error: str | None = None
    detail: str = ""
    summary: str | None = None  # the line the command prints on stdout for the mesh (inpaint only)

    def messages(self, notes: bool = True) -> list[str]:
        """The lines the command prints on stderr for this mesh of several:
        its warnings, its notes (when `notes`), or its error."""
        if self.error is not None:
            message = self.error if self.error.startswith(self.mesh) else f"{self.mesh}: {self.error}"
            return [f"vexlume: error: {message}{self.detail}"]
        lines = [f"vexlume: warning: {escaped(w)}" for w in getattr(self.result, "warnings", ())]
        return lines + ([f"vexlume: note: {escaped(n)}" for n in getattr(self.result, "notes", ())] if notes else [])


def inpaint_many(
    client: Any,
    meshes: Sequence[str | os.PathLike[str]],
    output: str | os.PathLike[str],
    *,
    mask_output: str | os.PathLike[str] | None = None,
    texture: str | os.PathLike[str] | None = None,
    mask: str | os.PathLike[str] | None = None,
    method: str | None = None,
    fill: bool = False,
    margin: int | None = None,
    uv_wrap: str | None = None,
    hole_color: tuple[int, int, int] | None = None,
    hole_tolerance: int | None = None,
    max_pixels: int | None = None,
    threads: int | None = None,
) -> list[MeshOutcome]:
    """`vexlume inpaint MESHES -o OUTPUT` on the cluster of a
    dask.distributed `client`: one task per mesh, the options those of
    vexlume_tools.jobs.inpaint_file. Returns each mesh's outcome, in the
    order of `meshes`. Raises UserError, before any task, for what the
    command refuses before any work."""
    from vexlume_tools.command.plan import fill_summary, stamp_summary

    if margin is not None and not fill:
        raise UserError("the margin applies to the finished texture: pass fill=True")
    options: dict[str, Any] = {"method": method, "fill": fill, "uv_wrap": uv_wrap, "hole_color": hole_color,
                               "hole_tolerance": hole_tolerance, "threads": threads}
    if margin is not None:
        options["margin"] = margin
    summary = fill_summary if fill else stamp_summary
    return _fan_out(client, "inpaint", meshes, output, mask_output, texture, mask, max_pixels, options, summary)


def colors_many(
    client: Any,
    meshes: Sequence[str | os.PathLike[str]],
    output: str | os.PathLike[str],
    *,
    texture: str | os.PathLike[str] | None = None,
    mask: str | os.PathLike[str] | None = None,
    uv_wrap: str | None = None,
    hole_color: tuple[int, int, int] | None = None,
    hole_tolerance: int | None = None,
    max_pixels: int | None = None,
) -> list[MeshOutcome]:
    """`vexlume colors MESHES -o OUTPUT` on the client's cluster, as inpaint_many."""
    options = {"uv_wrap": uv_wrap, "hole_color": hole_color, "hole_tolerance": hole_tolerance}
    return _fan_out(client, "colors", meshes, output, None, texture, mask, max_pixels, options, None)


def _fan_out(
    client: Any, kind: str, meshes: Sequence[str | os.PathLike[str]], output: str | os.PathLike[str],
    mask_output: str | os.PathLike[str] | None, texture: str | os.PathLike[str] | None,
    mask: str | os.PathLike[str] | None, max_pixels: int | None, options: dict[str, Any], summary: Any,
) -> list[MeshOutcome]:
    from vexlume_tools.command.plan import plan_run

    given = [os.fspath(mesh) for mesh in meshes]
    if not given:
        return []

    def absolute(path: str | os.PathLike[str] | None) -> str | None:
        return None if path is None else os.path.abspath(path)

    # The lines name the files as they were given, as the command's do.
    named = [(os.path.abspath(path), os.fspath(path))
             for path in (output, mask_output, texture, mask, *given) if path is not None]
    if any(not os.path.isabs(path) for _, path in named):  # and the folders around them, relative to here
        named.append((os.path.join(os.getcwd(), ""), ""))
    named.sort(key=lambda pair: -len(pair[0]))

    def as_given(text: str) -> str:
        for absolute_path, path in named:
            text = text.replace(absolute_path, path)
        return text

    texture, mask = absolute(texture), absolute(mask)
    try:
        planned = plan_run(kind == "inpaint", [os.path.abspath(m) for m in given], os.path.abspath(output),
                           absolute(mask_output), texture, mask)
    except UserError as error:
        raise UserError(as_given(str(error))) from None
    common = {**options, "texture": texture, "mask": mask}
    if max_pixels is not None:
        common["max_pixels"] = max_pixels
    # pure=False: a mesh run again is new work, its files may have changed.
    futures = client.map(_run_mesh, [m for m, _, _ in planned], [o for _, o, _ in planned],
                         [k for _, _, k in planned], pure=False, kind=kind, options=common)
    outcomes = []
    for shown_mesh, (_, out, _), future in zip(given, planned, futures):
        try:
            status, value, detail = future.result()
        except Exception as error:  # the task did not return: its workers died, or it was cancelled
            status, value, detail = "failed", _lost(error), ""
        if status == "done":
            value = dataclasses.replace(value, mesh=shown_mesh, output=as_given(value.output),
                                        warnings=tuple(map(as_given, value.warnings)),
                                        notes=tuple(map(as_given, value.notes)))
            outcomes.append(MeshOutcome(shown_mesh, as_given(out), value, summary=summary(value) if summary else None))
        else:
            outcomes.append(MeshOutcome(shown_mesh, as_given(out), error=as_given(value), detail=detail))
    return outcomes


def _lost(error: BaseException) -> str:
    if type(error).__name__ == "KilledWorker":
        return "the workers running it died (out of memory?); the scheduler gave it up"
    return f"the task did not finish: {type(error).__name__}: {escaped(str(error))}"


def _run_mesh(mesh: str, output: str, mask_output: str | None, *, kind: str,
              options: dict[str, Any]) -> tuple[str, Any, str]:
    """On a worker: the mesh's job, as ("done", result, "") or ("failed",
    the error line's message, traceback of a fault of the tool). A user's
    mistake is returned, not raised, so that the worker logs no traceback."""
    from vexlume_tools import jobs

    try:
        if kind == "inpaint":
            return "done", jobs.inpaint_file(mesh, output, mask_output=mask_output, **options), ""
        return "done", jobs.colors_file(mesh, output, **options), ""
    except UserError as error:
        return "failed", escaped(str(error)), ""
    except MemoryError:
        return "failed", f"{mesh}: out of memory", ""
    except Exception as error:  # a fault of the tool: keep the traceback, as the command does
        detail = "\n" + "".join(traceback.format_exception(error)).rstrip()
        return "failed", f"internal error: {type(error).__name__}: {error}", detail
