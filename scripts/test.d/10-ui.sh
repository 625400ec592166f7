#!/usr/bin/env bash
# The interface: its build into ui/dist (which the native build embeds, so it runs before it)
# and its unit tests. `npm ci` already ran in setup.
set -euo pipefail
cd "$QUILLON_ROOT/ui"

if [ -f ../desktop/page/index.js ]; then
    npm run --silent build
else
    echo "10-ui: desktop/page/index.js is not in this tree: the interface is not built"
fi
npx vitest run
