import ctypes
import os

import pytest


def pytest_sessionfinish(session: pytest.Session, exitstatus: int) -> None:
    # Under the sanitizer build (scripts/test_sanitized.sh) the process's
    # memory is scanned once every test has run: anything allocated and no
    # longer reachable is reported and fails the run.
    if os.environ.get("VEXLUME_SANITIZED"):
        leak_check = ctypes.CDLL(None).__lsan_do_recoverable_leak_check
        if leak_check() != 0:
            session.exitstatus = pytest.ExitCode.TESTS_FAILED
