// The C side of the JavaScript NPAPI host's WebAssembly backend
// (wasm_backend.js): the browser function table (browser_table.h, kept in
// the module's own memory where the plug-in reads it) with the page's calls
// handed to the host, and the calls the backend makes into the plug-in.
#include <emscripten/emscripten.h>
#include <stdlib.h>
#include <string.h>

#include "browser_table.h"
#include "plugin/EntryPoints.h"

namespace {

// ---------------------------------------------------------------------------
// What the host does (Module.corvelleHost, see wasm_backend.js).

EM_JS(int, page_invoke_default, (int handle, const NPVariant* args, uint32_t count,
                                 NPVariant* result), {
  return Module.corvelleHost.invokeDefault(handle, args, count, result);
});
EM_JS(int, page_evaluate, (NPP npp, int handle, const char* script, uint32_t length,
                           NPVariant* result), {
  return Module.corvelleHost.evaluate(npp, handle, script, length, result);
});
EM_JS(void, page_release, (int handle), { Module.corvelleHost.releaseHandle(handle); });
using corvelle_host::AsyncFunction;
EM_JS(void, page_async_call, (NPP npp, AsyncFunction func, void* data), {
  Module.corvelleHost.asyncCall(npp, func, data);
});
EM_JS(int, page_window, (NPP npp), { return Module.corvelleHost.windowHandle(npp); });
EM_JS(const char*, page_user_agent, (NPP npp), { return Module.corvelleHost.userAgent(npp); });

// The page's calls, for the table (there is one page: no owner).

int InvokeDefaultOnPage(void*, int handle, const NPVariant* args, uint32_t count,
                        NPVariant* result) {
  return page_invoke_default(handle, args, count, result);
}
int EvaluateOnPage(void*, NPP npp, int handle, const char* script, uint32_t length,
                   NPVariant* result) {
  return page_evaluate(npp, handle, script, length, result);
}
void ReleaseOnPage(void*, int handle) {
  page_release(handle);
}
int WindowOfPage(void*, NPP npp) {
  return page_window(npp);
}

const corvelle_host::PageCalls pageCalls = {InvokeDefaultOnPage, EvaluateOnPage, ReleaseOnPage,
                                            page_async_call,     WindowOfPage,   page_user_agent};

NPPluginFuncs pluginFuncs;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int corvelle_host_initialize() {
  memset(&pluginFuncs, 0, sizeof(pluginFuncs));
  pluginFuncs.size = sizeof(pluginFuncs);
  return NP_Initialize(corvelle_host::BrowserFuncs(&pageCalls), &pluginFuncs);
}

// A new instance for the page's element (`element` is its number in the host),
// or null when the plug-in refused it.
EMSCRIPTEN_KEEPALIVE NPP corvelle_host_new(int element) {
  return corvelle_host::NewInstance(pluginFuncs, nullptr, element);
}

EMSCRIPTEN_KEEPALIVE void corvelle_host_destroy(NPP npp) {
  corvelle_host::DestroyInstance(pluginFuncs, npp);
}

// The instance's scriptable object: a reference of the caller's own.
EMSCRIPTEN_KEEPALIVE NPObject* corvelle_host_scriptable(NPP npp) {
  return corvelle_host::Scriptable(pluginFuncs, npp);
}

EMSCRIPTEN_KEEPALIVE void corvelle_host_release(NPObject* object) {
  corvelle_host::ReleaseObject(object);
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_has_method(NPObject* object, const char* name) {
  return corvelle_host::HasMethod(object, name) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_has_property(NPObject* object, const char* name) {
  return corvelle_host::HasProperty(object, name) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_invoke(NPObject* object, const char* name,
                                              const NPVariant* args, uint32_t count,
                                              NPVariant* result) {
  return corvelle_host::Invoke(object, name, args, count, result) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_get_property(NPObject* object, const char* name,
                                                    NPVariant* result) {
  return corvelle_host::GetProperty(object, name, result) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_set_property(NPObject* object, const char* name,
                                                    const NPVariant* value) {
  return corvelle_host::SetProperty(object, name, value) ? 1 : 0;
}

// Runs a call posted with NPN_PluginThreadAsyncCall.
EMSCRIPTEN_KEEPALIVE void corvelle_host_run_async(AsyncFunction func, void* data) {
  func(data);
}

// Variants, for wasm_backend.js, which does not rely on their layout.

EMSCRIPTEN_KEEPALIVE NPVariant* corvelle_variants_new(uint32_t count) {
  auto* variants = static_cast<NPVariant*>(calloc(count > 0 ? count : 1, sizeof(NPVariant)));
  for (uint32_t i = 0; i < count && variants != nullptr; ++i) corvelle_host::SetVoid(variants[i]);
  return variants;
}

// Gives back each value and the array.
EMSCRIPTEN_KEEPALIVE void corvelle_variants_free(NPVariant* variants, uint32_t count) {
  if (variants == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) corvelle_host::ReleaseVariantValue(&variants[i]);
  free(variants);
}

EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_void(NPVariant* v, uint32_t i) {
  corvelle_host::SetVoid(v[i]);
}
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_null(NPVariant* v, uint32_t i) {
  corvelle_host::SetNull(v[i]);
}
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_bool(NPVariant* v, uint32_t i, int value) {
  corvelle_host::SetBool(v[i], value != 0);
}
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_int(NPVariant* v, uint32_t i, int32_t value) {
  corvelle_host::SetInt(v[i], value);
}
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_double(NPVariant* v, uint32_t i, double value) {
  corvelle_host::SetDouble(v[i], value);
}
// Takes `text` (malloc'd by wasm_backend.js, `length` bytes of UTF-8).
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_string(NPVariant* v, uint32_t i, char* text,
                                                      uint32_t length) {
  corvelle_host::SetString(v[i], text, length);
}
// A page object (its handle); the variant holds the one reference.
EMSCRIPTEN_KEEPALIVE int corvelle_variant_set_page_object(NPVariant* v, uint32_t i, int handle) {
  NPObject* object = corvelle_host::NewPageObject(nullptr, handle);
  if (object == nullptr) return 0;
  corvelle_host::SetObject(v[i], object);
  return 1;
}

EMSCRIPTEN_KEEPALIVE int corvelle_variant_type(const NPVariant* v, uint32_t i) {
  return v[i].type;
}
EMSCRIPTEN_KEEPALIVE int corvelle_variant_bool(const NPVariant* v, uint32_t i) {
  return v[i].value.boolValue ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int32_t corvelle_variant_int(const NPVariant* v, uint32_t i) {
  return v[i].value.intValue;
}
EMSCRIPTEN_KEEPALIVE double corvelle_variant_double(const NPVariant* v, uint32_t i) {
  return v[i].value.doubleValue;
}
EMSCRIPTEN_KEEPALIVE const char* corvelle_variant_string(const NPVariant* v, uint32_t i) {
  return v[i].value.stringValue.UTF8Characters;
}
EMSCRIPTEN_KEEPALIVE uint32_t corvelle_variant_string_length(const NPVariant* v, uint32_t i) {
  return v[i].value.stringValue.UTF8Length;
}
// An object variant's page handle; -1 for an object of the plug-in's own.
EMSCRIPTEN_KEEPALIVE int corvelle_variant_page_handle(const NPVariant* v, uint32_t i) {
  return corvelle_host::PageHandleOf(v[i].value.objectValue);
}

}  // extern "C"
