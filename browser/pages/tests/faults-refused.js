// The channel refused at open (scenarios/faults-refused.json): the plug-in
// does not notice, so every method that sends a command fails as on an
// error answer (code methods 0, text methods ""), GetPluginInfo still
// answers, and no callback is ever called, neither for the scenario's events
// on open nor for those its commands would raise.  The journal shows the
// refused open and no command: the library answers them itself.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const plugin = T.plugin();
  const any = /** @type {any} */ (plugin);
  const calls = [];

  T.equal('GetPluginInfo(0)', plugin.GetPluginInfo(0), 'CORVELLE-0001');
  ['OnNotifyNamedEntity', 'OnNotifyInvalidNamedEntity', 'OnNotifyClosecaption',
   'OnNotifySyncComplete'].forEach(function (name) {
    any[name] = S.recorder(calls, name);
  });

  // Every method that sends a command, with its result on an error answer.
  /** @type {Array<{method: string, args: Array<*>, result: *}>} */
  const METHODS = [
    ['Initialize', ['a', 'b'], 0], ['Finalize', [], 0], ['SetOption', ['raise', '2', ''], 0],
    ['SetUserPreference', ['x'], 0], ['StartCorvelle', [''], 0], ['StopCorvelle', [], 0],
    ['SyncDB', [1, 2, 3, 4, 5], 0], ['RemoveDB', [1], 0], ['DeleteBookmark', [1, '', '', ''], 0],
    ['UpdateBookmark', [1, 'x', '', ''], 0], ['StartUPnP', [], 0], ['StopUPnP', [], 0],
    ['GetCategory', [1, 2, 3, 4], ''], ['GetEntityInfo', [], ''], ['AddBookmark', ['x'], ''],
    ['GetBookmarkNum', [], ''], ['GetBookmarkInfo', [], ''], ['SearchBookmarkInfo', ['x'], ''],
    ['GetEpochTime', [], ''], ['GetLocalTime', [1], ''], ['GetUPnPDeviceInfo', [], ''],
    ['GetProgramInfo', [], '']
  ].map(function (row) {
    return {method: String(row[0]), args: /** @type {Array<*>} */ (row[1]), result: row[2]};
  });
  METHODS.forEach(function (m) {
    T.equal(m.method + ' on a refused channel', T.run(m.method, function () {
      return any[m.method].apply(plugin, m.args);
    }), m.result);
  });

  S.runSteps([
    // The scenario's events on open are due at once and after 100 ms; a
    // second apart, none has come.  (Waiting longer could only miss one.)
    function (next) {
      window.setTimeout(next, 1000);
    },
    function (next) {
      S.checkLog('no callback', calls, []);
      const records = T.readJournal() || [];
      const opens = records.filter(function (r) { return r.kind === 'open'; });
      T.equal('one channel opened', opens.length, 1);
      T.check('its open is refused', opens.length === 1 && opens[0].refused === true, opens);
      T.equal('no command reached the service',
              records.filter(function (r) { return r.kind === 'execute'; }).length, 0);
      T.equal('no event raised', records.filter(function (r) { return r.kind === 'event'; }).length, 0);
      next();
    }
  ]);
});
