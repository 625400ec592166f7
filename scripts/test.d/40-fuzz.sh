#!/usr/bin/env bash
# A short seeded libFuzzer run of every fuzz target the build lists (build/fuzz/fuzz_targets.txt),
# all at once. libFuzzer needs clang, so the targets live in a build tree of their own. Fails when
# a target finds a crash; the crashing input is kept under $fuzz_build/artifacts.
set -euo pipefail
cd "$QUILLON_ROOT"
fuzz_build=${FUZZ_BUILD_DIR:-build/fuzz}
fuzz_seconds=${FUZZ_SECONDS:-20}

cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF
mapfile -t fuzz_lines < <(grep -v '^$' "$fuzz_build/fuzz_targets.txt")
names=() binaries=() corpora=()
for line in "${fuzz_lines[@]}"; do
    read -r name binary corpus <<<"$line"
    names+=("$name") binaries+=("$binary") corpora+=("$corpus")
done
cmake --build "$fuzz_build" --parallel "$QUILLON_JOBS" --target "${names[@]}"

fuzz_work=$(mktemp -d)
trap 'rm -rf "$fuzz_work"' EXIT
mkdir -p "$fuzz_build/artifacts"
pids=()
for i in "${!names[@]}"; do
    name=${names[$i]}
    mkdir -p "$fuzz_work/$name"
    cp -r "${corpora[$i]}"/. "$fuzz_work/$name/"
    "$fuzz_build/${binaries[$i]}" -max_total_time="$fuzz_seconds" -timeout=10 \
        -artifact_prefix="$fuzz_build/artifacts/$name-" "$fuzz_work/$name" \
        >"$fuzz_work/$name.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!names[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz $name: $(grep -E '^Done [0-9]+ runs' "$fuzz_work/$name.log" || echo done), no crash"
    else
        echo "fuzz $name: FAILED" >&2
        tail -n 40 "$fuzz_work/$name.log" >&2
        failed=1
    fi
done
exit "$failed"
