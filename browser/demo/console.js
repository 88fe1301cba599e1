// Corvelle service console: a page that shows what the Corvelle plug-in gives
// page script.  It
//   1. registers the four event callbacks, two as function objects and two as
//      names of global functions, and reads them back;
//   2. calls each of the 23 methods and shows its arguments and its result;
//   3. logs the events that arrive (with the simulated service: closed
//      captions and named entities after StartCorvelle, a sync-complete event
//      after SyncDB) until every kind has been seen, then stops the service.
// When it is done it sets window.corvelleTestDone, with a summary in
// window.corvelleTestResults, for corvelle-page-runner (browser/README.md).
//
// Texts from the service are shown with textContent only, never parsed as
// HTML.  Types: types/corvelle.d.ts (checked with `npx tsc -p tsconfig.json`).
'use strict';

// Callbacks registered by name must be global functions: the plug-in calls
// them as consoleOnSyncComplete("param1", "param2").

/** @param {string} name  @param {string} reason */
function consoleOnInvalidEntity(name, reason) {
  corvelleConsole.showEvent('OnNotifyInvalidNamedEntity', name, reason);
}

/** @param {string} status  @param {string} details */
function consoleOnSyncComplete(status, details) {
  corvelleConsole.showEvent('OnNotifySyncComplete', status, details);
}

