"""The error a user can act on: the command prints its message, not a traceback."""

from __future__ import annotations

from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path


class UserError(Exception):
    """A problem with the command's inputs or outputs (a missing file, a bad
    OBJ line, mismatched image sizes, ...). str(error) is one line that names
    the file involved."""


class Terminated(BaseException):
    """SIGTERM received: the command stops as on Ctrl-C (KeyboardInterrupt)."""


@contextmanager
def reading(name: str, kind: str) -> Iterator[None]:
    """Turns the operating system's complaints while file `name` (a `kind`,
    e.g. "an OBJ file") is read into a UserError line naming it."""
    try:
        yield
    except FileNotFoundError:
        raise UserError(f"{name}: no such file") from None
    except IsADirectoryError:
        raise UserError(f"{name}: is a directory, not {kind}") from None
    except OSError as error:
        raise UserError(f"{name}: cannot read: {error.strerror or error}") from None


def shown(text: object, limit: int = 80) -> str:
    """str(text) for an error line, its control characters escaped and cut
    to `limit` characters with "...": names and values taken from a file can
    be of any length and hold bytes that a terminal would obey."""
    whole = escaped(str(text))
    return whole if len(whole) <= limit else whole[: limit - 3] + "..."


def escaped(text: str) -> str:
    """text with each unprintable character (ESC, CR, a tab, ...) written as
    its Python escape (\\x1b, \\r, \\t), so that it cannot act on the terminal."""
    return text if text.isprintable() else "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def is_file(path: Path) -> bool:
    """Whether path is a regular file, for a path named inside a file: one
    that the system cannot even look up (a name too long, a NUL byte) is none."""
    try:
        return path.is_file()
    except (OSError, ValueError):
        return False
