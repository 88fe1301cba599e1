// Runs the page suite of browser/pages/tests in current browsers (headless
// Chromium and Firefox, Debian's, driven by puppeteer-core) against the
// WebAssembly build, and compares each page's journal with the one the same
// page gives in QtWebKit with the native plug-in.
//
//   node web/test/run-pages.mjs --host build-web/corvelle.js [--out DIR]
//        [--browsers chrome,firefox] [--qtwebkit RUN_PAGE] [--pages a,b]
//        [--package-page FILE] [--module-page FILE]
//
// The pages, their scenarios and time-outs are read from
// browser/pages/tests/pages.cmake (written there once).  Each page gets the
// host before any of its scripts (with its scenario as inline JSON) and is
// judged by its own results (window.corvelleTestResults), less the checks
// that cannot hold outside an NPAPI browser (known-differences.json).  With
// --qtwebkit (browser/run-page.sh), each page first runs in QtWebKit with the
// native plug-in, its journal written to OUT/qtwebkit/<name>.jsonl (its
// results to <name>.results.json, which --qtwebkit-journals reads back); the
// journal each browser gives (window.Corvelle.journal()) must equal it after
// dropping what depends on timing: "ms", "seq", and the raises of the
// scenario's repeating events.  A page that writes a table of values
// (notes.values: [label, what the page saw] rows, values.html) must show the
// same value in every row as in QtWebKit, less the rows known-differences.json
// lists for it ("value").  web/test/device-page.html checks there that the
// host's script tag does nothing where the plug-in is.  --package-page: a
// page that loads the installed npm package itself
// (web/test/package-page.html), run in each browser as it is; --module-page:
// one that imports the package as a module (web/test/module-page.html),
// served over http from its folder.  In each
// browser, web/test/bad-scenario-page.html runs once per scenario of
// web/test/bad-scenarios.json that the service cannot read, and
// web/test/host-page.html checks what the host adds to the page (events
// raised by name, journal listeners, callbacks given before the host adopted
// the element).  Prints one line
// per page and browser, then "N passed, M failed"; exits 1 unless all passed.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {spawnSync} from 'node:child_process';
import puppeteer from 'puppeteer-core';

import {comparable, firstDifference, journalNotCompared, readPageTests, repeatingEvents,
        unexpectedFailures, valueDifferences, valueRows} from './compare.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const pagesDir = path.join(repo, 'browser/pages');

const hostPageTemplate = fs.readFileSync(path.join(here, 'host-page.html'), 'utf8');
const badScenarios = JSON.parse(fs.readFileSync(path.join(here, 'bad-scenarios.json'), 'utf8'));
const badScenarioTemplate = fs.readFileSync(path.join(here, 'bad-scenario-page.html'), 'utf8');

const BROWSERS = {
  chrome: {browser: 'chrome', executablePath: '/usr/bin/chromium',
           args: ['--no-sandbox', '--disable-gpu', '--allow-file-access-from-files']},
  firefox: {browser: 'firefox', executablePath: '/usr/bin/firefox-esr', args: []},
};

function parseArgs(argv) {
  const options = {browsers: Object.keys(BROWSERS), out: path.join(repo, 'out/web')};
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`${key} needs a value`);
    if (key === '--host') options.host = path.resolve(value);
    else if (key === '--out') options.out = path.resolve(value);
    else if (key === '--browsers') options.browsers = value.split(',');
    else if (key === '--qtwebkit') options.qtwebkit = path.resolve(value);
    else if (key === '--qtwebkit-journals') options.qtwebkitJournals = path.resolve(value);
    else if (key === '--pages') options.only = value.split(',');
    else if (key === '--package-page') options.packagePage = path.resolve(value);
    else if (key === '--module-page') options.modulePage = path.resolve(value);
    else throw new Error(`unknown option ${key}`);
  }
  if (!options.host) throw new Error('--host FILE (corvelle.js) is needed');
  for (const name of options.browsers) {
    if (!BROWSERS[name]) throw new Error(`unknown browser ${name} (${Object.keys(BROWSERS)})`);
  }
  return options;
}

