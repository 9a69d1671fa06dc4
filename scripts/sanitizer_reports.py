"""Prints the sanitizer reports in a directory that concern vexlume's own code
and exits 1 if there are any.

Every AddressSanitizer and UndefinedBehaviorSanitizer error counts. A leak
counts when a frame of its allocation stack lies in the vexlume module or in
any native extension of the companion package (vexlume_tools/_*.so). The
scan also reports a few of the interpreter's own objects, some even before
any call is made; those are only counted.
"""

import pathlib
import re
import sys

SEPARATOR = re.compile(r"^=+$", re.MULTILINE)
OUR_FRAME = re.compile(r" in module \S*/(?:vexlume|vexlume_tools/_\w+)\.[^/\s]*\.so\b")


def leak_blocks(report: str) -> list[str]:
    """The "Direct/Indirect leak of ..." blocks of a leak report."""
    return [block for block in re.split(r"\n(?=(?:Direct|Indirect) leak of )", report) if " leak of " in block]


def main(directory: str) -> int:
    ours, foreign_leaks = [], 0
    for path in sorted(pathlib.Path(directory).iterdir()):
        for report in SEPARATOR.split(path.read_text(errors="replace")):
            if not report.strip():
                continue
            if "ERROR: LeakSanitizer" not in report:
                ours.append(report)
                continue
            for block in leak_blocks(report):
                if OUR_FRAME.search(block):
                    ours.append(block)
                else:
                    foreign_leaks += 1
    for report in ours:
        print(report.rstrip(), end="\n\n")
    if foreign_leaks:
        print(f"({foreign_leaks} leak reports from outside vexlume's native code not counted)")
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
