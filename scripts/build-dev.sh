#!/usr/bin/env bash
# Configures and builds a development build into ${MV_BUILD_DIR:-build-dev}:
# the application talks to the stand-in backend at https://localhost:PORT
# and trusts the stand-in's CA at <build dir>/stand-in-certs/ca.pem besides
# the system's roots (verification stays on), and its inventory answers from
# a recorded machine of the tests
# (${MV_DEV_MACHINE:-tests/fixtures/machines/intel-t2-notebook}) instead of
# this computer. Start the stand-in with the same port and certificate dir:
#
#   node tests/backend/stand-in-backend.mjs --port PORT --cert-dir <build dir>/stand-in-certs
#
# The CA file only has to exist when the application runs; the stand-in
# makes it on its first start and reuses it while it stays valid.
#
# PORT is ${MV_DEV_PORT} when set, else a port in 18000..18999 fixed for the
# build dir (taken from its path, so that several checkouts can test on one
# machine at the same time); it is written to <build dir>/stand-in-port.
# MV_BUILD_TARGETS (blank-separated) builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MV_BUILD_DIR:-build-dev}"
machine="${MV_DEV_MACHINE:-tests/fixtures/machines/intel-t2-notebook}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
port="${MV_DEV_PORT:-$((18000 + $(printf '%s' "$build_dir" | cksum | cut -d' ' -f1) % 1000))}"
if ! [[ "$port" =~ ^[1-9][0-9]{0,4}$ ]] || [ "$port" -gt 65535 ]; then
  echo "MV_DEV_PORT must be a port number: '$port'" >&2
  exit 2
fi
if [ ! -f "$machine/invocations.json" ]; then
  echo "MV_DEV_MACHINE is not a recorded machine (no invocations.json): '$machine'" >&2
  exit 2
fi
MV_BUILD_DIR="$build_dir" bash scripts/build.sh \
  -DMV_API_BASE_URL="https://localhost:$port" \
  -DMV_TEST_CA_FILE="$build_dir/stand-in-certs/ca.pem" \
  -DMV_DEV_REPLAY_DIR="$(cd "$machine" && pwd)"
echo "$port" >"$build_dir/stand-in-port"
