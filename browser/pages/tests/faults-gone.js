// The service gone and back (scenarios/faults.json): SetOption("gone") is
// answered, then for 5 s every method that sends a command fails (0 or "")
// and the event that falls due meanwhile is dropped for good; once the
// service is back, calls and events work again.  The journal notes each step.
'use strict';

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const plugin = T.plugin();
  const journal = new S.JournalCursor();
  const events = [];
  const markers = [];
  const later = [];

  T.equal('GetPluginInfo(0)', plugin.GetPluginInfo(0), 'CORVELLE-0001');
  journal.fresh();
  plugin.OnNotifyNamedEntity = S.recorder(events, 'entity');
  plugin.OnNotifySyncComplete = function (text1, text2) {
    (text1 === 'marker' ? markers : events).push({tag: 'sync', args: [text1, text2]});
  };

  S.runSteps([
    function (next) {
      T.equal('the command that sends the service away is answered',
              plugin.SetOption('gone', '', ''), 1);
      // Right after: every command fails the way its method reports failure.
      T.equal('Initialize while gone', plugin.Initialize('a', 'b'), 0);
      T.equal('GetCategory while gone', plugin.GetCategory('turn', '', '', ''), '');
      T.equal('GetEpochTime while gone', plugin.GetEpochTime(), '');
      T.equal('SetOption while gone', plugin.SetOption('marker', '', ''), 0);
      T.equal('GetPluginInfo is the plug-in\'s own', plugin.GetPluginInfo(0), 'CORVELLE-0001');
      const records = journal.fresh();
      const gone = records.filter(function (r) { return r.kind === 'note' && r.text === 'service gone'; });
      T.equal('the journal notes the service gone', gone.length, 1);
      if (gone.length === 1) {
        T.equal('for 5000 ms', gone[0].gone_ms, 5000);
        T.equal('after SetOption', gone[0].after, 'SetOption');
      }
      const executes = records.filter(function (r) { return r.kind === 'execute'; });
      T.equal('five commands sent', executes.length, 5);
      T.check('the four after it answered "E", marked gone', executes.slice(1).every(function (r) {
        return r.answer === 'E' && r.gone === true;
      }), executes);
      // Back after its time: wait (bounded) for the journal to say so.  The
      // page reads the journal rather than trying calls, so that how often
      // it looks does not change what the service receives.
      T.waitFor('the service comes back', function () {
        later.push.apply(later, journal.fresh());
        return later.some(function (r) { return r.kind === 'note' && r.text === 'service back'; });
      }, 30000, next);
    },
    function (next) {
      const records = later.concat(journal.fresh());
      T.equal('Initialize answers again', plugin.Initialize('back', ''), 1);
      T.check('the journal notes the dropped event', records.some(function (r) {
        return r.kind === 'note' && r.text === 'event dropped: the service is gone' &&
               r.param1 === 'dropped';
      }));
      T.check('the journal notes the service back', records.some(function (r) {
        return r.kind === 'note' && r.text === 'service back';
      }));
      T.equal('GetCategory answers again', plugin.GetCategory('turn', '', '', ''), 'first');
      S.afterMarker(plugin, markers, next);
    },
    function (next) {
      // Events come again; the one dropped while gone never does.
      S.checkLog('no event from the time the service was gone', events, []);
      T.equal('the marker came once', markers.length, 1);
      next();
    }
  ]);
});
