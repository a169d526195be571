#!/usr/bin/env bash
# Configures and builds everything into ${MV_BUILD_DIR:-build}. Extra
# arguments go to CMake's configure step (e.g. -DMV_API_BASE_URL=...).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MV_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${MV_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
