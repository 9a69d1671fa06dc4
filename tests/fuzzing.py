"""The hypothesis settings of the fuzz tests."""

import os

from hypothesis import HealthCheck, settings


def fuzz_settings(default_examples):
    """Settings for a fuzz test: with VEXLUME_FUZZ_EXAMPLES=N, a random
    search of N cases (scripts/fuzz.sh), which keeps what it finds in
    .hypothesis/ unless it runs with a fixed --hypothesis-seed; without it,
    the same default_examples cases in every plain test run."""
    examples = os.environ.get("VEXLUME_FUZZ_EXAMPLES")
    return settings(
        max_examples=int(examples or default_examples),
        deadline=None,
        suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
        print_blob=True,
        **({} if examples else {"derandomize": True, "database": None}),
    )
