// The device check's lifecycle checks: teardown while events stream (from a
// timer and from inside a callback), two instances, and, last, a reload of
// the page.
(function (global) {
  'use strict';

  var H = DeviceCheck;
  var S = DeviceCheckCommon;
  var document = global.document;
  var anyGlobal = /** @type {any} */ (global);
  var show = S.show;
  var call = S.call;
  var waitFor = S.waitFor;
  var newInstance = S.newInstance;
  var removeEmbed = S.removeEmbed;
  var runCalls = S.runCalls;
  var callsText = S.callsText;
  var recorder = S.recorder;
  var argumentsProblem = S.argumentsProblem;
  var anyEvent = S.anyEvent;
  var check = S.check;
  var NO_PLAN = S.NO_PLAN;
  var INSTANCE_MS = S.INSTANCE_MS;

  var PROPERTIES = DeviceCheckContract.PROPERTIES;
  // After an embed is removed, how long a late callback is looked for.
  var QUIET_MS = 1000;
  // Events a stream must have given before its instance is torn down.
  var STREAM_EVENTS = 3;

  function after(ms, then) { global.setTimeout(then, ms); }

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
      var plan = S.plan();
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

  // Reload, last: the page reloads itself with events in flight (when the
  // plan has a stream or an event); the outcomes so far survive in
  // window.name, and the reloaded page checks a new instance.
  var reloadWorks = -1;
  var reloadEvents = -1;

  function beforeReload(next) {
    var plan = S.plan();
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
    var plan = S.plan();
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

  // Makes two instances, one after the other, and calls then(first, second);
  // when either cannot be made, check `id` fails (the first one made is
  // removed again) and done() is called instead.
  function twoInstances(id, done, then) {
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
        then(first, second);
      });
    });
  }

  // Declares the lifecycle checks and queues them, the reload last.
  function declare() {
    teardownCheck('teardown from a timer while events stream', false);
    teardownCheck('teardown from inside a callback while events stream', true);

    // Two instances at once.
    check('lifecycle', 'two instances work side by side, and one on its own after the other goes',
          function (id, done) {
      twoInstances(id, done, function (first, second) {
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

    check('lifecycle', 'two instances each receive their events, also after one goes',
          function (id, done) {
      var plan = S.plan();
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
      twoInstances(id, done, function (first, second) {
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

    reloadWorks = H.declare('lifecycle', 'after a reload with events in flight, a new instance works');
    reloadEvents = H.declare('lifecycle', 'after a reload, events arrive on the new instance');
    S.step(beforeReload);
  }

  // declare() queues the page's reload; afterReload(state) runs on the reloaded page
  // with the state saved before it.
  global.DeviceCheckLifecycle = {declare: declare, afterReload: afterReload};
})(window);
