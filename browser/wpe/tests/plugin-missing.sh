#!/bin/bash
# plugin-missing.sh RUN_PAGE PAGE FOLDER: runs PAGE in WPE with a plug-in
# folder FOLDER whose libnpcorvelle.so cannot be loaded.  Passes when the
# page passes and the extension said so in exactly one line on stderr.
set -u
run_page=$1 page=$2 folder=$3
err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
"$run_page" --engine wpe --plugin-dir "$folder" --timeout 30 "$page" 2>"$err" || status=$?
cat "$err" >&2
lines=$(grep -c '^corvelle-wpe: ' "$err")
if [ "$status" -ne 0 ]; then
  echo "plugin-missing.sh: the page ended with status $status, expected 0" >&2
  exit 1
fi
if [ "$lines" -ne 1 ] || ! grep -q '^corvelle-wpe: cannot load the plug-in: ' "$err"; then
  echo "plugin-missing.sh: expected one line 'corvelle-wpe: cannot load the plug-in: ...' on stderr, got $lines of the extension" >&2
  exit 1
fi
