// A small harness for pages run by corvelle-page-runner.
//
// A page records checks with CorvelleTest.check/equal/run and ends with
// CorvelleTest.finish(); the harness keeps window.corvelleTestResults up to
// date ({ok, finished, checks, failures, notes}) and sets
// window.corvelleTestDone = true when the page finishes, which is what the
// runner waits for.  Results recorded before a time-out are still printed.
// An uncaught script error counts as a failure.
//
// Types (checked with tsc, see tsconfig.json): types/page-runner.d.ts
// declares the harness object; types/corvelle.d.ts the plug-in element.
(/** @param {Window & typeof globalThis} global */ function (global) {
  'use strict';

  /** @type {CorvelleTestCheck[]} */
  var checks = [];
  /** @type {CorvelleTestCheck[]} */
  var failures = [];
  /** @type {{[key: string]: unknown}} */
  var notes = {};
  var finished = false;
  var journalReads = 0;

  function publish() {
    global.corvelleTestResults = {
      ok: finished && failures.length === 0,
      finished: finished,
      checks: checks,
      failures: failures,
      notes: notes
    };
  }

  // JSON-safe description of any script value, for failure details.
  /** @param {unknown} value  @returns {unknown} */
  function describe(value) {
    if (value === undefined) return 'undefined';
    if (typeof value === 'number' && !isFinite(value)) return String(value);
    if (typeof value === 'function') return 'function';
    try {
      var text = JSON.stringify(value);
      return text === undefined ? String(value) : value;
    } catch (e) {
      return String(value);
    }
  }

  /** @param {string} name  @param {unknown} ok  @param {unknown} [detail] */
  function record(name, ok, detail) {
    /** @type {CorvelleTestCheck} */
    var entry = {name: String(name), ok: !!ok};
    if (detail !== undefined) entry.detail = detail;
    checks.push(entry);
    if (!entry.ok) failures.push(entry);
    publish();
    return entry.ok;
  }

  /** @type {CorvelleTestHarness} */
  var CorvelleTest = {
    // Records a check that passes when condition is truthy.
    check: function (name, condition, detail) {
      return record(name, condition, condition ? undefined : detail);
    },

    // Records a check that actual === expected (same type and value).
    equal: function (name, actual, expected) {
      var same = actual === expected || (actual !== actual && expected !== expected);
      return record(name, same, same ? undefined : {
        actual: describe(actual),
        actualType: typeof actual,
        expected: describe(expected),
        expectedType: typeof expected
      });
    },

    // Records a failure.
    fail: function (name, detail) {
      return record(name, false, detail);
    },

    // Runs body(); an exception it throws is a failure named name.  Returns
    // what body returned (undefined after an exception).
    run: function (name, body) {
      try {
        return body();
      } catch (e) {
        record(name, false, 'threw ' + String(e));
        return undefined;
      }
    },

    // Keeps a value in the results' "notes" (anything JSON can hold).
    note: function (key, value) {
      notes[key] = describe(value);
      publish();
    },

    // Calls then() once condition() turns truthy; after timeoutMs records a
    // failure named name and calls then() anyway.  Polls every 10 ms.
    waitFor: function (name, condition, timeoutMs, then) {
      var deadline = Date.now() + timeoutMs;
      function poll() {
        var done = false;
        try {
          done = !!condition();
        } catch (e) {
          record(name, false, 'condition threw ' + String(e));
          then();
          return;
        }
        if (done) {
          then();
        } else if (Date.now() >= deadline) {
          record(name, false, 'not met within ' + timeoutMs + ' ms');
          then();
        } else {
          global.setTimeout(poll, 10);
        }
      }
      poll();
    },

    // The value of the page URL's query parameter name, null when absent.
    param: function (name) {
      var pairs = global.location.search.replace(/^\?/, '').split('&');
      for (var i = 0; i < pairs.length; ++i) {
        var at = pairs[i].indexOf('=');
        var key = decodeURIComponent(at < 0 ? pairs[i] : pairs[i].slice(0, at));
        if (key === name) return at < 0 ? '' : decodeURIComponent(pairs[i].slice(at + 1));
      }
      return null;
    },

    // The simulated service's journal so far, as an array of its records
    // (one per line), read from the file that the page's "journal" query
    // parameter names, else from the one the runner was given (--journal or
    // CORVELLE_JOURNAL), or kept by the web host (web/host/host.js); null when
    // there is none.  The
    // service writes each record before it answers, so a call's record is
    // there as soon as the call has returned.
    readJournal: function () {
      // In a current browser under the WebAssembly build's host, the host
      // keeps the journal (a page may not read a file:// URL there).
      var host = /** @type {any} */ (global).Corvelle;
      if (host && typeof host.journal === 'function') return host.journal();
      var path = CorvelleTest.param('journal');
      if (path === null && global.corvelleRunner && global.corvelleRunner.journal) {
        path = global.corvelleRunner.journal;
      }
      if (path === null) return null;
      var url = 'file://' + path.split('/').map(encodeURIComponent).join('/') +
                '?read=' + (++journalReads);
      var request = new XMLHttpRequest();
      request.open('GET', url, false);
      request.send();
      return request.responseText.split('\n').filter(function (line) {
        return line !== '';
      }).map(function (line) {
        return JSON.parse(line);
      });
    },

    // The plug-in element with the given id ("plugin" by default).
    plugin: function (id) {
      return /** @type {CorvellePlugin} */ (global.document.getElementById(id || 'plugin'));
    },

    // Ends the page: the runner reads the results and judges them.
    finish: function () {
      if (finished) return;
      finished = true;
      publish();
      global.corvelleTestDone = true;
    }
  };

  global.addEventListener('error', function (event) {
    var where = event.filename ? ' at ' + event.filename + ':' + event.lineno : '';
    record('uncaught error', false, String(event.message) + where);
  });

  publish();
  global.CorvelleTest = CorvelleTest;
})(window);
