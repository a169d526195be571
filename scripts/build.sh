#!/usr/bin/env bash
# Configures and builds everything into ${MV_BUILD_DIR:-build}: the release
# build, which talks to the maker's backend and reads this computer. Extra
# arguments go to CMake's configure step (e.g. -DMV_API_BASE_URL=...);
# MV_BUILD_TARGETS (blank-separated) builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MV_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${MV_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for t in ${MV_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
