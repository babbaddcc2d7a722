#!/usr/bin/env bash
# Builds the web build and runs its browser tests in Debian's headless Chromium: scripts/web-test.sh
# The tests serve the build on 127.0.0.1 themselves and stop the server again. VELMORA_CHROMIUM names
# another Chromium; VELMORA_WEB_SITE another site folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web.sh --no-serve
cd web
npm test
