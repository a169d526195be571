#!/usr/bin/env bash
# Installs what is missing, builds a development build and goes through a
# check on this machine: starts the stand-in backend in the background, then
# the application pointed at it (under a virtual display when there is none),
# and stops the backend when the application ends. The development build
# answers the inventory from a recorded machine of the tests, so that the
# dashboard is not empty on a computer that is not a Mac.
#
#   MV_BUILD_DIR    the development build dir (build-dev)
#   MV_DEV_PORT     the stand-in's port, built into the application (by
#                   default one fixed for the build dir, see build-dev.sh)
#   MV_DEV_MACHINE  the recorded machine (tests/fixtures/machines/intel-t2-notebook)
#
# The release build (scripts/build.sh) keeps the maker's backend and always
# reads this computer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export MV_BUILD_DIR="${MV_BUILD_DIR:-build-dev}"
MV_BUILD_TARGETS=merivolta-diagnostics bash scripts/build-dev.sh
build_dir="$(cd "$MV_BUILD_DIR" && pwd)"
port="$(cat "$build_dir/stand-in-port")"
app="$build_dir/merivolta-diagnostics"

# The port is built into the application, so it cannot move elsewhere.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "Port $port is in use: stop what listens there, or set MV_DEV_PORT to a free port (the build follows)." >&2
  exit 1
fi

info="$build_dir/stand-in.json"
rm -f "$info"
node tests/backend/stand-in-backend.mjs --port "$port" \
  --cert-dir "$build_dir/stand-in-certs" --info "$info" >"$build_dir/stand-in.log" 2>&1 &
backend=$!
stop_backend() {
  kill "$backend" 2>/dev/null || true
  wait "$backend" 2>/dev/null || true
}
trap stop_backend EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 600); do
  [ -s "$info" ] && break
  if ! kill -0 "$backend" 2>/dev/null; then
    echo "The stand-in backend did not start:" >&2
    cat "$build_dir/stand-in.log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$info" ] || { echo "The stand-in backend did not start within 60 s." >&2; exit 1; }
echo "Stand-in backend: https://localhost:$port (log: $build_dir/stand-in.log)"

# The stand-in keeps its sessions in memory only: the development build gets
# a data folder of its own, emptied at each start, so that no session of an
# earlier run (unknown to this stand-in) is offered, and the release build's
# stored session is never touched.
rm -rf "$build_dir/app-data"
export XDG_DATA_HOME="$build_dir/app-data/data" XDG_CACHE_HOME="$build_dir/app-data/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# The application runs in the background so that an interrupt or a TERM
# signal here ends it before the backend stops. Under xvfb-run only the
# application is stopped: xvfb-run then stops its display and cleans up.
under_xvfb=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting under Xvfb (screen 1280x1024)."
  under_xvfb=1
  xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@" &
else
  "$app" "$@" &
fi
runner=$!
stop_app() {
  if [ "$under_xvfb" = 1 ]; then
    for child in $(pgrep -P "$runner"); do
      [ "$(cat "/proc/$child/comm" 2>/dev/null)" = Xvfb ] || kill -TERM "$child" 2>/dev/null || true
    done
  else
    kill -TERM "$runner" 2>/dev/null || true
  fi
  wait "$runner" 2>/dev/null || true
}
trap 'stop_app; exit 130' INT TERM
status=0
wait "$runner" || status=$?
exit $status
