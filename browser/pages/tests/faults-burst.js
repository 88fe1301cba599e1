// A burst of events (scenarios/faults.json): 500 captions raised at once
// reach the page's callback exactly 500 times, all before the marker raised
// after them, and the journal marks each as part of the burst.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const plugin = T.plugin();
  const journal = new S.JournalCursor();
  const BURST = 500;
  const captions = [];
  const markers = [];

  T.equal('GetPluginInfo(0)', plugin.GetPluginInfo(0), 'CORVELLE-0001');
  journal.fresh();
  plugin.OnNotifyClosecaption = S.recorder(captions, 'caption');
  plugin.OnNotifySyncComplete = function (text1) {
    markers.push({tag: 'marker', args: [text1, captions.length]});
  };

  S.runSteps([
    function (next) {
      S.trigger(plugin, 'burst');
      // Events arrive in the order raised: the marker comes after the burst.
      S.waitForCalls('the marker after the burst arrives', markers, 1, next);
    },
    function (next) {
      T.equal('captions delivered before the marker', markers.length > 0 ? markers[0].args[1] : -1,
              BURST);
      T.equal('exactly ' + BURST + ' callbacks', captions.length, BURST);
      T.check('each has the burst text', captions.every(function (call) {
        return call.args[0] === 'burst' && call.args[1] === '';
      }));
      const events = journal.fresh().filter(function (record) { return record.kind === 'event'; });
      const burst = events.filter(function (record) { return record.burst === BURST; });
      T.equal('the journal has each copy with "burst"', burst.length, BURST);
      T.equal('and the marker without', events.length, BURST + 1);
      // Later events still come one by one.
      S.afterMarker(plugin, markers, next);
    },
    function (next) {
      T.equal('no caption after the burst', captions.length, BURST);
      next();
    }
  ]);
});
