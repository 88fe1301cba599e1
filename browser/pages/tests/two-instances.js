// Two plug-in instances on one page: each has its own channel (its commands
// on its own connection), its own callback registrations and its own events,
// also when both receive events at the same time; removing one, with events
// waiting for both, leaves the other working (see the removal step for what
// QtWebKit does to function objects then).  A third instance added later
// works too.  Events come from scenarios/events.json.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const first = T.plugin();
  const second = T.plugin('second');
  const journal = new S.JournalCursor();
  /** Every callback call, as {tag, args}; tags name the instance. */
  const calls = [];

  /** The calls with tags starting with prefix, as [tag, text1, text2]. */
  function callsOf(prefix) {
    return calls.filter(function (c) { return c.tag.indexOf(prefix) === 0; });
  }
  function burst(tag) {
    const expected = [];
    for (let i = 1; i <= 20; ++i) expected.push([tag, 'burst ' + i, '']);
    return expected;
  }

  /**
   * The connection a call of the instance goes out on.
   * @param {CorvellePlugin} plugin
   * @param {string} name
   */
  function connectionOf(plugin, name) {
    journal.fresh();
    T.equal(name + ': SetUserPreference', plugin.SetUserPreference(name), 1);
    const sent = journal.executes();
    T.equal(name + ': one command sent', sent.length, 1);
    return sent.length === 1 ? sent[0].connection : undefined;
  }

  // Both instances started before the journal is looked at.
  T.equal('first: GetPluginInfo(0)', first.GetPluginInfo(0), 'CORVELLE-0001');
  T.equal('second: GetPluginInfo(0)', second.GetPluginInfo(0), 'CORVELLE-0001');
  const firstConnection = connectionOf(first, 'first');
  const secondConnection = connectionOf(second, 'second');
  T.check('each instance has its own connection', firstConnection !== secondConnection,
          [firstConnection, secondConnection]);

  const shared = S.recorder(calls, 'shared');
  const secondMarkers = [];
  const global = /** @type {any} */ (window);
  global.onSecondCaptionByName = S.recorder(calls, 'second-caption');
  global.onSecondSyncByName = S.recorder(calls, 'second-sync');
  global.onSecondMarkerByName = S.recorder(secondMarkers, 'marker');

  S.runSteps([
    // Registrations are per instance; events go to the instance that
    // received them.  The second instance's captions and sync-complete events
    // go to function names (see the removal step below for why).
    function (next) {
      first.OnNotifyNamedEntity = shared;
      first.OnNotifyInvalidNamedEntity = S.recorder(calls, 'first-invalid');
      first.OnNotifyClosecaption = S.recorder(calls, 'first-caption');
      first.OnNotifySyncComplete = S.recorder(calls, 'first-sync');
      T.equal('second: nothing registered yet', second.OnNotifyClosecaption, undefined);
      second.OnNotifyNamedEntity = shared;
      second.OnNotifyInvalidNamedEntity = S.recorder(calls, 'second-invalid');
      second.OnNotifyClosecaption = 'onSecondCaptionByName';
      second.OnNotifySyncComplete = 'onSecondSyncByName';
      T.check('the two instances keep different callbacks',
              first.OnNotifyInvalidNamedEntity !== second.OnNotifyInvalidNamedEntity);
      T.check('one function on both', first.OnNotifyNamedEntity === shared &&
                                      second.OnNotifyNamedEntity === shared);
      T.check('a name on one instance only',
              second.OnNotifyClosecaption === 'onSecondCaptionByName' &&
              typeof first.OnNotifyClosecaption === 'function');
      S.trigger(first, 'each-type');
      S.waitForCalls('the first instance\'s events', calls, 4, function () {
        S.trigger(second, 'each-type');
        S.waitForCalls('the second instance\'s events', calls, 8, function () {
          S.checkLog('each instance\'s events to its own callbacks', calls, [
            ['shared', 'type-0', 'second-0'], ['first-invalid', 'type-1', 'second-1'],
            ['first-caption', 'type-2', 'second-2'], ['first-sync', 'type-3', 'second-3'],
            ['shared', 'type-0', 'second-0'], ['second-invalid', 'type-1', 'second-1'],
            ['second-caption', 'type-2', 'second-2'], ['second-sync', 'type-3', 'second-3']
          ]);
          next();
        });
      });
    },
    // Events for both at once: each gets its own, in order.
    function (next) {
      calls.length = 0;
      S.trigger(first, 'burst');
      S.trigger(second, 'burst');
      S.waitForCalls('both bursts', calls, 40, function () {
        S.checkLog('the first instance\'s burst', callsOf('first'), burst('first-caption'));
        S.checkLog('the second instance\'s burst', callsOf('second'), burst('second-caption'));
        T.equal('nothing else', calls.length, 40);
        next();
      });
    },
    // The first removed while events wait for both: the second gets all of
    // its own, the first none.  The second's callbacks here are names:
    // QtWebKit ties a function object that page script hands to a plug-in to
    // one plug-in instance of the page (whichever it finds first, not
    // necessarily the one it was handed to), and once that instance is
    // destroyed the browser no longer calls the function for anybody.  So
    // function objects registered before another instance is removed may go
    // silent (seen in most runs); names, evaluated in the page's window, do
    // not.  The next step registers function objects again.
    function (next) {
      calls.length = 0;
      second.OnNotifySyncComplete = 'onSecondMarkerByName';
      S.trigger(first, 'burst');
      S.trigger(second, 'burst');
      S.removeEmbed(first);
      S.afterMarker(second, secondMarkers, function () {
        S.checkLog('the second instance still gets its events', callsOf('second'),
                   burst('second-caption'));
        T.equal('the removed instance gets none', callsOf('first').length, 0);
        T.equal('the removed element has no plug-in methods', typeof first.GetEpochTime,
                'undefined');
        const records = journal.fresh();
        T.equal('the first channel was closed', records.filter(function (r) {
          return r.kind === 'close' && r.connection === firstConnection;
        }).length, 1);
        T.equal('the second channel is open', records.filter(function (r) {
          return r.kind === 'close' && r.connection === secondConnection;
        }).length, 0);
        next();
      });
    },
    // The second keeps working: calls on its own connection; function objects
    // registered now are called.
    function (next) {
      T.equal('second: SetUserPreference afterwards', connectionOf(second, 'second again'),
              secondConnection);
      T.equal('second: typeof GetEpochTime()', typeof second.GetEpochTime(), 'string');
      T.equal('second: its name still reads back', second.OnNotifyClosecaption,
              'onSecondCaptionByName');
      calls.length = 0;
      second.OnNotifyNamedEntity = S.recorder(calls, 'second-entity-again');
      S.trigger(second, 'raise', '0');
      S.waitForCalls('the second instance\'s event after the removal', calls, 1, function () {
        S.checkLog('its event', calls, [['second-entity-again', 'type-0', 'second-0']]);
        next();
      });
    },
    // A third instance, added by script, has a new connection and its own
    // events.
    function (next) {
      const third = /** @type {CorvellePlugin} */ (/** @type {any} */ (S.addEmbed('third')));
      T.equal('third: GetPluginInfo(0)', third.GetPluginInfo(0), 'CORVELLE-0001');
      const thirdConnection = connectionOf(third, 'third');
      T.check('the third instance has a new connection',
              thirdConnection !== undefined && thirdConnection !== firstConnection &&
              thirdConnection !== secondConnection, thirdConnection);
      calls.length = 0;
      third.OnNotifyClosecaption = S.recorder(calls, 'third-caption');
      S.trigger(third, 'raise', '2');
      S.trigger(second, 'raise', '2');  // by name: onSecondCaptionByName
      S.waitForCalls('events of the second and third instances', calls, 2, function () {
        S.checkLog('the third instance\'s event', callsOf('third'),
                   [['third-caption', 'type-2', 'second-2']]);
        S.checkLog('the second instance\'s event', callsOf('second'),
                   [['second-caption', 'type-2', 'second-2']]);
        next();
      });
    }
  ]);
});
