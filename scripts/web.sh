#!/usr/bin/env bash
# The plug-in in any browser: builds the WebAssembly package (build-web/,
# emscripten from Debian) and runs the page suite of browser/pages/tests in
# headless Chromium and Firefox (Debian's chromium and firefox-esr, driven by
# puppeteer-core from package-lock.json) against it.  Each page also runs in
# QtWebKit with the native plug-in (the page runner of build/, built here when
# missing), and each browser's journal of the page must equal QtWebKit's, as
# must each row of a page's table of values (web/test/run-pages.mjs).  Ends
# with the line "N passed, M failed".
#
#   scripts/web.sh [--browsers chrome,firefox] [--pages name,...]
#
# Results and journals: out/web/.  Build folders: build-web/ and build/
# (override the root with BUILD_ROOT).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p out/web
root="${BUILD_ROOT:-$PWD}"
# Debian's emcc finds its JavaScript tools only there.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

fail() {
  echo "web: $*" >&2
  echo "0 passed, 1 failed"
  exit 1
}

command -v emcmake >/dev/null 2>&1 || fail "emcmake not found (scripts/install-deps.sh installs emscripten)"

# puppeteer-core as package-lock.json pins it (no browser download).
wanted=$(node -p "require('./package.json').devDependencies['puppeteer-core']")
installed=$(node -p "try { require('./node_modules/puppeteer-core/package.json').version } catch (e) { '' }")
if [ "$installed" != "$wanted" ]; then
  echo "web: installing puppeteer-core $wanted into node_modules (npm ci)"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --prefer-offline --fetch-retries=1 \
    || fail "npm ci could not install the packages of package-lock.json"
fi

echo "web: the driver's comparisons and the host's texts and values (web/test/*.test.mjs)"
node --test web/test/compare.test.mjs web/test/texts.test.mjs web/test/values.test.mjs \
  >out/web/compare-test.log 2>&1 \
  || { cat out/web/compare-test.log >&2; fail "a test of the driver or the host failed"; }

echo "web: the WebAssembly build (build-web/)"
emcmake cmake -S web -B "$root/build-web" -DCORVELLE_WERROR=ON >/dev/null
cmake --build "$root/build-web" -j2

if [ ! -x "$root/build/browser/corvelle-page-runner" ] || [ ! -f "$root/build/plugins/libnpcorvelle.so" ]; then
  echo "web: the native plug-in and page runner (build/)"
  cmake --preset default -B "$root/build" >/dev/null
  cmake --build "$root/build" -j2 --target corvelle-page-runner npcorvelle
fi

# The npm package, packed and installed into an empty folder, where a page
# with the one script tag and an inline scenario runs from file://, one that
# imports it as a module runs over http, and a page's TypeScript project
# compiles.
echo "web: the npm package (npm pack in the build), installed into an empty folder"
rm -rf out/web/package && mkdir -p out/web/package/installed
tarball=$(ls "$root"/build-web/corvelle-web-*.tgz)
(cd out/web/package/installed && npm init -y >/dev/null &&
 npm install --no-audit --no-fund --offline "$tarball" >/dev/null) \
  || fail "the package does not install into an empty folder"
cp web/test/package-page.html out/web/package/installed/index.html
cp web/test/module-page.html out/web/package/installed/module.html
echo "web: $(basename "$tarball"): $(stat -c %s "$tarball") bytes"

# A page's own TypeScript project there (the docs' tsconfig.json): a script
# with the package's declarations by reference, a module importing it.
echo "web: a page's TypeScript project against the installed package (tsc)"
node web/test/typescript-project.mjs out/web/package/installed >out/web/typescript.log 2>&1 \
  || { cat out/web/typescript.log >&2; fail "a page's TypeScript project does not compile against the package"; }

CORVELLE_PAGE_RUNNER="$root/build/browser/corvelle-page-runner" \
  node web/test/run-pages.mjs --host "$root/build-web/corvelle.js" --out out/web \
  --qtwebkit browser/run-page.sh --package-page out/web/package/installed/index.html \
  --module-page out/web/package/installed/module.html "$@"
