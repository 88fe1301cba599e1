#!/bin/sh
# Type-checks the page scripts (the demo, the page tests and their harness)
# against the plug-in's declarations, types/corvelle.d.ts, with the
# TypeScript compiler pinned in package-lock.json.  The compiler is installed
# into node_modules/ with `npm ci` when it is missing or not the pinned one;
# that needs the npm registry once.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

wanted=$(node -p "require('./package.json').devDependencies.typescript")
installed=$(node -p "try { require('./node_modules/typescript/package.json').version } catch (e) { '' }")
if [ "$installed" != "$wanted" ]; then
  echo "typecheck: installing TypeScript $wanted into $repo/node_modules (npm ci)"
  if ! npm ci --no-audit --no-fund --prefer-offline --fetch-retries=1; then
    echo "typecheck: FAILED: npm ci could not install TypeScript $wanted from the npm registry" \
         "(offline? run 'npm ci' in $repo once when online)" >&2
    exit 1
  fi
fi

echo "typecheck: $(node_modules/.bin/tsc --version): tsc -p tsconfig.json"
node_modules/.bin/tsc -p tsconfig.json --noEmit --pretty false
echo "typecheck: no errors"
