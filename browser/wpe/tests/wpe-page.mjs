// Runs one page of browser/pages/tests in WPE WebKit with the native plug-in
// (browser/run-page.sh --engine wpe) and judges it as the page suite in
// current browsers is judged (web/test/run-pages.mjs): by its own results,
// less the checks that cannot hold without NPAPI
// (web/test/known-differences.json); its journal must equal the one the same
// page gave in QtWebKit, and a page that writes a table of values must show
// QtWebKit's value in every row.
//
//   node browser/wpe/tests/wpe-page.mjs --name NAME --run-page RUN_PAGE
//        --qtwebkit DIR --out DIR
//
// NAME is a test of browser/pages/tests/pages.cmake; DIR (--qtwebkit) holds
// QtWebKit's journal of it, NAME.jsonl, and its results, NAME.results.json
// (the page tests of the build write them); the WPE journal goes to
// OUT/NAME.jsonl.  Prints one line per comparison; exits 1 unless all passed.
import fs from 'node:fs';
import path from 'node:path';
import {spawnSync} from 'node:child_process';

import {comparable, firstDifference, journalNotCompared, readPageTests, repeatingEvents,
        unexpectedFailures, valueDifferences, valueRows} from '../../../web/test/compare.mjs';

function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`${key} needs a value`);
    if (key === '--name') options.name = value;
    else if (key === '--run-page') options.runPage = path.resolve(value);
    else if (key === '--qtwebkit') options.qtwebkit = path.resolve(value);
    else if (key === '--out') options.out = path.resolve(value);
    else throw new Error(`unknown option ${key}`);
  }
  for (const needed of ['name', 'runPage', 'qtwebkit', 'out']) {
    if (!options[needed]) throw new Error(`--${needed.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())} is missing`);
  }
  return options;
}

function readJournal(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter((line) => line !== '')
    .map((line) => JSON.parse(line));
}

function main() {
  const options = parseArgs(process.argv.slice(2));
  const test = readPageTests().find((t) => t.name === options.name);
  if (!test) throw new Error(`no page test ${options.name} in browser/pages/tests/pages.cmake`);
  let failed = 0;
  const report = (ok, line) => {
    if (!ok) ++failed;
    console.log(`${ok ? 'PASS' : 'FAIL'} wpe ${test.name}: ${line}`);
  };

  fs.mkdirSync(options.out, {recursive: true});
  const journal = path.join(options.out, `${test.name}.jsonl`);
  fs.rmSync(journal, {force: true});
  const args = ['--engine', 'wpe', '--timeout', String(test.timeoutMs / 1000), '--journal', journal];
  if (test.scenario) args.push('--scenario', test.scenario);
  const started = Date.now();
  const run = spawnSync(options.runPage, [...args, test.page], {encoding: 'utf8'});
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  process.stderr.write(run.stderr || '');
  let results = null;
  try {
    results = JSON.parse(run.stdout);
  } catch (e) {
    // Judged below: no results.
  }
  // The runner's own verdict counts every failure; the known differences
  // are excused here, so a status of 1 with only those passes.
  const failures = results && Array.isArray(results.failures)
    ? unexpectedFailures(test.name, results.failures) : [];
  const finished = results !== null && results.finished === true;
  const statusOk = run.status === 0 || (run.status === 1 && finished);
  let detail = finished ? '' : ` (no finished results: status ${run.status}${run.error ? ', ' + run.error.message : ''})`;
  for (const f of failures.slice(0, 10)) detail += `\n    ${f.name}: ${JSON.stringify(f.detail)}`;
  if (failures.length > 10) detail += `\n    ... ${failures.length - 10} more`;
  const checks = results && Array.isArray(results.checks) ? results.checks.length : 0;
  report(statusOk && finished && failures.length === 0,
         `${checks} checks, ${failures.length} failed (${seconds} s)${detail}`);

  const notCompared = journalNotCompared(test.name);
  if (notCompared) {
    console.log(`---- wpe ${test.name}: journal not compared: ${notCompared}`);
  } else {
    const nativeFile = path.join(options.qtwebkit, `${test.name}.jsonl`);
    let difference;
    if (!fs.existsSync(nativeFile)) {
      difference = `no QtWebKit journal ${nativeFile} (its page test did not run)`;
    } else if (!fs.existsSync(journal)) {
      difference = 'no journal was written in WPE';
    } else {
      const repeating = test.scenario ? repeatingEvents(fs.readFileSync(test.scenario, 'utf8')) : [];
      difference = firstDifference(comparable(readJournal(journal), repeating),
                                   comparable(readJournal(nativeFile), repeating));
    }
    report(difference === null, 'journal as in QtWebKit' + (difference === null ? '' : `\n    ${difference}`));
  }

  const rows = valueRows(results);
  if (rows) {
    const nativeFile = path.join(options.qtwebkit, `${test.name}.results.json`);
    const nativeRows = fs.existsSync(nativeFile)
      ? valueRows(JSON.parse(fs.readFileSync(nativeFile, 'utf8'))) : null;
    const differences = nativeRows ? valueDifferences(test.name, rows, nativeRows) : [];
    let rowDetail = nativeRows ? '' : `\n    no QtWebKit results with a table of values in ${nativeFile}`;
    for (const d of differences.slice(0, 10)) rowDetail += `\n    ${d.label}: WPE ${d.web} / QtWebKit ${d.qtwebkit}`;
    if (differences.length > 10) rowDetail += `\n    ... ${differences.length - 10} more`;
    report(nativeRows !== null && differences.length === 0,
           `${rows.length} values as in QtWebKit, ${differences.length} differ${rowDetail}`);
  }
  return failed === 0 ? 0 : 1;
}

try {
  process.exitCode = main();
} catch (e) {
  console.error(`wpe-page.mjs: ${e.message}`);
  process.exitCode = 3;
}