// The files of `root` over http on a free port of the loopback: {url, close}.
async function serveFolder(root) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
                 '.json': 'application/json'};
  const server = http.createServer((request, response) => {
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://host').pathname));
    if (!file.startsWith(root + path.sep) || !fs.statSync(file, {throwIfNoEntry: false})?.isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'content-type': types[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()};
}

// A page that brings its own host (none is given to it), from a file or a URL.
async function runOwnPage(browser, file) {
  const page = await browser.newPage();
  try {
    await page.goto(/^https?:/.test(file) ? file : pathToFileURL(file).href);
    await page.waitForFunction('window.corvelleTestDone === true', {timeout: 30000, polling: 100})
      .catch(() => {});
    return JSON.parse(await page.evaluate(() => JSON.stringify(window.corvelleTestResults || null)));
  } finally {
    await page.close();
  }
}

async function runPage(browser, test, hostSource, outDir) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e.message || e)));
  try {
    const config = {
      scenario: test.scenario ? fs.readFileSync(test.scenario, 'utf8') : null,
      scenarioSource: test.scenario ? path.basename(test.scenario) : null,
    };
    await page.evaluateOnNewDocument(`window.corvelleWebConfig = ${JSON.stringify(config)};`);
    await page.evaluateOnNewDocument(hostSource);
    await page.goto(pathToFileURL(test.page).href);
    let timedOut = false;
    try {
      await page.waitForFunction('window.corvelleTestDone === true',
                                 {timeout: test.timeoutMs, polling: 100});
    } catch (e) {
      timedOut = true;
    }
    // As JSON text: the results hold the same check object twice (checks and
    // failures), which not every browser's protocol hands over whole.
    const results = JSON.parse(await page.evaluate(
      () => JSON.stringify(window.corvelleTestResults || null)));
    // The page is left as the desktop runner leaves it: its instances go.
    await page.evaluate(() => window.Corvelle && window.Corvelle.unload());
    const journal = JSON.parse(await page.evaluate(
      () => JSON.stringify(window.Corvelle ? window.Corvelle.journal() : [])));
    fs.writeFileSync(path.join(outDir, `${test.name}.jsonl`),
                     journal.map((r) => JSON.stringify(r) + '\n').join(''));
    return {timedOut, results, journal, errors};
  } finally {
    await page.close();
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const hostSource = fs.readFileSync(options.host, 'utf8');
  let tests = readPageTests();
  if (options.only) tests = tests.filter((t) => options.only.includes(t.name));
  let passed = 0;
  let failed = 0;
  const report = (ok, line) => {
    if (ok) ++passed; else ++failed;
    console.log(`${ok ? 'PASS' : 'FAIL'} ${line}`);
  };

  // The journals and results of QtWebKit with the native plug-in, from this run.
  const nativeJournals = new Map();
  const nativeResults = new Map();
  const resultsFile = (dir, name) => path.join(dir, `${name}.results.json`);
  if (options.qtwebkitJournals) {
    // Journals and results of an earlier run (for work on the host; the
    // suite runs QtWebKit).
    options.qtwebkit = options.qtwebkitJournals;
    for (const test of tests) {
      nativeJournals.set(test.name, path.join(options.qtwebkitJournals, `${test.name}.jsonl`));
      const file = resultsFile(options.qtwebkitJournals, test.name);
      if (fs.existsSync(file)) nativeResults.set(test.name, JSON.parse(fs.readFileSync(file, 'utf8')));
    }
  } else if (options.qtwebkit) {
    const outDir = path.join(options.out, 'qtwebkit');
    fs.mkdirSync(outDir, {recursive: true});
    for (const test of tests) {
      const journal = path.join(outDir, `${test.name}.jsonl`);
      fs.rmSync(journal, {force: true});
      fs.rmSync(resultsFile(outDir, test.name), {force: true});
      const args = ['--timeout', String(test.timeoutMs / 1000), '--journal', journal];
      if (test.scenario) args.push('--scenario', test.scenario);
      const started = Date.now();
      const run = spawnSync(options.qtwebkit, [...args, test.page], {encoding: 'utf8'});
      const seconds = ((Date.now() - started) / 1000).toFixed(1);
      const ok = run.status === 0 && fs.existsSync(journal);
      report(ok, `qtwebkit ${test.name}: the page in QtWebKit with the native plug-in ` +
                 `(${seconds} s)` + (ok ? '' : `: status ${run.status}\n${run.stdout}${run.stderr}`));
      if (ok) {
        nativeJournals.set(test.name, journal);
        // The runner prints the page's results as JSON on stdout.
        try {
          const results = JSON.parse(run.stdout);
          nativeResults.set(test.name, results);
          fs.writeFileSync(resultsFile(outDir, test.name), JSON.stringify(results, null, 2) + '\n');
        } catch (e) {
          // No table of values to compare: judged below where the page has one.
        }
      }
    }
    // The host's script tag on a browser that has the plug-in (the device):
    // it parses there and does nothing.
    const template = fs.readFileSync(path.join(here, 'device-page.html'), 'utf8');
    const devicePage = path.join(outDir, 'device-page.html');
    fs.writeFileSync(devicePage, template
      .replace('HARNESS', pathToFileURL(path.join(pagesDir, 'lib/corvelle-test.js')).href)
      .replace('HOST', pathToFileURL(options.host).href));
    const run = spawnSync(options.qtwebkit, ['--timeout', '30', devicePage], {encoding: 'utf8'});
    report(run.status === 0, 'qtwebkit the host\'s script tag where the plug-in is: it stays out of the way' +
                             (run.status === 0 ? '' : `: status ${run.status}\n${run.stdout}${run.stderr}`));
  }

  for (const name of options.browsers) {
    const outDir = path.join(options.out, name);
    fs.mkdirSync(outDir, {recursive: true});
    const browser = await puppeteer.launch({...BROWSERS[name], headless: true});
    try {
      console.log(`web: ${name} ${await browser.version()}`);
      for (const test of tests) {
        const started = Date.now();
        const run = await runPage(browser, test, hostSource, outDir);
        const seconds = ((Date.now() - started) / 1000).toFixed(1);
        const failures = run.results ? unexpectedFailures(test.name, run.results.failures) : [];
        const ok = !run.timedOut && run.results && run.results.finished && failures.length === 0;
        let detail = '';
        if (run.timedOut) detail = ` (timed out after ${test.timeoutMs / 1000} s)`;
        if (!run.results) detail += ' (no results: the harness did not run)';
        for (const f of failures.slice(0, 10)) {
          detail += `\n    ${f.name}: ${JSON.stringify(f.detail)}`;
        }
        if (failures.length > 10) detail += `\n    ... ${failures.length - 10} more`;
        const checks = run.results ? run.results.checks.length : 0;
        report(ok, `${name} ${test.name}: ${checks} checks, ${failures.length} failed ` +
                   `(${seconds} s)${detail}`);

        if (options.qtwebkit && journalNotCompared(test.name)) {
          console.log(`---- ${name} ${test.name}: journal not compared: ${journalNotCompared(test.name)}`);
        } else if (options.qtwebkit) {
          const nativeFile = nativeJournals.get(test.name);
          let difference;
          if (!nativeFile) {
            difference = 'no QtWebKit journal (the page did not pass there)';
          } else {
            const repeating = test.scenario
              ? repeatingEvents(fs.readFileSync(test.scenario, 'utf8')) : [];
            const native = fs.readFileSync(nativeFile, 'utf8').split('\n')
              .filter((line) => line !== '').map((line) => JSON.parse(line));
            difference = firstDifference(comparable(run.journal, repeating),
                                         comparable(native, repeating));
          }
          report(difference === null,
                 `${name} ${test.name}: journal as in QtWebKit` +
                 (difference === null ? '' : `\n    ${difference}`));
        }
        const webRows = valueRows(run.results);
        if (options.qtwebkit && webRows) {
          const nativeRows = valueRows(nativeResults.get(test.name));
          const differences = nativeRows ? valueDifferences(test.name, webRows, nativeRows) : [];
          let detail = nativeRows ? '' : '\n    no QtWebKit results with a table of values';
          for (const d of differences.slice(0, 10)) {
            detail += `\n    ${d.label}: web ${d.web} / QtWebKit ${d.qtwebkit}`;
          }
          if (differences.length > 10) detail += `\n    ... ${differences.length - 10} more`;
          report(nativeRows !== null && differences.length === 0,
                 `${name} ${test.name}: ${webRows.length} values as in QtWebKit, ` +
                 `${differences.length} differ${detail}`);
        }
      }
      // A scenario the service cannot read, one page per kind: reported, and
      // every command answered with an error.
      for (const bad of badScenarios) {
        const file = path.join(outDir, 'bad-scenario.html');
        fs.writeFileSync(file, badScenarioTemplate
          .replace('@PROBLEM@', () => JSON.stringify(bad.problem))
          .replace('@SCENARIO@', () => bad.scenario.replace(/</g, '\\u003c'))
          .replace('@HARNESS@', () => pathToFileURL(path.join(pagesDir, 'lib/corvelle-test.js')).href)
          .replace('@HOST@', () => pathToFileURL(options.host).href));
        const results = await runOwnPage(browser, file);
        const ok = results && results.finished && results.failures.length === 0;
        report(ok, `${name} a scenario with ${bad.name}: ` +
                   (results ? `${results.checks.length} checks, ${results.failures.length} failed` +
                              results.failures.map((f) => `\n    ${f.name}: ${JSON.stringify(f.detail)}`).join('')
                            : 'no results (the page did not finish)'));
      }
      // What the host adds to the page (web/test/host-page.html).
      {
        const file = path.join(outDir, 'host-page.html');
        fs.writeFileSync(file, hostPageTemplate.replace('@HOST@', () => pathToFileURL(options.host).href));
        const results = await runOwnPage(browser, file);
        const ok = results && results.finished && results.failures.length === 0;
        report(ok, `${name} the host's additions (raise by name, journal listeners, early callbacks): ` +
                   (results ? `${results.checks.length} checks, ${results.failures.length} failed` +
                              results.failures.map((f) => `\n    ${f.name}: ${JSON.stringify(f.detail)}`).join('')
                            : 'no results (the page did not finish)'));
      }
      if (options.packagePage) {
        const results = await runOwnPage(browser, options.packagePage);
        const ok = results && results.finished && results.failures.length === 0;
        report(ok, `${name} the installed npm package, one script tag, inline scenario: ` +
                   (results ? `${results.checks.length} checks, ${results.failures.length} failed` +
                              results.failures.map((f) => `\n    ${f.name}: ${JSON.stringify(f.detail)}`).join('')
                            : 'no results'));
      }
      if (options.modulePage) {
        const server = await serveFolder(path.dirname(options.modulePage));
        try {
          const results = await runOwnPage(browser, server.url + path.basename(options.modulePage));
          const ok = results && results.finished && results.failures.length === 0;
          report(ok, `${name} the installed npm package as a module, through an import map: ` +
                     (results ? `${results.checks.length} checks, ${results.failures.length} failed` +
                                results.failures.map((f) => `\n    ${f.name}: ${JSON.stringify(f.detail)}`).join('')
                              : 'no results'));
        } finally {
          server.close();
        }
      }
    } finally {
      await browser.close();
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error(`web: ${e.stack || e}`);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
  });
}
