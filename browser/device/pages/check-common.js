// What the parts of the device check (method-checks.js, callback-checks.js,
// lifecycle-checks.js) share: plug-in instances made and removed, calls on
// them, bounded waits, the event plan in use, and the queue of checks that
// device-check.js runs one after the other.
(function (global) {
  'use strict';

  var H = DeviceCheck;
  var document = global.document;

  var PROPERTIES = DeviceCheckContract.PROPERTIES;
  // How long a new embed may take to get its plug-in instance.
  var INSTANCE_MS = 10000;

  // ------------------------------------------------------------ helpers

  /** A short description of a script value. */
  function show(value) {
    if (typeof value === 'string') {
      return JSON.stringify(value.length > 80 ? value.slice(0, 80) + '…' : value);
    }
    if (typeof value === 'function') return 'function';
    if (value !== null && typeof value === 'object') return Array.isArray(value) ? '[…]' : '{}';
    return String(value);
  }

  /** @param {Array<unknown>} args */
  function callText(method, args) {
    return method + '(' + args.map(show).join(', ') + ')';
  }

  // Calls plugin[name](args); {threw: exception} or {value: result}.
  function call(plugin, name, args) {
    try {
      return {value: plugin[name].apply(plugin, args)};
    } catch (e) {
      return {threw: e === undefined ? 'undefined' : e};
    }
  }

  // Calls then() once condition() is true, or after ms with false.
  function waitFor(condition, ms, then) {
    var deadline = Date.now() + ms;
    (function poll() {
      var met = false;
      try {
        met = !!condition();
      } catch (e) {
        met = false;
      }
      if (met) {
        then(true);
      } else if (Date.now() >= deadline) {
        then(false);
      } else {
        global.setTimeout(poll, 20);
      }
    })();
  }

  var embedCount = 0;

  // A new plug-in element in #instances, once the engine has given it its
  // plug-in instance; the event plan's set-up calls are made on it.  Calls
  // then(embed), or then(null, problem).
  function newInstance(then) {
    var embed = document.createElement('embed');
    embed.id = 'corvelle-' + (++embedCount);
    embed.setAttribute('type', 'application/corvelle');
    embed.setAttribute('width', '1');
    embed.setAttribute('height', '1');
    /** @type {HTMLElement} */ (document.getElementById('instances')).appendChild(embed);
    void embed.offsetHeight;
    var plugin = /** @type {any} */ (embed);
    waitFor(function () { return typeof plugin.GetPluginInfo === 'function'; }, INSTANCE_MS,
            function (ready) {
      if (!ready) {
        then(null, 'the embed got no plug-in instance within ' + INSTANCE_MS / 1000 + ' s');
        return;
      }
      var failed = runCalls(plugin, plan ? plan.setup : []);
      then(failed ? null : plugin, failed ? 'set-up: ' + failed : undefined);
    });
  }

  // Removes an embed and lays the page out, which destroys its instance.
  function removeEmbed(embed) {
    if (embed.parentNode) embed.parentNode.removeChild(embed);
    void document.body.offsetHeight;
  }

  // Makes the calls of a plan entry; '' or what went wrong.
  function runCalls(plugin, calls) {
    for (var i = 0; i < calls.length; ++i) {
      var outcome = call(plugin, calls[i][0], calls[i].slice(1));
      if ('threw' in outcome) {
        return callText(calls[i][0], calls[i].slice(1)) + ' threw ' + String(outcome.threw);
      }
    }
    return '';
  }

  function callsText(calls) {
    return calls.map(function (c) { return callText(c[0], c.slice(1)); }).join(', ');
  }

  // A callback that logs its calls (the arguments, as an array) in log.
  function recorder(log) {
    return function () { log.push(Array.prototype.slice.call(arguments)); };
  }

  // What is wrong with the calls a callback received, '' when nothing.
  function argumentsProblem(log) {
    for (var i = 0; i < log.length; ++i) {
      var args = log[i];
      if (args.length !== 2 || typeof args[0] !== 'string' || typeof args[1] !== 'string') {
        return 'call ' + (i + 1) + ' got (' + args.map(show).join(', ') + '), not two Strings';
      }
    }
    return '';
  }

  // ---------------------------------------------------------- event plan

  /** @type {?DeviceCheckEventPlan} */
  var plan = null;

  // The first plan entry of an event, for the checks that need some event.
  /** @returns {?{property: string, entry: DeviceCheckPlanEntry}} */
  function anyEvent() {
    for (var i = 0; i < PROPERTIES.length; ++i) {
      var entry = plan && plan.events[PROPERTIES[i]];
      if (entry) return {property: PROPERTIES[i], entry: entry};
    }
    return null;
  }

  // ------------------------------------------------------------ the checks

  var steps = [];

  /**
   * Declares a check and queues its body, which calls done() (or fails the
   * check by throwing).
   * @param {string} group  @param {string} name
   * @param {function(number, function(): void): void} body
   */
  function check(group, name, body) {
    var id = H.declare(group, name);
    steps.push(function (next) {
      if (H.settled(id)) {  // (decided before a reload)
        next();
        return;
      }
      H.start(id);
      var once = false;
      var done = function () {
        if (once) return;
        once = true;
        if (!H.settled(id)) H.fail(id, 'the check ended without an outcome');
        global.setTimeout(next, 0);
      };
      try {
        body(id, done);
      } catch (e) {
        H.fail(id, 'threw ' + String(e) + (e && e.stack ? ' at ' + String(e.stack).split('\n')[0] : ''));
        done();
      }
    });
  }

  // Runs the queued steps in turn, then then().
  function runSteps(then) {
    var index = 0;
    (function next() {
      if (index >= steps.length) {
        then();
        return;
      }
      steps[index++](next);
    })();
  }

  global.DeviceCheckCommon = {
    INSTANCE_MS: INSTANCE_MS,
    NO_PLAN: 'no event plan given (corvelle-device-check --plan FILE, or ?plan= on the page)',
    show: show,
    callText: callText,
    call: call,
    waitFor: waitFor,
    newInstance: newInstance,
    removeEmbed: removeEmbed,
    runCalls: runCalls,
    callsText: callsText,
    recorder: recorder,
    argumentsProblem: argumentsProblem,
    /** The event plan in use; null without one. */
    plan: function () { return plan; },
    /** @param {?DeviceCheckEventPlan} used */
    usePlan: function (used) { plan = used; },
    anyEvent: anyEvent,
    check: check,
    /** Queues a step of no check of its own: step(next) calls next() when done. */
    step: function (step) { steps.push(step); },
    runSteps: runSteps
  };
})(window);
