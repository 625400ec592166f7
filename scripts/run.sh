#!/usr/bin/env bash
# Sets up, builds and starts the configurator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"

app="$build/src/quillon-configurator"
if [ ! -x "$app" ]; then
    echo "run: the libraries are built; the application window does not exist yet, so nothing starts."
    exit 0
fi
exec "$app" "$@"
