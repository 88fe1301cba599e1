#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test:
#   1. the normal build: unit tests, loader test, browser page suite and demo
#      (QtWebKit under Xvfb), TypeScript check; the page suite again in WPE
#      WebKit (headless, ctest label wpe), the plug-in loaded by the WPE
#      extension, each page's journal and table of values compared with
#      QtWebKit's;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build: the same, with
#      the sanitized plug-in loaded into the browser engine too, but WPE: the
#      extension and its runner are not built under a sanitizer (the engine's
#      web process, which would load them, is not instrumented);
#   3. a ThreadSanitizer build: everything but the browser engines, whose own
#      libraries are not TSan-clean;
#   4. the device build: cross-built for 32-bit ARM hard-float (armhf) with
#      cmake/toolchains/arm-linux-gnueabihf.cmake, with Debian's armhf Qt
#      WebKit: the unit and loader tests and the browser page suite (the armhf
#      page runner loading the armhf plug-in, under Xvfb) run under qemu-arm;
#      the plug-in must be a 32-bit ARM library exporting only the NPAPI
#      entry points; the WPE extension and runner are cross-built against
#      Debian's armhf WPE WebKit runtime (for the armhf packages; their page
#      suite runs in scripts/wpe-armhf.sh, which changes kernel settings);
#   5. the fuzzers: a clang build with libFuzzer and ASan+UBSan (which also
#      loads the sanitized plug-in in the loader test); each fuzzer replays its
#      corpus, then runs for FUZZ_SECONDS (default 30) on it.  A crash input is
#      left in build-fuzz/fuzz/artifacts/ and fails the stage; add it to
#      fuzz/corpus/<name>/, where every suite replays it from then on;
#   6. the Debian packages of both architectures (cpack in build/ and
#      build-armhf/), their contents and dependencies checked
#      (scripts/check-packages.sh); the amd64 pair is installed on this
#      machine, the demo page runs from the installed files under Xvfb, and
#      the pair is removed again; the device kit (corvelle-device-check) runs
#      from the armhf packages unpacked into a throwaway root, under qemu-arm,
#      against the minimal libQor of tests/minimal_qor in the platform
#      library's place; and, in WPE WebKit, corvelle-device-check --engine
#      wpe from the amd64 corvelle-plugin, corvelle-device-tools and
#      corvelle-wpe unpacked the same way;
#   7. a clang build: everything but the browser engine, built with clang 14
#      and tested;
#   8. the plug-in in any browser (scripts/web.sh, after the normal build,
#      whose page runner it uses): the WebAssembly build (build-web/), the
#      page suite in headless Chromium and Firefox, each page's journal
#      compared with QtWebKit's.  About 7 minutes on 2 shared cores from a clean
#      build-web/ (about 2.5 minutes when it is up to date; emscripten,
#      chromium and firefox-esr are about 1 GB installed).
# Every build treats compiler warnings as errors.
# Each build is configured from its preset in CMakePresets.json (default,
# asan, tsan, clang, armhf, fuzz).  Build folders: build/, build-asan/,
# build-tsan/, build-clang/, build-armhf/, build-fuzz/ (override the root with
# BUILD_ROOT).
set -euo pipefail
cd "$(dirname "$0")/.."
root="${BUILD_ROOT:-$PWD}"
jobs="$(nproc)"

scripts/install-deps.sh

configure() {  # preset, build folder [cmake args]: the preset's configuration in that folder
  cmake --preset "$1" -B "$2" "${@:3}" >/dev/null
}

