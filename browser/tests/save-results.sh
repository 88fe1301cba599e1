#!/bin/bash
# save-results.sh FILE COMMAND [ARGS...]: runs a page (COMMAND: run-page.sh
# or a wrapper of it), writing what it prints on stdout, the page's results
# as JSON, to FILE as well; passes on its exit status.  Another engine's run
# of the same page compares its table of values with these results.
set -o pipefail
out=$1
shift
"$@" | tee "$out"
