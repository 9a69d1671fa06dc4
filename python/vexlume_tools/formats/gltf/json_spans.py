"""Editing JSON text in place: where an object's members and an array's
elements stand, and the edits that change an entry's values there, so that
everything else in the text stays as it was, byte for byte."""

from __future__ import annotations

import json
from typing import Any

_DECODER = json.JSONDecoder()
_BLANKS = " \t\n\r"


def _skip_blanks(text: str, at: int) -> int:
    while at < len(text) and text[at] in _BLANKS:
        at += 1
    return at


def _entry_edits(
    text: str, span: tuple[int, int], old: dict[str, Any], new: dict[str, Any]
) -> list[tuple[int, int, str]]:
    """Edits of the JSON object at text[span] from old to new: the changed
    values where they stand, or the whole object when a key comes or goes."""
    if old.keys() != new.keys():
        return [(*span, json.dumps(new))]
    members = _member_spans(text, span[0])
    return [(*members[key], json.dumps(value)) for key, value in new.items() if value != old[key]]


def _member_spans(text: str, start: int) -> dict[str, tuple[int, int]]:
    """Where the value of each member of the object at text[start] stands
    (the last one for a repeated key, as the parser reads it)."""
    at = start + 1  # past "{"
    spans: dict[str, tuple[int, int]] = {}
    while True:
        at = _skip_blanks(text, at)
        if text[at] == "}":
            return spans
        key, at = _DECODER.raw_decode(text, at)
        at = _skip_blanks(text, _skip_blanks(text, at) + 1)  # past ":"
        _, end = _DECODER.raw_decode(text, at)
        spans[key] = (at, end)
        at = _skip_blanks(text, end)
        if text[at] == ",":
            at += 1


def _element_spans(text: str, start: int) -> list[tuple[int, int]]:
    """Where each element of the array at text[start] stands."""
    at, spans = start + 1, list[tuple[int, int]]()
    while True:
        at = _skip_blanks(text, at)
        if text[at] == "]":
            return spans
        _, end = _DECODER.raw_decode(text, at)
        spans.append((at, end))
        at = _skip_blanks(text, end)
        if text[at] == ",":
            at += 1
