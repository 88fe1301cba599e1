// The page's Corvelle elements and their plug-in instances, through the
// backend (backend.js).  The page's own element is kept and made scriptable
// in place: while it has an instance, the plug-in's names (those of the
// plug-in object's declared names its scriptable object answers for:
// hasMethod, hasProperty) are own accessors of the element, as a plug-in
// element's names are in QtWebKit; its other names are the element's own.
// Embeds the page adds later are found by a MutationObserver.  An instance
// lives as in QtWebKit: made when the element is in the document and shown,
// destroyed when it is removed or hidden (display: none, also of an
// ancestor), made anew when it comes back.  A function the plug-in calls
// gets itself as `this` (values.js); a call the plug-in refuses throws
// Error("Error calling method on NPObject.").
//
// corvelleHostInstances(global, parts) makes them from the host's parts:
// {backend, values, texts, names: the candidates (corvelleHostNames), mime:
// the elements' type, start: readies the plug-in (and its service) before
// the first instance, and answers whether it is there}.
// It answers the browser's functions that need an instance (evaluate,
// asyncCall: backend.js), the instances (forEach, destroyAll) and the
// host's start-up steps (instantiateOnDemand, watch).
/* exported corvelleHostInstances */
function corvelleHostInstances(global, parts) {
  'use strict';

  var backend = parts.backend;
  var values = parts.values;
  var texts = parts.texts;
  var names = parts.names;
  var MIME = parts.mime;
  var start = parts.start;
  var doc = global.document;
  var proto = global.HTMLEmbedElement.prototype;
  var observer = null;  // made by watch()
  var instances = new Map();  // element -> instance
  var instancesByNpp = new Map();  // npp -> instance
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
      var variants = [];
      for (var i = 0; i < args.length; ++i) variants[i] = values.toVariant(args[i]);
      var result = backend.invoke(current.object, texts.toBytes(name), variants);
      if (!result) throw refused();
      return values.fromVariant(result);
    };
    Object.defineProperty(method, 'name', {value: name});
    instance.methods.set(name, method);
    return method;
  }

  // The plug-in's names on the element while it has an instance: own,
  // configurable accessors, one per name of the candidates that the plug-in
  // answers for (hasMethod, hasProperty), not enumerable (the plug-in
  // enumerates nothing).  Its enumerate answering false, the candidates are
  // the plug-in object's declared names (corvelleHostNames, made by the build
  // from types/corvelle.d.ts).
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
    names.forEach(function (name) {
      // A value the page gave the name before the host adopted the element
      // (one not yet in the document, or a page script that ran before this
      // one, as a module's import does) is an ordinary property of the
      // element: the element's first instance takes it over for a callback
      // property.  An element made anew keeps QtWebKit's way: the plug-in's
      // name hides what the page set meanwhile.
      var earlier = instance.adopting ? Object.getOwnPropertyDescriptor(element, name) : undefined;
      var accessor;
      var isProperty = false;
      if (backend.hasMethod(instance.object, texts.toBytes(name))) {
        accessor = {
          get: function () { return live() ? methodOf(instance, name) : fallback(name); },
          // A method's name keeps its method, as in QtWebKit: the value goes
          // nowhere.
          set: function (value) {
            if (!live()) fallbackSet(name, value);
          }
        };
      } else if (backend.hasProperty(instance.object, texts.toBytes(name))) {
        isProperty = true;
        accessor = {
          get: function () {
            if (!live()) return fallback(name);
            var result = backend.getProperty(instance.object, texts.toBytes(name));
            return result ? values.fromVariant(result) : undefined;
          },
          set: function (value) {
            if (!live()) {
              fallbackSet(name, value);
              return;
            }
            backend.setProperty(instance.object, texts.toBytes(name), values.toVariant(value));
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
    if (instances.has(element) || !start()) return;
    var npp = backend.newInstance(++elementHandles);
    if (!npp) return;
    var object = backend.scriptable(npp);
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
    if (instance.object) backend.release(instance.object);
    backend.destroyInstance(instance.npp);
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

  // Follows the document: instances for the elements there now, and as it
  // changes.
  function watch() {
    observer = new MutationObserver(update);
    observer.observe(doc, {childList: true, subtree: true, attributes: true,
                           attributeFilter: ['style', 'class', 'hidden', 'type']});
    doc.addEventListener('DOMContentLoaded', update);
    global.addEventListener('load', update);
    update();
  }

  return {
    // The plug-in evaluates script in the page (NPN_Evaluate): the result's
    // variant, or null when the instance is gone or the script throws.
    evaluate: function (npp, script) {
      if (!instancesByNpp.has(npp)) return null;
      try {
        return values.toVariant((0, global.eval)(texts.fromBytes(script)));
      } catch (e) {
        global.console.error(e);
        return null;
      }
    },
    // Runs run() from the page's event loop, unless the instance is
    // destroyed first (the plug-in then finds nothing to deliver anyway).
    asyncCall: function (npp, run) {
      global.setTimeout(function () {
        if (instancesByNpp.has(npp)) run();
      }, 0);
    },
    // callback(element) for each element with an instance.
    forEach: function (callback) {
      instances.forEach(function (instance, element) { callback(element); });
    },
    // Destroys every instance, as leaving the page does.
    destroyAll: function () {
      instances.forEach(function (instance, element) { destroy(element); });
    },
    instantiateOnDemand: instantiateOnDemand,
    watch: watch
  };
}