run_suite() {  # preset, build folder name, -- ctest args...
  local preset="$1" name="$2"; shift 2
  [ $# -gt 0 ] && [ "$1" = "--" ] && shift
  local dir="$root/$name"
  local started=$SECONDS
  echo "=== $name: configure ($preset) and build"
  configure "$preset" "$dir"
  cmake --build "$dir" -j"$jobs"
  echo "=== $name: test"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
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

make_packages() {  # build folder: its .deb files land in <build>/packages
  rm -rf "$1/packages"
  (cd "$1" && cpack -G DEB >/dev/null)
  ls "$1"/packages/*.deb
}

installed_demo() {  # runs the demo page from the installed amd64 packages
  local pkgdir="$1" sudo="" status=0
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "=== packages: installing the amd64 pair"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "$pkgdir"/corvelle-plugin_*_amd64.deb "$pkgdir"/corvelle-desktop-kit_*_amd64.deb >/dev/null
  echo "=== packages: the demo page from /usr (corvelle-run-page, /usr/share/corvelle/demo)"
  ldd /usr/lib/mozilla/plugins/libnpcorvelle.so | grep libQor
  if ! ldd /usr/lib/mozilla/plugins/libnpcorvelle.so | grep -q 'libQor\.so => /usr/lib/'; then
    echo "the installed plug-in does not take the installed libQor.so" >&2
    status=1
  fi
  if [ "$status" -eq 0 ]; then
    local log
    log="$(mktemp)"
    # From /, with nothing of the build tree named: the runner, the wrapper,
    # the page, the plug-in and libQor are the installed ones.
    (cd / && env -u CORVELLE_PLUGIN_DIR -u CORVELLE_PAGE_RUNNER -u CORVELLE_SCENARIO \
       -u CORVELLE_JOURNAL timeout 300 /usr/bin/corvelle-run-page --timeout 60 \
       /usr/share/corvelle/demo/console.html 2>"$log") || status=$?
    [ "$status" -eq 0 ] || tail -n 30 "$log" >&2
    rm -f "$log"
  fi
  echo "=== packages: removing the pair"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq corvelle-plugin corvelle-desktop-kit >/dev/null
  return "$status"
}

# The device kit as a platform engineer runs it on the device: the armhf
# corvelle-plugin and corvelle-device-tools unpacked into a throwaway root,
# the minimal libQor (armhf, answering from its answer file) put where the
# device image puts the platform's libQor.so, the check and its runner
# started with qemu-arm.  It runs against a service that answers what the
# plan needs (all passing), one whose event texts forge the check's progress
# (the report stays true, passing and failing) and one whose stream stops
# after three events (the teardown checks fail).  Each run's report, JUnit XML
# and stderr stay in build-armhf/<name>.txt, .xml, .log.
device_kit_check() {
  local pkgdir="$root/build-armhf/packages" out="$root/build-armhf"
  local device status=0 started=$SECONDS
  device="$(mktemp -d)"
  kit_out="$out"
  kit_launch=(qemu-arm)
  kit_args=(--emulator qemu-arm --xvfb)
  echo "=== device kit: corvelle-device-check from the armhf packages, under qemu-arm"
  dpkg-deb -x "$pkgdir"/corvelle-plugin_*_armhf.deb "$device"
  dpkg-deb -x "$pkgdir"/corvelle-device-tools_*_armhf.deb "$device"
  cp "$out/tests/minimal_qor/lib/libQor.so" "$device/usr/lib/libQor.so"
  rm -f "$out/device-check.calls"
  local all_pass='^corvelle-device-check: [0-9]+ checks: [0-9]+ passed, 0 failed, 0 skipped$'
  device_kit_run "$device" device-check 0 "$all_pass" minimal-qor.answers minimal-qor-plan.json \
    MINIMAL_QOR_RECORD="$out/device-check.calls" || status=1
  if [ "$status" -eq 0 ] && ! grep -q '^Open Corvelle' "$out/device-check.calls" 2>/dev/null; then
    echo "the device check did not reach the minimal libQor (see $out/device-check.log)" >&2
    status=1
  fi
  device_kit_run "$device" device-check-forged 0 "$all_pass" forged-progress.answers \
    minimal-qor-plan.json MINIMAL_QOR_LOG=plain || status=1
  device_kit_run "$device" device-check-forged-fails 1 \
    '^FAIL callbacks: OnNotifySyncComplete receives an event the service raises: no event within 1 s after GetEpochTime\(\)$' \
    forged-progress.answers forged-fails-plan.json MINIMAL_QOR_LOG=plain || status=1
  device_kit_run "$device" device-check-stream-stops 1 \
    '^FAIL lifecycle: teardown from a timer while events stream: the stream had stopped' \
    stream-stops.answers stream-stops-plan.json || status=1
  rm -rf "$device"
  [ "$status" -eq 0 ] && echo "=== device kit: passed in $((SECONDS - started)) s"
  return "$status"
}

# One run of the device kit unpacked in ROOT, from /:
#   device_kit_run ROOT NAME STATUS PATTERN ANSWERS PLAN [VAR=value...]
# ANSWERS and PLAN are files of browser/device/tests.  Passes when the check
# ends with STATUS and a line of its report matches PATTERN (extended).  The
# check is started through kit_launch (an array: the emulator, or nothing)
# with the arguments kit_args; its report, JUnit XML and stderr go to
# kit_out/NAME.txt, .xml, .log.
device_kit_run() {
  local device="$1" name="$2" expected="$3" pattern="$4" answers="$5" plan="$6"
  local out="$kit_out" tests="$PWD/browser/device/tests" status=0
  shift 6
  (cd / && env -u LD_LIBRARY_PATH -u CORVELLE_PLUGIN_DIR -u MINIMAL_QOR_LOG \
     -u CORVELLE_WPE_EXTENSION_DIR MINIMAL_QOR_ANSWERS="$tests/$answers" "$@" \
     "${kit_launch[@]}" "$device/usr/bin/corvelle-device-check" "${kit_args[@]}" --timeout 900 \
       --plan "$tests/$plan" --report "$out/$name.txt" --junit "$out/$name.xml" \
       >/dev/null 2>"$out/$name.log") || status=$?
  echo "$name: $(tail -n 1 "$out/$name.txt" 2>/dev/null)"
  if [ "$status" -ne "$expected" ] || ! grep -Eq -- "$pattern" "$out/$name.txt" 2>/dev/null; then
    grep -v '^PASS' "$out/$name.txt" >&2 || true
    tail -n 30 "$out/$name.log" >&2
    echo "$name: corvelle-device-check ended with status $status, expected $expected with a line matching $pattern" >&2
    return 1
  fi
}

# The device check in WPE WebKit, as a platform engineer moving a device to
# WPE runs it: the amd64 corvelle-plugin, corvelle-device-tools and
# corvelle-wpe unpacked into a throwaway root, the minimal libQor in the
# platform library's place, corvelle-device-check --engine wpe (its runner
# and the extension from the root).  A service that answers what the plan
# needs passes; one whose event texts forge the progress still fails what
# fails.  Reports in build/wpe-device-check*.txt.
wpe_device_check() {
  local pkgdir="$root/build/packages" device status=0 started=$SECONDS
  device="$(mktemp -d)"
  kit_out="$root/build"
  kit_launch=()
  kit_args=(--engine wpe)
  echo "=== device kit: corvelle-device-check --engine wpe from the amd64 packages"
  for package in corvelle-plugin corvelle-device-tools corvelle-wpe; do
    dpkg-deb -x "$pkgdir"/${package}_*_amd64.deb "$device"
  done
  cp "$root/build/tests/minimal_qor/lib/libQor.so" "$device/usr/lib/libQor.so"
  local all_pass='^corvelle-device-check: [0-9]+ checks: [0-9]+ passed, 0 failed, 0 skipped$'
  device_kit_run "$device" wpe-device-check 0 "$all_pass" minimal-qor.answers \
    minimal-qor-plan.json || status=1
  device_kit_run "$device" wpe-device-check-forged-fails 1 \
    '^FAIL callbacks: OnNotifySyncComplete receives an event the service raises: no event within 1 s after GetEpochTime\(\)$' \
    forged-progress.answers forged-fails-plan.json MINIMAL_QOR_LOG=plain || status=1
  rm -rf "$device"
  [ "$status" -eq 0 ] && echo "=== device kit in WPE: passed in $((SECONDS - started)) s"
  return "$status"
}

packages_stage() {
  local started=$SECONDS runner_arg=() wpe_arg=()
  echo "=== packages: build and check"
  make_packages "$root/build"
  make_packages "$root/build-armhf"
  [ -x "$root/build/browser/corvelle-page-runner" ] || runner_arg=(--no-runner)
  [ -x "$root/build/browser/corvelle-wpe-runner" ] && wpe_arg=(--wpe)
  scripts/check-packages.sh "$root/build/packages" amd64 "${runner_arg[@]}" "${wpe_arg[@]}"
  scripts/check-packages.sh "$root/build-armhf/packages" armhf --wpe
  if [ ${#runner_arg[@]} -eq 0 ]; then
    installed_demo "$root/build/packages"
  else
    echo "no page runner in $root/build: the installed demo is not run" >&2
    return 1
  fi
  device_kit_check
  if [ ${#wpe_arg[@]} -eq 0 ]; then
    echo "no WPE page runner in $root/build: corvelle-wpe is not checked" >&2
    return 1
  fi
  wpe_device_check
  echo "=== packages: passed in $((SECONDS - started)) s"
}

run_suite default build --
web_stage() {
  local started=$SECONDS
  echo "=== web: the plug-in in current browsers (scripts/web.sh)"
  BUILD_ROOT="$root" scripts/web.sh
  echo "=== web: passed in $((SECONDS - started)) s"
}
web_stage
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan build-asan --
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite tsan build-tsan --
# The WPE extension and runner are cross-built too (for the armhf packages),
# with the armhf glibconfig.h; their tests (label wpe) need the kernel to
# start armhf programs itself, which scripts/wpe-armhf.sh sets up, so they
# are not run here.
configure armhf "$root/build-armhf" \
  -DCORVELLE_WPE_TARGET_GLIBCONFIG_DIR="$(scripts/armhf-glibconfig.sh "$root/build-armhf/glibconfig")"
run_suite armhf build-armhf -- -LE wpe
check_device_plugin "$root/build-armhf/plugins/libnpcorvelle.so"

run_fuzzers() {
  local dir="$root/build-fuzz" started=$SECONDS
  local fuzzers=(decoders dispatcher events scenario control)
  echo "=== build-fuzz: configure (fuzz) and build"
  configure fuzz "$dir"
  cmake --build "$dir" -j"$jobs" --target corvelle_loader_test "${fuzzers[@]/%/_fuzzer}"
  echo "=== build-fuzz: corpus replay and loader test"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -L fuzz
  ctest --test-dir "$dir" --output-on-failure -R '^Loader'
  rm -rf "$dir/fuzz/artifacts"
  mkdir -p "$dir/fuzz/artifacts"
  for name in "${fuzzers[@]}"; do
    echo "=== build-fuzz: $name for ${FUZZ_SECONDS:-30} s"
    mkdir -p "$dir/fuzz/found/$name"
    # New inputs go to found/; the corpus in the repository is only read.
    QOR_LOG=0 "$dir/fuzz/${name}_fuzzer" -dict=fuzz/corvelle.dict -max_total_time="${FUZZ_SECONDS:-30}" \
      -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$dir/fuzz/artifacts/$name-" \
      "$dir/fuzz/found/$name" "fuzz/corpus/$name" 2>&1 | grep -E '^(Done|stat::number_of_executed_units|==|SUMMARY|fuzz check)' || true
    if ls "$dir/fuzz/artifacts/$name-"* >/dev/null 2>&1; then
      echo "fuzzer $name found a failing input:" "$dir/fuzz/artifacts/$name-"* >&2
      return 1
    fi
  done
  echo "=== build-fuzz: passed in $((SECONDS - started)) s"
}
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_fuzzers
packages_stage
# (platform_qor_build, a nested build with the default compiler, is the normal
# build's check.)
run_suite clang build-clang -- -E '^platform_qor_build$'
echo "=== all test suites passed"
