#!/bin/sh
# Checks what the build cannot see of the #include graph of the plug-in and
# the platform stand-ins.  (That no layer of the plug-in includes a higher
# layer, nor anything of libQor but qor/qor.h, is the build's own check: each
# layer compiles against an include tree of its own layer and those below,
# cmake/CorvelleLayers.cmake.)  Here:
#   - the plug-in's layers (base/ channel/ service/ script/ plugin/) spell
#     every include of a project file from the repository root: an include
#     found next to the including file (such as "../script/CallFrame.h", or
#     "Log.h" in base/) would bypass the layers' include trees;
#   - platform/ includes nothing of the plug-in or of simulator/; simulator/
#     includes nothing of the plug-in and of platform/ only the stand-in's
#     public headers (both are built with the repository root in reach);
#   - no include cycle, not even one that include guards make harmless.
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
  # `path` without "." and "dir/.." parts.
  function normal(path,   part, n, i, out, kept) {
    n = split(path, part, "/")
    kept = 0
    for (i = 1; i <= n; ++i) {
      if (part[i] == "." || part[i] == "") continue
      if (part[i] == ".." && kept > 0 && out[kept] != "..") { --kept; continue }
      out[++kept] = part[i]
    }
    path = ""
    for (i = 1; i <= kept; ++i) path = path (i > 1 ? "/" : "") out[i]
    return path
  }
  # The file an include names, or "" when it is none of the tree; `relative`
  # tells whether it was found next to the including file.
  function resolve(from, name, quoted,   dir, c, n, i) {
    dir = from; sub(/\/[^\/]*$/, "", dir)
    n = 0
    if (quoted) c[++n] = normal(dir "/" name)
    c[++n] = name
    c[++n] = "npapi/" name
    c[++n] = "platform/qor/include/" name
    for (i = 1; i <= n; ++i) {
      if (c[i] in known) {
        relative = quoted && i == 1
        return c[i]
      }
    }
    return ""
  }
  # What is wrong with the include of `to` by `from`, or "".
  function problem(from, to, relative,   lf, lt) {
    lf = layer(from); lt = layer(to)
    if (lf in rank) {
      if (relative && lf != "npapi") return "not spelled from the repository root"
      return ""
    }
    if (lf == "platform" || lf == "qor-api") {
      if (lt == "platform" || lt == "qor-api") return ""
    } else if (lf == "simulator") {
      if (lt == "simulator" || lt == "qor-api") return ""
    } else {
      return ""
    }
    return lf " may not include " lt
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
        relative = 0
        to = resolve(file, name, quoted)
        if (to == "") continue
        print file, to >> edges
        why = problem(file, to, relative)
        if (why != "") {
          printf "%s: includes %s (%s)\n", file, name, why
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
