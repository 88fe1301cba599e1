// A slow service (scenarios/faults.json): a delayed answer blocks the script
// call for at least its delay and then returns the answer; the caption the
// command raised at once reaches the page only after the call returned; the
// journal shows the delay.  Answers in sequence come in turn, the last one
// again after that.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const plugin = T.plugin();
  const journal = new S.JournalCursor();
  const DELAY_MS = 1500;
  const captions = [];
  const markers = [];

  T.equal('GetPluginInfo(0)', plugin.GetPluginInfo(0), 'CORVELLE-0001');
  journal.fresh();
  plugin.OnNotifyClosecaption = S.recorder(captions, 'caption');
  plugin.OnNotifySyncComplete = S.recorder(markers, 'marker');

  S.runSteps([
    function (next) {
      // Date.now() is a lower bound only: the call must not return sooner.
      const before = Date.now();
      const answer = plugin.GetCategory('slow', '', '', '');
      const took = Date.now() - before;
      T.equal('the delayed call returns its answer', answer, 'slow answer');
      T.check('the call blocked at least ' + DELAY_MS + ' ms', took >= DELAY_MS, took);
      T.equal('no callback runs while the call blocks', captions.length, 0);
      const sent = journal.executes();
      T.equal('one command sent', sent.length, 1);
      if (sent.length === 1) {
        T.equal('the journal shows the delay', sent[0].delay_ms, DELAY_MS);
        T.equal('the journal shows the answer', sent[0].answer, 'Aslow answer');
      }
      S.waitForCalls('the caption raised at once arrives after the call', captions, 1, next);
    },
    function (next) {
      S.checkLog('the caption raised while the call waited', captions,
                 [['caption', 'while waiting', '']]);
      // Answers in turn; an error answer is "" for a text method.
      const answers = [1, 2, 3, 4].map(function () {
        return plugin.GetCategory('turn', '', '', '');
      });
      T.equal('answers in turn', JSON.stringify(answers),
              JSON.stringify(['first', '', 'last', 'last']));
      const turns = journal.executes().map(function (record) { return record.answer; });
      T.equal('the journal shows each turn', JSON.stringify(turns),
              JSON.stringify(['Afirst', 'E', 'Alast', 'Alast']));
      S.afterMarker(plugin, markers, next);
    },
    function (next) {
      T.equal('no other caption came', captions.length, 1);
      next();
    }
  ]);
});
