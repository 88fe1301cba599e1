// Soak: for a bounded time (the "seconds" query parameter, default 20),
// plug-in instances are created and destroyed in a loop, each streaming
// captions from the service every 20 ms while the page calls its methods;
// the instance "plugin" lives throughout and streams too.  Callbacks are
// registered by function object and by function name.  Checked: nothing
// crashes; every call answers as it should; a callback only ever runs for an
// instance that is alive; each instance gets no more events than the service
// raised for it (the rest were dropped with the instance); the survivor keeps
// receiving.  The counts go to the notes.  The browser process's memory is
// sampled from outside (browser/tests/soak-memory.sh) and reported, not judged.
'use strict';

/** Per instance number: whether it is alive, and what its callbacks received. */
var soakInstances = /** @type {Array<{alive: boolean, received: number, connection: (number|undefined)}>} */ ([]);
/**
 * Callback calls that reached an instance already destroyed, by form; and
 * calls to an instance whose element had lost its plug-in methods while the
 * plug-in instance still lived (its channel not yet closed): the engine had
 * put off destroying it, which is no fault of the plug-in's.
 */
var soakLateCalls = {byObject: 0, byName: 0, whileKept: 0};

/**
 * Counts a callback call for instance `n`.  Whether an instance whose
 * element lost its methods is really destroyed, only the plug-in knows: it
 * closes the instance's channel when it is, and the journal shows that.
 * @param {number} n
 * @param {string} form  "byObject" or "byName"
 */
function soakCallback(n, form) {
  const instance = soakInstances[n];
  ++instance.received;
  if (instance.alive) return;
  const records = /** @type {Array<any>} */ (CorvelleTest.readJournal() || []);
  // Instances opened their channels in creation order, after the survivor's.
  const open = records.filter(function (r) { return r.kind === 'open'; })[n + 1];
  const closed = open !== undefined && records.some(function (r) {
    return r.kind === 'close' && r.connection === open.connection;
  });
  if (closed) {
    ++soakLateCalls[form === 'byObject' ? 'byObject' : 'byName'];
  } else {
    ++soakLateCalls.whileKept;
  }
}

/**
 * The callback registered by name for instance `n` (a global function).
 * @param {number} n
 * @returns {string}
 */
function soakNamedCallback(n) {
  const name = 'soakCaption' + n;
  /** @type {any} */ (window)[name] = function () { soakCallback(n, 'byName'); };
  return name;
}

window.addEventListener('load', function () {
  const T = CorvelleTest;
  const S = CorvelleSupport;
  const seconds = Number(T.param('seconds') || '20');
  const live = 3;  // instances alive at once besides the survivor
  const box = /** @type {HTMLElement} */ (document.getElementById('instances'));
  const survivor = T.plugin();
  let survivorReceived = 0;
  let calls = 0;
  let destructionsDeferred = 0;
  const embeds = /** @type {Array<{n: number, embed: CorvellePlugin}>} */ ([]);

  /** Answers that were not what they should be, as "label: what". */
  const wrongAnswers = /** @type {Array<string>} */ ([]);

  /**
   * Calls a few methods on a live instance and keeps any wrong answer.
   * @param {CorvellePlugin} plugin
   * @param {string} label
   */
  function callMethods(plugin, label) {
    const info = plugin.GetPluginInfo(0);
    if (info !== 'CORVELLE-0001') wrongAnswers.push(label + ': GetPluginInfo(0) = ' + info);
    const code = plugin.Initialize('soak', '1.0');
    if (code !== 1) wrongAnswers.push(label + ': Initialize = ' + code);
    const time = plugin.GetEpochTime();
    if (!/^\d+$/.test(time)) wrongAnswers.push(label + ': GetEpochTime = ' + time);
    let failed = false;
    try {
      /** @type {any} */ (plugin).GetEpochTime(1);
    } catch (e) {
      failed = true;
    }
    if (!failed) wrongAnswers.push(label + ': GetEpochTime(1) did not fail');
    calls += 4;
  }

  function addInstance() {
    const n = soakInstances.length;
    soakInstances.push({alive: true, received: 0, connection: undefined});
    const embed = /** @type {CorvellePlugin} */ (/** @type {any} */ (S.addEmbed('soak-' + n, box)));
    if (n % 2 === 0) {
      embed.OnNotifyClosecaption = function () { soakCallback(n, 'byObject'); };
    } else {
      embed.OnNotifyClosecaption = soakNamedCallback(n);
    }
    callMethods(embed, 'instance ' + n);
    S.trigger(embed, 'stream');
    embeds.push({n: n, embed: embed});
  }

  function removeOldest() {
    const oldest = embeds.shift();
    if (!oldest) return;
    S.removeEmbed(oldest.embed);
    // Removed and laid out, the instance is normally gone at once (the
    // element has no plug-in methods any more).  Where the engine keeps it a
    // little longer it is still alive, and its callbacks may still run.  (The
    // engine may also take the methods away first and destroy the instance a
    // little later; soakCallback tells that apart by the channel's close.)
    if (typeof oldest.embed.GetEpochTime === 'undefined') {
      soakInstances[oldest.n].alive = false;
    } else {
      ++destructionsDeferred;
    }
  }

  survivor.OnNotifyClosecaption = function () { ++survivorReceived; };
  S.trigger(survivor, 'stream');
  const started = Date.now();

  function round() {
    if (Date.now() - started >= seconds * 1000) {
      finish();
      return;
    }
    addInstance();
    while (embeds.length > live) removeOldest();
    callMethods(survivor, 'survivor');
    window.setTimeout(round, 25);
  }

  function finish() {
    while (embeds.length > 0) removeOldest();
    const receivedBefore = survivorReceived;
    // The survivor still receives after all that.
    T.waitFor('the survivor still receives events', function () {
      return survivorReceived > receivedBefore;
    }, 10000, function () {
      T.check('every call answered as it should', wrongAnswers.length === 0, wrongAnswers.slice(0, 5));
      const records = /** @type {Array<any>} */ (T.readJournal() || []);
      /** @type {Object<string, number>} */
      const raised = {};
      const opens = records.filter(function (r) { return r.kind === 'open'; });
      records.forEach(function (r) {
        if (r.kind === 'event') raised[r.connection] = (raised[r.connection] || 0) + 1;
      });
      // Instances opened their channels in creation order, after the survivor's.
      let delivered = 0;
      let dropped = 0;
      const overDelivered = /** @type {Array<string>} */ ([]);
      soakInstances.forEach(function (instance, n) {
        const open = opens[n + 1];
        const count = open ? raised[open.connection] || 0 : 0;
        if (instance.received > count) overDelivered.push(n + ': ' + instance.received + ' of ' + count);
        delivered += instance.received;
        dropped += Math.max(0, count - instance.received);
      });
      T.check('no instance got more events than raised for it', overDelivered.length === 0,
              overDelivered.slice(0, 5));
      T.equal('callbacks by object of destroyed instances', soakLateCalls.byObject, 0);
      T.equal('callbacks by name of destroyed instances', soakLateCalls.byName, 0);
      T.check('instances created', soakInstances.length >= 10, soakInstances.length);
      T.note('soak', {
        seconds: seconds,
        instances: soakInstances.length,
        methodCalls: calls,
        eventsDelivered: delivered,
        eventsDropped: dropped,
        survivorEvents: survivorReceived,
        destructionsDeferred: destructionsDeferred,
        callsWhileKept: soakLateCalls.whileKept
      });
      T.finish();
    });
  }

  round();
});
