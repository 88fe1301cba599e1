// The benchmark page (run by scripts/bench.sh in the page runner with the
// benchmark scenario).  Query parameters: rounds (9), calls (140000 per shape,
// target and round: performance.now() counts whole milliseconds here, and a
// batch should take tens of them), bursts (7), burst_calls (50 calls raising
// 200 events each), steady_ms (3000), slice (200 calls between yields), mode ("all" or
// "memory"), steps ("all", or "calls" for the calls only), memory_calls
// (1000000), target ("corvelle" or "baseline": whose
// methods the memory mode calls), baseline ("plugin", or "js" where the
// engine has no NPAPI plug-ins, WPE WebKit: the baselines are then plain
// JavaScript objects with the same methods in the same page, one answering
// 0 at once, the other the Corvelle plug-in's own answer, taken once),
// js_factor (100: a plain object's batch has that many times the calls, so
// that it lasts long enough for the engine's clock).
//
// Every figure is a median over interleaved rounds: in each round every shape
// runs on both plug-ins, in an order that changes from round to round.
(function () {
  'use strict';

  var now = (window.performance && performance.now) ? function () { return performance.now(); }
                                                     : function () { return Date.now(); };

  function param(name, fallback) {
    var match = new RegExp('[?&]' + name + '=([^&]*)').exec(location.search);
    return match ? decodeURIComponent(match[1]) : fallback;
  }
  function median(values) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    var n = sorted.length;
    if (n === 0) return null;
    return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  function percentile(values, p) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    if (sorted.length === 0) return null;
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  }
  function later(fn) { setTimeout(fn, 0); }

  var results = {finished: false, ok: false, calls: {}, events: {}, memory: null};
  window.corvelleTestResults = results;
  function finish() {
    results.finished = true;
    results.ok = true;
    window.corvelleTestDone = true;
  }

  var corvelle, baseline, baselineSized;
  var plain = false;  // the baselines are plain JavaScript (baseline=js)

  // One loop per shape, so that both plug-ins pay exactly the same script cost.
  var shapes = [
    {name: 'GetPluginInfo', run: function (o, n) { for (var i = 0; i < n; i++) o.GetPluginInfo(0); }},
    {name: 'GetEpochTime', run: function (o, n) { for (var i = 0; i < n; i++) o.GetEpochTime(); }},
    {name: 'GetCategory', run: function (o, n) { for (var i = 0; i < n; i++) o.GetCategory('a', 'b', 'c', 'd'); }},
    {name: 'GetBookmarkInfo', run: function (o, n) { for (var i = 0; i < n; i++) o.GetBookmarkInfo(); }},
    {name: 'SyncDB', run: function (o, n) { for (var i = 0; i < n; i++) o.SyncDB('a', 'b', 'c', 'd', 'e'); }}
  ];

  function rate(fn, n) {
    var t0 = now();
    fn(n);
    var ms = now() - t0;
    return ms > 0 ? n / (ms / 1000) : null;
  }

  // ------------------------------------------------------------------ calls
  // Three targets per shape and round, in an order that rotates: the Corvelle
  // plug-in, the baseline's empty answer (the limit), and the baseline's
  // answer of the Corvelle answer's length (what carrying that text into
  // script costs the browser).
  function measureCalls(done) {
    var rounds = +param('rounds', 9), n = +param('calls', 140000);
    var targets = [['plugin', corvelle], ['baseline', baseline], ['sized', baselineSized]];
    var plainFactor = plain ? +param('js_factor', 100) : 1;
    var batch = {plugin: n, baseline: n * plainFactor, sized: n * plainFactor};
    var perShape = {};
    shapes.forEach(function (s) {
      perShape[s.name] = {plugin: [], baseline: [], sized: [], ratio: [], ratioSized: []};
    });
    // Warm up (JIT, identifier caches).
    shapes.forEach(function (s) { targets.forEach(function (t) { s.run(t[1], 500); }); });
    var round = 0;
    function oneRound() {
      for (var k = 0; k < shapes.length; k++) {
        var s = shapes[(k + round) % shapes.length];
        var got = {};
        for (var j = 0; j < targets.length; j++) {
          var t = targets[(j + k + round) % targets.length];
          got[t[0]] = rate(function (m) { s.run(t[1], m); }, batch[t[0]]);
        }
        var r = perShape[s.name];
        r.plugin.push(got.plugin);
        r.baseline.push(got.baseline);
        r.sized.push(got.sized);
        r.ratio.push(got.plugin / got.baseline);
        r.ratioSized.push(got.plugin / got.sized);
      }
      round++;
      if (round < rounds) return later(oneRound);
      shapes.forEach(function (s) {
        var r = perShape[s.name];
        results.calls[s.name] = {
          plugin_calls_per_s: median(r.plugin), baseline_calls_per_s: median(r.baseline),
          sized_baseline_calls_per_s: median(r.sized),
          ratio: median(r.ratio), ratio_to_sized: median(r.ratioSized),
          rounds: rounds, calls_per_round: n, baseline_calls_per_round: batch.baseline,
          baseline_kind: plain ? 'javascript' : 'plugin', ratio_per_round: r.ratio
        };
      });
      done();
    }
    later(oneRound);
  }

  // ------------------------------------------------------------------ events
  // by object: closed captions (type 2) to a function object;
  // by name: sync-complete (type 3) to the global function onBenchSync.
  var counters = {object: 0, name: 0};
  var arrivals = null;  // steady runs: [entry, time] per event
  function onEvent(way, param1) {
    counters[way]++;
    if (arrivals) arrivals.push([+param1, now()]);
  }
  window.onBenchSync = function (a) { onEvent('name', a); };

  var ways = {object: '2', name: '3'};

  // Bursts: the page raises bursts*200... events with SetOption("burst", type),
  // then waits for them; with `calling` it calls methods in slices meanwhile.
  function measureBurst(way, calling, done) {
    var bursts = +param('bursts', 7), perBurst = +param('burst_calls', 50) * 200;
    var slice = +param('slice', 200);
    var rates = [], callRates = [], b = 0;
    function oneBurst() {
      var start = counters[way], calls = 0;
      var t0 = now();
      for (var i = 0; i < perBurst / 200; i++) corvelle.SetOption('burst', ways[way], '');
      var tRaised = now(), deadline = t0 + 20000;
      if (calling) {  // the first slice before the page yields to the deliveries
        for (var j = 0; j < slice; j++) corvelle.GetCategory('a', 'b', 'c', 'd');
        calls += slice;
      }
      function poll() {
        if (counters[way] - start >= perBurst || now() > deadline) {
          var ms = now() - t0;
          rates.push((counters[way] - start) / (ms / 1000));
          if (calling) callRates.push(calls / ((now() - tRaised) / 1000));
          b++;
          return b < bursts ? later(oneBurst) : report();
        }
        if (calling) {
          for (var k = 0; k < slice; k++) corvelle.GetCategory('a', 'b', 'c', 'd');
          calls += slice;
        }
        later(poll);
      }
      later(poll);
    }
    function report() {
      var key = 'burst_by_' + way + (calling ? '_while_calling' : '');
      results.events[key] = {events_per_s: median(rates), events_per_burst: perBurst,
                             bursts: bursts, events_per_s_per_burst: rates};
      if (calling) results.events[key].calls_per_s = median(callRates);
      done();
    }
    later(oneBurst);
  }

  // Steady 1,000 events/s (ten schedules of 100/s, 1 ms apart) while the page
  // calls GetCategory in slices.  Latency: each arrival against its nominal
  // time on the service's schedule; the common offset is the smallest
  // difference seen, so the figures are delays beyond the fastest delivery.
  function measureSteady(way, done) {
    var duration = +param('steady_ms', 3000), slice = +param('slice', 200);
    var seen = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
    arrivals = [];
    var calls = 0;
    corvelle.StartCorvelle('steady' + ways[way]);
    var t0 = now();
    function step() {
      if (now() - t0 < duration) {
        for (var j = 0; j < slice; j++) corvelle.GetCategory('a', 'b', 'c', 'd');
        calls += slice;
        return later(step);
      }
      corvelle.StopCorvelle();
      var elapsed = now() - t0;
      var diffs = arrivals.map(function (a) {
        var entry = a[0], k = seen[entry]++;
        return a[1] - (entry + 1 + 10 * k);
      });
      var offset = Math.min.apply(null, diffs);
      var latencies = diffs.map(function (d) { return d - offset; });
      results.events['steady_1000_by_' + way + '_while_calling'] = {
        events: arrivals.length, events_per_s: arrivals.length / (elapsed / 1000),
        calls_per_s: calls / (elapsed / 1000), slice_calls: slice,
        p50_ms: percentile(latencies, 0.5), p99_ms: percentile(latencies, 0.99),
        max_ms: percentile(latencies, 1)
      };
      arrivals = null;
      later(done);
    }
    later(step);
  }

  // The browser's own cost of what a by-name event asks of it: evaluating a
  // fresh script text "name("text1","text2");" in the page's global scope.
  // Indirect eval is the closest thing page script has to NPN_Evaluate.
  window.onBenchNoop = function () {};
  function measureEvalReference(done) {
    var n = +param('evals', 20000), rates = [];
    var globalEval = eval;
    for (var r = 0; r < 5; r++) {
      rates.push(rate(function (m) {
        for (var i = 0; i < m; i++) globalEval('onBenchNoop("Good evening, and welcome.","en");');
      }, n));
    }
    results.events.script_eval_reference = {evals_per_s: median(rates), evals: n};
    done();
  }

  // ------------------------------------------------------------------ memory
  // The driver reads the runner's resident size at each console mark.
  function measureMemory(done) {
    var total = +param('memory_calls', 1000000), perShape = Math.floor(total / shapes.length);
    var target = param('target', 'corvelle') === 'baseline' ? baseline : corvelle;
    var shortCalls = 1000;
    function calls(n, then) {
      var left = n;
      function chunk() {
        var m = Math.min(left, 10000);
        shapes.forEach(function (s) { s.run(target, Math.ceil(m / shapes.length)); });
        left -= m;
        if (left > 0) return later(chunk);
        then();
      }
      chunk();
    }
    // Marks after 10^3 calls, after `total` and after twice `total`: the
    // engine's own heap (script strings, collected lazily) grows at first, so
    // what matters is that the second `total` adds nothing.
    calls(shortCalls, function () {
      console.log('corvelle-bench-mark short ' + shortCalls);
      setTimeout(function () {
        calls(total - shortCalls, function () {
          console.log('corvelle-bench-mark long ' + total);
          setTimeout(function () {
            calls(total, function () {
              console.log('corvelle-bench-mark longer ' + 2 * total);
              setTimeout(function () {
                results.memory = {short_calls: shortCalls, long_calls: total,
                                  longer_calls: 2 * total, per_shape: perShape};
                done();
              }, 1500);
            });
          }, 1500);
        });
      }, 1500);
    });
  }

  // The baselines as plain JavaScript: the shapes' methods answering 0, or
  // what the Corvelle plug-in answered them once (a value of the same type
  // and length).
  function plainBaselines() {
    var answers = {
      GetPluginInfo: corvelle.GetPluginInfo(0), GetEpochTime: corvelle.GetEpochTime(),
      GetCategory: corvelle.GetCategory('a', 'b', 'c', 'd'),
      GetBookmarkInfo: corvelle.GetBookmarkInfo(), SyncDB: corvelle.SyncDB('a', 'b', 'c', 'd', 'e')
    };
    var empty = {}, sized = {};
    shapes.forEach(function (s) {
      empty[s.name] = function () { return 0; };
      sized[s.name] = function () { return answers[s.name]; };
    });
    return [empty, sized];
  }

  window.addEventListener('load', function () {
    corvelle = document.getElementById('corvelle');
    baseline = document.getElementById('baseline');
    baselineSized = document.getElementById('baseline_sized');
    if (param('baseline', 'plugin') === 'js') {
      plain = true;
      var objects = plainBaselines();
      baseline = objects[0];
      baselineSized = objects[1];
    }
    corvelle.OnNotifyClosecaption = function (a) { onEvent('object', a); };
    corvelle.OnNotifySyncComplete = 'onBenchSync';
    if (param('mode', 'all') === 'memory') return measureMemory(finish);
    var steps = [
      measureCalls,
      function (d) { measureBurst('object', false, d); },
      function (d) { measureBurst('name', false, d); },
      function (d) { measureBurst('object', true, d); },
      function (d) { measureBurst('name', true, d); },
      function (d) { measureSteady('object', d); },
      function (d) { measureSteady('name', d); },
      measureEvalReference
    ];
    if (param('steps', 'all') === 'calls') steps = [measureCalls];
    var i = 0;
    (function next() {
      if (i < steps.length) return steps[i++](function () { later(next); });
      finish();
    })();
  });
})();
