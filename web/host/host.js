// The JavaScript NPAPI host: makes every <embed type="application/corvelle">
// of the page scriptable with the plug-in's own code, when the browser has
// no Corvelle plug-in; where it has one (on the device) it does nothing, so
// that the same page runs in both.  Its backend is the plug-in compiled to
// WebAssembly (the module above these scripts in corvelle.js), or, in WPE
// WebKit, the installed plug-in itself, loaded by the web process's
// extension (browser/wpe/), whose bundle carries these scripts with its own
// backend (wpe_backend.js) in place of the WebAssembly one.
//
// This script puts the host together and is its face to the page: the
// plug-in's detection, the service's journal and window.Corvelle.  Its
// parts, each script of its own before this one: texts.js (texts as
// bytes), values.js (values as QtWebKit converts them), instances.js (the
// elements, their instances and the plug-in's names on them) and the
// backend, the one way into the plug-in (backend.js says what one is;
// wasm_backend.js is the WebAssembly module's).
//
// With the WebAssembly backend, whose simulated service lives in the page,
// what a page may use beyond the element, on window.Corvelle: the service's
// journal (journal(), and onRecord(listener) for each new record, called
// from a microtask), events raised by hand (raise(type, text1, text2), the
// type by number or name),
// the service's state (state()), the registered callbacks (callbacks()),
// and the scenario's problems (scenarioErrors).  What a page cannot do here
// that it can in QtWebKit (call the element itself as a function: a DOM
// element cannot be made callable) is listed in web/test/known-differences.json.
// The scenario comes from, first found:
// window.corvelleWebConfig.scenario (JSON text or object), an inline
// <script type="application/json" id="corvelle-scenario">, the URL in the
// host script tag's data-scenario attribute; else the built-in scenario.
(function (global) {
  'use strict';

  var MIME = 'application/corvelle';
  var doc = global.document;
  var nav = global.navigator;
  var realType = nav.mimeTypes && nav.mimeTypes[MIME];
  if ((realType && realType.enabledPlugin) || global.Corvelle) return;

  var config = global.corvelleWebConfig || {};
  var hostScript = doc.currentScript;

  // -------------------------------------------------------------------------
  // The journal: the service's records, as the desktop writes them to its
  // journal file (with "seq" from 1).

  // The service lives as long as the page; on the desktop it outlives a
  // reload.  So that a page that reloads itself sees one journal, as there,
  // the journal is carried over a reload of the same page (sessionStorage),
  // and the new service's channels are numbered after the old ones.
  var CARRY_KEY = 'corvelle-web-journal';
  var pageUrl = global.location.href.replace(/#.*$/, '');
  var journal = [];
  var connectionOffset = 0;
  try {
    var carried = JSON.parse(global.sessionStorage.getItem(CARRY_KEY) || 'null');
    global.sessionStorage.removeItem(CARRY_KEY);
    if (carried && carried.url === pageUrl) {
      journal = carried.records;
      journal.forEach(function (record) {
        if (typeof record.connection === 'number' && record.connection > connectionOffset) {
          connectionOffset = record.connection;
        }
      });
    }
  } catch (e) {
    // No storage (a sandboxed frame): each load has its own journal.
  }
  function carryJournal() {
    try {
      global.sessionStorage.setItem(CARRY_KEY, JSON.stringify({url: pageUrl, records: journal}));
    } catch (e) {
      // As above.
    }
  }

  // The service writes a record while it is busy (inside a command, with the
  // plug-in's call on the stack), so the page's listeners get it from a
  // microtask: one may then remove the element, and so destroy its instance,
  // safely.  The journal itself has the record at once.
  var journalListeners = [];
  function onRecord(text) {
    var record = JSON.parse(text);
    if (typeof record.connection === 'number') record.connection += connectionOffset;
    record.seq = journal.length + 1;
    journal.push(record);
    if (journalListeners.length === 0) return;
    var listeners = journalListeners.slice();
    global.queueMicrotask(function () {
      listeners.forEach(function (listener) {
        try {
          listener(record);
        } catch (e) {
          global.console.error(e);
        }
      });
    });
  }

  // -------------------------------------------------------------------------
  // The service.

  function readUrl(url) {
    var request = new XMLHttpRequest();
    request.open('GET', url, false);
    request.send();
    if (request.status !== 200 && request.status !== 0) {
      throw new Error('cannot read the scenario ' + url + ': HTTP ' + request.status);
    }
    return request.responseText;
  }

  // The scenario text and where it came from ("" for the built-in one).
  function findScenario() {
    if (config.scenario !== undefined && config.scenario !== null) {
      return {
        text: typeof config.scenario === 'string' ? config.scenario : JSON.stringify(config.scenario),
        source: config.scenarioSource || 'corvelleWebConfig.scenario'
      };
    }
    var inline = doc.getElementById('corvelle-scenario');
    if (inline && inline.type === 'application/json') {
      return {text: inline.textContent, source: '#corvelle-scenario'};
    }
    var url = hostScript && hostScript.getAttribute('data-scenario');
    if (url) return {text: readUrl(url), source: url};
    return {text: '', source: ''};
  }

  // Makes the service (when it lives in the page) and initialises the
  // plug-in, once: whether the plug-in is there.  A plug-in that cannot be
  // initialised leaves the elements as they are.
  var started = false;
  var pluginReady = false;
  var scenarioErrors = [];
  function start() {
    if (started) return pluginReady;
    started = true;
    if (withService) startService();
    pluginReady = backend.initialize();  // the backend says why not
    return pluginReady;
  }
  function startService() {
    var scenario;
    try {
      scenario = findScenario();
    } catch (e) {
      scenario = {text: '{', source: String(e.message)};
    }
    var reply = texts.fromBytes(backend.start(texts.toBytes(scenario.text),
                                              texts.toBytes(scenario.source),
                                              config.log ? true : false, journal.length > 0));
    scenarioErrors = reply.split('\n').filter(function (line) { return line !== ''; });
    scenarioErrors.forEach(function (line) {
      global.console.error('corvelle: scenario: ' + line);
    });
  }

  // -------------------------------------------------------------------------
  // Plug-in detection answers as on the device.

  function installDetection() {
    var plugin = {name: 'Corvelle', description: 'OXA_Corvelle_Plugin',
                  filename: 'libnpcorvelle.so', length: 1};
    var type = {type: MIME, suffixes: 'swf11', description: 'Corvelle_plug-in',
                enabledPlugin: plugin};
    plugin[0] = type;
    plugin[MIME] = type;
    plugin.item = function (i) { return i === 0 ? type : null; };
    plugin.namedItem = function (name) { return name === MIME ? type : null; };
    function extend(original, entry, key) {
      var list = [];
      for (var i = 0; i < (original ? original.length : 0); ++i) list.push(original[i]);
      list.push(entry);
      var answer = {length: list.length};
      list.forEach(function (item, index) {
        answer[index] = item;
        answer[item[key]] = item;
      });
      answer.item = function (i) { return list[i] || null; };
      answer.namedItem = function (name) { return answer[name] || null; };
      answer.refresh = function () {};
      return answer;
    }
    var mimeTypes = extend(nav.mimeTypes, type, 'type');
    var plugins = extend(nav.plugins, plugin, 'name');
    Object.defineProperty(nav, 'mimeTypes', {configurable: true, get: function () { return mimeTypes; }});
    Object.defineProperty(nav, 'plugins', {configurable: true, get: function () { return plugins; }});
  }

  // -------------------------------------------------------------------------
  // Start-up.

  // The parts: the values, the backend (the one of the bundle: the plug-in
  // in WebAssembly, or WPE's) with the browser's functions it calls back,
  // the instances.
  /* global corvelleHostTexts, corvelleHostNames, corvelleHostValues, corvelleHostInstances */
  /* global corvelleHostBackend, corvelleWasmBackend, corvelleWpeBackend */
  var makeBackend = typeof corvelleWpeBackend === 'function' ? corvelleWpeBackend
                                                              : corvelleWasmBackend;
  var texts = corvelleHostTexts();
  var values = corvelleHostValues(global, texts);
  var instances = null;  // made after the backend, which they use
  var backend = corvelleHostBackend(makeBackend(global, {
    invokeDefault: values.invokeDefault,
    evaluate: function (npp, script) { return instances.evaluate(npp, script); },
    windowHandle: values.windowHandle,
    releaseHandle: values.releaseHandle,
    userAgent: function () { return texts.toBytes(nav.userAgent); },
    asyncCall: function (npp, run) { instances.asyncCall(npp, run); },
    record: function (text) { onRecord(texts.fromBytes(text)); },
    log: function (line) { global.console.log('corvelle: ' + texts.fromBytes(line)); },
    unload: function () { instances.destroyAll(); }
  }));
  instances = corvelleHostInstances(global, {backend: backend, values: values, texts: texts,
                                             names: corvelleHostNames(), mime: MIME, start: start});
  var withService = typeof backend.start === 'function';

  installDetection();
  instances.instantiateOnDemand();

  // Leaving the page destroys its instances (their channels close), as the
  // desktop browser does.
  global.addEventListener('pagehide', function () {
    instances.destroyAll();
    if (withService) carryJournal();
  });

  if (!withService) {
    instances.watch();
    return;
  }

  // The service's number of an event type given as a number or as its name
  // (the callback property's); -1 for anything else, which it refuses.
  var eventTypeNames = null;
  function eventType(type) {
    if (!eventTypeNames) eventTypeNames = JSON.parse(texts.fromBytes(backend.state())).event_types;
    var names = eventTypeNames || [];
    if (typeof type === 'string') return names.indexOf(type);
    return typeof type === 'number' && type % 1 === 0 && type >= 0 && type < names.length ? type : -1;
  }

  global.Corvelle = {
    // The service's records so far (a copy), oldest first.
    journal: function () { return journal.slice(); },
    // Calls listener(record) for every record from now on.
    onRecord: function (listener) { journalListeners.push(listener); },
    // Raises an event of `type` (0 to 3, or its name as a scenario gives it:
    // "OnNotifySyncComplete") with two texts on every open channel, as the
    // service would; answers the number of channels, -1 for any other type.
    raise: function (type, text1, text2) {
      start();
      var a = texts.toBytes(String(text1));
      var b = texts.toBytes(String(text2));
      return backend.raise(eventType(type), a, b);
    },
    state: function () {
      start();
      return JSON.parse(texts.fromBytes(backend.state()));
    },
    note: function (text) {
      start();
      backend.note(texts.toBytes(String(text)));
    },
    // The callback properties of each instance and what is registered there.
    callbacks: function () {
      var names = global.Corvelle.state().event_types;  // the properties, by event type
      var list = [];
      instances.forEach(function (element) {
        var entry = {element: element.id || '(no id)'};
        names.forEach(function (name) { entry[name] = element[name]; });
        list.push(entry);
      });
      return list;
    },
    // Destroys every instance (their channels close), as leaving the page
    // does: a test driver reads the whole journal after it.
    unload: instances.destroyAll,
    get scenarioErrors() { return scenarioErrors.slice(); }
  };

  instances.watch();
})(window);
