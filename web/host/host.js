// The JavaScript NPAPI host: makes every <embed type="application/corvelle">
// of the page scriptable with the plug-in's own code, compiled to
// WebAssembly (the module above this script in corvelle.js), when the
// browser has no Corvelle plug-in; where it has one (on the device) it does
// nothing, so that the same page runs in both.
//
// The page's own element is kept and made scriptable in place: while it has
// an instance, the plug-in's names (those of the plug-in object's declared
// names its scriptable object answers for: hasMethod, hasProperty) are own
// accessors of the element, as a plug-in element's names are in QtWebKit;
// its other names are the element's own.  Embeds the page adds
// later are found by a MutationObserver.  An instance lives as in QtWebKit:
// made when the element is in the document and shown, destroyed when it is
// removed or hidden (display: none, also of an ancestor), made anew when it
// comes back.
//
// Values cross as in QtWebKit: a Number reaches the plug-in as a double, a
// Boolean, null and undefined as themselves, a String as UTF-8 text (a lone
// surrogate as the three bytes of its code unit), any object (a function, a
// String object) as an object, anything else (a Symbol) as void; a text from
// the plug-in is read at exactly its length, as UTF-8 when it is valid UTF-8
// and otherwise as Latin-1; a function the plug-in calls gets itself as
// `this`; a call the plug-in refuses throws
// Error("Error calling method on NPObject.").
//
// What a page may use beyond the element, on window.Corvelle: the service's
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
  // Page objects handed to the plug-in, by handle.

  var objects = new Map();
  var nextHandle = 1;
  function newHandle(value) {
    var handle = nextHandle++;
    objects.set(handle, value);
    return handle;
  }

  var M;  // the module

  // -------------------------------------------------------------------------
  // Texts between the page and the module's memory, on bytes, as WebKit's
  // NPAPI carries them (texts.js).  Every text that crosses goes through these.

  /* global corvelleHostTexts */
  var texts = corvelleHostTexts();

  // The text of the `length` bytes at `pointer` in the module's memory.
  function textAt(pointer, length) {
    return pointer ? texts.fromBytes(M.HEAPU8.subarray(pointer, pointer + length)) : '';
  }

  // The text of the module's own NUL-terminated reply at `pointer`.
  function replyAt(pointer) {
    if (!pointer) return '';
    var end = M.HEAPU8.indexOf(0, pointer);
    return textAt(pointer, (end < 0 ? M.HEAPU8.length : end) - pointer);
  }

  // A NUL-terminated copy of `text` in the module's memory (malloc'd; the
  // taker frees it): {pointer, length}, the length without the NUL.
  function copyText(text) {
    var bytes = texts.toBytes(text);
    var pointer = M._malloc(bytes.length + 1);
    if (!pointer) {
      throw new RangeError('corvelle: no memory for a text of ' + bytes.length + ' bytes');
    }
    var heap = M.HEAPU8;  // read after the allocation, which may grow the memory
    heap.set(bytes, pointer);
    heap[pointer + bytes.length] = 0;
    return {pointer: pointer, length: bytes.length};
  }

  // A script value into variant i of `variants`, as QtWebKit converts it.
  function toVariant(variants, i, value) {
    switch (typeof value) {
      case 'undefined':
        M._corvelle_variant_set_void(variants, i);
        break;
      case 'boolean':
        M._corvelle_variant_set_bool(variants, i, value ? 1 : 0);
        break;
      case 'number':
        M._corvelle_variant_set_double(variants, i, value);
        break;
      case 'string': {
        var text = copyText(value);
        M._corvelle_variant_set_string(variants, i, text.pointer, text.length);
        break;
      }
      case 'object':
      case 'function':
        if (value === null) {
          M._corvelle_variant_set_null(variants, i);
        } else if (!M._corvelle_variant_set_page_object(variants, i, newHandle(value))) {
          M._corvelle_variant_set_void(variants, i);
        }
        break;
      default:
        // A Symbol (and a BigInt) is neither a text nor an object: void.
        M._corvelle_variant_set_void(variants, i);
    }
  }

  // Variant i of `variants` as a script value.
  function fromVariant(variants, i) {
    switch (M._corvelle_variant_type(variants, i)) {
      case 1: return null;
      case 2: return M._corvelle_variant_bool(variants, i) !== 0;
      case 3: return M._corvelle_variant_int(variants, i);
      case 4: return M._corvelle_variant_double(variants, i);
      case 5:
        return textAt(M._corvelle_variant_string(variants, i),
                      M._corvelle_variant_string_length(variants, i));
      case 6: {
        var handle = M._corvelle_variant_page_handle(variants, i);
        return handle >= 0 ? objects.get(handle) : null;
      }
      default: return undefined;
    }
  }

  function withVariants(values, body) {
    var count = values.length;
    var variants = M._corvelle_variants_new(count);
    var result = M._corvelle_variants_new(1);
    try {
      for (var i = 0; i < count; ++i) toVariant(variants, i, values[i]);
      return body(variants, count, result);
    } finally {
      M._corvelle_variants_free(variants, count);
      M._corvelle_variants_free(result, 1);
    }
  }

  function withText(text, body) {
    var pointer = copyText(text).pointer;
    try {
      return body(pointer);
    } finally {
      M._free(pointer);
    }
  }

  // -------------------------------------------------------------------------
  // The browser's side of the calls the plug-in makes (npapi_host.cpp).

  var instancesByNpp = new Map();  // npp -> instance

  var browserSide = {
    invokeDefault: function (handle, args, count, result) {
      var callee = objects.get(handle);
      if (typeof callee !== 'function') return 0;
      var values = [];
      for (var i = 0; i < count; ++i) values.push(fromVariant(args, i));
      try {
        // As in WebKit, the function is its own `this`.
        toVariant(result, 0, callee.apply(callee, values));
      } catch (e) {
        // As in QtWebKit, an exception in a callback goes nowhere but the
        // console: the plug-in carries on with the next event.
        global.console.error(e);
        return 0;
      }
      return 1;
    },
    evaluate: function (npp, handle, script, length, result) {
      if (!instancesByNpp.has(npp)) return 0;
      try {
        toVariant(result, 0, (0, global.eval)(textAt(script, length)));
      } catch (e) {
        global.console.error(e);
        return 0;
      }
      return 1;
    },
    releaseHandle: function (handle) {
      objects.delete(handle);
    },
    // Runs func(data) from the page's event loop, unless the instance is
    // destroyed first (the plug-in then finds nothing to deliver anyway).
    asyncCall: function (npp, func, data) {
      global.setTimeout(function () {
        if (instancesByNpp.has(npp)) M._corvelle_host_run_async(func, data);
      }, 0);
    },
    windowHandle: function () {
      return newHandle(global);
    },
    userAgent: function () {
      if (!userAgentText) userAgentText = copyText(nav.userAgent).pointer;
      return userAgentText;
    }
  };
  var userAgentText = 0;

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

  var started = false;
  var scenarioErrors = [];
  function start() {
    if (started) return;
    started = true;
    var scenario;
    try {
      scenario = findScenario();
    } catch (e) {
      scenario = {text: '{', source: String(e.message)};
    }
    withText(scenario.text, function (text) {
      withText(scenario.source, function (source) {
        var reply = replyAt(M._corvelle_web_start(text, source, config.log ? 1 : 0,
                                                  journal.length > 0 ? 1 : 0));
        scenarioErrors = reply.split('\n').filter(function (line) { return line !== ''; });
      });
    });
    scenarioErrors.forEach(function (line) {
      global.console.error('corvelle: scenario: ' + line);
    });
    if (M._corvelle_host_initialize() !== 0) throw new Error('corvelle: NP_Initialize failed');
  }

  // -------------------------------------------------------------------------
  // Instances and their elements.

  var proto = global.HTMLEmbedElement.prototype;
  var observer = null;  // made at start-up, below
  var instances = new Map();  // element -> instance
  var adopted = new WeakSet();  // the elements that have had an instance
  var elementHandles = 0;

  function refused() {
    return new Error('Error calling method on NPObject.');
  }

  // The plug-in method `name` as read from an element.  As in QtWebKit, it
  // calls the plug-in instance of the element it is called on (`this`), the
  // instance of the moment; called on anything else (no element, another
  // object, with new) or after the instance is gone, it throws a TypeError.
  function methodOf(instance, name) {
    var cached = instance.methods.get(name);
    if (cached) return cached;
    var method = function () {
      var current = currentInstance(this);
      if (!current) throw new TypeError(name + ' called on an object without a plug-in instance');
      var args = Array.prototype.slice.call(arguments);
      return withVariants(args, function (variants, count, result) {
        var ok = withText(name, function (text) {
          return M._corvelle_host_invoke(current.object, text, variants, count, result);
        });
        if (!ok) throw refused();
        return fromVariant(result, 0);
      });
    };
    Object.defineProperty(method, 'name', {value: name});
    instance.methods.set(name, method);
    return method;
  }

  function ask(instance, call, name) {
    return withText(name, function (text) { return call(instance.object, text) !== 0; });
  }

  // The plug-in's names on the element while it has an instance: own,
  // configurable accessors, one per name of the candidates that the plug-in
  // answers for (hasMethod, hasProperty), not enumerable (the plug-in
  // enumerates nothing).  Its enumerate answering false, the candidates are
  // the plug-in object's declared names (corvelleHostNames, made by the build
  // from types/corvelle.d.ts).
  /* global corvelleHostNames */
  var candidateNames = corvelleHostNames();

  function defineNames(instance) {
    var element = instance.element;
    function live() {
      return currentInstance(element) === instance;
    }
    // Once the instance is gone the accessor is too, and the name is read
    // and written as on an element without an instance (a value assigned
    // then is an ordinary property of the element).
    function fallback(name) {
      return Reflect.get(Object.getPrototypeOf(element), name, element);
    }
    function fallbackSet(name, value) {
      Reflect.set(Object.getPrototypeOf(element), name, value, element);
    }
    candidateNames.forEach(function (name) {
      // A value the page gave the name before the host adopted the element
      // (one not yet in the document, or a page script that ran before this
      // one, as a module's import does) is an ordinary property of the
      // element: the element's first instance takes it over for a callback
      // property.  An element made anew keeps QtWebKit's way: the plug-in's
      // name hides what the page set meanwhile.
      var earlier = instance.adopting ? Object.getOwnPropertyDescriptor(element, name) : undefined;
      var accessor;
      var isProperty = false;
      if (ask(instance, M._corvelle_host_has_method, name)) {
        accessor = {
          get: function () { return live() ? methodOf(instance, name) : fallback(name); },
          // A method's name keeps its method, as in QtWebKit: the value goes
          // nowhere.
          set: function (value) {
            if (!live()) fallbackSet(name, value);
          }
        };
      } else if (ask(instance, M._corvelle_host_has_property, name)) {
        isProperty = true;
        accessor = {
          get: function () {
            if (!live()) return fallback(name);
            return withVariants([], function (variants, count, result) {
              return withText(name, function (text) {
                return M._corvelle_host_get_property(instance.object, text, result)
                    ? fromVariant(result, 0) : undefined;
              });
            });
          },
          set: function (value) {
            if (!live()) {
              fallbackSet(name, value);
              return;
            }
            withVariants([value], function (variants) {
              withText(name, function (text) {
                M._corvelle_host_set_property(instance.object, text, variants);
              });
            });
          }
        };
      } else {
        return;
      }
      accessor.configurable = true;
      accessor.enumerable = false;
      Object.defineProperty(element, name, accessor);
      instance.names.push(name);
      if (isProperty && earlier && 'value' in earlier) element[name] = earlier.value;
    });
  }

  function removeNames(instance) {
    instance.names.forEach(function (name) { delete instance.element[name]; });
    instance.names = [];
  }

  // The DOM's own accessors, called directly: the element's names go
  // through the proxy below, which would look for a pending instance each
  // time.
  function getter(prototype, name) {
    return Object.getOwnPropertyDescriptor(prototype, name).get;
  }
  var localNameOf = getter(global.Element.prototype, 'localName');
  var isConnectedOf = getter(global.Node.prototype, 'isConnected');
  var parentElementOf = getter(global.Node.prototype, 'parentElement');
  var attributeOf = global.Element.prototype.getAttribute;

  // Whether `element` is a Corvelle embed in the document and shown (no
  // display: none on it or an ancestor): one that has an instance.
  var looking = false;
  function wantsInstance(element) {
    if (looking) return false;
    looking = true;
    try {
      if (localNameOf.call(element) !== 'embed' || !isConnectedOf.call(element) ||
          String(attributeOf.call(element, 'type') || '').toLowerCase() !== MIME) {
        return false;
      }
      for (var node = element; node; node = parentElementOf.call(node)) {
        if (global.getComputedStyle(node).display === 'none') return false;
      }
      return true;
    } catch (e) {
      return false;  // not an element
    } finally {
      looking = false;
    }
  }

  // wantsInstance, kept until the DOM changes (the observer's records, taken
  // here at once) or the current task's microtasks run (a style sheet may
  // change what is shown without a DOM change): a page calling the plug-in
  // in a loop asks the browser for styles once.
  var shownCache = new Map();
  function isWanted(element) {
    if (observer && observer.takeRecords().length > 0) {
      shownCache.clear();
      global.queueMicrotask(update);  // what the observer would have done with them
    }
    var wanted = shownCache.get(element);
    if (wanted === undefined) {
      wanted = wantsInstance(element);
      if (looking) return wanted;
      if (shownCache.size === 0) global.queueMicrotask(function () { shownCache.clear(); });
      shownCache.set(element, wanted);
    }
    return wanted;
  }

  // The instance of `element` as of now: destroyed first if the element has
  // been removed or hidden since (QtWebKit destroys it at the next layout).
  function currentInstance(element) {
    if (looking) return undefined;
    var instance = instances.get(element);
    if (instance && !isWanted(element)) {
      destroy(element);
      return undefined;
    }
    return instance;
  }

  function create(element) {
    if (instances.has(element)) return;
    start();
    var npp = M._corvelle_host_new(++elementHandles);
    if (!npp) return;
    var object = M._corvelle_host_scriptable(npp);
    var instance = {element: element, npp: npp, object: object, methods: new Map(), names: [],
                    adopting: !adopted.has(element)};
    adopted.add(element);
    instances.set(element, instance);
    instancesByNpp.set(npp, instance);
    defineNames(instance);
  }

  function destroy(element) {
    var instance = instances.get(element);
    if (!instance) return;
    instances.delete(element);
    instancesByNpp.delete(instance.npp);
    removeNames(instance);
    if (instance.object) M._corvelle_host_release(instance.object);
    M._corvelle_host_destroy(instance.npp);
  }

  // Brings every instance in line with its element.  New instances are made
  // last element first, the order QtWebKit makes them in when one layout
  // finds several; while the document is still being parsed, only when
  // script asks for one (the rest at DOMContentLoaded, as after the first
  // layout).
  function update() {
    instances.forEach(function (instance, element) { currentInstance(element); });
    if (doc.readyState === 'loading') return;
    var embeds = doc.getElementsByTagName('embed');
    for (var i = embeds.length - 1; i >= 0; --i) {
      var element = embeds[i];
      if (!instances.has(element) && wantsInstance(element)) create(element);
    }
  }

  // Destroys every instance, as leaving the page does.
  function destroyAll() {
    instances.forEach(function (instance, element) { destroy(element); });
  }

  // An element the page has just added (or shown) gets its instance when
  // script first looks at a name it does not have, before the
  // MutationObserver would see it: QtWebKit too makes the instance when
  // script reaches for the element's plug-in (it lays the page out first).
  // For that, a proxy sits between the embed prototype and the one above it.
  function instantiateOnDemand() {
    var above = Object.getPrototypeOf(proto);
    function pending(element) {
      return !looking && !instances.has(element) && isWanted(element);
    }
    Object.setPrototypeOf(proto, new Proxy(Object.create(above), {
      get: function (target, name, receiver) {
        if (typeof name === 'string' && pending(receiver)) {
          create(receiver);
          if (instances.has(receiver)) return Reflect.get(receiver, name, receiver);
        }
        return Reflect.get(target, name, receiver);
      },
      set: function (target, name, value, receiver) {
        if (typeof name === 'string' && pending(receiver)) {
          create(receiver);
          if (instances.has(receiver)) return Reflect.set(receiver, name, value, receiver);
        }
        return Reflect.set(target, name, value, receiver);
      }
    }));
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

  M = {corvelleHost: browserSide,
       corvelleRecord: function (record) { onRecord(replyAt(record)); },
       corvelleLog: function (line) { global.console.log('corvelle: ' + replyAt(line)); }};
  /* global createCorvelleModule */
  createCorvelleModule(M);

  installDetection();
  instantiateOnDemand();

  // The service's number of an event type given as a number or as its name
  // (the callback property's); -1 for anything else, which it refuses.
  var eventTypeNames = null;
  function eventType(type) {
    if (!eventTypeNames) eventTypeNames = JSON.parse(replyAt(M._corvelle_web_state())).event_types;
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
      return withText(String(text1), function (a) {
        return withText(String(text2), function (b) {
          return M._corvelle_web_raise(eventType(type), a, b);
        });
      });
    },
    state: function () {
      start();
      return JSON.parse(replyAt(M._corvelle_web_state()));
    },
    note: function (text) {
      start();
      withText(String(text), function (t) { M._corvelle_web_note(t); });
    },
    // The callback properties of each instance and what is registered there.
    callbacks: function () {
      var names = global.Corvelle.state().event_types;  // the properties, by event type
      var list = [];
      instances.forEach(function (instance, element) {
        var entry = {element: element.id || '(no id)'};
        names.forEach(function (name) { entry[name] = element[name]; });
        list.push(entry);
      });
      return list;
    },
    // Destroys every instance (their channels close), as leaving the page
    // does: a test driver reads the whole journal after it.
    unload: destroyAll,
    get scenarioErrors() { return scenarioErrors.slice(); }
  };

  // Leaving the page destroys its instances (their channels close), as the
  // desktop browser does.
  global.addEventListener('pagehide', function () {
    destroyAll();
    carryJournal();
  });

  observer = new MutationObserver(update);
  observer.observe(doc, {childList: true, subtree: true, attributes: true,
                         attributeFilter: ['style', 'class', 'hidden', 'type']});
  doc.addEventListener('DOMContentLoaded', update);
  global.addEventListener('load', update);
  update();
})(window);
