#!/usr/bin/env bash
# The interface: its build into ui/dist (which the native build embeds, so it runs before it)
# and its unit tests. `npm ci` already ran in setup.
set -euo pipefail
cd "$QUILLON_ROOT/ui"

npm run --silent build
npx vitest run
