#!/bin/sh
# Checks the direction of the #include graph of the plug-in and the platform
# stand-ins, and that it has no cycle.  The plug-in's layers, lowest first:
#   npapi/  base/  channel/  service/  script/  plugin/
# A file may include files of its own layer and of lower layers; of libQor it
# includes only qor/qor.h.  platform/ includes nothing of the plug-in or of
# simulator/; simulator/ includes nothing of the plug-in and of platform/ only
# the stand-in's public headers.
# Usage: check_layers.sh <source root>
set -eu
root="${1:-.}"
cd "$root"

dirs="npapi base channel service script plugin platform simulator"
existing=""
for d in $dirs; do [ -d "$d" ] && existing="$existing $d"; done
# shellcheck disable=SC2086
files="$(find $existing -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.cpp.in' \) | sort)"
edges="$(mktemp)"
trap 'rm -f "$edges"' EXIT

# Prints "<file> <included file>" for every include that resolves to a file of
# the tree, and one message per include that breaks the rules.
printf '%s\n' "$files" | awk -v edges="$edges" '
  function layer(path,   top) {
    top = path; sub(/\/.*/, "", top)
    if (top in rank) return top
    if (path ~ /^platform\/qor\/include\//) return "qor-api"
    return top
  }
  function resolve(from, name, quoted,   dir, c, n, i) {
    dir = from; sub(/\/[^\/]*$/, "", dir)
    n = 0
    if (quoted) c[++n] = dir "/" name
    c[++n] = name
    c[++n] = "npapi/" name
    c[++n] = "platform/qor/include/" name
    for (i = 1; i <= n; ++i) if (c[i] in known) return c[i]
    return ""
  }
  function allowed(from, to,   lf, lt) {
    lf = layer(from); lt = layer(to)
    if (lf in rank) {
      if (lt in rank) return rank[lt] <= rank[lf]
      return to == "platform/qor/include/qor/qor.h"
    }
    if (lf == "platform" || lf == "qor-api") return lt == "platform" || lt == "qor-api"
    if (lf == "simulator") return lt == "simulator" || lt == "qor-api"
    return 1
  }
  BEGIN {
    rank["npapi"] = 0; rank["base"] = 1; rank["channel"] = 2
    rank["service"] = 3; rank["script"] = 4; rank["plugin"] = 5
  }
  NR == FNR { known[$0] = 1; list[++count] = $0; next }
  END {
    bad = 0
    for (k = 1; k <= count; ++k) {
      file = list[k]
      while ((getline line < file) > 0) {
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*["<]/) continue
        quoted = (line ~ /include[ \t]*"/)
        name = line
        sub(/^[^"<]*["<]/, "", name); sub(/[">].*$/, "", name)
        to = resolve(file, name, quoted)
        if (to == "") continue
        print file, to >> edges
        if (!allowed(file, to)) {
          printf "%s: includes %s (%s may not include %s)\n", file, name, layer(file), layer(to)
          bad = 1
        }
      }
      close(file)
    }
    exit bad
  }
' - /dev/null && status=0 || status=1

# A cycle among the includes, even one that include guards make harmless.
if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
  echo "include cycle:"
  sed -n 's/^tsort: //p' "$edges.loop" | grep -v 'input contains a loop' | sed 's/^/  /'
  status=1
fi
rm -f "$edges.loop"

[ "$status" -eq 0 ] && echo "include layers: ok"
exit "$status"
