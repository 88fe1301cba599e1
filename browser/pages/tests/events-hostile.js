// Event texts that are code in the wrong place (quotes, backslashes, line
// breaks, U+2028/U+2029, a closing script tag, script injections, non-ASCII,
// empty texts, control characters, a long text) reach page script unchanged,
// for callbacks registered as function objects ("plugin") and as function
// names ("named"), each type at its own property.  Both instances make the
// service raise the same list for each of the four types
// (scenarios/events.json, trigger "hostile"); a NUL byte ends an event text.
'use strict';

/** Calls of the callbacks registered by name, as {tag, args}. */
var namedEvents = [];
var onHostileEntity = CorvelleSupport.recorder(namedEvents, 'entity');
var onHostileInvalid = CorvelleSupport.recorder(namedEvents, 'invalid');
var onHostileCaption = CorvelleSupport.recorder(namedEvents, 'caption');
var onHostileSync = CorvelleSupport.recorder(namedEvents, 'sync');

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const plugin = T.plugin();
  const named = T.plugin('named');
  const journal = new S.JournalCursor();
  const objectEvents = [];

  // The texts of scenarios/events.json's "hostile" events, in order.
  const HOSTILE = [
    ['say "hi"', "it's"],
    ['back\\slash', 'ends with a backslash\\'],
    ['line\nbreak', 'cr\r\nlf\ttab'],
    ['separator\u2028line', 'paragraph\u2029separator'],
    ['</script><script>window.injected = 1;</script>', '<!-- <script>'],
    ['"); window.injected = 2; ("', "'); window.injected = 3; ('"],
    ['\\"); window.injected = 4; //', '\\u0022 \\x22 \\n'],
    ['Grüße, 東京, 😀', 'e\u0301 \ufeff \u00a0'],
    ['', ''],
    ['\u0001\u001f\u007f', '${window.injected} `tick`'],
    ['long ' + S.pattern('"\\\n\u2028</script>é東 ', 3000), 'end']
  ];
  const TAGS = ['entity', 'invalid', 'caption', 'sync'];
  const expected = [];
  TAGS.forEach(function (tag) {
    HOSTILE.forEach(function (texts) { expected.push([tag, texts[0], texts[1]]); });
  });

  S.runSteps([
    function (next) {
      plugin.OnNotifyNamedEntity = S.recorder(objectEvents, 'entity');
      plugin.OnNotifyInvalidNamedEntity = S.recorder(objectEvents, 'invalid');
      plugin.OnNotifyClosecaption = S.recorder(objectEvents, 'caption');
      plugin.OnNotifySyncComplete = S.recorder(objectEvents, 'sync');
      named.OnNotifyNamedEntity = 'onHostileEntity';
      named.OnNotifyInvalidNamedEntity = 'onHostileInvalid';
      named.OnNotifyClosecaption = 'onHostileCaption';
      named.OnNotifySyncComplete = 'onHostileSync';
      journal.fresh();
      S.trigger(plugin, 'hostile');
      S.trigger(named, 'hostile');
      S.waitForCalls('all events by object', objectEvents, expected.length, function () {
        S.waitForCalls('all events by name', namedEvents, expected.length, next);
      });
    },
    function (next) {
      S.checkLog('texts by function object', objectEvents, expected);
      S.checkLog('texts by function name', namedEvents, expected);
      T.equal('no injected code ran', /** @type {any} */ (window).injected, undefined);
      // What the service raised, as its journal shows, is what arrived.
      const raised = journal.fresh().filter(function (r) { return r.kind === 'event'; });
      const connections = raised.map(function (r) { return r.connection; }).filter(
          function (c, i, all) { return all.indexOf(c) === i; });
      T.equal('events raised on two connections', connections.length, 2);
      connections.forEach(function (connection, i) {
        const texts = S.eventsOf(raised, connection).map(function (r) {
          return [TAGS[r.type], r.param1, r.param2];
        });
        S.checkLog('journal of connection ' + (i + 1) + ' matches the page',
                   texts.map(function (t) { return {tag: t[0], args: t.slice(1)}; }), expected);
      });
      // A NUL byte ends an event text.
      const mark = objectEvents.length;
      const namedMark = namedEvents.length;
      S.trigger(plugin, 'nul');
      S.trigger(named, 'nul');
      S.waitForCalls('the NUL event by object', objectEvents, mark + 1, function () {
        S.waitForCalls('the NUL event by name', namedEvents, namedMark + 1, function () {
          S.checkLog('a NUL byte ends the text (object)', objectEvents.slice(mark),
                     [['caption', 'before', '']]);
          S.checkLog('a NUL byte ends the text (name)', namedEvents.slice(namedMark),
                     [['caption', 'before', '']]);
          next();
        });
      });
    }
  ]);
});
