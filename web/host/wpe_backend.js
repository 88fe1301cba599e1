// The WPE backend (backend.js): the installed plug-in, loaded by WPE
// WebKit's web process through the Corvelle extension (browser/wpe/), which
// is its NPAPI browser.  The extension evaluates this bundle in the page's
// world with its native side, `corvelleNative`, which never becomes a name
// of the page.  The native side carries texts as Uint8Arrays both ways (the
// engine's own conversions lose lone surrogates and invalid UTF-8) and
// variants in backend.js's shapes; instances and plug-in objects are its
// numbers.  The plug-in's service is libQor's, outside the page: this
// backend has none of the service's calls.
//
// corvelleWpeBackend(global, browser) answers the backend.
/* exported corvelleWpeBackend */
/* global corvelleNative */
function corvelleWpeBackend(global, browser) {
  'use strict';

  var native = corvelleNative;
  // What the native side calls; kept here, where the host holds it for as
  // long as the page lives (the native side holds it weakly).
  var calls = {
    invokeDefault: browser.invokeDefault,
    evaluate: browser.evaluate,
    windowHandle: browser.windowHandle,
    releaseHandle: browser.releaseHandle,
    userAgent: browser.userAgent,
    unload: browser.unload,
    // A call the plug-in posted from any thread reaches the page's thread
    // as call number `id`; it runs from the page's event loop, as a task of
    // its own (the page's microtasks run after it), unless the instance is
    // gone first.
    asyncCall: function (npp, id) {
      browser.asyncCall(npp, function () { native.runAsync(id); });
    }
  };
  native.connect(calls);

  return {
    calls: calls,
    initialize: function () { return native.initialize(); },
    newInstance: function (id) { return native.newInstance(id); },
    destroyInstance: function (npp) { native.destroyInstance(npp); },
    scriptable: function (npp) { return native.scriptable(npp); },
    release: function (object) { native.release(object); },
    hasMethod: function (object, name) { return native.hasMethod(object, name); },
    hasProperty: function (object, name) { return native.hasProperty(object, name); },
    invoke: function (object, name, args) { return native.invoke(object, name, args); },
    getProperty: function (object, name) { return native.getProperty(object, name); },
    setProperty: function (object, name, value) { native.setProperty(object, name, value); }
  };
}
