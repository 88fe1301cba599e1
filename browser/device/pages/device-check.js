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
//
// The checks are in scripts of their own, loaded before this one:
// method-checks.js, callback-checks.js and lifecycle-checks.js, with what
// they share in check-common.js.  This script declares them in the order
// they run and runs them once the page has loaded.
(function (global) {
  'use strict';

  var H = DeviceCheck;
  var document = global.document;

  // What the page's other scripts define, in the order they load; the last
  // three are the parts of the check, in the order their checks run.
  var SCRIPTS = ['DeviceCheckContract', 'DeviceCheckPlan', 'DeviceCheckCommon',
                 'DeviceCheckMethods', 'DeviceCheckCallbacks', 'DeviceCheckLifecycle'];
  var PARTS = SCRIPTS.slice(-3);

  global.addEventListener('load', function () {
    // A script that did not load would leave its checks out unnoticed.
    var missing = SCRIPTS.filter(function (name) { return !global[name]; });
    if (missing.length) {
      H.announce();
      H.cannotRun('the page is incomplete: ' + missing.join(', ') + ' not defined (a script of the page did not load)');
      return;
    }
    var S = DeviceCheckCommon;
    PARTS.forEach(function (name) { global[name].declare(); });
    var restored = H.restore();
    try {
      S.usePlan(DeviceCheckPlan.read(global.location.search));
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
      DeviceCheckLifecycle.afterReload(restored.state);
      return;
    }
    H.announce();
    S.runSteps(function () { H.finish(); });
  });
})(window);
