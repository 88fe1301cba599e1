// The backend: the JavaScript NPAPI host's one way into the plug-in.  The
// host's own parts (values.js, instances.js, host.js) never touch the
// plug-in otherwise, so that a backend other than the WebAssembly module
// (wasm_backend.js) can carry the same host.
//
// A backend is made by its factory from the browser (below) and is a plain
// object of the functions in BACKEND_CALLS.  Instances and objects are
// opaque non-zero numbers of the backend's own (0: none).  Every text
// crosses as its bytes, a Uint8Array (texts.js makes and reads them), and
// every value as a variant, a plain object in one of NPVariant's shapes:
//
//   {type: 'void'}                {type: 'null'}
//   {type: 'bool', value: b}      {type: 'int', value: n}
//   {type: 'double', value: x}    {type: 'string', bytes: Uint8Array}
//   {type: 'object', handle: h}   a page object, by its handle in the host's
//                                 table (values.js); from the plug-in, -1
//                                 for an object of the plug-in's own
//
// The calls into the plug-in:
//   initialize()                         NP_Initialize: whether it succeeded
//                                        (it says why not itself)
//   newInstance(id)                      a new instance (NPP_New, windowless)
//                                        for the host's element number `id`;
//                                        0 when the plug-in refuses it
//   destroyInstance(npp)                 NPP_Destroy
//   scriptable(npp)                      the instance's scriptable object, a
//                                        reference the host owns; 0 for none
//   release(object)                      gives that reference back
//   hasMethod(object, name)              whether the object answers for the
//   hasProperty(object, name)            name (bytes)
//   invoke(object, name, args)           the result variant of a method call
//                                        with an array of variants; null when
//                                        the plug-in refuses the call
//   getProperty(object, name)            the variant, or null when refused
//   setProperty(object, name, value)     sets it to a variant
// and, from a backend whose plug-in talks to a service of the page's own
// (the WebAssembly build's simulated service; the journal's records come
// back as events, below), that service; a backend without these calls has
// its service outside the page (the WPE extension's plug-in reaches libQor):
//   start(scenario, source, log, continued)
//                                        makes the service from the scenario
//                                        (bytes of JSON text, empty for the
//                                        built-in one) before the first
//                                        instance: its problems (bytes, one a
//                                        line); `log`: the plug-in's log
//                                        lines wanted; `continued`: the
//                                        journal goes on from a reload
//   raise(type, text1, text2)            raises an event on every channel:
//                                        the number of channels, -1 for a
//                                        type outside 0 to 3
//   state()                              the service's state (bytes of JSON)
//   note(text)                           writes a note into the journal
// A call that cannot be made (no memory for a value) throws a RangeError.
//
// The browser, which the host hands the factory: what the plug-in calls back
// (through the backend, which catches whatever one throws), and the events.
//   invokeDefault(handle, args)          NPN_InvokeDefault on a page object:
//                                        the result variant, null to refuse
//   evaluate(npp, script)                NPN_Evaluate of the script's bytes in
//                                        the window: the variant, or null
//   windowHandle(npp)                    the window's new handle
//                                        (NPNVWindowNPObject)
//   releaseHandle(handle)                the plug-in's last reference of a
//                                        page object is gone
//   userAgent(npp)                       NPN_UserAgent's bytes (asked once)
//   asyncCall(npp, run)                  NPN_PluginThreadAsyncCall: run()
//                                        from the page's event loop, unless
//                                        the instance is destroyed first
//   record(text)                         the service wrote a journal record
//                                        (bytes of JSON text)
//   log(text)                            a log line of the plug-in (bytes)
//   unload()                             destroys every instance, as leaving
//                                        the page does
//
// corvelleHostBackend(backend) answers the backend, or throws a TypeError
// naming the first call it lacks (of the service's calls, when it has any).
/* exported corvelleHostBackend */
function corvelleHostBackend(backend) {
  'use strict';

  var PLUGIN_CALLS = ['initialize', 'newInstance', 'destroyInstance', 'scriptable', 'release',
                      'hasMethod', 'hasProperty', 'invoke', 'getProperty', 'setProperty'];
  var SERVICE_CALLS = ['start', 'raise', 'state', 'note'];
  var withService = SERVICE_CALLS.some(function (call) { return call in backend; });
  var calls = PLUGIN_CALLS.concat(withService ? SERVICE_CALLS : []);
  for (var i = 0; i < calls.length; ++i) {
    if (typeof backend[calls[i]] !== 'function') {
      throw new TypeError('corvelle: the backend has no ' + calls[i] + '()');
    }
  }
  return backend;
}
