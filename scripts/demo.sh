#!/usr/bin/env bash
# The demo: the Corvelle plug-in inside a real browser engine (QtWebKit, under
# a private Xvfb) against the built-in simulated Corvelle service.
#
#   scripts/demo.sh
#
# Installs the Debian 12 packages it needs (scripts/install-deps.sh; root or
# sudo the first time), builds the plug-in and the page runner in build/,
# runs the service console page browser/demo/console.html and saves its
# screenshot.  Quick when everything is already there.
#
# Writes to out/ (override with CORVELLE_DEMO_OUT):
#   demo.png           the screenshot
#   demo-results.json  what the page did (also printed)
#   demo-journal.jsonl every command the service received, every event it raised
#   demo.log           the page runner's messages and the plug-in's log
# Build folder: build/ (override with CORVELLE_BUILD_DIR).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVELLE_BUILD_DIR:-$repo/build}"
out="${CORVELLE_DEMO_OUT:-$repo/out}"
page="$repo/browser/demo/console.html"

fail() {
  echo "demo: FAILED: $*" >&2
  exit 1
}

step() {
  echo "=== demo: $*"
}

step "checking the packages it needs"
"$repo/scripts/install-deps.sh" || fail "could not install the packages (scripts/install-deps.sh needs root or sudo)"

step "configuring and building in $build"
config_args=(-DCORVELLE_BUILD_BROWSER=ON)
if [ ! -f "$build/CMakeCache.txt" ]; then
  config_args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
configure_log="$(mktemp)"
trap 'rm -f "$configure_log"' EXIT
cmake -S "$repo" -B "$build" "${config_args[@]}" >"$configure_log" 2>&1 || {
  cat "$configure_log" >&2
  fail "cmake could not configure $build (its output is above)"
}
targets="$(cmake --build "$build" --target help 2>/dev/null || true)"
if ! grep -q 'corvelle-page-runner' <<<"$targets"; then
  grep -i 'page runner\|webkit\|ThreadSanitizer' "$configure_log" >&2 || true
  fail "the page runner is not part of the build in $build (it needs Qt5 WebKit: apt-get install qtbase5-dev libqt5webkit5-dev; it is not built with CORVELLE_TSAN)"
fi
cmake --build "$build" -j"$(nproc)" --target npcorvelle corvelle-page-runner corvelle-scenario-check ||
  fail "the build failed (its output is above)"

runner="$build/browser/corvelle-page-runner"
[ -x "$runner" ] || fail "no page runner at $runner after the build"
[ -f "$build/plugins/libnpcorvelle.so" ] || fail "no plug-in at $build/plugins/libnpcorvelle.so after the build"

step "running the service console in QtWebKit under Xvfb (about 10 s)"
mkdir -p "$out"
screenshot="$out/demo.png"
results="$out/demo-results.json"
journal="$out/demo-journal.jsonl"
log="$out/demo.log"
rm -f "$screenshot" "$results"

# The built-in scenario, whatever the environment says.
status=0
env -u CORVELLE_SCENARIO \
  CORVELLE_PAGE_RUNNER="$runner" \
  CORVELLE_PLUGIN_DIR="$build/plugins" \
  CORVELLE_JOURNAL="$journal" \
  "$repo/browser/run-page.sh" --size 1280x900 --timeout 60 --screenshot "$screenshot" "$page" \
  >"$results" 2>"$log" || status=$?

echo "--- what the page did:"
cat "$results"
echo
if [ "$status" -ne 0 ]; then
  echo "--- the runner's messages (all of them, with the plug-in's log, in $log):" >&2
  grep -E '^(corvelle-page-runner|run-page\.sh|xvfb-run|corvelle simulator)' "$log" | tail -n 20 >&2 || true
  case "$status" in
    1) fail "the page reported problems (see \"failures\" above)" ;;
    2) fail "the page did not finish in time" ;;
    *) fail "the page runner could not run the page (exit status $status)" ;;
  esac
fi
[ -s "$screenshot" ] || fail "no screenshot was written to $screenshot"

summary="$(sed -n 's/^  "summary": "\(.*\)",\{0,1\}$/\1/p' "$results")"
echo "=== demo: done${summary:+: $summary}"
echo "screenshot: $screenshot"
echo "results:    $results"
echo "journal:    $journal (what the simulated service received and raised)"
echo "log:        $log"
