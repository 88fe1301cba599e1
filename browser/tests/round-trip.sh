#!/bin/sh
# From the device to the desk and back: a page run against a libQor that is
# not the simulator, captured; the scenario made from the capture; the page
# run again on the simulated service with that scenario.  Passes when the page
# saw the same both times and the two journals are the same but for times,
# sequence numbers and what only a capture holds.
#
#   round-trip.sh OUT PAGE ANSWERS
#
# OUT      a folder for the run's files (emptied first): capture.jsonl,
#          scenario.json, replay.jsonl, the two results and the compared forms
# PAGE     a page whose calls and events are finite and in a fixed order
# ANSWERS  the answer file of the minimal libQor (tests/minimal_qor/README.md)
#
# From the environment: CORVELLE_DEVICE_RUNNER (the page runner without a
# libQor of its own), CORVELLE_PAGE_RUNNER (the runner with the stand-in and
# the simulated service), CORVELLE_PLUGIN_DIR (the plug-in's folder),
# MINIMAL_QOR_DIR (the folder of the minimal libQor.so),
# CORVELLE_JOURNAL_TO_SCENARIO (the converter), and, in a cross build,
# CORVELLE_RUNNER_EMULATOR (qemu-arm), which runs the runners and the
# converter.
set -eu

fail() {
  echo "round-trip.sh: $*" >&2
  exit 1
}

[ $# -eq 3 ] || { echo "usage: round-trip.sh OUT PAGE ANSWERS" >&2; exit 2; }
out=$1
page=$2
answers=$3
here=$(cd "$(dirname "$0")" && pwd)
run_page="$here/../run-page.sh"
for variable in CORVELLE_DEVICE_RUNNER CORVELLE_PAGE_RUNNER CORVELLE_PLUGIN_DIR MINIMAL_QOR_DIR \
                CORVELLE_JOURNAL_TO_SCENARIO; do
  eval "value=\${$variable:-}"
  [ -n "$value" ] || fail "$variable is not set"
done
emulator=${CORVELLE_RUNNER_EMULATOR:-}

rm -rf "$out"
mkdir -p "$out"

echo "=== 1. the page against the minimal libQor, captured"
status=0
env CORVELLE_PAGE_RUNNER="$CORVELLE_DEVICE_RUNNER" LD_LIBRARY_PATH="$MINIMAL_QOR_DIR" \
    MINIMAL_QOR_ANSWERS="$answers" CORVELLE_CAPTURE="$out/capture.jsonl" \
    "$run_page" --timeout 180 --plugin-dir "$CORVELLE_PLUGIN_DIR" "$page" \
    >"$out/captured-results.json" || status=$?
cat "$out/captured-results.json"
[ "$status" -eq 0 ] || fail "the captured run ended with status $status"
[ -s "$out/capture.jsonl" ] || fail "nothing was captured"
mode=$(stat -c %a "$out/capture.jsonl")
[ "$mode" = 600 ] || fail "the capture is readable by others (mode $mode)"

echo "=== 2. the scenario made from the capture"
# shellcheck disable=SC2086
$emulator "$CORVELLE_JOURNAL_TO_SCENARIO" "$out/capture.jsonl" -o "$out/scenario.json" ||
  fail "the capture could not be converted"
cat "$out/scenario.json"

echo "=== 3. the page on the simulated service with that scenario"
status=0
env -u CORVELLE_CAPTURE "$run_page" --timeout 180 --plugin-dir "$CORVELLE_PLUGIN_DIR" \
    --scenario "$out/scenario.json" --journal "$out/replay.jsonl" "$page" \
    >"$out/replayed-results.json" || status=$?
cat "$out/replayed-results.json"
[ "$status" -eq 0 ] || fail "the replayed run ended with status $status"

echo "=== 4. the same results, the same journal"
cmp "$out/captured-results.json" "$out/replayed-results.json" ||
  fail "the page saw something else on the replay (compare $out/*-results.json)"
# A record without "seq", "ms" and what only a capture holds (the byte-exact
# "*_b64" fields, which are never a record's first field, and an execute's
# "sent_after_seq"); the first line
# (which service wrote it) is left out.  A captured "took_ms" is the replayed
# answer's "delay_ms", which the journal leaves out when it is 0.
compared() {
  sed -E -e '1d' \
         -e 's/^\{"seq":[0-9]+,"ms":[0-9]+,/{/' \
         -e 's/,"sent_after_seq":[0-9]+//' \
         -e 's/,"took_ms":0([,}])/\1/' \
         -e 's/,"took_ms":([0-9]+)/,"delay_ms":\1/' \
         -e 's/,"[a-z0-9]+_b64":("[^"]*"|\[[^]]*\])//g' "$1"
}
compared "$out/capture.jsonl" >"$out/capture.compared"
compared "$out/replay.jsonl" >"$out/replay.compared"
diff "$out/capture.compared" "$out/replay.compared" ||
  fail "the journals differ (above: < captured, > replayed)"
lines=$(wc -l <"$out/capture.compared")
[ "$lines" -gt 5 ] || fail "the journals hold only $lines records"
echo "round trip: the same results and the same $lines journal records"
