// Values between page script and the plug-in, as QtWebKit converts them, on
// the backend's variants (backend.js): a Number reaches the plug-in as a
// double, a Boolean, null and undefined as themselves, a String as its
// bytes (texts.js: a lone surrogate as the three bytes of its code unit),
// any object (a function, a String object) as an object, anything else (a
// Symbol, a BigInt) as void; a text from the plug-in is read from its bytes
// (exactly its length, UTF-8 when valid, else Latin-1), an object of the
// plug-in's own as null.
//
// Page objects handed to the plug-in are kept here, by handle, until the
// plug-in gives them back; the one thing it does with one is call it
// (invokeDefault).  Nothing here touches the plug-in: the backend carries
// the variants.
//
// corvelleHostValues(global, texts) makes {toVariant, fromVariant,
// invokeDefault, windowHandle, releaseHandle}.
/* exported corvelleHostValues */
function corvelleHostValues(global, texts) {
  'use strict';

  // Taken before the page's scripts run, so that a page that replaces
  // Function.prototype.apply cannot change how its callbacks are called.
  var apply = Reflect.apply;

  var objects = new Map();
  var nextHandle = 1;
  function newHandle(value) {
    var handle = nextHandle++;
    objects.set(handle, value);
    return handle;
  }

  // A handle the plug-in gives back is forgotten once the current task's
  // microtasks have run, not at once: a backend may give back its last
  // reference of an object it answers as it ends the call (freeing the
  // answer), before the host has read the answer.  Handles are never used
  // twice, so a late forgetting meets no new object.
  var released = [];
  function forgetReleased() {
    var handles = released;
    released = [];
    for (var i = 0; i < handles.length; ++i) objects.delete(handles[i]);
  }
  function releaseHandle(handle) {
    if (released.length === 0) global.queueMicrotask(forgetReleased);
    released.push(handle);
  }

  // A script value as a variant.
  function toVariant(value) {
    switch (typeof value) {
      case 'undefined':
        return {type: 'void'};
      case 'boolean':
        return {type: 'bool', value: value};
      case 'number':
        return {type: 'double', value: value};
      case 'string':
        return {type: 'string', bytes: texts.toBytes(value)};
      case 'object':
      case 'function':
        return value === null ? {type: 'null'} : {type: 'object', handle: newHandle(value)};
      default:
        // A Symbol (and a BigInt) is neither a text nor an object: void.
        return {type: 'void'};
    }
  }

  // A variant as a script value.
  function fromVariant(variant) {
    switch (variant.type) {
      case 'null': return null;
      case 'bool':
      case 'int':
      case 'double': return variant.value;
      case 'string': return texts.fromBytes(variant.bytes);
      case 'object': return variant.handle >= 0 ? objects.get(variant.handle) : null;
      default: return undefined;
    }
  }

  // The plug-in calls the page object of `handle` with an array of
  // variants: the result's variant, or null when it is no function or
  // throws.
  function invokeDefault(handle, args) {
    var callee = objects.get(handle);
    if (typeof callee !== 'function') return null;
    var values = [];
    for (var i = 0; i < args.length; ++i) values.push(fromVariant(args[i]));
    try {
      // As in WebKit, the function is its own `this`.
      return toVariant(apply(callee, callee, values));
    } catch (e) {
      // As in QtWebKit, an exception in a callback goes nowhere but the
      // console: the plug-in carries on with the next event.
      global.console.error(e);
      return null;
    }
  }

  return {
    toVariant: toVariant,
    fromVariant: fromVariant,
    invokeDefault: invokeDefault,
    windowHandle: function () { return newHandle(global); },
    releaseHandle: releaseHandle
  };
}
