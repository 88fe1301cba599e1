// The device check's callback checks: the four callback properties keep
// what is registered, and each receives an event the service raises (the
// event plan says which calls make the service raise it), also by name.
(function (global) {
  'use strict';

  var H = DeviceCheck;
  var S = DeviceCheckCommon;
  var show = S.show;
  var waitFor = S.waitFor;
  var newInstance = S.newInstance;
  var removeEmbed = S.removeEmbed;
  var runCalls = S.runCalls;
  var callsText = S.callsText;
  var recorder = S.recorder;
  var argumentsProblem = S.argumentsProblem;
  var check = S.check;
  var NO_PLAN = S.NO_PLAN;

  var PROPERTIES = DeviceCheckContract.PROPERTIES;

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

  // Declares the callback checks and queues them.
  function declare() {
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

    PROPERTIES.forEach(function (property) {
      check('callbacks', property + ' receives an event the service raises', function (id, done) {
        var plan = S.plan();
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
      var plan = S.plan();
      var event = S.anyEvent();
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
  }

  global.DeviceCheckCallbacks = {declare: declare};
})(window);
