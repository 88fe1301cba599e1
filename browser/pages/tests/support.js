// Helpers shared by the page tests of this folder; loaded after
// ../lib/corvelle-test.js.
//
// - JournalCursor: the simulated service's journal, read a piece at a time
//   (what was sent or raised since the last look).
// - checkCall: one table-driven method call: what script gets back and which
//   command, with which parameters, reached the service.
// - argumentValues/checkArgumentPositions: a script value of every kind in
//   every argument position of a method, with what the plug-in must make of it.
// - trigger: makes the service raise the events of a scenario rule (the
//   scenarios of scenarios/ raise events in answer to "SetOption" with a
//   trigger word as its first text).
// - addEmbed/removeEmbed: plug-in instances made and destroyed by script.
// - runSteps, recorder, checkLog, afterMarker: pages that wait for events.
'use strict';

var CorvelleSupport = (function (global) {
  const T = CorvelleTest;

  /** Expected result of a call that the plug-in refuses: script sees an exception. */
  const FAILS = Object.freeze({fails: true});

  /**
   * Expected result of a call whose answer depends on the service's state:
   * it must be what the answer recorded in the journal decodes to.
   */
  const ANSWERED = Object.freeze({answered: true});

  /** A short, JSON-safe description of a script value, for check names. */
  function show(value) {
    if (typeof value === 'string') return JSON.stringify(value);
    if (typeof value === 'number') return Object.is(value, -0) ? '-0' : String(value);
    if (typeof value === 'function') return 'function';
    if (value instanceof String) return 'new String(' + JSON.stringify(String(value)) + ')';
    if (value instanceof Number) return 'new Number(' + String(Number(value)) + ')';
    if (Array.isArray(value)) return '[' + value.map(show).join(', ') + ']';
    if (value !== null && typeof value === 'object') return '{}';
    return String(value);
  }

  /** Number of bytes of a String in UTF-8. */
  function utf8Length(text) {
    return unescape(encodeURIComponent(text)).length;
  }

  /** text repeated until it is `length` characters long (cut at the end). */
  function pattern(text, length) {
    return text.repeat(Math.ceil(length / text.length)).slice(0, length);
  }

  /** The journal of the simulated service, read incrementally. */
  class JournalCursor {
    constructor() {
      this.seen = 0;
    }

    /**
     * Records written since the last call (all of them the first time).
     * @returns {Array<Object>}
     */
    fresh() {
      const all = T.readJournal();
      if (all === null) throw new Error('the page was started without a journal');
      const records = all.slice(this.seen);
      this.seen = all.length;
      return records;
    }

    /**
     * Commands received since the last call, on one connection (any when
     * connection is undefined).
     * @param {number=} connection
     * @returns {Array<Object>}
     */
    executes(connection) {
      return this.fresh().filter(function (record) {
        return record.kind === 'execute' &&
               (connection === undefined || record.connection === connection);
      });
    }

    /**
     * The connection of the newest plug-in instance: the last channel opened
     * since the last call; undefined when none opened.
     * @returns {number|undefined}
     */
    opened() {
      const opens = this.fresh().filter(function (record) { return record.kind === 'open'; });
      return opens.length === 0 ? undefined : opens[opens.length - 1].connection;
    }
  }

  // What script must see for a service answer ("Atext", "I-1", "E", ...),
  // by the kind of result the method has.
  const RESULT_KINDS = {
    code: function (answer) { return answer.charAt(0) === 'E' ? 0 : 1; },
    // Initialize, DeleteBookmark, UpdateBookmark: a negative integer fails too.
    signedCode: function (answer) {
      if (answer.charAt(0) === 'E') return 0;
      return answer.charAt(0) === 'I' && parseInt(answer.slice(1), 10) < 0 ? 0 : 1;
    },
    text: function (answer) {
      return answer.charAt(0) === 'A' ? answer.slice(1).split('\u0000')[0] : '';
    }
  };

  /**
   * @typedef {Object} CallCase
   * @property {string} method      script method called
   * @property {Array<*>} args      its arguments
   * @property {*} result           what the call returns (compared with ===), FAILS or ANSWERED
   * @property {?Array<string>} sent  parameters of the one command the service received, or
   *                                null: nothing sent
   * @property {string=} command    command expected (default: the method's name)
   * @property {string=} resultKind for ANSWERED: "code", "signedCode" or "text"
   * @property {string=} label      name of the check (default: the call written out)
   */

  /**
   * Makes the call of c on plugin and records one check: the result (or the
   * exception) and the commands the journal shows for the call.
   * @param {Object} plugin       the plug-in element
   * @param {JournalCursor} cursor journal of the page
   * @param {CallCase} c
   * @returns {*} what the call returned
   */
  function checkCall(plugin, cursor, c) {
    const label = c.label || c.method + '(' + c.args.map(show).join(', ') + ')';
    // Looking the method up creates the instance on the first call; its
    // start-up command is not part of the call.
    const target = /** @type {any} */ (plugin);
    const method = target[c.method];
    cursor.fresh();
    let value;
    let error = null;
    try {
      value = method.apply(target, c.args);
    } catch (e) {
      error = e;
    }
    const commands = cursor.executes();
    const problems = [];

    let expected = c.result;
    if (expected === ANSWERED) {
      expected = commands.length === 1 ? RESULT_KINDS[c.resultKind || 'text'](commands[0].answer)
                                       : '(no single answer)';
    }
    if (expected === FAILS) {
      if (error === null) {
        problems.push('returned ' + show(value) + ' (' + typeof value + '), expected it to fail');
      } else if (!(error instanceof Error)) {
        problems.push('threw a non-Error ' + show(error));
      }
    } else if (error !== null) {
      problems.push('threw ' + String(error));
    } else if (!(value === expected || Object.is(value, expected))) {
      problems.push('returned ' + show(value) + ' (' + typeof value + '), expected ' +
                    show(expected) + ' (' + typeof expected + ')');
    }

    const sentText = JSON.stringify(commands.map(function (record) {
      return [record.command].concat(record.params);
    }));
    const expectedText =
        JSON.stringify(c.sent === null ? [] : [[c.command || c.method].concat(c.sent)]);
    if (sentText !== expectedText) {
      problems.push('sent ' + sentText + ', expected ' + expectedText);
    }
    T.check(label, problems.length === 0, problems.join('; '));
    return value;
  }

  /**
   * One value of each kind script can pass, with what the plug-in must take
   * from it:
   *  number: the signed 32-bit integer of a Number (truncated toward zero,
   *          clamped, NaN 0), null for anything else;
   *  text:   the text of a String as sent (cut at a NUL), null for anything else;
   *  digits: the integer read from a String's leading digits (0 without).
   * Every script number reaches the plug-in as a Double.
   * @returns {Array<{value: *, number: ?number, text: ?string, digits: number}>}
   */
  function argumentValues() {
    const max = 2147483647;
    const min = -2147483648;
    /** @param {*} value @param {?number} number @param {?string} text @param {number=} digits */
    function v(value, number, text, digits) {
      return {value: value, number: number, text: text, digits: digits || 0};
    }
    return [
      v(42, 42, null), v(1.9, 1, null), v(-2.5, -2, null), v(0.7, 0, null), v(-0, 0, null),
      v(3e10, max, null), v(-3e10, min, null), v(2147483647.9, max, null),
      v(-2147483648.9, min, null), v(1e300, max, null), v(NaN, 0, null), v(Infinity, max, null),
      v(-Infinity, min, null),
      v('x', null, 'x'), v('', null, ''), v('Grüße, 東京, 😀', null, 'Grüße, 東京, 😀'),
      v('a\u0000b', null, 'a'), v('\u0000b', null, ''), v(' 12ab', null, ' 12ab', 12),
      v('-7', null, '-7', -7), v('99999999999', null, '99999999999', max),
      v('say "hi" \\ \n', null, 'say "hi" \\ \n'),
      v(true, null, null), v(false, null, null), v(null, null, null), v(undefined, null, null),
      v({}, null, null), v([1], null, null), v(function () {}, null, null),
      v(new String('s'), null, null), v(new Number(5), null, null)
    ];
  }

  // Argument positions: the conversion rule and, for text positions, what a
  // value of another type does ("empty": sent as ""; "fails": the call fails).
  const TEXT = Object.freeze({rule: 'text', wrong: 'empty'});
  const NUMBER_OR_TEXT = Object.freeze({rule: 'numberOrText', wrong: 'empty'});
  const NUMBER_OR_TEXT_OR_FAIL = Object.freeze({rule: 'numberOrText', wrong: 'fails'});
  const INTEGER = Object.freeze({rule: 'integer', wrong: 'empty'});

  /**
   * @typedef {Object} MethodArguments
   * @property {string} method
   * @property {Array<*>} args        valid arguments
   * @property {Array<string>} sent   parameters the service receives for them
   * @property {Array<{rule: string, wrong: string}>} positions  rule of each argument
   * @property {*} result             result of an accepted call: a value or ANSWERED
   * @property {string=} resultKind   for ANSWERED
   */

  /**
   * Calls the method with each value of argumentValues() in each argument
   * position in turn (the other arguments valid) and checks the result and
   * the parameter sent for that position.
   * @param {Object} plugin
   * @param {JournalCursor} cursor
   * @param {MethodArguments} m
   */
  function checkArgumentPositions(plugin, cursor, m) {
    m.positions.forEach(function (position, index) {
      argumentValues().forEach(function (entry) {
        const args = m.args.slice();
        args[index] = entry.value;
        let text;
        if (position.rule === 'integer') {
          text = String(entry.number === null ? 0 : entry.number);
        } else if (position.rule === 'numberOrText' && entry.number !== null) {
          text = String(entry.number);
        } else if (entry.text !== null) {
          text = entry.text;
        } else {
          text = position.wrong === 'fails' ? null : '';
        }
        const sent = m.sent.slice();
        if (text !== null) sent[index] = text;
        checkCall(plugin, cursor, {
          method: m.method,
          args: args,
          result: text === null ? FAILS : m.result,
          resultKind: m.resultKind,
          sent: text === null ? null : sent,
          label: m.method + ' argument ' + (index + 1) + ' = ' + show(entry.value)
        });
      });
    });
  }

  /**
   * Checks that each method fails and sends nothing when called with one
   * argument too few or too many (and with none).
   * @param {Object} plugin
   * @param {JournalCursor} cursor
   * @param {Object<string, number>} counts  argument count of each method
   */
  function checkArgumentCounts(plugin, cursor, counts) {
    Object.keys(counts).forEach(function (method) {
      const count = counts[method];
      const wrong = [count + 1, count + 3];
      if (count > 0) wrong.push(count - 1);
      if (count > 1) wrong.push(0);
      wrong.forEach(function (n) {
        const args = [];
        for (let i = 0; i < n; ++i) args.push(String(i + 1));
        checkCall(plugin, cursor, {method: method, args: args, result: FAILS, sent: null,
                                   label: method + ' with ' + n + ' argument(s) fails'});
      });
    });
  }

  /**
   * Makes the simulated service raise the events of a trigger of the event
   * scenarios ("SetOption" with the trigger word as first text).  Events
   * without a delay are raised before the call returns, so their deliveries
   * are already waiting when it does.
   * @param {Object} plugin
   * @param {string} word
   * @param {string=} detail  second text of the trigger, when the rule needs one
   */
  function trigger(plugin, word, detail) {
    const target = /** @type {any} */ (plugin);
    const code = target.SetOption(word, detail || '', '');
    if (code !== 1) T.fail('trigger ' + word, 'SetOption answered ' + show(code));
  }

  /**
   * A new plug-in element with the given id, appended to parent (default: the
   * body).  The instance is created when script first touches it.
   * @param {string} id
   * @param {Element=} parent
   * @returns {HTMLEmbedElement}
   */
  function addEmbed(id, parent) {
    const embed = document.createElement('embed');
    embed.id = id;
    embed.type = 'application/corvelle';
    embed.width = '1';
    embed.height = '1';
    (parent || document.body).appendChild(embed);
    return embed;
  }

  /**
   * Removes an embed and lays the page out, which destroys its plug-in
   * instance at once.
   * @param {Element} embed
   */
  function removeEmbed(embed) {
    if (embed.parentNode) embed.parentNode.removeChild(embed);
    void document.body.offsetHeight;
  }

  /**
   * Runs asynchronous steps one after the other, then finishes the page.
   * Each step gets the function that starts the next one; a step that throws
   * is a failure and the next step runs.
   * @param {Array<function(function(): void): void>} steps
   */
  function runSteps(steps) {
    let index = 0;
    function next() {
      if (index >= steps.length) {
        T.finish();
        return;
      }
      const step = steps[index++];
      let called = false;
      const once = function () {
        if (called) return;
        called = true;
        global.setTimeout(next, 0);
      };
      try {
        step(once);
      } catch (e) {
        T.fail('step ' + index + ' threw', String(e) + (e && e.stack ? ' ' + e.stack : ''));
        once();
      }
    }
    next();
  }

  /**
   * A callback that logs each call in log as {tag, args}.
   * @param {Array<{tag: string, args: Array<*>}>} log
   * @param {string} tag
   * @returns {function(string, string): void}
   */
  function recorder(log, tag) {
    return function () {
      log.push({tag: tag, args: Array.prototype.slice.call(arguments)});
    };
  }

  /**
   * Checks that the log holds exactly the expected calls, in order; each
   * expected call is [tag, text1, text2].
   * @param {string} name
   * @param {Array<{tag: string, args: Array<*>}>} log
   * @param {Array<Array<string>>} expected
   */
  function checkLog(name, log, expected) {
    const actual = log.map(function (call) { return [call.tag].concat(call.args); });
    const same = JSON.stringify(actual) === JSON.stringify(expected);
    let detail;
    if (!same) {
      let at = 0;
      while (at < actual.length && at < expected.length &&
             JSON.stringify(actual[at]) === JSON.stringify(expected[at])) {
        ++at;
      }
      detail = {calls: actual.length, expectedCalls: expected.length, firstDifference: at,
                actual: actual[at] === undefined ? 'none' : actual[at],
                expected: expected[at] === undefined ? 'none' : expected[at]};
    }
    T.check(name, same, detail);
  }

  /**
   * Calls then once log holds at least count calls (after 10 s: a failure
   * named name, and then anyway).
   * @param {string} name
   * @param {Array<*>} log
   * @param {number} count
   * @param {function(): void} then
   */
  function waitForCalls(name, log, count, then) {
    T.waitFor(name, function () { return log.length >= count; }, 10000, then);
  }

  /**
   * Raises the "marker" event (a sync-complete event) on plugin and calls
   * then when markerLog, which the plugin's OnNotifySyncComplete callback
   * fills, has grown by one: every event raised on that instance before has
   * then been delivered.
   * @param {Object} plugin
   * @param {Array<*>} markerLog
   * @param {function(): void} then
   */
  function afterMarker(plugin, markerLog, then) {
    const count = markerLog.length;
    trigger(plugin, 'marker');
    waitForCalls('the marker event arrives', markerLog, count + 1, then);
  }

  /** Events raised on a connection among journal records. */
  function eventsOf(records, connection) {
    return records.filter(function (record) {
      return record.kind === 'event' && record.connection === connection;
    });
  }

  return {
    FAILS: FAILS,
    ANSWERED: ANSWERED,
    show: show,
    utf8Length: utf8Length,
    pattern: pattern,
    JournalCursor: JournalCursor,
    checkCall: checkCall,
    argumentValues: argumentValues,
    checkArgumentPositions: checkArgumentPositions,
    TEXT: TEXT,
    NUMBER_OR_TEXT: NUMBER_OR_TEXT,
    NUMBER_OR_TEXT_OR_FAIL: NUMBER_OR_TEXT_OR_FAIL,
    INTEGER: INTEGER,
    checkArgumentCounts: checkArgumentCounts,
    trigger: trigger,
    addEmbed: addEmbed,
    removeEmbed: removeEmbed,
    eventsOf: eventsOf,
    runSteps: runSteps,
    recorder: recorder,
    checkLog: checkLog,
    waitForCalls: waitForCalls,
    afterMarker: afterMarker
  };
})(window);
