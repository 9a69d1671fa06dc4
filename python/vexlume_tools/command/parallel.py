"""Runs per-mesh jobs in a pool of processes with a progress bar, and
reports each failure as one line without stopping the others."""

from __future__ import annotations

import sys
import traceback
from collections.abc import Callable, Sequence
from concurrent.futures import BrokenExecutor, Future, as_completed
from dataclasses import dataclass, field
from typing import Any, TextIO

from vexlume_tools.errors import UserError, escaped


@dataclass(frozen=True)
class Job:
    """function(mesh, output, **options), run for one mesh."""

    function: Callable[..., Any]
    mesh: str
    output: str
    options: dict[str, Any] = field(default_factory=dict)

    def run(self) -> Any:
        return self.function(self.mesh, self.output, **self.options)


def run_jobs(
    jobs: Sequence[Job],
    workers: int,
    progress: bool,
    name_meshes: bool,
    notes: bool = True,
    summary: Callable[[Any], str] | None = None,
) -> int:
    """Runs the jobs, `workers` at a time (in this process for 1), and
    returns how many failed. Each failure is printed to stderr as
    "vexlume: error: ...", prefixed with its mesh when name_meshes; the
    warnings a job returns as "vexlume: warning: ...", and its notes as
    "vexlume: note: ..." when `notes`. With `summary`, summary(result) of
    each job that succeeds goes to stdout."""
    failures = 0
    bar: Any = None
    if progress:
        from tqdm import tqdm  # type: ignore[import-untyped]

        bar = tqdm(total=len(jobs), unit="mesh", file=sys.stderr, dynamic_ncols=True)

    def write(line: str, stream: TextIO = sys.stderr) -> None:
        if bar is not None:
            bar.write(line, file=stream)
        else:
            print(line, file=stream)

    def report(job: Job, message: str, detail: str = "") -> None:
        nonlocal failures
        failures += 1
        if name_meshes and not message.startswith(job.mesh):
            message = f"{job.mesh}: {message}"
        write(f"vexlume: error: {message}{detail}")

    def settle(job: Job, outcome: Callable[[], Any]) -> None:
        try:
            result = outcome()
        except UserError as error:
            report(job, escaped(str(error)))  # one line, whatever a file's names hold
        except BrokenExecutor:  # the pool lost a worker process
            report(job, "the worker process running it died (out of memory?)")
        except Exception as error:  # a fault of the tool: keep the traceback
            detail = "\n" + "".join(traceback.format_exception(error)).rstrip()
            report(job, f"internal error: {type(error).__name__}: {error}", detail)
        else:
            for warning in getattr(result, "warnings", ()):
                write(f"vexlume: warning: {escaped(warning)}")
            for note in getattr(result, "notes", ()) if notes else ():
                write(f"vexlume: note: {escaped(note)}")
            if summary is not None:
                write(summary(result), sys.stdout)
        if bar is not None:
            bar.update()

    try:
        if workers <= 1 or len(jobs) <= 1:
            for job in jobs:
                settle(job, job.run)
            return failures
        # Loaded only here: a single job needs no pool, and its start-up is the whole command's.
        from concurrent.futures import ProcessPoolExecutor
        from multiprocessing import get_context

        context = get_context("spawn")
        with ProcessPoolExecutor(max_workers=min(workers, len(jobs)), mp_context=context) as pool:
            futures: dict[Future[Any], Job] = {pool.submit(job.run): job for job in jobs}
            try:
                for future in as_completed(futures):
                    settle(futures[future], future.result)
            except BaseException:
                pool.shutdown(wait=False, cancel_futures=True)
                raise
        return failures
    finally:
        if bar is not None:
            bar.close()
