#!/usr/bin/env bash
# Builds vexlume with AddressSanitizer and UndefinedBehaviorSanitizer into
# .venv-sanitize and runs the tests against it (pytest arguments pass through).
# Fails on any sanitizer report, including a leak found after the last test.
VEXLUME_VENV=.venv-sanitize
VEXLUME_PIP_ARGS=(-C cmake.define.VEXLUME_SANITIZE=ON -C cmake.build-type=RelWithDebInfo -C build-dir=build/sanitize)
source "$(dirname "${BASH_SOURCE[0]}")/venv.sh"

# The interpreter is not instrumented, so the runtime must be loaded first,
# and with it the C++ runtime, whose throw it intercepts.
runtime=""
for library in libasan.so libstdc++.so; do
    path="$("${CXX:-c++}" -print-file-name=$library)"
    [ -f "$path" ] || { echo "error: $library not found (${CXX:-c++} -print-file-name)" >&2; exit 1; }
    runtime="$runtime${runtime:+ }$path"
done
reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT

# Every object goes through malloc, so the leak scan sees every pointer; leaks
# are checked once, after the last test (tests/conftest.py), not at exit,
# where the interpreter drops what it still holds. Frames name their module,
# which tells the module's own leaks from the interpreter's. UBSan writes its
# reports to standard error, so pytest captures at the Python level only and
# leaves that descriptor to the terminal.
status=0
env LD_PRELOAD="$runtime" PYTHONMALLOC=malloc VEXLUME_SANITIZED=1 \
    ASAN_OPTIONS="detect_leaks=1:leak_check_at_exit=0:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:log_path=$reports/asan:stack_trace_format='    #%n %p %F %L in module %m'" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
    "$venv/bin/python" -m pytest --capture=sys "$@" || status=$?

if ! "$venv/bin/python" "$(dirname "${BASH_SOURCE[0]}")/sanitizer_reports.py" "$reports"; then
    echo "error: sanitizer reports above" >&2
    exit 1
fi
exit "$status"