// Everything else stays inside this function: the page's only other global.
var corvelleConsole = (function () {
  var plugin = /** @type {CorvellePlugin} */ (document.getElementById('corvelle'));
  var startedAt = Date.now();

  // How long to wait for all four kinds of event after StartCorvelle.
  var EVENT_WAIT_MS = 15000;
  // Pause after the last call so the page shows its final state.
  var SETTLE_MS = 400;

  /**
   * The names of the methods declared to answer a number.
   * @typedef {{[M in CorvelleMethodName]: ReturnType<CorvellePlugin[M]> extends number ? M : never}[CorvelleMethodName]} CodeMethodName
   */

  /**
   * The methods that answer a result code (1 success, 0 failure); the others
   * answer a text.  The compiler checks that the declarations agree, and the
   * page checks the type of every answer, so the declared result types are
   * checked against the plug-in itself.
   * @type {CodeMethodName[]}
   */
  var CODE_METHODS = ['Initialize', 'Finalize', 'SetOption', 'SetUserPreference', 'StartCorvelle',
                      'StopCorvelle', 'SyncDB', 'RemoveDB', 'DeleteBookmark', 'UpdateBookmark',
                      'StartUPnP', 'StopUPnP'];

  /**
   * @typedef {object} EventKind
   * @property {string} label    short name shown in the log
   * @property {string} plural   the same for a count
   * @property {number} count    events received so far
   * @property {HTMLElement | null} countCell
   */

  /** @param {string} label  @param {string} plural  @returns {EventKind} */
  function eventKind(label, plural) {
    return {label: label, plural: plural, count: 0, countCell: null};
  }

  /** @type {{[property: string]: EventKind}} */
  var eventKinds = {
    OnNotifyClosecaption: eventKind('caption', 'captions'),
    OnNotifyNamedEntity: eventKind('entity', 'entities'),
    OnNotifyInvalidNamedEntity: eventKind('invalid entity', 'invalid entities'),
    OnNotifySyncComplete: eventKind('sync complete', 'sync completions')
  };

  /** @type {string[]} */
  var failures = [];
  /** @type {string[]} */
  var warnings = [];
  /** @type {{[call: string]: unknown}} */
  var methodResults = {};
  var methodCount = 0;
  var methodsAsDeclared = 0;
  var eventCount = 0;

  // ------------------------------------------------------------------ helpers

  /**
   * A new element with a class and a text (set as text, never as HTML).
   * @param {string} tag  @param {string} [className]  @param {string} [text]
   */
  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  /** @param {string} id */
  function byId(id) {
    return /** @type {HTMLElement} */ (document.getElementById(id));
  }

  /** The body of the table with the given id. @param {string} id */
  function tableBody(id) {
    return /** @type {HTMLTableSectionElement} */ (byId(id).querySelector('tbody'));
  }

  /**
   * Appends a cell to a table row.
   * @param {HTMLElement} row  @param {string} className  @param {string} [text]
   * @param {string} [title]  tooltip (the full text of a cell that may be cut)
   */
  function cell(row, className, text, title) {
    var node = element('td', className, text);
    if (title) node.title = title;
    row.appendChild(node);
    return node;
  }

  /** A script value as a literal: strings quoted, numbers as they are. @param {unknown} value */
  function literal(value) {
    if (typeof value === 'string') return JSON.stringify(value);
    return String(value);
  }

  /** A text between quotes, as it is (easier to read than a literal's escapes). @param {string} text */
  function quoted(text) {
    return '\u201c' + text + '\u201d';
  }

  /** @param {string} text  @param {number} max */
  function shorten(text, max) {
    return text.length <= max ? text : text.slice(0, max - 1) + '\u2026';
  }

  function elapsed() {
    return ((Date.now() - startedAt) / 1000).toFixed(2) + ' s';
  }

  /** @param {string} text  @param {string} state */
  function setStatus(text, state) {
    var status = byId('status');
    status.textContent = text;
    status.className = 'status ' + state;
  }

  // ------------------------------------------------------------------ methods

  /**
   * Calls one method of the plug-in, shows the call and its result in the
   * methods table and returns the result (undefined when the call threw).
   * The arguments are checked against the method's declaration.
   * @template {CorvelleMethodName} M
   * @param {M} method
   * @param {Parameters<CorvellePlugin[M]>} args
   * @returns {ReturnType<CorvellePlugin[M]> | undefined}
   */
  function call(method, args) {
    var isCode = CODE_METHODS.some(function (code) { return code === method; });
    var expected = isCode ? 'number' : 'string';
    var shownArgs = args.map(literal).join(', ');
    var name = method + '(' + shownArgs + ')';
    var row = element('tr');
    cell(row, 'num', String(++methodCount));
    cell(row, 'method', method);
    cell(row, 'args mono', shownArgs, shownArgs);
    tableBody('methods').appendChild(row);
    byId('method-count').textContent = methodCount + ' of 23 called';

    /** @type {ReturnType<CorvellePlugin[M]> | undefined} */
    var result;
    try {
      var fn = /** @type {Function} */ (plugin[method]);
      result = fn.apply(plugin, args);
    } catch (e) {
      cell(row, 'result mono error', String(e));
      cell(row, 'type').appendChild(element('span', 'badge error', 'threw'));
      failures.push(name + ' threw ' + String(e));
      methodResults[name] = 'threw ' + String(e);
      return undefined;
    }

    var type = typeof result;
    var shown = typeof result === 'string' ? quoted(result) : String(result);
    var resultCell = cell(row, 'result mono', shown, shown);
    if (result === 1 || result === 0) {
      resultCell.appendChild(element('span', 'dim', result === 1 ? '  success' : '  failure'));
    }
    cell(row, 'type').appendChild(element('span', 'badge ' + type, type));
    methodResults[name] = typeof result === 'string' ? shorten(result, 72) : result;
    if (type !== expected) {
      resultCell.className += ' error';
      failures.push(name + ' answered a ' + type + ', expected a ' + expected);
    } else {
      methodsAsDeclared += 1;
      if (result === 0 || result === '') {
        // Not an error of the page: the service answered so (see the tooltip).
        resultCell.className += ' warning';
        resultCell.title = result === 0 ? 'the service reported a failure'
                                        : 'an empty text: the call failed or the answer was empty';
        warnings.push(name + ' answered ' + shown);
      }
    }
    return result;
  }

  // ----------------------------------------------------------------- callbacks

  /**
   * Shows one event in the log and, for captions and entities, on the
   * "On air" panel.
   * @param {string} property  the callback property the event arrived on
   * @param {string} param1  @param {string} param2
   */
  function logEvent(property, param1, param2) {
    var kind = eventKinds[property];
    if (typeof param1 !== 'string' || typeof param2 !== 'string') {
      failures.push(property + ' received a ' + typeof param1 + ' and a ' + typeof param2 +
                    ', expected two strings');
    }
    kind.count += 1;
    eventCount += 1;
    if (kind.countCell) kind.countCell.textContent = String(kind.count);

    var row = element('tr');
    cell(row, 'time', elapsed());
    cell(row, 'event').appendChild(element('span', 'badge ' + property, kind.label));
    cell(row, 'text', param1);
    cell(row, 'mono dim', param2, param2);
    tableBody('events').appendChild(row);
    byId('event-count').textContent = eventCount + ' received';
    publish(false);

    if (property === 'OnNotifyClosecaption') {
      var caption = byId('caption');
      caption.textContent = param1;
      caption.className = 'caption';
    } else if (property === 'OnNotifyNamedEntity' || property === 'OnNotifyInvalidNamedEntity') {
      var valid = property === 'OnNotifyNamedEntity';
      var chips = byId('entities');
      var known = Array.prototype.some.call(chips.childNodes, function (/** @type {Node} */ chip) {
        return chip.textContent === param1;
      });
      if (!known) {
        var chip = element('span', valid ? 'chip' : 'chip invalid', param1);
        chip.title = param2;
        chips.appendChild(chip);
      }
    }
  }

  /** Registers the four callbacks and shows what each property reads back. */
  function registerCallbacks() {
    var onCaption = function (/** @type {string} */ text, /** @type {string} */ language) {
      logEvent('OnNotifyClosecaption', text, language);
    };
    var onEntity = function (/** @type {string} */ name, /** @type {string} */ details) {
      logEvent('OnNotifyNamedEntity', name, details);
    };
    plugin.OnNotifyClosecaption = onCaption;
    plugin.OnNotifyNamedEntity = onEntity;
    plugin.OnNotifyInvalidNamedEntity = 'consoleOnInvalidEntity';
    plugin.OnNotifySyncComplete = 'consoleOnSyncComplete';

    /** @type {{[property: string]: CorvelleCallbackRegistration}} */
    var registered = {
      OnNotifyClosecaption: onCaption,
      OnNotifyNamedEntity: onEntity,
      OnNotifyInvalidNamedEntity: 'consoleOnInvalidEntity',
      OnNotifySyncComplete: 'consoleOnSyncComplete'
    };
    var readBack = {
      OnNotifyClosecaption: plugin.OnNotifyClosecaption,
      OnNotifyNamedEntity: plugin.OnNotifyNamedEntity,
      OnNotifyInvalidNamedEntity: plugin.OnNotifyInvalidNamedEntity,
      OnNotifySyncComplete: plugin.OnNotifySyncComplete
    };

    /** How a registration or a read-back value is shown. @param {unknown} value */
    function form(value) {
      return typeof value === 'function' ? 'function object' : literal(value);
    }

    var body = tableBody('callbacks');
    Object.keys(eventKinds).forEach(function (property) {
      var value = readBack[/** @type {CorvelleEventProperty} */ (property)];
      var same = value === registered[property];
      if (!same) failures.push(property + ' reads back ' + form(value));
      var row = element('tr');
      cell(row, 'mono', property);
      cell(row, typeof registered[property] === 'string' ? 'mono' : '', form(registered[property]));
      cell(row, same ? 'ok' : 'error', same ? '\u2714 same' : form(value));
      eventKinds[property].countCell = cell(row, 'count', '0');
      body.appendChild(row);
    });
  }

  // --------------------------------------------------------------- programme

  /** Shows the programme that GetProgramInfo described, when its text is JSON. @param {string | undefined} info */
  function showProgramme(info) {
    try {
      var programme = JSON.parse(info || '');
      byId('programme').textContent = [programme.title, 'channel ' + programme.channel,
                                       programme.start + '\u2013' + programme.end].join(' \u00b7 ');
    } catch (e) {
      // Not JSON: the service's text means something else; leave it in the table.
    }
  }

  // --------------------------------------------------------------------- run

  /** @param {string} text */
  function summaryText(text) {
    byId('summary').textContent = text;
  }

  /**
   * Publishes what the page did so far in window.corvelleTestResults (the
   * runner prints it, also after a time-out).
   * @param {boolean} finished
   */
  function publish(finished) {
    var kinds = Object.keys(eventKinds).map(function (property) {
      var kind = eventKinds[property];
      return kind.count + ' ' + (kind.count === 1 ? kind.label : kind.plural);
    });
    var summary = methodCount + ' methods called, ' + methodsAsDeclared +
        ' answered with the declared type; ' + eventCount + ' events (' + kinds.join(', ') +
        ') in ' + elapsed();
    var ok = finished && failures.length === 0;
    /** @type {{[property: string]: number}} */
    var events = {};
    Object.keys(eventKinds).forEach(function (property) {
      events[property] = eventKinds[property].count;
    });
    window.corvelleTestResults = {
      ok: ok,
      finished: finished,
      summary: summary,
      failures: failures,
      warnings: warnings,
      events: events,
      methods: methodResults
    };
    return summary;
  }

  function finish() {
    var summary = publish(true);
    var ok = failures.length === 0;
    setStatus(ok ? 'done' : failures.length + (failures.length === 1 ? ' problem' : ' problems'),
              ok ? 'done' : 'failed');
    summaryText((ok ? 'Done: ' : 'Problems: ' + failures.join('; ') + '. ') + summary + '.');
    byId('summary').className = ok ? 'done' : 'failed';
    window.corvelleTestDone = true;
  }

  function allKindsSeen() {
    return Object.keys(eventKinds).every(function (property) {
      return eventKinds[property].count > 0;
    });
  }

  /** Waits until every kind of event has arrived (or the wait is over), then calls then(). @param {() => void} then */
  function waitForEvents(then) {
    var deadline = Date.now() + EVENT_WAIT_MS;
    (function poll() {
      if (allKindsSeen()) {
        then();
      } else if (Date.now() >= deadline) {
        Object.keys(eventKinds).forEach(function (property) {
          if (eventKinds[property].count === 0) failures.push('no ' + property + ' event arrived');
        });
        then();
      } else {
        window.setTimeout(poll, 50);
      }
    })();
  }

  function run() {
    setStatus('running', 'running');
    registerCallbacks();

    call('GetPluginInfo', [0]);
    call('Initialize', ['demo-console', '1.0']);
    call('SetOption', ['caption', 'language', 'en']);
    call('SetUserPreference', ['news']);
    // Captions and entities follow.  ("StartCorvelle" drops the service's
    // pending events, so the sync-complete event of "SyncDB" comes after it.)
    call('StartCorvelle', ['7']);
    call('GetEpochTime', []);
    call('GetLocalTime', [1]);
    showProgramme(call('GetProgramInfo', []));
    call('GetCategory', [0, 0, 0, 0]);
    call('GetEntityInfo', []);
    call('GetBookmarkNum', []);
    var id = call('AddBookmark', ['Late Show']) || '0';
    call('UpdateBookmark', [id, 'Late Show (repeat)', '', '']);
    call('GetBookmarkInfo', []);
    call('SearchBookmarkInfo', ['Late']);
    call('DeleteBookmark', [id, '', '', '']);
    call('GetUPnPDeviceInfo', []);
    call('StartUPnP', []);
    call('StopUPnP', []);
    call('RemoveDB', [2]);
    call('SyncDB', ['full', 0, 0, 0, 0]);
    summaryText('Receiving events\u2026');
    publish(false);

    waitForEvents(function () {
      call('StopCorvelle', []);
      call('Finalize', []);
      window.setTimeout(finish, SETTLE_MS);
    });
  }

  window.addEventListener('error', function (event) {
    failures.push('script error: ' + event.message);
  });
  window.addEventListener('load', run);

  return {showEvent: logEvent};
})();
