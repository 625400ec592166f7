#!/usr/bin/env bash
# Sets up, builds and starts the configurator: the interface first (the program embeds its
# build), then the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

(cd ui && npm run build)

build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"

exec "$build/src/quillon-configurator" "$@"
