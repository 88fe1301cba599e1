// Compiles a page's own TypeScript project against the installed npm
// package: in FOLDER (where corvelle-web is installed in node_modules), the
// tsconfig.json that docs/developing-a-page.md gives a page's project, and
// the sources of web/test/typescript/src (a classic script that reaches the
// declarations by reference, a module that imports corvelle-web/module).
// tsc is the repository's (package-lock.json); nothing is emitted.
//
//   node web/test/typescript-project.mjs FOLDER
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {spawnSync} from 'node:child_process';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const MARKER = '<!-- The tsconfig.json of a page\'s project';

// The JSON block that follows the marker in the docs.
export function docsTsconfig(text) {
  const at = text.indexOf(MARKER);
  if (at < 0) throw new Error('docs/developing-a-page.md has no tsconfig.json of a page\'s project');
  const block = /```json\n([\s\S]*?)\n```/.exec(text.slice(at));
  if (!block) throw new Error('no ```json block after the marker');
  return JSON.parse(block[1]);
}

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node web/test/typescript-project.mjs FOLDER');
  process.exit(2);
}
if (!fs.existsSync(path.join(folder, 'node_modules/corvelle-web/package.json'))) {
  console.error(`typescript: corvelle-web is not installed in ${folder}`);
  process.exit(1);
}
const tsconfig = docsTsconfig(fs.readFileSync(path.join(repo, 'docs/developing-a-page.md'), 'utf8'));
fs.writeFileSync(path.join(folder, 'tsconfig.json'), JSON.stringify(tsconfig, null, 2) + '\n');
fs.cpSync(path.join(here, 'typescript/src'), path.join(folder, 'src'), {recursive: true});
const tsc = path.join(repo, 'node_modules/.bin/tsc');
const run = spawnSync(tsc, ['-p', path.join(folder, 'tsconfig.json'), '--noEmit', '--pretty', 'false'],
                      {encoding: 'utf8'});
process.stdout.write(run.stdout);
process.stderr.write(run.stderr);
if (run.error) console.error(`typescript: cannot run ${tsc}: ${run.error.message}`);
process.exitCode = run.status === 0 ? 0 : 1;
