#!/usr/bin/env bash
# Runs every benchmark of bench/REPORT.md and writes its figures:
#   1. in-process (Google Benchmark): call shapes at three levels and events,
#      interleaved repetitions, medians            -> out/bench/perf.json
#      and, with valgrind, instructions per call -> out/bench/instructions.json
#   2. in-process memory: 10^3 vs 10^6 calls, instance cycles with events in
#      flight                                      -> out/bench/memory.json
#   3. QtWebKit under Xvfb: the benchmark page against the baseline plug-in
#                                                  -> out/bench/page.json
#      and, with valgrind, instruction-cache misses per call in the page
#      runner and in-process                      -> out/bench/icache.json
#   4. QtWebKit memory: the runner's RSS after 10^3 and 10^6 calls, on the
#      Corvelle plug-in and on the baseline -> out/bench/browser-memory-*.json
#   5. WPE WebKit (headless), where WPE is installed: the same page, the
#      plug-in loaded by the WPE extension, against plain JavaScript objects
#      with the same methods in the same page      -> out/bench/wpe-page.json
#   6. the summary with the targets and the plot   -> out/bench/summary.md, bench.png
# Build folder: build-bench/ (Release).  Options (environment):
#   BENCH_REPETITIONS (7), BENCH_MIN_TIME (0.2 s per repetition),
#   PAGE_QUERY (extra query of the page, e.g. "rounds=5&calls=50000"),
#   BENCH_SKIP_BROWSER=1 (in-process parts only), BUILD_DIR, OUT_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-$PWD/build-bench}"
out="${OUT_DIR:-$PWD/out/bench}"
repetitions="${BENCH_REPETITIONS:-7}"
min_time="${BENCH_MIN_TIME:-0.2}"
mkdir -p "$out"

# What the benchmarks need (the test suite's scripts/install-deps.sh covers
# more than that); only what is missing is installed.
python=python3
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi  # Debian's, with its packages
packages=(cmake make g++ pkg-config libbenchmark-dev libgtest-dev libgmock-dev libicu-dev
          nlohmann-json3-dev xvfb xauth libqt5webkit5-dev qtbase5-dev python3-matplotlib)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "=== build ($build, Release)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(corvelle_perf_bench corvelle_memory_check)
if [ "${BENCH_SKIP_BROWSER:-0}" != 1 ]; then
  targets+=(npcorvelle npcorvellebaseline corvelle-page-runner)
  # WPE WebKit's runner and extension, where WPE is installed (the build
  # makes them then).
  if pkg-config --exists wpe-webkit-1.1 wpe-web-extension-1.1 wpebackend-fdo-1.0; then
    targets+=(corvelle-wpe-runner corvelle-wpe)
  fi
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# The library's log output off, as on a device in service; no journal; the
# simulated service follows the benchmark scenario (constant answers of the
# sizes the shapes name, bursts and a steady stream of events).
export QOR_LOG=0
unset CORVELLE_JOURNAL
"$python" bench/benchtool.py scenario "$out/scenario.json"
export CORVELLE_SCENARIO="$out/scenario.json"

echo "=== in-process calls and events"
"$build/bench/corvelle_perf_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time="$min_time" \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/perf.json" --benchmark_out_format=json

if command -v valgrind >/dev/null 2>&1; then
  echo "=== in-process instructions per call (callgrind)"
  "$python" bench/benchtool.py instructions "$build/bench/corvelle_perf_bench" \
    "$out/instructions.json"
else
  echo "=== valgrind not installed: no instruction counts"
fi

echo "=== in-process memory"
"$build/bench/corvelle_memory_check" > "$out/memory.json"
cat "$out/memory.json"

if [ "${BENCH_SKIP_BROWSER:-0}" != 1 ]; then
  export CORVELLE_PAGE_RUNNER="$build/browser/corvelle-page-runner"
  page="file://$PWD/bench/pages/bench.html"
  echo "=== QtWebKit: calls and events"
  browser/run-page.sh --timeout 600 --plugin-dir "$build/bench/plugins" \
    "$page?${PAGE_QUERY:-}" > "$out/page.json" 2> "$out/page.log" \
    || { cat "$out/page.log" >&2; exit 1; }
  if command -v valgrind >/dev/null 2>&1; then
    echo "=== instruction-cache misses per call, in-process and in QtWebKit (callgrind)"
    "$python" bench/benchtool.py icache "$build/bench/corvelle_perf_bench" "$out/icache.json" -- \
      browser/run-page.sh --timeout 900 --plugin-dir "$build/bench/plugins" \
      "$page?steps=calls&rounds=1&calls=2000" 2> "$out/icache.log" \
      || { cat "$out/icache.log" >&2; exit 1; }
  fi
  echo "=== QtWebKit: memory (the Corvelle plug-in, then the baseline for comparison)"
  for target in corvelle baseline; do
    "$python" bench/benchtool.py browser-memory "$out/browser-memory-$target.json" -- \
      browser/run-page.sh --timeout 900 --plugin-dir "$build/bench/plugins" \
      "$page?mode=memory&target=$target"
    cat "$out/browser-memory-$target.json"
  done
fi

if [ "${BENCH_SKIP_BROWSER:-0}" != 1 ] && [ -x "$build/browser/corvelle-wpe-runner" ]; then
  echo "=== WPE WebKit: calls and events, against plain JavaScript"
  CORVELLE_WPE_RUNNER="$build/browser/corvelle-wpe-runner" \
    browser/run-page.sh --engine wpe --timeout 600 --plugin-dir "$build/bench/plugins" \
    "$page?baseline=js&${PAGE_QUERY:-}" > "$out/wpe-page.json" 2> "$out/wpe-page.log" \
    || { cat "$out/wpe-page.log" >&2; exit 1; }
fi

echo "=== summary"
"$python" bench/benchtool.py report "$out"
echo "=== written: $out/summary.md, $out/bench.png"
