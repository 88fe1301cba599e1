// The device check: what the Corvelle plug-in guarantees whatever the
// service behind libQor answers, checked in the browser engine against the
// platform's own libQor (docs/device-check.md):
//
//   methods    every method exists and refuses a wrong argument count, its
//              result has the method's type, wrong-type arguments behave as
//              docs/script-api.md says;
//   callbacks  the four properties keep what is registered, and each
//              receives an event the service raises (the event plan says
//              which calls make the service raise it), also by name;
//   lifecycle  teardown while events stream (from a timer and from inside a
//              callback), two instances, and a reload of the page.
//
// Every check that needs an event waits for it a bounded time; without an
// event plan those checks are skipped, never passed.  The event plan is the
// JSON file the page's "plan" query parameter names (a path or a URL).
(function (global) {
  'use strict';

  var H = DeviceCheck;
  var document = global.document;
  var anyGlobal = /** @type {any} */ (global);

  var C = DeviceCheckContract;
  var PROPERTIES = C.PROPERTIES;
  var WRONG_VALUES = C.WRONG_VALUES;
  var METHODS = C.METHODS;
  // After an embed is removed, how long a late callback is looked for.
  var QUIET_MS = 1000;
  // How long a new embed may take to get its plug-in instance.
  var INSTANCE_MS = 10000;
  // Events a stream must have given before its instance is torn down.
  var STREAM_EVENTS = 3;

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

  function utf8Length(text) {
    return unescape(encodeURIComponent(text)).length;
  }

  // What is wrong with a method's result, '' when nothing.
  function resultProblem(method, value) {
    if (method.result === 'code') {
      if (typeof value !== 'number') return 'returned ' + show(value) + ' (' + typeof value + '), not a Number';
      if (value !== 0 && value !== 1) return 'returned ' + value + ', not 0 or 1';
      return '';
    }
    if (typeof value !== 'string') return 'returned ' + show(value) + ' (' + typeof value + '), not a String';
    if (value.indexOf('\u0000') >= 0) return 'returned a String with a NUL character';
    if (method.max !== undefined && utf8Length(value) > method.max) {
      return 'returned ' + utf8Length(value) + ' bytes, more than ' + method.max;
    }
    return '';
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

  function after(ms, then) { global.setTimeout(then, ms); }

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

  var NO_PLAN = 'no event plan given (corvelle-device-check --plan FILE, or ?plan= on the page)';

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

  // Methods, on one instance.
  var methodsPlugin = null;
  var methodsProblem = '';

  check('methods', 'an embed gets a plug-in instance (and the plan\'s set-up calls succeed)',
        function (id, done) {
    newInstance(function (plugin, problem) {
      methodsPlugin = plugin;
      methodsProblem = problem || '';
      if (plugin) H.pass(id); else H.fail(id, problem);
      done();
    });
  });

  function methodCheck(name, body) {
    check('methods', name, function (id, done) {
      if (!methodsPlugin) {
        H.fail(id, 'no instance: ' + methodsProblem);
      } else {
        var problems = [];
        var skipped = body(methodsPlugin, problems);
        if (skipped) H.skip(id, skipped);
        else if (problems.length) H.fail(id, problems.join('; '));
        else H.pass(id);
      }
      done();
    });
  }

  METHODS.forEach(function (m) {
    var arity = m.args.length;
    if (m.name === 'GetPluginInfo') {
      methodCheck('GetPluginInfo exists and takes any argument count', function (plugin, problems) {
        if (typeof plugin.GetPluginInfo !== 'function') {
          problems.push('typeof GetPluginInfo is ' + typeof plugin.GetPluginInfo);
          return '';
        }
        /** @type {Array<[Array<unknown>, string]>} */
        var cases = [[[], ''], [[0], 'CORVELLE-0001'], [[0, 'more', 2], 'CORVELLE-0001'], [[1], '']];
        cases.forEach(function (c) {
          var outcome = call(plugin, 'GetPluginInfo', c[0]);
          if ('threw' in outcome) {
            problems.push(callText('GetPluginInfo', c[0]) + ' threw ' + String(outcome.threw));
          } else if (outcome.value !== c[1]) {
            problems.push(callText('GetPluginInfo', c[0]) + ' returned ' + show(outcome.value) +
                          ', expected ' + show(c[1]));
          }
        });
        return '';
      });
    } else {
      methodCheck(m.name + ' exists and refuses a wrong argument count', function (plugin, problems) {
        if (typeof plugin[m.name] !== 'function') {
          problems.push('typeof ' + m.name + ' is ' + typeof plugin[m.name]);
          return '';
        }
        var wrong = [arity + 1, arity + 3];
        if (arity > 0) wrong.push(arity - 1);
        if (arity > 1) wrong.push(0);
        wrong.forEach(function (n) {
          var args = [];
          for (var i = 0; i < n; ++i) args.push(String(i + 1));
          var outcome = call(plugin, m.name, args);
          if (!('threw' in outcome)) {
            problems.push('with ' + n + ' argument(s) it returned ' + show(outcome.value));
          }
        });
        return '';
      });
    }

    var neverSend = function () {
      return plan && plan.neverSend.indexOf(m.name) >= 0 ? 'listed in the plan\'s never_send' : '';
    };

    // The arguments sent with valid types: the plan's, or the table's.
    var validArguments = function () {
      return (plan && plan.arguments[m.name] ? plan.arguments[m.name] : (m.valid || [])).slice();
    };

    methodCheck(m.name + ' result has the method\'s type', function (plugin, problems) {
      if (neverSend()) return neverSend();
      var args = validArguments();
      var outcome = call(plugin, m.name, args);
      if ('threw' in outcome) {
        problems.push(callText(m.name, args) + ' threw ' + String(outcome.threw));
      } else {
        var problem = resultProblem(m, outcome.value);
        if (problem) problems.push(callText(m.name, args) + ' ' + problem);
        if (m.name === 'GetPluginInfo' && outcome.value !== 'CORVELLE-0001' && args[0] === 0) {
          problems.push('GetPluginInfo(0) returned ' + show(outcome.value));
        }
      }
      if (m.name === 'GetLocalTime') {
        [0, -1].forEach(function (n) {
          var low = call(plugin, 'GetLocalTime', [n]);
          if ('threw' in low || low.value !== '') {
            problems.push('GetLocalTime(' + n + ') gave ' +
                          ('threw' in low ? 'an exception' : show(low.value)) + ', expected ""');
          }
        });
      }
      return '';
    });

    if (arity > 0) {
      methodCheck(m.name + ' wrong-type arguments behave as documented', function (plugin, problems) {
        if (neverSend()) return neverSend();
        m.args.forEach(function (kind, position) {
          WRONG_VALUES[kind].forEach(function (wrongValue) {
            var args = validArguments();
            args[position] = wrongValue;
            var label = m.name + ' argument ' + (position + 1) + ' = ' + show(wrongValue);
            var outcome = call(plugin, m.name, args);
            if (kind === 'failing') {
              if (!('threw' in outcome)) problems.push(label + ' returned ' + show(outcome.value) + ', expected it to fail');
            } else if ('threw' in outcome) {
              problems.push(label + ' threw ' + String(outcome.threw));
            } else if (kind === 'digits' || kind === 'selector') {
              if (outcome.value !== '') problems.push(label + ' returned ' + show(outcome.value) + ', expected ""');
            } else {
              var problem = resultProblem(m, outcome.value);
              if (problem) problems.push(label + ' ' + problem);
            }
          });
        });
        return '';
      });
    }
  });

  steps.push(function (next) {
    if (methodsPlugin) removeEmbed(methodsPlugin);
    methodsPlugin = null;
    next();
  });

  // Callbacks.
  check('callbacks', 'the four properties keep what is registered', function (id, done) {
    newInstance(function (plugin, problem) {
      if (!plugin) {
        H.fail(id, problem);
        done();
        return;
      }
      var problems = [];
      PROPERTIES.forEach(function (p) {
        if (plugin[p] !== undefined) problems.push(p + ' before any registration is ' + show(plugin[p]));
        var f = function () {};
        plugin[p] = f;
        if (plugin[p] !== f) problems.push(p + ' does not read back the function registered');
        plugin[p] = 'corvelleDeviceCheckNoSuchFunction';
        if (plugin[p] !== 'corvelleDeviceCheckNoSuchFunction') {
          problems.push(p + ' does not read back the name registered: ' + show(plugin[p]));
        }
      });
      removeEmbed(plugin);
      if (problems.length) H.fail(id, problems.join('; ')); else H.pass(id);
      done();
    });
  });

  // One event property: register `callback` (a function or a global
  // function's name) on a new instance, make the plan's calls, wait for log
  // to grow.  Calls then(problem) ('' when the event came) with the instance
  // removed.
  function awaitEvent(property, entry, log, byName, then) {
    newInstance(function (plugin, problem) {
      if (!plugin) {
        then(problem);
        return;
      }
      var name = 'corvelleDeviceCheck_' + property;
      global[name] = recorder(log);
      plugin[property] = byName ? name : global[name];
      var failed = runCalls(plugin, entry.calls);
      if (failed) {
        removeEmbed(plugin);
        then(failed);
        return;
      }
      waitFor(function () { return log.length > 0; }, entry.waitMs, function (arrived) {
        removeEmbed(plugin);
        if (!arrived) {
          then('no event within ' + entry.waitMs / 1000 + ' s after ' + callsText(entry.calls) +
               (entry.note ? ' (' + entry.note + ')' : ''));
          return;
        }
        then(argumentsProblem(log));
      });
    });
  }

  PROPERTIES.forEach(function (property) {
    check('callbacks', property + ' receives an event the service raises', function (id, done) {
      var entry = plan && plan.events[property];
      if (!entry) {
        H.skip(id, plan ? 'the event plan names no calls for ' + property : NO_PLAN);
        done();
        return;
      }
      var log = [];
      awaitEvent(property, entry, log, false, function (problem) {
        if (problem) H.fail(id, problem);
        else H.pass(id, log.length + ' event(s), the first (' + log[0].map(show).join(', ') + ')');
        done();
      });
    });
  });

  check('callbacks', 'a callback registered by name receives an event', function (id, done) {
    var event = anyEvent();
    if (!event) {
      H.skip(id, plan ? 'the event plan names no event' : NO_PLAN);
      done();
      return;
    }
    var log = [];
    var property = event.property;
    awaitEvent(property, event.entry, log, true, function (problem) {
      if (problem) H.fail(id, property + ': ' + problem);
      else H.pass(id, property + ': ' + log.length + ' event(s)');
      done();
    });
  });

  // Teardown while the plan's stream runs.  removeFromCallback: the
  // STREAM_EVENTS-th callback removes its own embed; otherwise a timer does
  // once that many arrived.  No callback may run after the removal.  A
  // second instance on the same stream, the witness, stays: counted from
  // when the removed instance's stream started, it must get more events than
  // the removed one had when it went, which shows that the stream went on
  // past the removal (events were on their way to the removed instance).  A
  // stream that had stopped by then shows nothing of teardown: the check
  // fails.
  function teardownCheck(name, removeFromCallback) {
    check('lifecycle', name, function (id, done) {
      if (!plan || !plan.stream) {
        H.skip(id, plan ? 'the event plan has no "stream"' : NO_PLAN);
        done();
        return;
      }
      var stream = plan.stream;
      var streamText = callsText(stream.calls) + (stream.note ? ' (' + stream.note + ')' : '');
      var fail = function (problem, embeds) {
        embeds.forEach(removeEmbed);
        H.fail(id, problem);
        done();
      };
      newInstance(function (witness, witnessProblem) {
        if (!witness) {
          fail('the witness: ' + witnessProblem, []);
          return;
        }
        var witnessed = 0;
        var witnessCallback = function () { ++witnessed; };
        PROPERTIES.forEach(function (p) { witness[p] = witnessCallback; });
        var witnessFailed = runCalls(witness, stream.calls);
        if (witnessFailed) {
          fail('the witness: ' + witnessFailed, [witness]);
          return;
        }
        newInstance(function (plugin, problem) {
          if (!plugin) {
            fail(problem, [witness]);
            return;
          }
          var count = 0;
          var removedAt = -1;
          var late = 0;
          var remove = function () {
            if (removedAt >= 0) return;
            removedAt = count;
            removeEmbed(plugin);
          };
          var callback = function () {
            if (removedAt >= 0) {
              ++late;
              return;
            }
            ++count;
            if (removeFromCallback && count === STREAM_EVENTS) remove();
          };
          PROPERTIES.forEach(function (p) { plugin[p] = callback; });
          var witnessedBefore = witnessed;
          var sinceStart = function () { return witnessed - witnessedBefore; };
          var failed = runCalls(plugin, stream.calls);
          if (failed) {
            remove();
            fail(failed, [witness]);
            return;
          }
          waitFor(function () { return count >= STREAM_EVENTS; }, stream.waitMs, function (streaming) {
            remove();
            if (!streaming) {
              fail('the stream gave ' + count + ' event(s) within ' + stream.waitMs / 1000 +
                   ' s after ' + streamText + ', not ' + STREAM_EVENTS, [witness]);
              return;
            }
            after(QUIET_MS, function () {
              waitFor(function () { return sinceStart() > removedAt; }, stream.waitMs, function (running) {
                removeEmbed(witness);
                var problems = [];
                if (!running) {
                  problems.push('the stream had stopped: from the same start the witness got ' + sinceStart() +
                                ' event(s) up to ' + (QUIET_MS + stream.waitMs) / 1000 +
                                ' s after the removal, no more than the removed instance had when it went (' +
                                removedAt + '), so none was on its way to it; ' + streamText +
                                ' must keep the service raising events');
                }
                if (late) problems.push(late + ' callback(s) ran after the embed was removed');
                newInstance(function (fresh, freshProblem) {
                  if (!fresh) {
                    problems.push('a new instance afterwards: ' + freshProblem);
                  } else {
                    var info = call(fresh, 'GetPluginInfo', [0]);
                    if (info.value !== 'CORVELLE-0001') problems.push('a new instance afterwards does not answer GetPluginInfo(0)');
                    removeEmbed(fresh);
                  }
                  if (problems.length) H.fail(id, problems.join('; '));
                  else H.pass(id, 'removed after ' + removedAt + ' event(s) while the stream ran on (' +
                              sinceStart() + ' on the witness from the same start); none later');
                  done();
                });
              });
            });
          });
        });
      });
    });
  }
  teardownCheck('teardown from a timer while events stream', false);
  teardownCheck('teardown from inside a callback while events stream', true);

  // Two instances at once.
  check('lifecycle', 'two instances work side by side, and one on its own after the other goes',
        function (id, done) {
    newInstance(function (first, problem) {
      if (!first) {
        H.fail(id, 'the first: ' + problem);
        done();
        return;
      }
      newInstance(function (second, secondProblem) {
        if (!second) {
          removeEmbed(first);
          H.fail(id, 'the second: ' + secondProblem);
          done();
          return;
        }
        var problems = [];
        var probe = function (plugin, label) {
          var info = call(plugin, 'GetPluginInfo', [0]);
          if (info.value !== 'CORVELLE-0001') problems.push(label + ': GetPluginInfo(0) gave ' + show(info.value));
          var time = call(plugin, 'GetEpochTime', []);
          if ('threw' in time || typeof time.value !== 'string') problems.push(label + ': GetEpochTime() did not return a String');
        };
        probe(first, 'the first');
        probe(second, 'the second');
        removeEmbed(first);
        probe(second, 'the second, after the first was removed');
        removeEmbed(second);
        if (problems.length) H.fail(id, problems.join('; ')); else H.pass(id);
        done();
      });
    });
  });

  check('lifecycle', 'two instances each receive their events, also after one goes',
        function (id, done) {
    var event = anyEvent();
    if (!event) {
      H.skip(id, plan ? 'the event plan names no event' : NO_PLAN);
      done();
      return;
    }
    var entry = event.entry;
    var property = event.property;
    var logs = {first: [], second: []};
    anyGlobal.corvelleDeviceCheckFirst = recorder(logs.first);
    anyGlobal.corvelleDeviceCheckSecond = recorder(logs.second);
    newInstance(function (first, problem) {
      if (!first) {
        H.fail(id, 'the first: ' + problem);
        done();
        return;
      }
      newInstance(function (second, secondProblem) {
        if (!second) {
          removeEmbed(first);
          H.fail(id, 'the second: ' + secondProblem);
          done();
          return;
        }
        // By name: the engine ties a function object to one instance of the
        // page and stops calling it when that one goes (docs/callbacks.md).
        first[property] = 'corvelleDeviceCheckFirst';
        second[property] = 'corvelleDeviceCheckSecond';
        var finish = function (problem) {
          removeEmbed(first);
          removeEmbed(second);
          if (problem) H.fail(id, property + ': ' + problem);
          else H.pass(id, property + ': ' + logs.first.length + ' and ' + logs.second.length + ' event(s)');
          done();
        };
        var raise = function (plugin, log, label, then) {
          var failed = runCalls(plugin, entry.calls);
          if (failed) {
            finish(label + ': ' + failed);
            return;
          }
          var before = log.length;
          waitFor(function () { return log.length > before; }, entry.waitMs, function (arrived) {
            if (!arrived) finish(label + ': no event within ' + entry.waitMs / 1000 + ' s');
            else then();
          });
        };
        raise(first, logs.first, 'the first', function () {
          raise(second, logs.second, 'the second', function () {
            removeEmbed(first);
            raise(second, logs.second, 'the second, after the first was removed', function () {
              finish(argumentsProblem(logs.first) || argumentsProblem(logs.second));
            });
          });
        });
      });
    });
  });

  // Reload, last: the page reloads itself with events in flight (when the
  // plan has a stream or an event); the outcomes so far survive in
  // window.name, and the reloaded page checks a new instance.
  var reloadWorks = H.declare('lifecycle', 'after a reload with events in flight, a new instance works');
  var reloadEvents = H.declare('lifecycle', 'after a reload, events arrive on the new instance');

  function beforeReload(next) {
    H.start(reloadWorks);
    var plugin = /** @type {any} */ (document.getElementById('reloaded'));
    waitFor(function () { return typeof plugin.GetPluginInfo === 'function'; }, INSTANCE_MS,
            function (ready) {
      if (!ready) {
        H.fail(reloadWorks, 'the page\'s embed got no plug-in instance');
        H.skip(reloadEvents, 'the reload was not done');
        next();
        return;
      }
      var failed = runCalls(plugin, plan ? plan.setup : []);
      var some = anyEvent();
      var inFlight = plan && (plan.stream || (some && some.entry));
      var counted = [];
      PROPERTIES.forEach(function (p) { plugin[p] = recorder(counted); });
      if (!failed && inFlight) failed = runCalls(plugin, inFlight.calls);
      if (failed) {
        H.fail(reloadWorks, 'before the reload: ' + failed);
        H.skip(reloadEvents, 'the reload was not done');
        next();
        return;
      }
      // Give the service a moment to have events under way, then reload.
      after(inFlight ? 300 : 0, function () {
        H.save({reloaded: true, inFlight: counted.length});
        global.location.reload();
      });
    });
  }

  function afterReload(saved) {
    var plugin = /** @type {any} */ (document.getElementById('reloaded'));
    waitFor(function () { return typeof plugin.GetPluginInfo === 'function'; }, INSTANCE_MS,
            function (ready) {
      if (!ready) {
        H.fail(reloadWorks, 'the reloaded page\'s embed got no plug-in instance');
        H.skip(reloadEvents, 'no instance after the reload');
        H.finish();
        return;
      }
      var problems = [];
      var info = call(plugin, 'GetPluginInfo', [0]);
      if (info.value !== 'CORVELLE-0001') problems.push('GetPluginInfo(0) gave ' + show(info.value));
      PROPERTIES.forEach(function (p) {
        if (plugin[p] !== undefined) problems.push(p + ' carried over: ' + show(plugin[p]));
      });
      var failed = runCalls(plugin, plan ? plan.setup : []);
      if (failed) problems.push('set-up: ' + failed);
      var time = call(plugin, 'GetEpochTime', []);
      if ('threw' in time || typeof time.value !== 'string') problems.push('GetEpochTime() did not return a String');
      if (problems.length) H.fail(reloadWorks, problems.join('; '));
      else H.pass(reloadWorks, saved.inFlight + ' event(s) had arrived before the reload');

      var event = anyEvent();
      if (!event) {
        H.skip(reloadEvents, plan ? 'the event plan names no event' : NO_PLAN);
        H.finish();
        return;
      }
      H.start(reloadEvents);
      var found = event;
      var log = [];
      plugin[found.property] = recorder(log);
      failed = runCalls(plugin, found.entry.calls);
      if (failed) {
        H.fail(reloadEvents, failed);
        H.finish();
        return;
      }
      waitFor(function () { return log.length > 0; }, found.entry.waitMs, function (arrived) {
        if (!arrived) H.fail(reloadEvents, found.property + ': no event within ' + found.entry.waitMs / 1000 + ' s');
        else H.pass(reloadEvents, found.property + ': ' + log.length + ' event(s)');
        H.finish();
      });
    });
  }

  // ------------------------------------------------------------- running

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

  global.addEventListener('load', function () {
    var restored = H.restore();
    try {
      plan = DeviceCheckPlan.read(global.location.search);
    } catch (e) {
      if (!restored) H.announce();
      H.cannotRun(e instanceof Error ? e.message : String(e));
      return;
    }
    var planLine = document.getElementById('plan');
    if (planLine) {
      var named = DeviceCheckPlan.named(global.location.search);
      planLine.textContent = named !== null ? 'Event plan: ' + named
                                            : 'No event plan: the checks that need an event are skipped.';
    }
    if (restored) {
      afterReload(restored.state);
      return;
    }
    H.announce();
    runSteps(function () { beforeReload(function () { H.finish(); }); });
  });
})(window);
