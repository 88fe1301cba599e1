// The C side of the JavaScript NPAPI host's WebAssembly backend
// (wasm_backend.js): the browser function table the plug-in is initialised
// with, and the calls the backend makes into the plug-in.  Memory,
// identifiers, object reference counts and variants are kept here, in the
// module's own memory where the plug-in reads them; what only the page can
// do (call a page function, evaluate script, post a call onto the event
// loop, answer the browser's values) is handed to the host.  Page objects
// (the window, a callback function) are NPObjects of PageObjectClass holding
// a handle of the host's object table (values.js).
#include <emscripten/emscripten.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"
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
using AsyncFunction = void (*)(void*);
EM_JS(void, page_async_call, (NPP npp, AsyncFunction func, void* data), {
  Module.corvelleHost.asyncCall(npp, func, data);
});
EM_JS(int, page_window, (NPP npp), { return Module.corvelleHost.windowHandle(npp); });
EM_JS(const char*, page_user_agent, (NPP npp), { return Module.corvelleHost.userAgent(npp); });

// ---------------------------------------------------------------------------
// Variant setters (the project's npruntime.h declares the types only).

void SetVoid(NPVariant& v) {
  v.type = NPVariantType_Void;
  v.value.objectValue = nullptr;
}
void SetNull(NPVariant& v) {
  v.type = NPVariantType_Null;
  v.value.objectValue = nullptr;
}
void SetBool(NPVariant& v, bool value) {
  v.type = NPVariantType_Bool;
  v.value.boolValue = value;
}
void SetInt(NPVariant& v, int32_t value) {
  v.type = NPVariantType_Int32;
  v.value.intValue = value;
}
void SetDouble(NPVariant& v, double value) {
  v.type = NPVariantType_Double;
  v.value.doubleValue = value;
}
void SetString(NPVariant& v, const char* text, uint32_t length) {
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = text;
  v.value.stringValue.UTF8Length = length;
}
void SetObject(NPVariant& v, NPObject* object) {
  v.type = NPVariantType_Object;
  v.value.objectValue = object;
}

// ---------------------------------------------------------------------------
// Identifiers: one record per name or integer, never freed (as in browsers).

struct Identifier {
  bool isString;
  std::string name;
  int32_t number;
};

std::unordered_map<std::string, Identifier*>& StringIdentifiers() {
  static auto* const table = new std::unordered_map<std::string, Identifier*>();
  return *table;
}

std::unordered_map<int32_t, Identifier*>& IntIdentifiers() {
  static auto* const table = new std::unordered_map<int32_t, Identifier*>();
  return *table;
}

NPIdentifier GetStringIdentifier(const NPUTF8* name) {
  if (name == nullptr) return nullptr;
  Identifier*& id = StringIdentifiers()[name];
  if (id == nullptr) id = new Identifier{true, name, 0};
  return id;
}

void GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids) {
  for (int32_t i = 0; i < count; ++i) ids[i] = GetStringIdentifier(names[i]);
}

NPIdentifier GetIntIdentifier(int32_t number) {
  Identifier*& id = IntIdentifiers()[number];
  if (id == nullptr) id = new Identifier{false, std::string(), number};
  return id;
}

bool IdentifierIsString(NPIdentifier id) {
  return id != nullptr && static_cast<Identifier*>(id)->isString;
}

