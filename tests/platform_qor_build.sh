#!/bin/sh
# Builds the plug-in against a libQor other than the stand-in, as a device
# build does against the platform's library:
#   1. the minimal libQor (tests/minimal_qor) is built from its own sources
#      and installed into <work>/prefix (include/qor/qor.h, lib/libQor.so);
#   2. the plug-in is configured with CORVELLE_QOR_ROOT=<work>/prefix: no
#      stand-in, simulator, scenario checker or page runner is part of it;
#   3. it is built; it needs libQor.so, and every libQor symbol it takes is
#      defined by the installed library; its own checks (ctest) pass.
# Usage: platform_qor_build.sh <source> <work> <cmake> <nm> <readelf>
#                              [toolchain file] [compiler launcher] [warnings as errors]
set -eu
source="$1"
work="$2"
cmake="$3"
nm="$4"
readelf="$5"
toolchain="${6:-}"
launcher="${7:-}"
werror="${8:-}"

fail() {
  echo "platform_qor_build: $*" >&2
  exit 1
}

common=""
[ -n "$toolchain" ] && common="$common -DCMAKE_TOOLCHAIN_FILE=$toolchain"
[ -n "$launcher" ] && common="$common -DCMAKE_CXX_COMPILER_LAUNCHER=$launcher -DCMAKE_C_COMPILER_LAUNCHER=$launcher"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

echo "--- the minimal libQor, installed into $prefix"
# shellcheck disable=SC2086
"$cmake" -S "$source/tests/minimal_qor" -B "$work/qor" -DCMAKE_BUILD_TYPE=Release $common >/dev/null
"$cmake" --build "$work/qor" >/dev/null
"$cmake" --install "$work/qor" --prefix "$prefix" >/dev/null
[ -f "$prefix/include/qor/qor.h" ] && [ -f "$prefix/lib/libQor.so" ] || fail "the prefix lacks qor.h or libQor.so"

echo "--- the plug-in, configured with CORVELLE_QOR_ROOT=$prefix"
# shellcheck disable=SC2086
"$cmake" -S "$source" -B "$work/plugin" -DCMAKE_BUILD_TYPE=Release -DCORVELLE_QOR_ROOT="$prefix" \
  -DCORVELLE_WERROR="${werror:-OFF}" $common >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure failed"; }
targets="$("$cmake" --build "$work/plugin" --target help)"
for target in Qor corvelle_simulator corvelle-scenario-check corvelle-page-runner corvelle_tests; do
  if printf '%s\n' "$targets" | grep -qx "\.\.\. $target"; then
    fail "built against another libQor, the build still has the target $target"
  fi
done
printf '%s\n' "$targets" | grep -qx '\.\.\. npcorvelle' || fail "no npcorvelle target"

"$cmake" --build "$work/plugin" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build failed"; }
plugin="$work/plugin/plugins/libnpcorvelle.so"
[ -f "$plugin" ] || fail "no plug-in at $plugin"
[ ! -e "$work/plugin/lib/libQor.so" ] || fail "a libQor.so was built next to the plug-in"

"$readelf" -d "$plugin" | grep NEEDED | grep -q '\[libQor\.so\]' || fail "the plug-in does not need libQor.so"
defined="$("$nm" -D --defined-only "$prefix/lib/libQor.so" | awk '{ print $NF }')"
missing=0
for symbol in $("$nm" -D --undefined-only "$plugin" | awk '{ print $NF }' | grep '3qor'); do
  if ! printf '%s\n' "$defined" | grep -qxF "$symbol"; then
    echo "not defined by the installed libQor: $symbol" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || fail "the plug-in takes symbols the installed libQor lacks"

(cd "$work/plugin" && "${cmake%cmake}ctest" --output-on-failure) || fail "the build's own checks failed"
echo "platform_qor_build: OK"
