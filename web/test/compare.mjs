// What the page suite compares, for every engine that runs it against
// QtWebKit (web/test/run-pages.mjs in current browsers,
// browser/wpe/tests/wpe-page.mjs in WPE WebKit): the page tests as
// pages.cmake registers them, journals made comparable and compared channel
// by channel, the known differences (known-differences.json) and the tables
// of values.  Nothing here needs a browser.
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const pagesDir = path.join(repo, 'browser/pages');
const pagesCmake = path.join(pagesDir, 'tests/pages.cmake');
// The page tests as pages.cmake registers them: name, page, scenario, time-out.
export function readPageTests(text = fs.readFileSync(pagesCmake, 'utf8')) {
  const tests = [];
  const call = /corvelle_add_page_test\(\s*(\w+)\s+(\S+)([^)]*)\)/g;
  for (const match of text.matchAll(call)) {
    const rest = match[3];
    const scenario = /CORVELLE_SCENARIO=\$\{corvelle_page_scenarios\}\/(\S+)/.exec(rest);
    const timeout = /TIMEOUT\s+(\d+)/.exec(rest);
    tests.push({
      name: match[1],
      page: path.join(pagesDir, match[2]),
      scenario: scenario ? path.join(pagesDir, 'tests/scenarios', scenario[1]) : null,
      timeoutMs: (timeout ? Number(timeout[1]) : 60) * 1000,
    });
  }
  return tests;
}

// The scenario as JSON with its comments dropped (the service reads them;
// this only looks for repeating events).
function stripComments(text) {
  let out = '';
  let inString = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (inString) {
      out += c;
      if (c === '\\') out += text[++i];
      else if (c === '"') inString = false;
    } else if (c === '"') {
      inString = true;
      out += c;
    } else if (c === '/' && text[i + 1] === '/') {
      while (i < text.length && text[i] !== '\n') ++i;
      out += '\n';
    } else if (c === '/' && text[i + 1] === '*') {
      i = text.indexOf('*/', i + 2) + 1;
    } else {
      out += c;
    }
  }
  return out;
}

// The events of a scenario raised more than once (repeat 0 or above 1).
export function repeatingEvents(scenarioText) {
  const found = [];
  (function walk(node) {
    if (Array.isArray(node)) {
      node.forEach(walk);
    } else if (node && typeof node === 'object') {
      if (typeof node.type === 'number' && 'repeat' in node && node.repeat !== 1) {
        found.push({type: node.type, param1: node.param1 ?? '', param2: node.param2 ?? ''});
      }
      Object.values(node).forEach(walk);
    }
  })(JSON.parse(stripComments(scenarioText)));
  return found;
}

// The commands whose answer is the service clock's reading: when the clock
// ticks, the answer depends on when the call was made.
const CLOCK_COMMANDS = ['GetEpochTime', 'GetLocalTime'];

// A journal as compared: without times and sequence numbers, without the
// raises of repeating events (how many fall into a run is timing), without
// the digits of the clock's answers, and with the scenario named by its file
// name (the desktop's journal has its path).
export function comparable(records, repeating) {
  return records
    .filter((r) => !(r.kind === 'event' && !r.by_hand && repeating.some(
      (e) => e.type === r.type && e.param1 === r.param1 && e.param2 === r.param2)))
    .map((r) => {
      const copy = {...r};
      delete copy.ms;
      delete copy.seq;
      if (copy.kind === 'execute' && CLOCK_COMMANDS.includes(copy.command) &&
          typeof copy.answer === 'string') {
        copy.answer = copy.answer.replace(/[0-9]/g, '#');
      }
      if (copy.kind === 'service' && typeof copy.scenario === 'string') {
        copy.scenario = path.basename(copy.scenario);
      }
      return JSON.stringify(copy);
    });
}

// A comparable journal by channel: the records of each channel in their
// order, without the channel's number, the channels ordered by their
// records; records of no channel first.  The order in which one layout
// makes the instances of several embeds, and so their channels' numbers and
// how their records interleave, is the engine's own (QtWebKit's varies from
// run to run).
export function byChannel(records) {
  const channels = new Map();
  for (const text of records) {
    const record = JSON.parse(text);
    const key = typeof record.connection === 'number' ? record.connection : 'none';
    delete record.connection;
    if (!channels.has(key)) channels.set(key, []);
    channels.get(key).push(JSON.stringify(record));
  }
  const none = channels.get('none') || [];
  channels.delete('none');
  const lists = [...channels.values()].map((list) => list.join('\n')).sort();
  return [none.join('\n'), ...lists];
}

// The first difference of two comparable journals, or null.
export function firstDifference(web, native) {
  const [a, b] = [byChannel(web), byChannel(native)];
  for (let i = 0; i < Math.max(a.length, b.length); ++i) {
    if (a[i] === b[i]) continue;
    const [x, y] = [(a[i] ?? '').split('\n'), (b[i] ?? '').split('\n')];
    for (let j = 0; j < Math.max(x.length, y.length); ++j) {
      if (x[j] !== y[j]) {
        return `channel ${i} (by order of records), record ${j + 1}: ` +
               `web ${x[j] ?? '(none)'} / QtWebKit ${y[j] ?? '(none)'}`;
      }
    }
  }
  return null;
}

const knownDifferences = JSON.parse(fs.readFileSync(path.join(here, 'known-differences.json'), 'utf8'));

// The failures that are not known differences of this page.
export function unexpectedFailures(name, failures, known = knownDifferences) {
  const mine = known.filter((k) => k.page === name && k.check);
  return failures.filter((f) => !mine.some((k) => f.name === k.check));
}

// The rows of a page's table of values ([label, what the page saw], from
// notes.values), or null when the page writes none.
export function valueRows(results) {
  const rows = results && results.notes && results.notes.values;
  return Array.isArray(rows) ? rows : null;
}

// The rows of a table of values that differ between a browser and QtWebKit,
// less the known differences of the page: {label, web, qtwebkit} each (a row
// that one side lacks has null there), in QtWebKit's order, then the
// browser's rows that QtWebKit lacks.
export function valueDifferences(name, web, native, known = knownDifferences) {
  const excused = new Set(known.filter((k) => k.page === name && k.value).map((k) => k.value));
  const webValues = new Map(web.map(([label, value]) => [label, value]));
  const nativeValues = new Map(native.map(([label, value]) => [label, value]));
  const labels = [...nativeValues.keys(), ...[...webValues.keys()].filter((l) => !nativeValues.has(l))];
  return labels
    .filter((label) => !excused.has(label) && webValues.get(label) !== nativeValues.get(label))
    .map((label) => ({label, web: webValues.get(label) ?? null, qtwebkit: nativeValues.get(label) ?? null}));
}

// Why the page's journal is not compared with QtWebKit's; null: it is.
export function journalNotCompared(name, known = knownDifferences) {
  const entry = known.find((k) => k.page === name && k.journal);
  return entry ? entry.reason : null;
}

