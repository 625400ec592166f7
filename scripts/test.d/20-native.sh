#!/usr/bin/env bash
# The native build with AddressSanitizer and UndefinedBehaviorSanitizer, and every CTest test.
# Tests get a virtual display (Xvfb) and no session bus: a test that needs a bus starts a private
# one of its own, so that tests running in parallel never meet on a shared bus.
set -euo pipefail
cd "$QUILLON_ROOT"
build=$QUILLON_TEST_BUILD

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_TESTS=ON \
    -DQUILLON_AUTOMATION=ON
cmake --build "$build" --parallel "$QUILLON_JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
unset DBUS_SESSION_BUS_ADDRESS
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$build" --output-on-failure --parallel "$QUILLON_JOBS" --timeout 300
