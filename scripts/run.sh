#!/usr/bin/env bash
# Installs what is missing, builds and starts Merivolta Diagnostics (under a
# virtual display when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
app="${MV_BUILD_DIR:-build}/merivolta-diagnostics"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting under Xvfb (screen 1280x1024)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
fi
exec "$app" "$@"
