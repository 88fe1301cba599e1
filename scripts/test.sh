#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test:
#   1. the normal build: unit tests, loader test, browser page suite and demo
#      (QtWebKit under Xvfb), TypeScript check;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build: the same, with
#      the sanitized plug-in loaded into the browser engine too;
#   3. a ThreadSanitizer build: everything but the browser engine, whose own
#      libraries are not TSan-clean;
#   4. the device build: cross-built for 32-bit ARM hard-float (armhf) with
#      cmake/toolchains/arm-linux-gnueabihf.cmake, the unit and loader tests
#      run under qemu-arm; the plug-in must be a 32-bit ARM library exporting
#      only the NPAPI entry points.
# Build folders: build/, build-asan/, build-tsan/, build-armhf/ (override the
# root with BUILD_ROOT).
set -euo pipefail
cd "$(dirname "$0")/.."
root="${BUILD_ROOT:-$PWD}"
jobs="$(nproc)"

scripts/install-deps.sh

run_suite() {  # name, extra cmake args..., -- ctest args...
  local name="$1"; shift
  local cmake_args=() ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ctest_args=("$@")
  local dir="$root/$name"
  local started=$SECONDS
  echo "=== $name: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== $name: test"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${ctest_args[@]}"
  echo "=== $name: passed in $((SECONDS - started)) s"
}

check_device_plugin() {  # the armhf plug-in library
  local described
  described="$(file -L "$1")"
  echo "$described"
  case "$described" in
    *"ELF 32-bit LSB shared object, ARM, EABI5"*) ;;
    *) echo "not a 32-bit ARM EABI5 shared library: $1" >&2; return 1 ;;
  esac
  # (ctest's plugin_exports has checked its symbol table with the cross nm.)
}

run_suite build --
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCORVELLE_SANITIZE=ON --
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite build-tsan -DCORVELLE_TSAN=ON -DCORVELLE_BUILD_BROWSER=OFF --
run_suite build-armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/arm-linux-gnueabihf.cmake" \
  -DCORVELLE_BUILD_BROWSER=OFF --
check_device_plugin "$root/build-armhf/plugins/libnpcorvelle.so"
echo "=== all test suites passed"
