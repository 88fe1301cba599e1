// The WebAssembly backend (backend.js): the plug-in compiled with
// emscripten, the module above these scripts in corvelle.js
// (createCorvelleModule), its C side in npapi_host.cpp and its service in
// web/src/web_service.cpp.  The one place that touches the module's memory:
// variants and texts are written into it and read out of it here, texts as
// bytes (a copy; the host reads them as texts.js does), never as Strings of
// the module's own.
//
// corvelleWasmBackend(global, browser) makes the module and answers the
// backend.
/* exported corvelleWasmBackend */
/* global createCorvelleModule */
function corvelleWasmBackend(global, browser) {
  'use strict';

  var M;  // the module

  var NO_BYTES = new Uint8Array(0);

  // A copy of the `length` bytes at `pointer` in the module's memory.
  function bytesAt(pointer, length) {
    return pointer ? M.HEAPU8.slice(pointer, pointer + length) : NO_BYTES;
  }

  // The bytes of the module's own NUL-terminated text at `pointer`.
  function replyAt(pointer) {
    if (!pointer) return NO_BYTES;
    var end = M.HEAPU8.indexOf(0, pointer);
    return bytesAt(pointer, (end < 0 ? M.HEAPU8.length : end) - pointer);
  }

  // A NUL-terminated copy of `bytes` in the module's memory (malloc'd; the
  // taker frees it).
  function copyBytes(bytes) {
    var pointer = M._malloc(bytes.length + 1);
    if (!pointer) {
      throw new RangeError('corvelle: no memory for a text of ' + bytes.length + ' bytes');
    }
    var heap = M.HEAPU8;  // read after the allocation, which may grow the memory
    heap.set(bytes, pointer);
    heap[pointer + bytes.length] = 0;
    return pointer;
  }

  function withBytes(bytes, body) {
    var pointer = copyBytes(bytes);
    try {
      return body(pointer);
    } finally {
      M._free(pointer);
    }
  }

  // Variant i of the module's `variants` set to `variant`.
  function writeVariant(variants, i, variant) {
    switch (variant.type) {
      case 'null':
        M._corvelle_variant_set_null(variants, i);
        break;
      case 'bool':
        M._corvelle_variant_set_bool(variants, i, variant.value ? 1 : 0);
        break;
      case 'int':
        M._corvelle_variant_set_int(variants, i, variant.value);
        break;
      case 'double':
        M._corvelle_variant_set_double(variants, i, variant.value);
        break;
      case 'string':
        M._corvelle_variant_set_string(variants, i, copyBytes(variant.bytes),
                                       variant.bytes.length);
        break;
      case 'object':
        // The module wraps the handle in an object of its own; when it
        // cannot, it gives the handle back and the value is void.
        if (!M._corvelle_variant_set_page_object(variants, i, variant.handle)) {
          M._corvelle_variant_set_void(variants, i);
        }
        break;
      default:
        M._corvelle_variant_set_void(variants, i);
    }
  }

  // Variant i of the module's `variants` as a variant.
  function readVariant(variants, i) {
    switch (M._corvelle_variant_type(variants, i)) {
      case 1: return {type: 'null'};
      case 2: return {type: 'bool', value: M._corvelle_variant_bool(variants, i) !== 0};
      case 3: return {type: 'int', value: M._corvelle_variant_int(variants, i)};
      case 4: return {type: 'double', value: M._corvelle_variant_double(variants, i)};
      case 5:
        return {type: 'string', bytes: bytesAt(M._corvelle_variant_string(variants, i),
                                               M._corvelle_variant_string_length(variants, i))};
      case 6: return {type: 'object', handle: M._corvelle_variant_page_handle(variants, i)};
      default: return {type: 'void'};
    }
  }

  function readVariants(variants, count) {
    var list = [];
    for (var i = 0; i < count; ++i) list[i] = readVariant(variants, i);
    return list;
  }

  // body(variants, count, result) with `args` written into the module's
  // memory and a void result; both are freed after it.  When a value cannot
  // be written, the page objects after it are given back, as the module
  // gives back those it holds.
  function withVariants(args, body) {
    var count = args.length;
    var variants = M._corvelle_variants_new(count);
    var result = M._corvelle_variants_new(1);
    try {
      for (var i = 0; i < count; ++i) {
        try {
          writeVariant(variants, i, args[i]);
        } catch (e) {
          for (var j = i + 1; j < count; ++j) {
            if (args[j].type === 'object') browser.releaseHandle(args[j].handle);
          }
          throw e;
        }
      }
      return body(variants, count, result);
    } finally {
      M._corvelle_variants_free(variants, count);
      M._corvelle_variants_free(result, 1);
    }
  }

  // The answer of one of the browser's functions into the plug-in's result:
  // whether there is one.  Nothing the page's side throws reaches the
  // module.
  function answer(result, variant) {
    if (!variant) return 0;
    try {
      writeVariant(result, 0, variant);
    } catch (e) {
      global.console.error(e);
      return 0;
    }
    return 1;
  }

  var userAgentText = 0;

  // What npapi_host.cpp and web_service.cpp call (Module.corvelleHost, ...).
  M = {
    corvelleHost: {
      invokeDefault: function (handle, args, count, result) {
        return answer(result, browser.invokeDefault(handle, readVariants(args, count)));
      },
      evaluate: function (npp, handle, script, length, result) {
        return answer(result, browser.evaluate(npp, bytesAt(script, length)));
      },
      releaseHandle: function (handle) {
        browser.releaseHandle(handle);
      },
      asyncCall: function (npp, func, data) {
        browser.asyncCall(npp, function () { M._corvelle_host_run_async(func, data); });
      },
      windowHandle: function (npp) {
        return browser.windowHandle(npp);
      },
      userAgent: function (npp) {
        if (!userAgentText) userAgentText = copyBytes(browser.userAgent(npp));
        return userAgentText;
      }
    },
    corvelleRecord: function (record) { browser.record(replyAt(record)); },
    corvelleLog: function (line) { browser.log(replyAt(line)); }
  };
  createCorvelleModule(M);

  function ask(call, object, name) {
    return withBytes(name, function (text) { return call(object, text) !== 0; });
  }

  return {
    initialize: function () {
      var error = M._corvelle_host_initialize();
      if (error !== 0) global.console.error('corvelle: NP_Initialize failed with error ' + error);
      return error === 0;
    },
    newInstance: function (id) {
      return M._corvelle_host_new(id);
    },
    destroyInstance: function (npp) {
      M._corvelle_host_destroy(npp);
    },
    scriptable: function (npp) {
      return M._corvelle_host_scriptable(npp);
    },
    release: function (object) {
      M._corvelle_host_release(object);
    },
    hasMethod: function (object, name) {
      return ask(M._corvelle_host_has_method, object, name);
    },
    hasProperty: function (object, name) {
      return ask(M._corvelle_host_has_property, object, name);
    },
    invoke: function (object, name, args) {
      return withVariants(args, function (variants, count, result) {
        var ok = withBytes(name, function (text) {
          return M._corvelle_host_invoke(object, text, variants, count, result);
        });
        return ok ? readVariant(result, 0) : null;
      });
    },
    getProperty: function (object, name) {
      return withVariants([], function (variants, count, result) {
        return withBytes(name, function (text) {
          return M._corvelle_host_get_property(object, text, result) ? readVariant(result, 0)
                                                                     : null;
        });
      });
    },
    setProperty: function (object, name, value) {
      withVariants([value], function (variants) {
        withBytes(name, function (text) {
          M._corvelle_host_set_property(object, text, variants);
        });
      });
    },
    start: function (scenario, source, log, continued) {
      return withBytes(scenario, function (text) {
        return withBytes(source, function (from) {
          return replyAt(M._corvelle_web_start(text, from, log ? 1 : 0, continued ? 1 : 0));
        });
      });
    },
    raise: function (type, text1, text2) {
      return withBytes(text1, function (a) {
        return withBytes(text2, function (b) { return M._corvelle_web_raise(type, a, b); });
      });
    },
    state: function () {
      return replyAt(M._corvelle_web_state());
    },
    note: function (text) {
      withBytes(text, function (t) { M._corvelle_web_note(t); });
    }
  };
}
