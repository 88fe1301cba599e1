// The plug-in object's face (which names are methods), GetPluginInfo, and the
// time, programme and UPnP methods as page script calls them: GetEpochTime,
// GetLocalTime, GetUPnPDeviceInfo, GetProgramInfo, StartUPnP and StopUPnP.
// For each call: what script gets back and exactly which command the service
// received.  The service's clock stands still (scenarios/methods-time.json).
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const FAILS = S.FAILS;
  const plugin = T.plugin();
  const any = /** @type {any} */ (plugin);
  const journal = new S.JournalCursor();
  const ZEROS = ['0', '0', '0', '0'];
  const DIGITS = '0123456789';
  const EPOCH = '1714587300';
  const LOCAL_TIME = '2024-05-01 20:15:00';  // EPOCH at UTC+2
  const check = function (c) { return S.checkCall(plugin, journal, c); };

  // The 23 methods are functions; other names, and the callback properties,
  // are not methods.
  const METHODS = [
    'GetPluginInfo', 'Initialize', 'Finalize', 'SetOption', 'SetUserPreference', 'GetCategory',
    'StartCorvelle', 'StopCorvelle', 'SyncDB', 'RemoveDB', 'AddBookmark', 'DeleteBookmark',
    'UpdateBookmark', 'GetBookmarkNum', 'GetBookmarkInfo', 'SearchBookmarkInfo', 'GetEntityInfo',
    'GetEpochTime', 'GetLocalTime', 'GetUPnPDeviceInfo', 'GetProgramInfo', 'StartUPnP', 'StopUPnP'
  ];
  METHODS.forEach(function (name) {
    T.equal('typeof ' + name, typeof any[name], 'function');
  });
  journal.fresh();  // the instance has started: its start-up command
  ['NoSuchMethod', 'getepochtime', 'GETEPOCHTIME', 'toString2'].forEach(function (name) {
    T.equal('typeof ' + name, typeof any[name], 'undefined');
  });
  T.run('calling an unknown method', function () {
    try {
      any.NoSuchMethod();
      T.fail('calling an unknown method throws', 'it returned');
    } catch (e) {
      T.check('calling an unknown method throws a TypeError', e instanceof TypeError, String(e));
    }
  });
  ['OnNotifyNamedEntity', 'OnNotifyInvalidNamedEntity', 'OnNotifyClosecaption',
   'OnNotifySyncComplete'].forEach(function (name) {
    T.equal('typeof ' + name + ' before any registration', typeof any[name], 'undefined');
    T.check(name + ' is a property of the plug-in object', name in any);
    try {
      any[name]();
      T.fail(name + '() throws', 'it returned');
    } catch (e) {
      T.check(name + '() throws a TypeError', e instanceof TypeError, String(e));
    }
  });
  // Calling the object itself answers nothing, without an exception.
  T.equal('calling the plug-in object', T.run('calling the plug-in object', function () {
    return any('x', 1);
  }), undefined);
  T.equal('nothing sent for the object face', journal.executes().length, 0);

  // GetPluginInfo: answered by the plug-in, nothing sent.  Selector 0 (also
  // from a Number that truncates to 0) gives the version; anything else,
  // also a String or no argument, gives "".
  S.argumentValues().forEach(function (entry) {
    const selector = entry.number === null ? 1000 : entry.number;
    check({method: 'GetPluginInfo', args: [entry.value], sent: null,
           result: selector === 0 ? 'CORVELLE-0001' : '',
           label: 'GetPluginInfo(' + S.show(entry.value) + ')'});
  });
  [
    {method: 'GetPluginInfo', args: [], result: '', sent: null},
    {method: 'GetPluginInfo', args: [0, 'x', {}], result: 'CORVELLE-0001', sent: null},
    {method: 'GetPluginInfo', args: [1, 0], result: '', sent: null},
    {method: 'GetPluginInfo', args: ['0'], result: '', sent: null}
  ].forEach(check);

  [
    {method: 'GetEpochTime', args: [], result: EPOCH, sent: ZEROS},
    {method: 'GetLocalTime', args: [3], result: LOCAL_TIME, sent: ['3', '0', '0', '0']},
    {method: 'GetLocalTime', args: [3.99], result: LOCAL_TIME, sent: ['3', '0', '0', '0']},
    {method: 'GetLocalTime', args: ['3'], result: LOCAL_TIME, sent: ['3', '0', '0', '0']},
    {method: 'GetLocalTime', args: ['  12 o\'clock'], result: LOCAL_TIME,
     sent: ['12', '0', '0', '0']},
    // 1023 bytes (1020 digits and a three-byte letter): the most that fits.
    {method: 'GetUPnPDeviceInfo', args: [], result: S.pattern(DIGITS, 1020) + '東', sent: ZEROS},
    // 1024 bytes: cut before the two-byte letter.
    {method: 'GetProgramInfo', args: [], result: S.pattern(DIGITS, 1022), sent: ZEROS},
    {method: 'StartUPnP', args: [], result: 1, sent: ZEROS},
    {method: 'StopUPnP', args: [], result: 0, sent: ZEROS},
    {method: 'StopUPnP', args: [], result: 0, sent: ZEROS},
    {method: 'StartUPnP', args: [], result: 1, sent: ZEROS}
  ].forEach(check);

  // GetLocalTime reads a Number, or the leading digits of a String; below 1
  // it sends nothing and answers "".
  S.argumentValues().forEach(function (entry) {
    const n = entry.number === null ? entry.digits : entry.number;
    check({method: 'GetLocalTime', args: [entry.value], result: n >= 1 ? LOCAL_TIME : '',
           sent: n >= 1 ? [String(n), '0', '0', '0'] : null,
           label: 'GetLocalTime(' + S.show(entry.value) + ')'});
  });

  S.checkArgumentCounts(plugin, journal, {
    GetEpochTime: 0, GetLocalTime: 1, GetUPnPDeviceInfo: 0, GetProgramInfo: 0, StartUPnP: 0,
    StopUPnP: 0
  });

  // Typed calls as a page writes them.
  T.equal('GetPluginInfo(0)', plugin.GetPluginInfo(0), 'CORVELLE-0001');
  T.equal('GetEpochTime()', plugin.GetEpochTime(), EPOCH);
  T.equal('GetLocalTime(1)', plugin.GetLocalTime(1), LOCAL_TIME);
  T.equal('StartUPnP()', plugin.StartUPnP(), 1);
  T.finish();
});
