#!/usr/bin/env bash
# Sets up, builds and runs every test: each stage in scripts/test.d, in the order of its number.
# Stages share the variables below; each one fails the run by exiting non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

export QUILLON_ROOT=$root
export QUILLON_JOBS=${QUILLON_JOBS:-$(nproc)}
# The sanitizer build the unit and whole-application tests run in.
export QUILLON_TEST_BUILD=${BUILD_DIR:-build/test}
# Screenshots and other artefacts the tests keep.
export QUILLON_TEST_OUTPUT=${QUILLON_TEST_OUTPUT:-$root/build/test-output}
mkdir -p "$QUILLON_TEST_OUTPUT"

for stage in scripts/test.d/[0-9]*.sh; do
    echo "=== test stage: $(basename "$stage" .sh)"
    bash "$stage"
done
echo "=== every test stage passed"