NPUTF8* UTF8FromIdentifier(NPIdentifier id) {
  if (!IdentifierIsString(id)) return nullptr;
  const std::string& name = static_cast<Identifier*>(id)->name;
  auto* copy = static_cast<NPUTF8*>(malloc(name.size() + 1));
  if (copy != nullptr) memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

int32_t IntFromIdentifier(NPIdentifier id) {
  return id != nullptr && !IdentifierIsString(id) ? static_cast<Identifier*>(id)->number : 0;
}

// ---------------------------------------------------------------------------
// Objects.

NPObject* CreateObject(NPP npp, NPClass* aClass) {
  if (aClass == nullptr) return nullptr;
  NPObject* object = aClass->allocate != nullptr ? aClass->allocate(npp, aClass)
                                                 : static_cast<NPObject*>(malloc(sizeof(NPObject)));
  if (object == nullptr) return nullptr;
  object->_class = aClass;
  object->referenceCount = 1;
  return object;
}

NPObject* RetainObject(NPObject* object) {
  if (object != nullptr) ++object->referenceCount;
  return object;
}

void ReleaseObject(NPObject* object) {
  if (object == nullptr || object->referenceCount == 0) return;
  if (--object->referenceCount > 0) return;
  if (object->_class->deallocate != nullptr) {
    object->_class->deallocate(object);
  } else {
    free(object);
  }
}

// A page object: its handle in the host's table, released with the object.
struct PageObject {
  NPObject base;
  int handle;
};

NPObject* AllocatePageObject(NPP, NPClass*) {
  auto* object = new (std::nothrow) PageObject();
  return object != nullptr ? &object->base : nullptr;
}

void DeallocatePageObject(NPObject* object) {
  auto* page = reinterpret_cast<PageObject*>(object);
  page_release(page->handle);
  delete page;
}

bool InvokeDefaultPageObject(NPObject* object, const NPVariant* args, uint32_t count,
                             NPVariant* result) {
  return page_invoke_default(reinterpret_cast<PageObject*>(object)->handle, args, count,
                             result) != 0;
}

NPClass PageObjectClass = {
    NP_CLASS_STRUCT_VERSION, AllocatePageObject, DeallocatePageObject, nullptr, nullptr, nullptr,
    InvokeDefaultPageObject, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

NPObject* NewPageObject(int handle) {
  NPObject* object = CreateObject(nullptr, &PageObjectClass);
  if (object != nullptr) {
    reinterpret_cast<PageObject*>(object)->handle = handle;
  } else {
    page_release(handle);
  }
  return object;
}

bool InvokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t count,
                   NPVariant* result) {
  SetVoid(*result);
  if (object == nullptr || object->_class->invokeDefault == nullptr) return false;
  return object->_class->invokeDefault(object, args, count, result);
}

bool Evaluate(NPP npp, NPObject* object, NPString* script, NPVariant* result) {
  SetVoid(*result);
  if (object == nullptr || object->_class != &PageObjectClass || script == nullptr) return false;
  return page_evaluate(npp, reinterpret_cast<PageObject*>(object)->handle,
                       script->UTF8Characters, script->UTF8Length, result) != 0;
}

void ReleaseVariantValue(NPVariant* variant) {
  if (variant == nullptr) return;
  if (variant->type == NPVariantType_String) {
    free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  } else if (variant->type == NPVariantType_Object) {
    ReleaseObject(variant->value.objectValue);
  }
  SetVoid(*variant);
}

// ---------------------------------------------------------------------------
// The rest of the table.

void* MemAlloc(uint32_t size) {
  return malloc(size);
}
void MemFree(void* block) {
  free(block);
}
uint32_t MemFlush(uint32_t) {
  return 0;
}

const char* UserAgent(NPP npp) {
  return page_user_agent(npp);
}

NPError GetValue(NPP npp, NPNVariable variable, void* value) {
  switch (variable) {
    case NPNVWindowNPObject: {
      NPObject* window = NewPageObject(page_window(npp));
      *static_cast<NPObject**>(value) = window;
      return window != nullptr ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
    }
    case NPNVSupportsWindowless:
      *static_cast<NPBool*>(value) = 1;
      return NPERR_NO_ERROR;
    default:
      // The application-information variables (4000 to 4003) and the rest:
      // QtWebKit answers none of them, and writes nothing.
      return NPERR_GENERIC_ERROR;
  }
}

NPError SetValue(NPP, NPPVariable, void*) {
  return NPERR_NO_ERROR;
}

void InvalidateRect(NPP, NPRect*) {}

void PluginThreadAsyncCall(NPP npp, void (*func)(void*), void* data) {
  page_async_call(npp, func, data);
}

NPNetscapeFuncs& BrowserFuncs() {
  static NPNetscapeFuncs funcs = [] {
    NPNetscapeFuncs f;
    memset(&f, 0, sizeof(f));
    f.size = sizeof(f);
    f.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    f.memalloc = MemAlloc;
    f.memfree = MemFree;
    f.memflush = MemFlush;
    f.uagent = UserAgent;
    f.getvalue = GetValue;
    f.setvalue = SetValue;
    f.invalidaterect = InvalidateRect;
    f.getstringidentifier = GetStringIdentifier;
    f.getstringidentifiers = GetStringIdentifiers;
    f.getintidentifier = GetIntIdentifier;
    f.identifierisstring = IdentifierIsString;
    f.utf8fromidentifier = UTF8FromIdentifier;
    f.intfromidentifier = IntFromIdentifier;
    f.createobject = CreateObject;
    f.retainobject = RetainObject;
    f.releaseobject = ReleaseObject;
    f.invokeDefault = InvokeDefault;
    f.evaluate = Evaluate;
    f.releasevariantvalue = ReleaseVariantValue;
    f.pluginthreadasynccall = PluginThreadAsyncCall;
    return f;
  }();
  return funcs;
}

NPPluginFuncs pluginFuncs;
char mimeType[] = "application/corvelle";

// An instance's handle and its (windowless) window.
struct Instance {
  NPP_t npp;
  NPWindow window;
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int corvelle_host_initialize() {
  memset(&pluginFuncs, 0, sizeof(pluginFuncs));
  pluginFuncs.size = sizeof(pluginFuncs);
  return NP_Initialize(&BrowserFuncs(), &pluginFuncs);
}

// A new instance for the page's element (`element` is its number in the host),
// or null when the plug-in refused it.
EMSCRIPTEN_KEEPALIVE NPP corvelle_host_new(int element) {
  auto* instance = new (std::nothrow) Instance();
  if (instance == nullptr) return nullptr;
  instance->npp.ndata = reinterpret_cast<void*>(static_cast<intptr_t>(element));
  NPP npp = &instance->npp;
  if (pluginFuncs.newp(mimeType, npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) {
    delete instance;
    return nullptr;
  }
  instance->window.type = NPWindowTypeDrawable;
  pluginFuncs.setwindow(npp, &instance->window);
  return npp;
}

EMSCRIPTEN_KEEPALIVE void corvelle_host_destroy(NPP npp) {
  if (npp == nullptr) return;
  pluginFuncs.destroy(npp, nullptr);
  delete reinterpret_cast<Instance*>(npp);
}

// The instance's scriptable object: a reference of the caller's own.
EMSCRIPTEN_KEEPALIVE NPObject* corvelle_host_scriptable(NPP npp) {
  NPObject* object = nullptr;
  if (pluginFuncs.getvalue(npp, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR) {
    return nullptr;
  }
  return object;
}

EMSCRIPTEN_KEEPALIVE void corvelle_host_release(NPObject* object) {
  ReleaseObject(object);
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_has_method(NPObject* object, const char* name) {
  if (object == nullptr || object->_class->hasMethod == nullptr) return 0;
  return object->_class->hasMethod(object, GetStringIdentifier(name));
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_has_property(NPObject* object, const char* name) {
  if (object == nullptr || object->_class->hasProperty == nullptr) return 0;
  return object->_class->hasProperty(object, GetStringIdentifier(name));
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_invoke(NPObject* object, const char* name,
                                              const NPVariant* args, uint32_t count,
                                              NPVariant* result) {
  SetVoid(*result);
  if (object == nullptr || object->_class->invoke == nullptr) return 0;
  return object->_class->invoke(object, GetStringIdentifier(name), args, count, result);
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_invoke_default(NPObject* object, const NPVariant* args,
                                                      uint32_t count, NPVariant* result) {
  return InvokeDefault(nullptr, object, args, count, result);
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_get_property(NPObject* object, const char* name,
                                                    NPVariant* result) {
  SetVoid(*result);
  if (object == nullptr || object->_class->getProperty == nullptr) return 0;
  return object->_class->getProperty(object, GetStringIdentifier(name), result);
}

EMSCRIPTEN_KEEPALIVE int corvelle_host_set_property(NPObject* object, const char* name,
                                                    const NPVariant* value) {
  if (object == nullptr || object->_class->setProperty == nullptr) return 0;
  return object->_class->setProperty(object, GetStringIdentifier(name), value);
}

// Runs a call posted with NPN_PluginThreadAsyncCall.
EMSCRIPTEN_KEEPALIVE void corvelle_host_run_async(AsyncFunction func, void* data) {
  func(data);
}

// Variants, for wasm_backend.js, which does not rely on their layout.

EMSCRIPTEN_KEEPALIVE NPVariant* corvelle_variants_new(uint32_t count) {
  auto* variants = static_cast<NPVariant*>(calloc(count > 0 ? count : 1, sizeof(NPVariant)));
  for (uint32_t i = 0; i < count && variants != nullptr; ++i) SetVoid(variants[i]);
  return variants;
}

// Gives back each value and the array.
EMSCRIPTEN_KEEPALIVE void corvelle_variants_free(NPVariant* variants, uint32_t count) {
  if (variants == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) ReleaseVariantValue(&variants[i]);
  free(variants);
}

EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_void(NPVariant* v, uint32_t i) {
  SetVoid(v[i]);
}
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_null(NPVariant* v, uint32_t i) {
  SetNull(v[i]);
}
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_bool(NPVariant* v, uint32_t i, int value) {
  SetBool(v[i], value != 0);
}
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_int(NPVariant* v, uint32_t i, int32_t value) {
  SetInt(v[i], value);
}
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_double(NPVariant* v, uint32_t i, double value) {
  SetDouble(v[i], value);
}
// Takes `text` (malloc'd by wasm_backend.js, `length` bytes of UTF-8).
EMSCRIPTEN_KEEPALIVE void corvelle_variant_set_string(NPVariant* v, uint32_t i, char* text,
                                                      uint32_t length) {
  SetString(v[i], text, length);
}
// A page object (its handle); the variant holds the one reference.
EMSCRIPTEN_KEEPALIVE int corvelle_variant_set_page_object(NPVariant* v, uint32_t i, int handle) {
  NPObject* object = NewPageObject(handle);
  if (object == nullptr) return 0;
  SetObject(v[i], object);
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
  NPObject* object = v[i].value.objectValue;
  return object != nullptr && object->_class == &PageObjectClass
             ? reinterpret_cast<PageObject*>(object)->handle
             : -1;
}
EMSCRIPTEN_KEEPALIVE NPObject* corvelle_variant_object(const NPVariant* v, uint32_t i) {
  return v[i].value.objectValue;
}

}  // extern "C"
