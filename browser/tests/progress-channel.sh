#!/bin/sh
# The runner's progress channel: a page's progress texts and the runner's own
# messages reach --progress-fd, one record a line, and nothing the page prints.
#
#   progress-channel.sh RUN-PAGE PAGE
#
# RUN-PAGE is run-page.sh (which starts the runner under Xvfb); PAGE hands
# two texts to window.corvelleRunner.progress and prints look-alikes of the
# channel's records on its console.
set -u
[ $# -eq 2 ] || { echo "usage: progress-channel.sh RUN-PAGE PAGE" >&2; exit 2; }
channel="$(mktemp)"
trap 'rm -f "$channel"' EXIT
"$1" --no-plugin --timeout 30 --progress-fd 3 "$2" 3>"$channel"
status=$?
expected='open corvelle-page-runner
page {"step":1}
page two\nlines\r
runner passed: page reported ok'
if [ "$(cat "$channel")" != "$expected" ]; then
  echo "progress-channel.sh: the channel held:" >&2
  cat "$channel" >&2
  echo "progress-channel.sh: expected:" >&2
  printf '%s\n' "$expected" >&2
  exit 1
fi
# The page's own verdict stands over its script error, as without the channel.
[ "$status" -eq 0 ] || { echo "progress-channel.sh: exit status $status, expected 0" >&2; exit 1; }
