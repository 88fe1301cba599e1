#!/usr/bin/env bash
# Prints the folder of GLib's glibconfig.h for armhf, the one header of WPE
# WebKit's that differs between architectures, for the cross build of the
# WPE extension and runner (CORVELLE_WPE_TARGET_GLIBCONFIG_DIR).  Debian 12
# cannot install libwpewebkit-1.1-dev:armhf beside the machine's own (its
# libsoup-3.0-dev needs an armhf python3 through gobject-introspection), and
# libglib2.0-dev:armhf would replace the machine's pkg-config with the armhf
# one; so that package is only unpacked, into FOLDER, at the version of the
# installed libglib2.0-0:armhf.
#
#   scripts/armhf-glibconfig.sh FOLDER
set -euo pipefail
out="$1"
dir="$out/usr/lib/arm-linux-gnueabihf/glib-2.0/include"
version="$(dpkg-query -W -f='${Version}' libglib2.0-0:armhf 2>/dev/null)" || {
  echo "armhf-glibconfig.sh: libglib2.0-0:armhf is not installed (scripts/install-deps.sh)" >&2
  exit 1
}
stamp="$out/glib-version"
if [ ! -f "$dir/glibconfig.h" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$version" ]; then
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && apt-get download -qq -o APT::Sandbox::User=root "libglib2.0-dev:armhf=$version") || {
    echo "armhf-glibconfig.sh: cannot download libglib2.0-dev:armhf $version" >&2
    exit 1
  }
  dpkg-deb -x "$out"/libglib2.0-dev_*_armhf.deb "$out"
  echo "$version" > "$stamp"
fi
[ -f "$dir/glibconfig.h" ] || { echo "armhf-glibconfig.sh: no glibconfig.h in libglib2.0-dev:armhf" >&2; exit 1; }
echo "$dir"
