#!/usr/bin/env bash
# The interface's pages in headless Chromium: built against a scripted stand-in for the native
# side into build/ui-e2e, served on 127.0.0.1, screenshots into $QUILLON_TEST_OUTPUT/ui-e2e.
set -euo pipefail
cd "$QUILLON_ROOT/ui"

npx vite build --mode e2e --logLevel warn
node tests/e2e/run.mjs
