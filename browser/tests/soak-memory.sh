#!/bin/sh
# soak-memory.sh <run-page.sh arguments>: runs a page like run-page.sh and
# samples the page runner's (the browser process's) resident memory once a
# second.  Prints the samples and the growth from the first to the last; the
# page's own verdict is the exit status.  Memory is reported, not judged.
set -u
here=$(cd "$(dirname "$0")" && pwd)

"$here/../run-page.sh" "$@" &
page=$!

# The newest descendant of $page called corvelle-page-runner (its comm is cut
# to 15 characters), or the emulator running it (CORVELLE_RUNNER_EMULATOR:
# then the samples include the emulator's own memory).
runner_pid() {
  pids=$page
  found=""
  while [ -n "$pids" ]; do
    next=""
    for p in $pids; do
      for c in $(pgrep -P "$p" 2>/dev/null); do
        next="$next $c"
        case "$(cat "/proc/$c/comm" 2>/dev/null)" in
          corvelle-page-r) found=$c ;;
          qemu-*)
            program=$(tr '\0' '\n' <"/proc/$c/cmdline" 2>/dev/null | sed -n 2p)
            [ "${program##*/}" = corvelle-page-runner ] && found=$c ;;
        esac
      done
    done
    pids=$next
  done
  echo "$found"
}

samples=""
start=$(date +%s)
while kill -0 "$page" 2>/dev/null; do
  second=$(($(date +%s) - start))
  pid=$(runner_pid)
  if [ -n "$pid" ]; then
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    [ -n "$rss" ] && samples="$samples $second:$rss"
  fi
  sleep 1
done
wait "$page"
status=$?

first=""
last=""
peak=0
for s in $samples; do
  kb=${s#*:}
  [ -z "$first" ] && first=$kb
  last=$kb
  [ "$kb" -gt "$peak" ] && peak=$kb
done
echo "soak memory: browser VmRSS samples (second:kB):$samples"
if [ -n "$first" ]; then
  echo "soak memory: first ${first} kB, last ${last} kB, peak ${peak} kB, growth $((last - first)) kB"
else
  echo "soak memory: no samples (the runner was not found)"
fi
exit "$status"
