#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native tests
# (CTest), then the page's node tests and the browser tests (node's runner).
# Besides the release build in ${MV_BUILD_DIR:-build} it makes a development
# build in ${MV_DEV_BUILD_DIR:-<build dir>-dev} (application only) for the
# end-to-end test against the stand-in backend.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export MV_BUILD_DIR="${MV_BUILD_DIR:-build}"
export MV_DEV_BUILD_DIR="${MV_DEV_BUILD_DIR:-${MV_BUILD_DIR%/}-dev}"
bash scripts/build.sh
MV_BUILD_DIR="$MV_DEV_BUILD_DIR" MV_BUILD_TARGETS="merivolta-diagnostics mv-invoke" bash scripts/build-dev.sh
export MV_DEV_BUILD_DIR="$(cd "$MV_DEV_BUILD_DIR" && pwd)"
mkdir -p test-artifacts
status=0
(cd "$MV_BUILD_DIR" && ctest --output-on-failure --parallel "$(nproc)") || status=$?
export MV_BUILD_DIR="$(cd "$MV_BUILD_DIR" && pwd)"
node_dirs=()
for d in web tests/browser tests/backend; do [ -d "$d" ] && node_dirs+=("$d/"); done
node --test --test-concurrency=3 "${node_dirs[@]}" || status=$?
exit $status
