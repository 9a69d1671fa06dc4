"""Runs per-mesh jobs in a pool of processes with a progress bar, and
reports each failure as one line without stopping the others."""

from __future__ import annotations

import signal
import sys
import threading
import traceback
from collections.abc import Callable, Sequence
from concurrent.futures import BrokenExecutor, Future, as_completed
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, TextIO

from vexlume_tools.errors import Terminated, UserError, escaped
from vexlume_tools.formats.outfile import remove_leftovers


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
    each job that succeeds goes to stdout. Ctrl-C (KeyboardInterrupt) and
    SIGTERM (Terminated) end the run at once: the workers are killed, the
    temporaries they were writing removed, and the exception goes on."""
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

    terminate = _terminate_as_exception()
    try:
        if workers <= 1 or len(jobs) <= 1:
            for job in jobs:
                settle(job, job.run)
            return failures
        # Loaded only here: a single job needs no pool, and its start-up is the whole command's.
        from concurrent.futures import ProcessPoolExecutor
        from multiprocessing import get_context

        context = get_context("spawn")
        pool = ProcessPoolExecutor(max_workers=min(workers, len(jobs)), mp_context=context, initializer=_worker_start)
        processes: dict[int, Any] = {}
        try:
            futures: dict[Future[Any], Job] = {}
            for job in jobs:
                futures[pool.submit(job.run)] = job
                processes.update(getattr(pool, "_processes", None) or {})  # the pool starts them on a submit
            for future in as_completed(futures):
                settle(futures[future], future.result)
        except BaseException:
            processes.update(getattr(pool, "_processes", None) or {})
            _stop(pool, list(processes.values()))
            raise
        finally:
            pool.shutdown(wait=True, cancel_futures=True)
            # A worker that died (killed, out of memory) may have left a temporary beside an output.
            remove_leftovers(_output_folders(jobs), processes)
        return failures
    finally:
        if terminate is not None:
            signal.signal(signal.SIGTERM, terminate)
        if bar is not None:
            bar.close()


def _terminate_as_exception() -> Any:
    """Makes SIGTERM (a batch system's stop) raise Terminated, as SIGINT
    raises KeyboardInterrupt, so that the command stops its workers and
    removes its temporaries before it exits; returns the handler it replaces."""

    def terminated(signum: int, frame: object) -> None:
        raise Terminated()

    if threading.current_thread() is not threading.main_thread():  # only the main thread has handlers
        return None
    return signal.signal(signal.SIGTERM, terminated)


def _worker_start() -> None:
    """In each worker: Ctrl-C, which the terminal sends to every process of
    the command, is the main process's to handle; it stops the workers."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def _stop(pool: Any, processes: list[Any]) -> None:
    """Ends the pool's work at once: queued jobs are dropped and the
    workers killed (a worker in native code would not hear a request for
    seconds), so that nothing is written after the command has stopped."""
    for process in processes:
        try:
            process.kill()
        except (OSError, ValueError):  # gone already, or closed
            pass
    for process in processes:
        process.join(1)
    pool.shutdown(wait=False, cancel_futures=True)


def _output_folders(jobs: Sequence[Job]) -> list[Path]:
    """The folders a job may write into: those of its outputs, and the
    folders that a mesh of several textures writes them in."""
    folders = []
    for job in jobs:
        for output in (job.output, job.options.get("mask_output")):
            if output is not None:
                path = Path(output)
                folders += [path.parent, path, path.with_suffix("") if path.name else path]
    return folders
