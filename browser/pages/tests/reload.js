// A page that reloads itself once with location.reload() while the service
// raises events for it (twenty waiting for delivery, and a caption every
// 20 ms), then checks on the reloaded page that the plug-in works: a new
// instance with a new channel, no registrations carried over, methods and
// events as usual, and nothing of the old instance's channel after it was
// closed.  What the first load found and where it was is kept in
// window.name, which survives the reload.  Events come from
// scenarios/events.json.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const plugin = T.plugin();
  const journal = new S.JournalCursor();
  const KEY = 'corvelle-reload-test:';
  const calls = [];
  const EACH_TYPE = [['entity', 'type-0', 'second-0'], ['invalid', 'type-1', 'second-1'],
                     ['caption', 'type-2', 'second-2'], ['sync', 'type-3', 'second-3']];

  /** The connection the instance's commands go out on. */
  function connection() {
    journal.fresh();
    T.equal('SetUserPreference', plugin.SetUserPreference('which connection'), 1);
    const sent = journal.executes();
    return sent.length === 1 ? sent[0].connection : undefined;
  }

  function register() {
    plugin.OnNotifyNamedEntity = S.recorder(calls, 'entity');
    plugin.OnNotifyInvalidNamedEntity = S.recorder(calls, 'invalid');
    plugin.OnNotifyClosecaption = S.recorder(calls, 'caption');
    plugin.OnNotifySyncComplete = S.recorder(calls, 'sync');
  }

  /** First load: check that events arrive, then reload with events in flight. */
  function beforeReload() {
    T.equal('before: GetPluginInfo(0)', plugin.GetPluginInfo(0), 'CORVELLE-0001');
    const before = connection();
    register();
    S.trigger(plugin, 'each-type');
    S.waitForCalls('before: events arrive', calls, 4, function () {
      S.checkLog('before: events', calls, EACH_TYPE);
      S.trigger(plugin, 'stream');
      S.trigger(plugin, 'burst');
      const results = /** @type {any} */ (window).corvelleTestResults;
      window.name = KEY + JSON.stringify({connection: before, checks: results.checks.length,
                                          failures: results.failures});
      location.reload();
    });
  }

  /**
   * Reloaded page.
   * @param {{connection: number, checks: number, failures: Array<{name: string, detail: *}>}} first
   */
  function afterReload(first) {
    window.name = '';
    T.check('before the reload: ' + first.checks + ' checks', first.checks > 0);
    first.failures.forEach(function (f) { T.fail('before the reload: ' + f.name, f.detail); });

    T.equal('after: GetPluginInfo(0)', plugin.GetPluginInfo(0), 'CORVELLE-0001');
    T.equal('after: typeof GetEpochTime()', typeof plugin.GetEpochTime(), 'string');
    T.equal('after: no callback carried over', plugin.OnNotifyClosecaption, undefined);
    const after = connection();
    T.check('after: a new connection', after !== undefined && after !== first.connection,
            [first.connection, after]);

    register();
    S.trigger(plugin, 'each-type');
    S.waitForCalls('after: events arrive', calls, 4, function () {
      S.checkLog('after: events, and only the new ones', calls, EACH_TYPE);
      const records = T.readJournal() || [];
      const old = records.filter(function (r) { return r.connection === first.connection; });
      const closes = old.filter(function (r) { return r.kind === 'close'; });
      T.equal('the old channel was closed', closes.length, 1);
      if (closes.length === 1) {
        T.check('nothing raised on the old channel after its close', old.every(function (r) {
          return r.seq <= closes[0].seq;
        }));
      }
      T.check('the old channel had its twenty events raised', S.eventsOf(old, first.connection)
          .filter(function (r) { return String(r.param1).indexOf('burst ') === 0; }).length === 20);
      T.finish();
    });
  }

  const saved = window.name.indexOf(KEY) === 0 ? window.name.slice(KEY.length) : null;
  if (saved === null) {
    beforeReload();
  } else {
    const first = T.run('reading what the first load kept', function () {
      return JSON.parse(saved);
    });
    if (first) {
      afterReload(first);
    } else {
      T.finish();
    }
  }
});
