#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native tests
# (CTest), then the page's node tests and the browser tests (node's runner).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export MV_BUILD_DIR="${MV_BUILD_DIR:-build}"
bash scripts/build.sh
mkdir -p test-artifacts
status=0
(cd "$MV_BUILD_DIR" && ctest --output-on-failure --parallel "$(nproc)") || status=$?
export MV_BUILD_DIR="$(cd "$MV_BUILD_DIR" && pwd)"
node_dirs=()
for d in web tests/browser tests/backend; do [ -d "$d" ] && node_dirs+=("$d/"); done
node --test --test-concurrency=4 "${node_dirs[@]}" || status=$?
exit $status
