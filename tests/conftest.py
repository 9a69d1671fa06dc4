import ctypes
import os

import pytest


def pytest_sessionfinish(session: pytest.Session, exitstatus: int) -> None:
    # Under the sanitizer build (scripts/test_sanitized.sh) the process's
    # memory is scanned once every test has run; the script reads what the
    # scan reports and fails the run on any leak of the module's own.
    if os.environ.get("VEXLUME_SANITIZED"):
        ctypes.CDLL(None).__lsan_do_recoverable_leak_check()
