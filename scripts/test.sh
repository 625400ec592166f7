#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

build=${BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300

# A short seeded fuzz run of the record codec kit's readers (CBOR, JSON, TOML) and of the keypad
# blob decoders. libFuzzer needs clang, so the targets live in a build tree of their own. Fails
# when a target finds a crash; the crashing input is kept under $fuzz_build/artifacts.
fuzz_build=${FUZZ_BUILD_DIR:-build/fuzz}
fuzz_seconds=${FUZZ_SECONDS:-20}
# The kit's readers, then the blob decoders of the three second-generation keypad families.
fuzz_targets=(cbor json toml quillon4k quillon3k quillonv21se)
# The executable (in the fuzz build tree) and the seed corpus of a target.
fuzz_binary() {
    case $1 in
        quillon?*) echo "$1/fuzz/$1_fuzz_cbor" ;;
        *) echo "quillon/fuzz/quillon_fuzz_$1" ;;
    esac
}
fuzz_corpus() {
    case $1 in
        quillon?*) echo "$1/fuzz/corpus" ;;
        *) echo "quillon/fuzz/corpus/$1" ;;
    esac
}
cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF
cmake --build "$fuzz_build" --parallel "$(nproc)" \
    --target $(for target in "${fuzz_targets[@]}"; do basename "$(fuzz_binary "$target")"; done)
fuzz_work=$(mktemp -d)
trap 'rm -rf "$fuzz_work"' EXIT
mkdir -p "$fuzz_build/artifacts"
fuzz_pids=()
for target in "${fuzz_targets[@]}"; do
    mkdir -p "$fuzz_work/$target"
    cp "$(fuzz_corpus "$target")"/* "$fuzz_work/$target/"
    "$fuzz_build/$(fuzz_binary "$target")" -max_total_time="$fuzz_seconds" -timeout=10 \
        -artifact_prefix="$fuzz_build/artifacts/$target-" "$fuzz_work/$target" \
        >"$fuzz_work/$target.log" 2>&1 &
    fuzz_pids+=($!)
done
fuzz_failed=0
for i in "${!fuzz_targets[@]}"; do
    target=${fuzz_targets[$i]}
    if wait "${fuzz_pids[$i]}"; then
        echo "fuzz $target: $(grep -E '^Done [0-9]+ runs' "$fuzz_work/$target.log" || echo done), no crash"
    else
        echo "fuzz $target: FAILED" >&2
        tail -n 40 "$fuzz_work/$target.log" >&2
        fuzz_failed=1
    fi
done
exit "$fuzz_failed"
