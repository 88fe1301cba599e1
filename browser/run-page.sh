#!/bin/sh
# Runs a page runner: corvelle-page-runner (QtWebKit) under a private,
# headless X server (Xvfb), or corvelle-wpe-runner (WPE WebKit, headless).
#
#   browser/run-page.sh [--engine qtwebkit|wpe] [runner options] PAGE
#
# The engine is --engine's, else $CORVELLE_PAGE_ENGINE, else qtwebkit.  The
# QtWebKit runner is $CORVELLE_PAGE_RUNNER when set, otherwise
# corvelle-page-runner from PATH, otherwise the one in the repository's build/
# folder; the WPE runner likewise $CORVELLE_WPE_RUNNER, corvelle-wpe-runner.
# All other arguments go to the runner (see its --help); its exit status is
# passed on: 0 passed, 1 failed, 2 time-out, 3 setup error.
#
# $CORVELLE_RUNNER_EMULATOR, when set, is the command that runs a runner built
# for another architecture (qemu-arm for the device's, split at spaces); a
# cross build's tests set it from the toolchain's CMAKE_CROSSCOMPILING_EMULATOR.
set -eu

fail() {
  echo "run-page.sh: $*" >&2
  exit 3
}

here=$(cd "$(dirname "$0")" && pwd)
engine=${CORVELLE_PAGE_ENGINE:-qtwebkit}
case "${1:-}" in
  --engine)
    [ $# -ge 2 ] || fail "--engine wants qtwebkit or wpe"
    engine=$2
    shift 2
    ;;
  --engine=*)
    engine=${1#--engine=}
    shift
    ;;
esac
case "$engine" in
  qtwebkit)
    program=corvelle-page-runner
    runner=${CORVELLE_PAGE_RUNNER:-}
    runner_variable=CORVELLE_PAGE_RUNNER
    ;;
  wpe)
    program=corvelle-wpe-runner
    runner=${CORVELLE_WPE_RUNNER:-}
    runner_variable=CORVELLE_WPE_RUNNER
    ;;
  *) fail "unknown engine \"$engine\" (--engine or CORVELLE_PAGE_ENGINE: qtwebkit or wpe)" ;;
esac
if [ -z "$runner" ]; then
  if command -v "$program" >/dev/null 2>&1; then
    runner=$(command -v "$program")
  else
    runner="$here/../build/browser/$program"
  fi
fi
# Installed as <prefix>/bin/corvelle-run-page: the plug-in installed with it,
# unless CORVELLE_PLUGIN_DIR names another folder.
installed_plugins="$here/../lib/mozilla/plugins"
if [ -z "${CORVELLE_PLUGIN_DIR:-}" ] && [ -f "$installed_plugins/libnpcorvelle.so" ]; then
  CORVELLE_PLUGIN_DIR=$(cd "$installed_plugins" && pwd)
  export CORVELLE_PLUGIN_DIR
fi
[ -x "$runner" ] || fail "no page runner at $runner (build the $program target, or set $runner_variable)"
if [ "$engine" = qtwebkit ]; then
  command -v xvfb-run >/dev/null 2>&1 || fail "xvfb-run not found (apt-get install xvfb xauth)"
  command -v xauth >/dev/null 2>&1 || fail "xauth not found (apt-get install xauth)"
fi
# The command line: the runner and its arguments, behind the emulator if any.
set -- "$runner" "$@"
if [ -n "${CORVELLE_RUNNER_EMULATOR:-}" ]; then
  # shellcheck disable=SC2086
  set -- $CORVELLE_RUNNER_EMULATOR "$@"
  command -v "$1" >/dev/null 2>&1 || fail "the emulator $1 (CORVELLE_RUNNER_EMULATOR) is not found"
fi

# Keep Qt and the engines from asking for a session bus or a per-user runtime
# folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-runtime.XXXXXX")
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

# In a sanitizer build the runner is instrumented too.  The engine's own
# allocations that it never frees (caches kept until exit) are no leaks of
# ours, and its frames carry no frame pointers, so leak reports cannot be told
# apart; leak checking stays with the unit tests.  Errors are still reported.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS

status=0
if [ "$engine" = wpe ]; then
  # WPE WebKit draws into memory: no display.
  "$@" || status=$?
  exit "$status"
fi
# QtWebKit needs a real X connection; its "offscreen" platform crashes.
QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM
# -a picks a free display number (and retries when two runs race for one).
# -noreset: without it Xvfb resets when the runner (its last client) leaves,
# while xvfb-run cleans up; under load xvfb-run then now and again fails its
# clean-up ("problem while cleaning up temporary directory", status 5) and
# leaves the server running.  With -noreset that has not been seen.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@" || status=$?
exit "$status"
