#!/usr/bin/env bash
# Checks the Debian packages of one build folder (made by `cpack -G DEB`):
# their names, architecture, dependencies and contents, the architecture of
# the binaries inside, and lintian's verdict.
#
#   scripts/check-packages.sh <package folder> <debian architecture> [--no-runner] [--wpe]
#
# --no-runner: the build has no page runner (no Qt5 WebKit), so the desktop
# kit carries no runner and no demo, and there is no device kit.
# --wpe: the build has WPE WebKit, so there is a corvelle-wpe package.
set -euo pipefail
dir="$1"
arch="$2"
shift 2
with_runner=1
with_wpe=0
for option in "$@"; do
  case "$option" in
    --no-runner) with_runner=0 ;;
    --wpe) with_wpe=1 ;;
    *) echo "check-packages: unknown option $option" >&2; exit 2 ;;
  esac
done

status=0
problem() {
  echo "check-packages: $*" >&2
  status=1
}

case "$arch" in
  amd64) machine="x86-64" ;;
  armhf) machine="ARM, EABI5" ;;
  *) echo "check-packages: no expectations for architecture $arch" >&2; exit 2 ;;
esac

one_deb() {  # package name
  local found=("$dir/$1"_*_"$arch".deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || { echo "check-packages: no single $1 package for $arch in $dir" >&2; exit 1; }
  echo "${found[0]}"
}
field() {  # deb, field name
  dpkg-deb -f "$1" "$2"
}
has_file() {  # deb, path
  dpkg-deb -c "$1" | awk '{ print $NF }' | grep -qx "\.$2" || problem "$(basename "$1") lacks $2"
}
lacks_file() {  # deb, path pattern
  if dpkg-deb -c "$1" | awk '{ print $NF }' | grep -q "$2"; then problem "$(basename "$1") holds $2"; fi
}
binary_is() {  # deb, path: the file inside is a binary for the architecture
  local tmp
  tmp="$(mktemp -d)"
  dpkg-deb -x "$1" "$tmp"
  file -L "$tmp$2" | grep -q "$machine" || problem "$2 in $(basename "$1") is not for $arch: $(file -b "$tmp$2")"
  rm -rf "$tmp"
}
depends_on() {  # deb, package name (an extended regular expression)
  field "$1" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -qxE "$2" ||
    problem "$(basename "$1") does not depend on $2 (Depends: $(field "$1" Depends))"
}
recommends() {  # deb, package name (an extended regular expression)
  field "$1" Recommends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -qxE "$2" ||
    problem "$(basename "$1") does not recommend $2 (Recommends: $(field "$1" Recommends))"
}
page_loads() {  # deb, path of a page inside: the files the page's src and href attributes name
  dpkg-deb --fsys-tarfile "$1" | tar -xOf - ".$2" 2>/dev/null |
    sed -nE 's/.*<(script|link) [^>]*(src|href)="([^"]+)".*/\3/p' || true
}
needs_no_libqor() {  # deb, path: the binary inside does not load a libQor of its own
  local tmp
  tmp="$(mktemp -d)"
  dpkg-deb -x "$1" "$tmp"
  if readelf -d "$tmp$2" | grep NEEDED | grep -q 'libQor'; then
    problem "$2 in $(basename "$1") needs a libQor.so: on the device the plug-in must load the platform's"
  fi
  rm -rf "$tmp"
}

plugin="$(one_deb corvelle-plugin)"
kit="$(one_deb corvelle-desktop-kit)"
debs=("$plugin" "$kit")
if [ "$with_runner" -eq 1 ]; then
  device="$(one_deb corvelle-device-tools)"
  debs+=("$device")
fi
if [ "$with_wpe" -eq 1 ]; then
  wpe="$(one_deb corvelle-wpe)"
  debs+=("$wpe")
fi
for deb in "${debs[@]}"; do
  echo "--- $(basename "$deb")"
  dpkg-deb -I "$deb" | sed -n '/^ Package:/,$p'
  dpkg-deb -c "$deb" | awk '{ print "  " $NF }'
  [ "$(field "$deb" Architecture)" = "$arch" ] || problem "$(basename "$deb") is for $(field "$deb" Architecture)"
done

# The plug-in: in the NPAPI plug-in folder, nothing of libQor, needs it and ICU.
has_file "$plugin" /usr/lib/mozilla/plugins/libnpcorvelle.so
lacks_file "$plugin" 'libQor'
binary_is "$plugin" /usr/lib/mozilla/plugins/libnpcorvelle.so
depends_on "$plugin" libqor
depends_on "$plugin" 'libicu[0-9]+'
depends_on "$plugin" 'libstdc\+\+6'

# The desktop kit: the stand-in libQor (and the virtual package it stands for).
field "$kit" Provides | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx libqor ||
  problem "$(basename "$kit") does not provide libqor"
has_file "$kit" /usr/lib/libQor.so
binary_is "$kit" /usr/lib/libQor.so
has_file "$kit" /usr/bin/corvelle-scenario-check
has_file "$kit" /usr/bin/corvelle-journal-to-scenario
has_file "$kit" /usr/share/corvelle/scenarios/default.json
has_file "$kit" /usr/share/corvelle/types/corvelle.d.ts
has_file "$kit" /usr/share/corvelle/lib/corvelle-test.js
# The npm package of the WebAssembly build, when it was built (scripts/web.sh).
if ls "$(dirname "$0")"/../build-web/corvelle-web-*.tgz >/dev/null 2>&1; then
  has_file "$kit" '/usr/share/corvelle/web/corvelle-web-.*\.tgz'
fi
lacks_file "$kit" 'libnpcorvelle'
if [ "$with_runner" -eq 1 ]; then
  has_file "$kit" /usr/bin/corvelle-page-runner
  has_file "$kit" /usr/bin/corvelle-run-page
  has_file "$kit" /usr/share/corvelle/demo/console.html
  has_file "$kit" /usr/share/corvelle/demo/console.js
  has_file "$kit" /usr/share/corvelle/demo/console.css
  binary_is "$kit" /usr/bin/corvelle-page-runner

  # The device kit: the check, its pages and a runner that leaves libQor to
  # the plug-in; Debian's QtWebKit for the architecture.
  has_file "$device" /usr/bin/corvelle-device-check
  has_file "$device" /usr/libexec/corvelle/corvelle-page-runner
  # The check page, every file it loads (the scripts and the style sheet it
  # names, read from the page in the package) and the example event plan.
  pages=/usr/share/corvelle/device-check
  has_file "$device" "$pages/device-check.html"
  has_file "$device" "$pages/event-plan.example.json"
  loaded="$(page_loads "$device" "$pages/device-check.html")"
  [ -n "$loaded" ] || problem "$(basename "$device"): $pages/device-check.html names no file it loads"
  for page in $loaded; do
    has_file "$device" "$pages/$page"
  done
  lacks_file "$device" 'libQor'
  lacks_file "$device" 'libnpcorvelle'
  binary_is "$device" /usr/bin/corvelle-device-check
  binary_is "$device" /usr/libexec/corvelle/corvelle-page-runner
  needs_no_libqor "$device" /usr/libexec/corvelle/corvelle-page-runner
  depends_on "$device" 'libqt5webkit5'
  recommends "$device" corvelle-plugin
fi

if [ "$with_wpe" -eq 1 ]; then
  # The plug-in in WPE WebKit: the extension alone in its folder (the web
  # process loads every library there), the runner; Debian's WPE WebKit for
  # the architecture; the plug-in and libQor left to their own packages.
  extension="$(dpkg-deb -c "$wpe" | awk '{ print $NF }' | grep '/corvelle/wpe-extension/' | grep -v '/$' | sed 's/^\.//' || true)"
  if [ "$(echo "$extension" | grep -c .)" -ne 1 ] || [ "$(basename "$extension")" != libcorvelle-wpe.so ]; then
    problem "$(basename "$wpe"): its wpe-extension folder holds $(echo "$extension" | tr '\n' ' '), not libcorvelle-wpe.so alone"
  else
    binary_is "$wpe" "$extension"
    needs_no_libqor "$wpe" "$extension"
  fi
  has_file "$wpe" /usr/bin/corvelle-wpe-runner
  binary_is "$wpe" /usr/bin/corvelle-wpe-runner
  needs_no_libqor "$wpe" /usr/bin/corvelle-wpe-runner
  lacks_file "$wpe" 'libQor'
  lacks_file "$wpe" 'libnpcorvelle'
  depends_on "$wpe" 'libwpewebkit-1\.1-0'
  recommends "$wpe" corvelle-plugin
fi

# lintian: everything it says is shown; errors fail the check except the two
# that every package made by CPack outside a Debian source package carries
# (no copyright file, no Debian changelog).
if command -v lintian >/dev/null 2>&1; then
  suppressed="no-copyright-file,no-changelog"
  for deb in "${debs[@]}"; do
    echo "--- lintian $(basename "$deb")"
    lintian --tag-display-limit 0 --suppress-tags "$suppressed" "$deb" || problem "lintian finds errors in $(basename "$deb")"
  done
fi

[ "$status" -eq 0 ] && echo "packages for $arch in $dir: OK"
exit "$status"
