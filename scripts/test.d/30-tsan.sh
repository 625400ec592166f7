#!/usr/bin/env bash
# The tests again under ThreadSanitizer, built with clang (so this stage also proves that the
# whole tree builds with clang). Only the test programs are built; tests labelled "gui" start
# GTK and WebKit, whose own threads TSan cannot follow, and are left out.
set -euo pipefail
cd "$QUILLON_ROOT"
build=${TSAN_BUILD_DIR:-build/tsan}

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_TESTS=ON \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" \
    "-DCMAKE_C_FLAGS=-fsanitize=thread -O1" "-DCMAKE_CXX_FLAGS=-fsanitize=thread -O1" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" --parallel "$QUILLON_JOBS" --target quillon_test_programs

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$QUILLON_ROOT/testing/tsan.supp}
unset DBUS_SESSION_BUS_ADDRESS
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$build" --output-on-failure --parallel "$QUILLON_JOBS" --timeout 300 -LE gui \
    -E '_NOT_BUILT$' # programs holding only "gui" tests are not built here
