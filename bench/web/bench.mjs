// The WebAssembly build in headless Chromium: the time from the script's
// load to a usable object, calls/s per call shape and events/s into a page
// callback, each against a plain-JavaScript object with the same methods in
// the same page (interleaved rounds; medians).  Figures in bench/REPORT.md.
//
//   node bench/web/bench.mjs build-web/corvelle.js [rounds]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

const [hostFile, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 7);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvelle-web-bench-'));
const page = path.join(dir, 'bench.html');
fs.writeFileSync(page, `<!DOCTYPE html><html><head><meta charset="utf-8">
<script>window.loadStart = performance.now();</script>
<script src="${pathToFileURL(path.resolve(hostFile)).href}"></script>
<script>window.moduleReady = performance.now();</script>
</head><body><embed id="corvelle" type="application/corvelle" width="1" height="1">
<script>
  var corvelle = document.getElementById('corvelle');
  corvelle.GetPluginInfo(0);
  window.usable = performance.now();
</script></body></html>`);

const browser = await puppeteer.launch({browser: 'chrome', executablePath: '/usr/bin/chromium',
                                        headless: true, args: ['--no-sandbox', '--disable-gpu']});
try {
  const tab = await browser.newPage();
  await tab.goto(pathToFileURL(page).href);
  const figures = await tab.evaluate(async (rounds) => {
    const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
    const corvelle = document.getElementById('corvelle');
    // The baseline: the same methods, answering at once with a value of the same type.
    const baseline = {
      GetPluginInfo: () => 'CORVELLE-0001', GetEpochTime: () => '1797178450',
      GetCategory: () => '["News","Sports"]', SyncDB: () => 1,
      OnNotifyClosecaption: null,
    };
    const shapes = {
      GetPluginInfo: (o) => o.GetPluginInfo(0),
      GetEpochTime: (o) => o.GetEpochTime(),
      GetCategory: (o) => o.GetCategory(1, 2, 'a', 'b'),
      SyncDB: (o) => o.SyncDB('full', 0, 0, 0, 0),
    };
    function rate(object, shape) {
      let calls = 0;
      const start = performance.now();
      while (performance.now() - start < 200) {
        for (let i = 0; i < 100; ++i) shape(object);
        calls += 100;
      }
      return calls / ((performance.now() - start) / 1000);
    }
    const calls = {};
    for (const [name, shape] of Object.entries(shapes)) {
      const mine = [];
      const base = [];
      for (let r = 0; r < rounds; ++r) {
        mine.push(rate(corvelle, shape));
        base.push(rate(baseline, shape));
      }
      calls[name] = {corvelle: median(mine), baseline: median(base)};
    }
    // Events: a burst raised at once, delivered to a function object.
    const BURST = 2000;
    function burst(raise) {
      return new Promise((resolve) => {
        let received = 0;
        const start = performance.now();
        const callback = () => {
          if (++received === BURST) resolve(BURST / ((performance.now() - start) / 1000));
        };
        raise(callback);
      });
    }
    const viaPlugin = (callback) => {
      corvelle.OnNotifyClosecaption = callback;
      for (let i = 0; i < BURST; ++i) Corvelle.raise(2, 'caption ' + i, 'en');
    };
    const viaBaseline = (callback) => {
      for (let i = 0; i < BURST; ++i) setTimeout(() => callback('caption ' + i, 'en'), 0);
    };
    const mine = [];
    const base = [];
    for (let r = 0; r < rounds; ++r) {
      mine.push(await burst(viaPlugin));
      base.push(await burst(viaBaseline));
    }
    return {
      moduleReadyMs: window.moduleReady - window.loadStart,
      usableMs: window.usable - window.loadStart,
      calls,
      events: {corvelle: median(mine), baseline: median(base)},
      userAgent: navigator.userAgent,
    };
  }, rounds);
  const wasm = fs.readFileSync(hostFile, 'utf8').match(/data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/);
  figures.wasmBytes = wasm ? Buffer.from(wasm[1], 'base64').length : null;
  figures.scriptBytes = fs.statSync(hostFile).size;
  console.log(JSON.stringify(figures, null, 2));
} finally {
  await browser.close();
  fs.rmSync(dir, {recursive: true, force: true});
}
