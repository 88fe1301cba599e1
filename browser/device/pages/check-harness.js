// The bookkeeping of the device check page (device-check.html): the list of
// checks, each one's outcome (pass, fail or skip) shown in the page as it
// comes, and reported to whoever runs the page:
//
// - corvelle-page-runner reads window.corvelleTestResults when the page sets
//   window.corvelleTestDone (browser/README.md);
// - corvelle-device-check reads progress records that this file alone hands
//   to the runner's progress channel (window.corvelleRunner.progress, see
//   browser/runner/progress_channel.h), one JSON object each (ASCII only):
//   {"checks": [{"id", "group", "name"}...]} once, then
//   {"id", "status": "running"} and {"id", "status": "pass"|"fail"|"skip",
//   "detail"} per check, {"problem"} when the page cannot run the checks,
//   and {"done": true}.  So it knows which check was running if the browser
//   dies.  (Read by browser/device/check_report.cpp.)  They never go to the
//   console, whose lines are the page's, the plug-in's and the service's
//   alike; in a browser without the runner they go nowhere.
//
// Written for older engines too (ES5), as a device's own browser may be.
(function (global) {
  'use strict';

  // The runner's progress channel (the runner puts window.corvelleRunner in
  // place before any script runs); none in another browser.
  var runner = global.corvelleRunner;
  var channel = runner && typeof runner.progress === 'function' ? runner : null;
  var SAVED = 'corvelle-device-check:';
  // A progress record carries at most this much of a detail (the page shows
  // it whole).
  var LINE_DETAIL = 1000;

  /** @type {Array<{id: number, group: string, name: string, status: string, detail: string}>} */
  var checks = [];
  var problem = '';
  var finished = false;

  // One line of JSON with every character past ASCII escaped, so that the
  // record survives any locale on its way through the runner.
  /** @param {unknown} value */
  function asciiJson(value) {
    return JSON.stringify(value).replace(/[\u007f-\uffff]/g, function (c) {
      return '\\u' + ('0000' + c.charCodeAt(0).toString(16)).slice(-4);
    });
  }

  /** @param {unknown} value */
  function progress(value) {
    if (channel) channel.progress(asciiJson(value));
  }

  // A detail as one line of text.
  /** @param {unknown} detail */
  function text(detail) {
    if (detail === undefined || detail === null) return '';
    if (typeof detail === 'string') return detail;
    try {
      var json = JSON.stringify(detail);
      return json === undefined ? String(detail) : json;
    } catch (e) {
      return String(detail);
    }
  }

  function counts() {
    var result = {pass: 0, fail: 0, skip: 0, pending: 0, running: 0};
    checks.forEach(function (c) { result[c.status] += 1; });
    return result;
  }

  function publish() {
    var failures = checks.filter(function (c) { return c.status === 'fail'; })
        .map(function (c) { return {name: c.group + ': ' + c.name, detail: c.detail}; });
    if (problem) failures.unshift({name: 'the check page', detail: problem});
    global.corvelleTestResults = {
      ok: finished && failures.length === 0,
      finished: finished,
      problem: problem,
      failures: failures,
      checks: checks.map(function (c) {
        return {group: c.group, name: c.name, status: c.status, detail: c.detail};
      })
    };
    show();
  }

  // ------------------------------------------------------------ the page

  var STATUS_TEXT = {pending: '…', running: 'running', pass: 'PASS', fail: 'FAIL', skip: 'SKIP'};

  /** @param {string} id  @param {string} value */
  function setText(id, value) {
    var element = global.document.getElementById(id);
    if (element) element.textContent = value;
  }

  function show() {
    var found = global.document.getElementById('check-rows');
    if (!found) return;
    var body = /** @type {HTMLTableSectionElement} */ (found);
    while (body.rows.length < checks.length) {
      var c = checks[body.rows.length];
      var row = body.insertRow(-1);
      row.insertCell(-1);
      row.insertCell(-1).textContent = c.group + ': ' + c.name;
      row.insertCell(-1);
    }
    checks.forEach(function (c, index) {
      var row = body.rows[index];
      row.className = c.status;
      row.cells[0].textContent = STATUS_TEXT[c.status];
      row.cells[2].textContent = c.detail;
    });
    var n = counts();
    var summary;
    if (problem) {
      summary = 'Cannot run the checks: ' + problem;
    } else if (finished) {
      summary = 'Done: ' + n.pass + ' passed, ' + n.fail + ' failed, ' + n.skip + ' skipped.';
    } else {
      summary = 'Running: ' + (n.pass + n.fail + n.skip) + ' of ' + checks.length + ' checks done.';
    }
    setText('summary', summary);
    var page = global.document.body;
    if (page) page.className = problem || n.fail > 0 ? 'failed' : finished ? 'passed' : 'running';
  }

  // -------------------------------------------------------------- checks

  /** @param {number} id  @param {string} status  @param {unknown} detail */
  function settle(id, status, detail) {
    var c = checks[id];
    if (c.status === 'pass' || c.status === 'fail' || c.status === 'skip') return;
    c.status = status;
    c.detail = text(detail);
    progress({id: id, status: status, detail: c.detail.length > LINE_DETAIL
        ? c.detail.slice(0, LINE_DETAIL) + '… (' + c.detail.length + ' characters)' : c.detail});
    publish();
  }

  var DeviceCheck = {
    /**
     * Adds a check to the list; returns its id.  Every check is declared
     * before the first one starts.
     * @param {string} group  @param {string} name
     */
    declare: function (group, name) {
      checks.push({id: checks.length, group: group, name: name, status: 'pending', detail: ''});
      return checks.length - 1;
    },

    /** Reports the list of declared checks. */
    announce: function () {
      progress({checks: checks.map(function (c) {
        return {id: c.id, group: c.group, name: c.name};
      })});
      publish();
    },

    /** @param {number} id */
    start: function (id) {
      checks[id].status = 'running';
      progress({id: id, status: 'running'});
      publish();
    },
    /** @param {number} id  @param {unknown=} detail */
    pass: function (id, detail) { settle(id, 'pass', detail); },
    /** @param {number} id  @param {unknown} detail */
    fail: function (id, detail) { settle(id, 'fail', detail); },
    /** @param {number} id  @param {string} reason */
    skip: function (id, reason) { settle(id, 'skip', reason); },
    /** @param {number} id */
    settled: function (id) {
      var status = checks[id].status;
      return status === 'pass' || status === 'fail' || status === 'skip';
    },

    /**
     * The page cannot run its checks (an unusable event plan): reported
     * instead of them, and the page is done.
     * @param {string} what
     */
    cannotRun: function (what) {
      problem = what;
      progress({problem: what});
      DeviceCheck.finish();
    },

    finish: function () {
      if (finished) return;
      checks.forEach(function (c) {
        if (!DeviceCheck.settled(c.id)) settle(c.id, 'fail', 'the page ended before this check did');
      });
      finished = true;
      progress({done: true});
      publish();
      global.corvelleTestDone = true;
    },

    /**
     * Keeps the outcomes and `state` in window.name, which survives a reload
     * of the page.
     * @param {unknown} state
     */
    save: function (state) {
      global.name = SAVED + JSON.stringify({checks: checks, state: state});
    },

    /**
     * After a reload: takes back the outcomes and returns the state saved
     * with them; null on a first load.
     */
    restore: function () {
      if (global.name.indexOf(SAVED) !== 0) return null;
      var saved = JSON.parse(global.name.slice(SAVED.length));
      global.name = '';
      if (!saved || saved.checks.length !== checks.length) return null;
      saved.checks.forEach(function (c, index) {
        checks[index].status = c.status;
        checks[index].detail = c.detail;
      });
      publish();
      return {state: saved.state};
    },

    /** A detail as one line of text. */
    text: text
  };

  global.DeviceCheck = DeviceCheck;
})(window);
