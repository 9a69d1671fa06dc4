"""scripts/sanitizer_reports.py: which sanitizer reports fail the sanitized run."""

import importlib.util
from pathlib import Path

import pytest

_SCRIPT = Path(__file__).resolve().parent.parent / "scripts" / "sanitizer_reports.py"
_spec = importlib.util.spec_from_file_location("sanitizer_reports", _SCRIPT)
sanitizer_reports = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sanitizer_reports)

LEAK = """=================================================================
==1==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 64 byte(s) in 1 object(s) allocated from:
    #0 0x7f malloc in module /usr/lib/libasan.so.8
    #1 0x7f scan in module {module}
"""


@pytest.mark.parametrize(
    "module, counted",
    [
        ("/venv/site-packages/vexlume.cpython-312-x86_64-linux-gnu.so", True),
        ("/venv/site-packages/vexlume_tools/_fill.cpython-312-x86_64-linux-gnu.so", True),
        ("/venv/site-packages/vexlume_tools/_objscan.cpython-312-x86_64-linux-gnu.so", True),
        ("/venv/site-packages/vexlume_tools/_pngfilter.cpython-312-x86_64-linux-gnu.so", True),
        ("/venv/site-packages/numpy/_core/_multiarray_umath.cpython-312-x86_64-linux-gnu.so", False),
        ("/usr/bin/python3.12", False),
    ],
)
def test_leaks_count_in_every_native_extension_of_the_package(tmp_path, capsys, module, counted):
    (tmp_path / "asan.1").write_text(LEAK.format(module=module))
    assert sanitizer_reports.main(str(tmp_path)) == (1 if counted else 0)
    assert ("Direct leak" in capsys.readouterr().out) == counted


def test_any_other_report_counts(tmp_path):
    (tmp_path / "ubsan.1").write_text("obj_scan.cpp:60:28: runtime error: signed integer overflow\n")
    assert sanitizer_reports.main(str(tmp_path)) == 1
