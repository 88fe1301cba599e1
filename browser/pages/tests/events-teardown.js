// Plug-in instances destroyed while events wait for delivery: the embed
// removed, or hidden with display:none, right after the service raised
// twenty events; removed by its own callback (function object and function
// name) during the first of them; removed while the service raises events on
// a schedule.  Nothing reaches a destroyed instance's callbacks, nothing
// crashes, and the page and its other instances keep working.  The instance
// "plugin" stays: once its "marker" event arrives, everything raised before
// it has been delivered or dropped.  Events come from scenarios/events.json.
'use strict';

/** Calls of the callbacks registered by name, as {tag, args}. */
var teardownNamedCalls = [];
var onDoomedCaptionByName = CorvelleSupport.recorder(teardownNamedCalls, 'doomed-by-name');
var recordRemovedByName = CorvelleSupport.recorder(teardownNamedCalls, 'removes-itself-by-name');
/**
 * Registered by name: removes its own embed during the first event.
 * @param {string} text1
 * @param {string} text2
 */
function removeOwnEmbedByName(text1, text2) {
  recordRemovedByName(text1, text2);
  const embed = document.getElementById('removes-itself-by-name');
  if (embed) CorvelleSupport.removeEmbed(embed);
}

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const survivor = T.plugin();
  const box = /** @type {HTMLElement} */ (document.getElementById('instances'));
  const journal = new S.JournalCursor();
  const markers = [];
  const survivorCalls = [];
  /** All records of the journal seen so far. */
  const records = [];
  survivor.OnNotifySyncComplete = S.recorder(markers, 'marker');
  survivor.OnNotifyClosecaption = S.recorder(survivorCalls, 'survivor');

  function readJournal() {
    Array.prototype.push.apply(records, journal.fresh());
  }

  /**
   * A new instance with its start-up done; returns it and its connection.
   * @param {string} id
   * @returns {{embed: CorvellePlugin, connection: (number|undefined)}}
   */
  function newInstance(id) {
    readJournal();
    const embed = /** @type {CorvellePlugin} */ (/** @type {any} */ (S.addEmbed(id, box)));
    T.equal(id + ': GetPluginInfo(0)', embed.GetPluginInfo(0), 'CORVELLE-0001');
    const fresh = journal.fresh();
    Array.prototype.push.apply(records, fresh);
    const opens = fresh.filter(function (r) { return r.kind === 'open'; });
    T.equal(id + ': one channel opened', opens.length, 1);
    return {embed: embed, connection: opens.length === 1 ? opens[0].connection : undefined};
  }

  /**
   * Checks the journal for a destroyed instance: its channel was closed, and
   * it raised `raised` events, none after the close.
   */
  function checkClosed(name, connection, raised) {
    readJournal();
    const own = records.filter(function (r) { return r.connection === connection; });
    const close = own.filter(function (r) { return r.kind === 'close'; });
    T.equal(name + ': its channel was closed', close.length, 1);
    if (close.length !== 1) return;
    const events = own.filter(function (r) { return r.kind === 'event'; });
    if (raised !== undefined) T.equal(name + ': events the service raised', events.length, raised);
    T.check(name + ': no event raised after the close', events.every(function (r) {
      return r.seq < close[0].seq;
    }), events.length);
  }

  /** The element of a destroyed instance has no plug-in methods any more. */
  function checkNoMethods(name, embed) {
    T.equal(name + ': typeof GetEpochTime after destruction', typeof embed.GetEpochTime,
            'undefined');
  }

  S.runSteps([
    // Removed with twenty events waiting.
    function (next) {
      const calls = [];
      const doomed = newInstance('doomed');
      doomed.embed.OnNotifyClosecaption = S.recorder(calls, 'doomed');
      const stale = doomed.embed.GetEpochTime;
      S.trigger(doomed.embed, 'burst');
      S.removeEmbed(doomed.embed);
      checkNoMethods('removed', doomed.embed);
      T.run('a method kept from a removed instance', function () {
        try {
          stale.call(doomed.embed);
          T.fail('a kept method of a removed instance throws', 'it returned');
        } catch (e) {
          T.check('a kept method of a removed instance throws a TypeError', e instanceof TypeError,
                  String(e));
        }
      });
      S.afterMarker(survivor, markers, function () {
        T.equal('removed: no event delivered', calls.length, 0);
        checkClosed('removed', doomed.connection, 20);
        next();
      });
    },
    // Hidden with display:none with twenty events waiting; shown again it is
    // a new instance, without the old registrations.
    function (next) {
      const calls = [];
      const hidden = newInstance('hidden');
      hidden.embed.OnNotifyClosecaption = S.recorder(calls, 'hidden');
      S.trigger(hidden.embed, 'burst');
      hidden.embed.style.display = 'none';
      void document.body.offsetHeight;
      checkNoMethods('hidden', hidden.embed);
      S.afterMarker(survivor, markers, function () {
        T.equal('hidden: no event delivered', calls.length, 0);
        checkClosed('hidden', hidden.connection, 20);
        hidden.embed.style.display = '';
        void document.body.offsetHeight;
        T.equal('shown again: GetPluginInfo(0)', hidden.embed.GetPluginInfo(0), 'CORVELLE-0001');
        T.equal('shown again: the callback is gone', hidden.embed.OnNotifyClosecaption, undefined);
        readJournal();
        hidden.embed.OnNotifyClosecaption = S.recorder(calls, 'shown');
        S.trigger(hidden.embed, 'raise', '2');
        S.waitForCalls('shown again: events arrive', calls, 1, function () {
          S.checkLog('shown again: the new callback', calls, [['shown', 'type-2', 'second-2']]);
          S.removeEmbed(hidden.embed);
          next();
        });
      });
    },
    // Removed with twenty events waiting for a function name.
    function (next) {
      const doomed = newInstance('doomed-by-name');
      doomed.embed.OnNotifyClosecaption = 'onDoomedCaptionByName';
      const mark = teardownNamedCalls.length;
      S.trigger(doomed.embed, 'burst');
      S.removeEmbed(doomed.embed);
      S.afterMarker(survivor, markers, function () {
        T.equal('removed (by name): no event delivered', teardownNamedCalls.length, mark);
        checkClosed('removed (by name)', doomed.connection, 20);
        next();
      });
    },
    // A function object that removes its own embed at the first of twenty
    // events: the other nineteen are dropped.
    function (next) {
      const calls = [];
      const self = newInstance('removes-itself');
      const record = S.recorder(calls, 'removes-itself');
      self.embed.OnNotifyClosecaption = function (text1, text2) {
        record(text1, text2);
        S.removeEmbed(self.embed);
        checkNoMethods('removed by its own callback', self.embed);
      };
      S.trigger(self.embed, 'burst');
      S.waitForCalls('the first event arrives', calls, 1, function () {
        S.afterMarker(survivor, markers, function () {
          S.checkLog('removed by its own callback: one event delivered', calls,
                     [['removes-itself', 'burst 1', '']]);
          checkClosed('removed by its own callback', self.connection, 20);
          next();
        });
      });
    },
    // The same with a function name.  QtWebKit keeps a plug-in alive while
    // it evaluates script for it (NPN_Evaluate) and destroys it only when
    // control is back in the event loop; the deliveries for the instance that
    // the browser has already taken up run before that (all twenty when the
    // library raised them all before the browser's dispatch began).  So the
    // callback gets the first k events in order, and the instance is
    // destroyed after them.
    function (next) {
      const self = newInstance('removes-itself-by-name');
      self.embed.OnNotifyClosecaption = 'removeOwnEmbedByName';
      const mark = teardownNamedCalls.length;
      S.trigger(self.embed, 'burst');
      S.waitForCalls('the first event arrives (by name)', teardownNamedCalls, mark + 1, function () {
        S.afterMarker(survivor, markers, function () {
          const delivered = teardownNamedCalls.slice(mark);
          T.note('events delivered to an embed that removed itself by name', delivered.length);
          const expected = [];
          for (let i = 1; i <= delivered.length && i <= 20; ++i) {
            expected.push(['removes-itself-by-name', 'burst ' + i, '']);
          }
          S.checkLog('removed by its own callback (by name): the first events, in order',
                     delivered, expected);
          checkNoMethods('removed by its own callback (by name)', self.embed);
          checkClosed('removed by its own callback (by name)', self.connection, 20);
          next();
        });
      });
    },
    // Removed while the service raises an event every 20 ms: the schedule
    // ends with the channel.  The survivor's own ticks measure the time.
    function (next) {
      const calls = [];
      const streaming = newInstance('streaming');
      streaming.embed.OnNotifyClosecaption = S.recorder(calls, 'tick');
      S.trigger(streaming.embed, 'stream');
      S.waitForCalls('ticks arrive', calls, 3, function () {
        S.removeEmbed(streaming.embed);
        const delivered = calls.length;
        const mark = survivorCalls.length;
        S.trigger(survivor, 'stream');
        S.waitForCalls('the survivor ticks', survivorCalls, mark + 5, function () {
          S.trigger(survivor, 'stop');
          T.equal('removed while streaming: nothing delivered after the removal', calls.length,
                  delivered);
          checkClosed('removed while streaming', streaming.connection, undefined);
          next();
        });
      });
    },
    // The page and the remaining instance keep working; a new instance too.
    function (next) {
      T.equal('survivor: GetPluginInfo(0)', survivor.GetPluginInfo(0), 'CORVELLE-0001');
      T.equal('survivor: typeof GetEpochTime()', typeof survivor.GetEpochTime(), 'string');
      const calls = [];
      const fresh = newInstance('fresh');
      T.equal('new instance: typeof GetEpochTime()', typeof fresh.embed.GetEpochTime(), 'string');
      fresh.embed.OnNotifyNamedEntity = S.recorder(calls, 'fresh');
      S.trigger(fresh.embed, 'raise', '0');
      S.waitForCalls('new instance: its event arrives', calls, 1, function () {
        S.checkLog('new instance: its event', calls, [['fresh', 'type-0', 'second-0']]);
        T.equal('no event reached another instance by name',
                teardownNamedCalls.filter(function (c) { return c.tag === 'doomed-by-name'; }).length,
                0);
        next();
      });
    }
  ]);
});
