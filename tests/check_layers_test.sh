#!/bin/sh
# Runs check_layers.sh on small trees, one include each, and compares its
# verdict with the expected one.
# Usage: check_layers_test.sh <check_layers.sh>
set -eu
checker="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect <ok|fail> <file> <include line> [<second file> <its include line>]
expect() {
  verdict="$1"; shift
  tree="$work/tree"
  rm -rf "$tree"
  for d in npapi base channel service script plugin platform/qor/include/qor platform/qor/src simulator; do
    mkdir -p "$tree/$d"
  done
  for f in npapi/npapi.h base/Log.h base/NpnText.h channel/CQorBase.h channel/EventDelivery.h \
           service/RoundTrip.h script/CallFrame.h plugin/CPlugin.h platform/qor/include/qor/qor.h \
           platform/qor/include/qor/standin.h platform/qor/src/channel.h simulator/service.h; do
    : >"$tree/$f"
  done
  while [ $# -ge 2 ]; do
    printf '%s\n' "$2" >>"$tree/$1"
    shift 2
  done
  if sh "$checker" "$tree" >"$work/out" 2>&1; then got=ok; else got=fail; fi
  if [ "$got" != "$verdict" ]; then
    echo "expected $verdict, got $got for:"; sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  fi
}

# Spelled from the root, the public libQor header, the stand-in's own headers.
expect ok   plugin/CPlugin.h '#include "script/CallFrame.h"'
expect ok   script/CallFrame.h '#include "channel/CQorBase.h"'
expect ok   channel/CQorBase.h '#include "base/Log.h"'
expect ok   base/Log.h '#include "npapi.h"'
expect ok   base/Log.h '#include <qor/qor.h>'
expect ok   simulator/service.h '#include "qor/standin.h"'
expect ok   platform/qor/src/channel.h '#include "qor/standin.h"'
expect ok   platform/qor/src/channel.h '#include "channel.h"'
expect ok   service/RoundTrip.h '#include <string>'
# Upwards, spelled from the root: left to the build, whose layer include trees
# do not hold the higher layer's headers (the ctest include_layers_build).
expect ok   base/Log.h '#include "channel/CQorBase.h"'
# Found next to the including file: around the layers' include trees.
expect fail channel/CQorBase.h '#include "../script/CallFrame.h"'
expect fail base/NpnText.h '#include "Log.h"'
expect fail plugin/CPlugin.h '#include "../base/Log.h"'
# Past the platform boundary.
expect fail platform/qor/src/channel.h '#include "simulator/service.h"'
expect fail platform/qor/src/channel.h '#include "base/Log.h"'
expect fail simulator/service.h '#include "platform/qor/src/channel.h"'
expect fail simulator/service.h '#include "base/Log.h"'
# A cycle within one layer.
expect fail channel/CQorBase.h '#include "channel/EventDelivery.h"' \
            channel/EventDelivery.h '#include "channel/CQorBase.h"'

[ "$failures" -eq 0 ] && echo "all cases as expected"
exit "$failures"
