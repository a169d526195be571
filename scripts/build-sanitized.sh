#!/usr/bin/env bash
# Builds the native code with sanitizers (a Debug build) and runs the native
# tests in it:
#
#   bash scripts/build-sanitized.sh asan   # AddressSanitizer and UndefinedBehaviorSanitizer,
#                                          # leak checks on: every native test, in build-asan
#   bash scripts/build-sanitized.sh tsan   # ThreadSanitizer: the tests of the code that runs
#                                          # threads, in build-tsan
#
# Any report fails the test that caused it. MV_BUILD_DIR picks another build
# dir; further arguments go to ctest (e.g. -R '^Volumes\.' runs those alone).
# The GTK, WebKit and GLib libraries are not built with ThreadSanitizer, so
# the tsan run keeps to the tests of our own threads: the touch capture and
# the model probe with the tool runner, the key capture, the volumes, the
# storage test, the stress run, the memory test, the dispatch queue and the
# Bluetooth scan, the backend request, the signals that end the application,
# the command runtime's pools and the dispatcher, the IPC channels, the data
# folder's lock and its forward requests.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-}"
[ $# -gt 0 ] && shift
case "$kind" in
  asan)
    sanitize='-fsanitize=address,undefined'
    cxx_flags="$sanitize -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    build_dir="${MV_BUILD_DIR:-build-asan}"
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
    select=()
    ;;
  tsan)
    sanitize='-fsanitize=thread'
    cxx_flags="$sanitize -fno-omit-frame-pointer"
    build_dir="${MV_BUILD_DIR:-build-tsan}"
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
    suites='TouchCapture|TouchpadCommands|InputSetup|ProcessToolRunner(DeathTest)?|Volumes|StorageIo(Test)?'
    suites+='|StressRun|StressLifecycle(DeathTest)?|EndOnSignals(DeathTest)?'
    suites+='|Dispatcher|InventoryCommands|DeviceCommands|ReportAssembly|Memtest|FolderLock|ForwardRequest'
    suites+='|KeyCapture|KeyMonitor|KeyboardCaptureCommand|DispatchQueue|SystemBluetooth|BleScan|BleScanDelegate'
    suites+='|ApiRequest|IpcRouting|IpcMessages|IpcReplies|Events'
    select=(-R "^($suites)\.")
    ;;
  *)
    echo "usage: bash scripts/build-sanitized.sh asan|tsan [ctest arguments]" >&2
    exit 2
    ;;
esac
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$cxx_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build_dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" "${select[@]}" "$@"
