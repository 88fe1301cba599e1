#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test:
#   1. the normal build: unit tests, loader test, browser page suite and demo
#      (QtWebKit under Xvfb), TypeScript check;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build: the same, with
#      the sanitized plug-in loaded into the browser engine too;
#   3. a ThreadSanitizer build: everything but the browser engine, whose own
#      libraries are not TSan-clean.
# Build folders: build/, build-asan/, build-tsan/ (override the root with BUILD_ROOT).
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
  echo "=== $name: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== $name: test"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${ctest_args[@]}"
}

run_suite build --
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCORVELLE_SANITIZE=ON --
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite build-tsan -DCORVELLE_TSAN=ON -DCORVELLE_BUILD_BROWSER=OFF --
echo "=== all test suites passed"
