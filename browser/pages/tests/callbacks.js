// The four callback properties through page script: function objects on one
// instance ("plugin"), function names on another ("named"); read back
// (identity, the name), replace (also between an event and its delivery, and
// from inside a callback), null and other non-callbacks not clearing, both
// forms on one property, callbacks that throw, that are no functions, or that
// call the plug-in again.  Events come from scenarios/events.json.
'use strict';

/** Calls of the callbacks registered by name, as {tag, args}. */
var namedCalls = [];
var onEntityByName = CorvelleSupport.recorder(namedCalls, 'entity');
var onInvalidByName = CorvelleSupport.recorder(namedCalls, 'invalid');
var onCaptionByName = CorvelleSupport.recorder(namedCalls, 'caption');
var onCaptionOtherByName = CorvelleSupport.recorder(namedCalls, 'caption-other');
var onSyncByName = CorvelleSupport.recorder(namedCalls, 'sync');

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const plugin = T.plugin();
  const named = T.plugin('named');
  const any = /** @type {any} */ (plugin);
  const anyNamed = /** @type {any} */ (named);

  /** Calls of the function objects, as {tag, args}. */
  const calls = [];
  const onEntity = S.recorder(calls, 'entity');
  const onInvalid = S.recorder(calls, 'invalid');
  const onCaption = S.recorder(calls, 'caption');
  const onSync = S.recorder(calls, 'sync');
  const EACH_TYPE = [['entity', 'type-0', 'second-0'], ['invalid', 'type-1', 'second-1'],
                     ['caption', 'type-2', 'second-2'], ['sync', 'type-3', 'second-3']];
  const NOT_CALLBACKS = [null, undefined, 0, 42, NaN, true, false];

  /** The calls logged since mark, as [tag, text1, text2]. */
  function expectCalls(name, log, mark, expected, then) {
    S.waitForCalls(name, log, mark + expected.length, function () {
      S.checkLog(name, log.slice(mark), expected);
      then();
    });
  }

  S.runSteps([
    // Function objects: read back as the same object; each type's event
    // reaches its own property's callback with two Strings.
    function (next) {
      plugin.OnNotifyNamedEntity = onEntity;
      plugin.OnNotifyInvalidNamedEntity = onInvalid;
      plugin.OnNotifyClosecaption = onCaption;
      plugin.OnNotifySyncComplete = onSync;
      T.check('OnNotifyNamedEntity reads back the same function', plugin.OnNotifyNamedEntity === onEntity);
      T.check('OnNotifyInvalidNamedEntity reads back the same function',
              plugin.OnNotifyInvalidNamedEntity === onInvalid);
      T.check('OnNotifyClosecaption reads back the same function', plugin.OnNotifyClosecaption === onCaption);
      T.check('OnNotifySyncComplete reads back the same function', plugin.OnNotifySyncComplete === onSync);
      T.equal('typeof a registered function', typeof plugin.OnNotifyClosecaption, 'function');
      S.trigger(plugin, 'each-type');
      expectCalls('each type to its own function object', calls, 0, EACH_TYPE, next);
    },
    // A name next to a function object: reading gives the name, events call
    // the object.
    function (next) {
      plugin.OnNotifyNamedEntity = 'onEntityByName';
      plugin.OnNotifyInvalidNamedEntity = 'onInvalidByName';
      T.equal('a name next to an object reads back as the name', plugin.OnNotifyNamedEntity,
              'onEntityByName');
      T.equal('the other name', plugin.OnNotifyInvalidNamedEntity, 'onInvalidByName');
      const mark = calls.length;
      S.trigger(plugin, 'each-type');
      expectCalls('objects are called, not the names beside them', calls, mark, EACH_TYPE,
                  function () {
                    T.equal('no function called by name', namedCalls.length, 0);
                    next();
                  });
    },
    // Replacing the object; replacing it again between the event and its
    // delivery: the callback registered at delivery is called.
    function (next) {
      const replacement = S.recorder(calls, 'caption-2');
      plugin.OnNotifyClosecaption = replacement;
      T.check('the replacement reads back', plugin.OnNotifyClosecaption === replacement);
      let mark = calls.length;
      S.trigger(plugin, 'raise', '2');
      expectCalls('the replacement is called', calls, mark, [['caption-2', 'type-2', 'second-2']],
                  function () {
                    mark = calls.length;
                    S.trigger(plugin, 'raise', '2');
                    plugin.OnNotifyClosecaption = S.recorder(calls, 'caption-3');
                    expectCalls('replaced after the event was raised: the new one is called',
                                calls, mark, [['caption-3', 'type-2', 'second-2']], next);
                  });
    },
    // null, undefined, numbers and booleans clear nothing.
    function (next) {
      const caption = plugin.OnNotifyClosecaption;
      NOT_CALLBACKS.forEach(function (value) {
        T.run('assigning ' + S.show(value), function () {
          any.OnNotifyClosecaption = value;
          any.OnNotifyNamedEntity = value;
        });
        T.check('assigning ' + S.show(value) + ' keeps the function',
                plugin.OnNotifyClosecaption === caption);
        T.equal('assigning ' + S.show(value) + ' keeps the name', plugin.OnNotifyNamedEntity,
                'onEntityByName');
      });
      const mark = calls.length;
      S.trigger(plugin, 'each-type');
      expectCalls('callbacks still registered', calls, mark,
                  [EACH_TYPE[0], EACH_TYPE[1], ['caption-3', 'type-2', 'second-2'], EACH_TYPE[3]],
                  next);
    },
    // One function object on two properties.
    function (next) {
      const shared = S.recorder(calls, 'shared');
      plugin.OnNotifyClosecaption = shared;
      plugin.OnNotifySyncComplete = shared;
      T.check('the shared function reads back on both',
              plugin.OnNotifyClosecaption === shared && plugin.OnNotifySyncComplete === shared);
      const mark = calls.length;
      S.trigger(plugin, 'each-type');
      expectCalls('one function on two properties', calls, mark,
                  [EACH_TYPE[0], EACH_TYPE[1], ['shared', 'type-2', 'second-2'],
                   ['shared', 'type-3', 'second-3']],
                  next);
    },
    // An object that is no function: its events come to nothing, and
    // nothing else breaks.  (The entity event raised after it shows when the
    // event for the non-function has been dealt with.)
    function (next) {
      const notAFunction = {name: 'not a function'};
      any.OnNotifySyncComplete = notAFunction;
      T.check('an object that is no function reads back', any.OnNotifySyncComplete === notAFunction);
      const mark = calls.length;
      S.trigger(plugin, 'each-type');
      S.trigger(plugin, 'raise', '0');
      expectCalls('the event for a non-function is dropped', calls, mark,
                  [EACH_TYPE[0], EACH_TYPE[1], ['shared', 'type-2', 'second-2'], EACH_TYPE[0]],
                  function () {
                    plugin.OnNotifySyncComplete = S.recorder(calls, 'sync-after');
                    S.trigger(plugin, 'raise', '3');
                    expectCalls('a function registered after it', calls, mark + 4,
                                [['sync-after', 'type-3', 'second-3']], next);
                  });
    },
    // A callback that throws: the exception goes nowhere, later events come.
    function (next) {
      const mark = calls.length;
      const log = S.recorder(calls, 'thrower');
      plugin.OnNotifyClosecaption = function (text1, text2) {
        log(text1, text2);
        throw new Error('thrown by a callback');
      };
      S.trigger(plugin, 'burst');
      const expected = [];
      for (let i = 1; i <= 20; ++i) expected.push(['thrower', 'burst ' + i, '']);
      expectCalls('a callback that throws gets every event', calls, mark, expected, next);
    },
    // A callback that replaces itself: the first event reaches it, the rest
    // its replacement.
    function (next) {
      const mark = calls.length;
      const second = S.recorder(calls, 'second');
      const first = S.recorder(calls, 'first');
      plugin.OnNotifyClosecaption = function (text1, text2) {
        first(text1, text2);
        plugin.OnNotifyClosecaption = second;
      };
      S.trigger(plugin, 'burst');
      const expected = [['first', 'burst 1', '']];
      for (let i = 2; i <= 20; ++i) expected.push(['second', 'burst ' + i, '']);
      expectCalls('a callback replaced by itself', calls, mark, expected, next);
    },
    // A callback that calls the plug-in, and makes it raise another event.
    function (next) {
      const mark = calls.length;
      const log = S.recorder(calls, 'caller');
      plugin.OnNotifySyncComplete = S.recorder(calls, 'sync');
      plugin.OnNotifyClosecaption = function (text1, text2) {
        log(text1, text2);
        T.equal('GetPluginInfo(0) inside a callback', plugin.GetPluginInfo(0), 'CORVELLE-0001');
        T.equal('typeof GetEpochTime() inside a callback', typeof plugin.GetEpochTime(), 'string');
        S.trigger(plugin, 'raise', '3');
      };
      S.trigger(plugin, 'raise', '2');
      expectCalls('a callback that calls the plug-in', calls, mark,
                  [['caller', 'type-2', 'second-2'], ['sync', 'type-3', 'second-3']], next);
    },
    // A function assigned to another name is no registration.
    function (next) {
      const stray = S.recorder(calls, 'stray');
      T.run('assigning a function to OnNotifyOther', function () { any.OnNotifyOther = stray; });
      T.note('typeof OnNotifyOther after assigning a function', typeof any.OnNotifyOther);
      T.run('assigning a String to OnNotifyOther', function () { any.OnNotifyText = 'onSyncByName'; });
      const mark = calls.length;
      S.trigger(plugin, 'each-type');
      expectCalls('other names get no events', calls, mark,
                  [EACH_TYPE[0], EACH_TYPE[1], ['caller', 'type-2', 'second-2'],
                   ['sync', 'type-3', 'second-3'], ['sync', 'type-3', 'second-3']],
                  next);
    },

    // Function names (a second instance, where no object is registered).
    function (next) {
      named.OnNotifyNamedEntity = 'onEntityByName';
      named.OnNotifyInvalidNamedEntity = 'onInvalidByName';
      named.OnNotifyClosecaption = 'onCaptionByName';
      named.OnNotifySyncComplete = 'onSyncByName';
      T.equal('a name reads back', named.OnNotifyClosecaption, 'onCaptionByName');
      T.equal('typeof a registered name', typeof named.OnNotifySyncComplete, 'string');
      T.equal('the other instance keeps its function', typeof plugin.OnNotifyClosecaption,
              'function');
      S.trigger(named, 'each-type');
      expectCalls('each type to its own function name', namedCalls, 0, EACH_TYPE, next);
    },
    function (next) {
      named.OnNotifyClosecaption = 'onCaptionOtherByName';
      T.equal('a replaced name reads back', named.OnNotifyClosecaption, 'onCaptionOtherByName');
      NOT_CALLBACKS.forEach(function (value) {
        anyNamed.OnNotifyClosecaption = value;
      });
      T.equal('null and others keep the name', named.OnNotifyClosecaption, 'onCaptionOtherByName');
      const mark = namedCalls.length;
      S.trigger(named, 'each-type');
      expectCalls('the replacement name is called', namedCalls, mark,
                  [EACH_TYPE[0], EACH_TYPE[1], ['caption-other', 'type-2', 'second-2'],
                   EACH_TYPE[3]],
                  next);
    },
    // An empty name and the name of no function: nothing is called and the
    // page sees no error (the entity event raised after them shows when they
    // have been dealt with); registering a good name again works.
    function (next) {
      named.OnNotifySyncComplete = '';
      T.equal('an empty name reads back as ""', named.OnNotifySyncComplete, '');
      named.OnNotifyInvalidNamedEntity = 'noSuchFunctionByName';
      const mark = namedCalls.length;
      S.trigger(named, 'raise', '3');
      S.trigger(named, 'raise', '1');
      S.trigger(named, 'raise', '0');
      expectCalls('empty and unknown names call nothing', namedCalls, mark, [EACH_TYPE[0]],
                  function () {
                    named.OnNotifySyncComplete = 'onSyncByName';
                    named.OnNotifyInvalidNamedEntity = 'onInvalidByName';
                    S.trigger(named, 'raise', '3');
                    S.trigger(named, 'raise', '1');
                    expectCalls('good names again', namedCalls, mark + 1,
                                [EACH_TYPE[3], EACH_TYPE[1]], next);
                  });
    },
    // An object added next to the name: the object is called, reading still
    // gives the name.
    function (next) {
      const mark = calls.length;
      const namedMark = namedCalls.length;
      const object = S.recorder(calls, 'caption-object');
      named.OnNotifyClosecaption = object;
      T.equal('the name still reads back', named.OnNotifyClosecaption, 'onCaptionOtherByName');
      S.trigger(named, 'raise', '2');
      S.trigger(named, 'raise', '3');
      expectCalls('the object beside the name is called', calls, mark,
                  [['caption-object', 'type-2', 'second-2']], function () {
                    S.waitForCalls('the sync event after it', namedCalls, namedMark + 1, function () {
                      S.checkLog('only the sync event by name', namedCalls.slice(namedMark),
                                 [['sync', 'type-3', 'second-3']]);
                      next();
                    });
                  });
    }
  ]);
});
