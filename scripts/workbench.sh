#!/usr/bin/env bash
# The page developer's workbench: a window with your page in QtWebKit and the
# Corvelle plug-in against the simulated service, the service panel (journal,
# events by hand, scenario, service state, the page's callbacks) and the Web
# Inspector.
#
#   scripts/workbench.sh PAGE.html [--scenario FILE] [page runner options]
#
# In the repository it first builds the plug-in and the page runner in build/
# (override with CORVELLE_BUILD_DIR; quick when nothing changed); installed,
# it uses corvelle-page-runner from PATH.  $CORVELLE_PAGE_RUNNER overrides
# both.  It needs your desktop's X display (DISPLAY); the runner's other
# options (--plugin-log, --journal FILE, --size WxH, ...) are passed on; see
# docs/developing-a-page.md.
set -euo pipefail

fail() {
  echo "workbench: $*" >&2
  exit 3
}

case "${1:-}" in
  "" | -h | --help)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    [ -n "${1:-}" ] && exit 0
    exit 3
    ;;
esac

here="$(cd "$(dirname "$0")" && pwd)"
runner="${CORVELLE_PAGE_RUNNER:-}"
if [ -z "$runner" ] && [ -f "$here/../CMakeLists.txt" ] && [ -d "$here/../browser/runner" ]; then
  repo="$(cd "$here/.." && pwd)"
  build="${CORVELLE_BUILD_DIR:-$repo/build}"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
      fail "cmake could not configure $build (run scripts/demo.sh once: it installs what is needed)"
  fi
  cmake --build "$build" -j"$(nproc)" --target npcorvelle corvelle-page-runner corvelle-scenario-check >/dev/null ||
    fail "the build failed (run: cmake --build $build --target corvelle-page-runner)"
  runner="$build/browser/corvelle-page-runner"
  export CORVELLE_PLUGIN_DIR="${CORVELLE_PLUGIN_DIR:-$build/plugins}"
elif [ -z "$runner" ]; then
  runner="$(command -v corvelle-page-runner || true)"
fi
[ -n "$runner" ] && [ -x "$runner" ] ||
  fail "no page runner found (build the corvelle-page-runner target, or set CORVELLE_PAGE_RUNNER)"
[ -n "${DISPLAY:-}" ] ||
  fail "no X display (DISPLAY is not set): the workbench opens a window on your desktop"

# QtWebKit needs a real X connection; its other Qt platforms crash.
export QT_QPA_PLATFORM=xcb
exec "$runner" --workbench "$@"
