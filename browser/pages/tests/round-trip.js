// Calls the service and waits for the events each call brings before the
// next one, so that what the page sees (answers, events, their order) does
// not depend on timing.  The results hold exactly that and nothing of time.
window.addEventListener('load', function () {
  'use strict';
  var T = CorvelleTest, plugin = T.plugin();
  var properties = ['OnNotifyNamedEntity', 'OnNotifyInvalidNamedEntity', 'OnNotifyClosecaption',
                    'OnNotifySyncComplete'];
  /** @type {unknown[][]} */
  var events = [];
  /** @type {unknown[][]} */
  var answers = [];
  properties.forEach(function (property) {
    /** @type {any} */ (plugin)[property] = function (/** @type {string} */ a,
                                                     /** @type {string} */ b) {
      events.push([property, a, b]);
    };
  });

  /** @param {string} label  @param {() => unknown} call */
  function answer(label, call) {
    var value;
    try {
      value = call();
    } catch (e) {
      value = 'threw ' + e;
    }
    answers.push([label, value]);
  }
  /** @param {number} count  @param {() => void} then */
  function afterEvents(count, then) {
    T.waitFor(count + ' events', function () { return events.length >= count; }, 60000, then);
  }

  answer('Initialize', function () { return plugin.Initialize('round-trip', '1.0'); });
  answer('SyncDB first', function () { return plugin.SyncDB(1, 0, 0, 0, 0); });
  afterEvents(1, function () {
    answer('SyncDB again', function () { return plugin.SyncDB(1, 0, 0, 0, 0); });
    answer('StartCorvelle', function () { return plugin.StartCorvelle('7'); });
    afterEvents(4, function () {
      answer('GetCategory', function () { return plugin.GetCategory(1, 2, 'a', 'b'); });
      answer('GetEpochTime', function () { return plugin.GetEpochTime(); });
      answer('GetProgramInfo', function () { return plugin.GetProgramInfo(); });
      answer('StopCorvelle', function () { return plugin.StopCorvelle(); });
      T.note('answers', answers);
      T.note('events', events);
      T.equal('answers seen', answers.length, 8);
      T.equal('events seen', events.length, 4);
      T.finish();
    });
  });
});
