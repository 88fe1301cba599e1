/*
 * Supplies a host-side NPAPI browser function table, so that a plug-in can be loaded and driven
 * without a browser. BrowserFuncs records the PageCalls that connect to the embedding page and
 * returns a static NPNetscapeFuncs. Identifiers live in two process-wide maps and objects are
 * reference counted. Page objects forward default invocation, evaluation and their final release
 * to page, using their owner and handle. NewInstance, Scriptable and the
 * Has/Invoke/Get/SetProperty helpers let the host call into the plug-in as page script would.
 * BrowserFuncs must run before anything that uses page, including the release of a page object.
 */
#include "browser_table.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <unordered_map>

namespace corvelle_host {
namespace {

// Set on every BrowserFuncs call. The table is built once, but each page call goes through this
// pointer, so the latest PageCalls is the one used.
const PageCalls* page = nullptr;  // set by BrowserFuncs

// ---------------------------------------------------------------------------
// Identifiers: one record per name or integer, never freed (as in browsers).
// Asked for on the page's thread only, as NPAPI requires.

struct Identifier {
  bool isString;
  std::string name;
  int32_t number;
};

std::unordered_map<std::string, Identifier*>& StringIdentifiers() {
  // Allocated with new and never deleted, so identifiers stay valid even while static objects are
  // destroyed at exit.
  static auto* const table = new std::unordered_map<std::string, Identifier*>();
  return *table;
}

std::unordered_map<int32_t, Identifier*>& IntIdentifiers() {
  static auto* const table = new std::unordered_map<int32_t, Identifier*>();
  return *table;
}

NPIdentifier GetStringIdentifier(const NPUTF8* name) {
  if (name == nullptr) return nullptr;
  try {
    // operator[] inserts a null slot on first use, and the new record is stored in that slot, so
    // equal names always give the same pointer. A bad_alloc from either step gives nullptr.
    Identifier*& id = StringIdentifiers()[name];
    if (id == nullptr) id = new Identifier{true, name, 0};
    return id;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids) {
  // Each name is looked up on its own, so a null name or a failed allocation leaves only that
  // entry null.
  for (int32_t i = 0; i < count; ++i) ids[i] = GetStringIdentifier(names[i]);
}

NPIdentifier GetIntIdentifier(int32_t number) {
  try {
    Identifier*& id = IntIdentifiers()[number];
    if (id == nullptr) id = new Identifier{false, std::string(), number};
    return id;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool IdentifierIsString(NPIdentifier id) {
  // Every identifier from this table is an Identifier pointer; null counts as not a string.
  return id != nullptr && static_cast<Identifier*>(id)->isString;
}

NPUTF8* UTF8FromIdentifier(NPIdentifier id) {
  if (!IdentifierIsString(id)) return nullptr;
  const std::string& name = static_cast<Identifier*>(id)->name;
  // The copy is malloc'd, so the caller frees it with MemFree. The result is null for integer
  // identifiers or when malloc fails.
  auto* copy = static_cast<NPUTF8*>(malloc(name.size() + 1));
  if (copy != nullptr) memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

int32_t IntFromIdentifier(NPIdentifier id) {
  // Returns 0 for string identifiers and for null; neither can be told apart from the integer
  // identifier for 0.
  return id != nullptr && !IdentifierIsString(id) ? static_cast<Identifier*>(id)->number : 0;
}

// ---------------------------------------------------------------------------
// Objects.

NPObject* CreateObject(NPP npp, NPClass* aClass) {
  if (aClass == nullptr) return nullptr;
  // With no allocate callback a bare NPObject is malloc'd, which ReleaseObject frees with free
  // when the class has no deallocate. The object starts with one reference, owned by the caller.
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

// A page object: its handle in the host's table, released with the object.
struct PageObject {
  // base must stay the first member, because the NPObject pointer handed out is cast back to a
  // PageObject.
  NPObject base;
  void* owner;
  int handle;
};

NPObject* AllocatePageObject(NPP, NPClass*) {
  // Value-initialised, so owner and handle are zero until NewPageObject sets them.
  auto* object = new (std::nothrow) PageObject();
  return object != nullptr ? &object->base : nullptr;
}

void DeallocatePageObject(NPObject* object) {
  // Runs on the final release; the page is told to drop its handle before the record is deleted.
  auto* pageObject = reinterpret_cast<PageObject*>(object);
  page->releaseHandle(pageObject->owner, pageObject->handle);
  delete pageObject;
}

bool InvokeDefaultPageObject(NPObject* object, const NPVariant* args, uint32_t count,
                             NPVariant* result) {
  const auto* pageObject = reinterpret_cast<PageObject*>(object);
  return page->invokeDefault(pageObject->owner, pageObject->handle, args, count, result) != 0;
}

NPClass PageObjectClass = {
    NP_CLASS_STRUCT_VERSION, AllocatePageObject, DeallocatePageObject, nullptr, nullptr, nullptr,
    InvokeDefaultPageObject, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

bool InvokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t count,
                   NPVariant* result) {
  // result is made void first, so it is defined even when the call is refused.
  SetVoid(*result);
  if (object == nullptr || object->_class->invokeDefault == nullptr) return false;
  return object->_class->invokeDefault(object, args, count, result);
}

bool Evaluate(NPP npp, NPObject* object, NPString* script, NPVariant* result) {
  SetVoid(*result);
  // Only page objects can evaluate, since only they carry the owner and handle that page needs.
  // The script text is passed with its length rather than as a C string.
  if (object == nullptr || object->_class != &PageObjectClass || script == nullptr) return false;
  const auto* pageObject = reinterpret_cast<PageObject*>(object);
  return page->evaluate(pageObject->owner, npp, pageObject->handle, script->UTF8Characters,
                        script->UTF8Length, result) != 0;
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
  // Nothing is cached, so there is never memory to free.
  return 0;
}

const char* UserAgent(NPP npp) {
  return page->userAgent(npp);
}

NPError GetValue(NPP npp, NPNVariable variable, void* value) {
  switch (variable) {
    case NPNVWindowNPObject: {
      // Each request creates a new page object, and the caller receives its one reference.
      // NewPageObject has already released the handle if creation failed.
      NPObject* window = NewPageObject(OwnerOf(npp), page->windowHandle(OwnerOf(npp), npp));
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
  // Accepts and ignores every plug-in setting.
  return NPERR_NO_ERROR;
}

void InvalidateRect(NPP, NPRect*) {}

void PluginThreadAsyncCall(NPP npp, void (*func)(void*), void* data) {
  // Handed to page unchanged; when func runs is up to page.
  page->asyncCall(npp, func, data);
}

// An instance's handle, its (windowless) window and its page.
struct Instance {
  // npp must stay the first member, because the NPP values handed out are &instance->npp and are
  // cast back to Instance*.
  NPP_t npp;
  NPWindow window;
  void* owner;
};

char mimeType[] = "application/corvelle";

}  // namespace

NPNetscapeFuncs* BrowserFuncs(const PageCalls* calls) {
  page = calls;
  // The lambda runs once, on the first call; later calls only update page and return the same
  // table. Zeroing first leaves every entry not set here null.
  static NPNetscapeFuncs funcs = [] {
    NPNetscapeFuncs f;
    memset(&f, 0, sizeof(f));
    f.size = sizeof(f);
    // Packs the major version into the high byte and the minor version into the low byte.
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
  return &funcs;
}

NPIdentifier StringIdentifier(const char* name) {
  return GetStringIdentifier(name);
}

void ReleaseObject(NPObject* object) {
  // An object whose count is already zero is ignored. Otherwise the count drops by one, and at
  // zero the object is destroyed through deallocate, or freed with free for a class without one.
  if (object == nullptr || object->referenceCount == 0) return;
  if (--object->referenceCount > 0) return;
  if (object->_class->deallocate != nullptr) {
    object->_class->deallocate(object);
  } else {
    free(object);
  }
}

void ReleaseVariantValue(NPVariant* variant) {
  if (variant == nullptr) return;
  if (variant->type == NPVariantType_String) {
    // String text is released with free, so a string variant must hold malloc'd text, as from
    // MemAlloc. The variant ends up void, so a second release does nothing.
    free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  } else if (variant->type == NPVariantType_Object) {
    ReleaseObject(variant->value.objectValue);
  }
  SetVoid(*variant);
}

NPObject* NewPageObject(void* owner, int handle) {
  NPObject* object = CreateObject(nullptr, &PageObjectClass);
  if (object != nullptr) {
    reinterpret_cast<PageObject*>(object)->owner = owner;
    reinterpret_cast<PageObject*>(object)->handle = handle;
  } else {
    // The handle is released here on failure, so the caller hands over the handle either way.
    page->releaseHandle(owner, handle);
  }
  return object;
}

int PageHandleOf(const NPObject* object) {
  // Returns -1 for null and for any object that is not a page object.
  return object != nullptr && object->_class == &PageObjectClass
             ? reinterpret_cast<const PageObject*>(object)->handle
             : -1;
}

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
// Writes only type and value and releases nothing the variant held before. The text pointer is
// stored as is, and ReleaseVariantValue will free it.
void SetString(NPVariant& v, char* text, uint32_t length) {
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = text;
  v.value.stringValue.UTF8Length = length;
}
void SetObject(NPVariant& v, NPObject* object) {
  v.type = NPVariantType_Object;
  v.value.objectValue = object;
}

NPP NewInstance(const NPPluginFuncs& plugin, void* owner, int element) {
  auto* instance = new (std::nothrow) Instance();
  if (instance == nullptr) return nullptr;
  instance->owner = owner;
  // The element number is kept in ndata as a pointer-sized integer.
  instance->npp.ndata = reinterpret_cast<void*>(static_cast<intptr_t>(element));
  NPP npp = &instance->npp;
  // When NPP_New fails, the instance is deleted and null is returned. Otherwise the plug-in
  // receives a drawable window that is all zero apart from its type.
  if (plugin.newp(mimeType, npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) {
    delete instance;
    return nullptr;
  }
  instance->window.type = NPWindowTypeDrawable;
  plugin.setwindow(npp, &instance->window);
  return npp;
}

void DestroyInstance(const NPPluginFuncs& plugin, NPP npp) {
  if (npp == nullptr) return;
  // npp points into the Instance, so the Instance is deleted only after destroy has returned.
  plugin.destroy(npp, nullptr);
  delete reinterpret_cast<Instance*>(npp);
}

void* OwnerOf(NPP npp) {
  return npp != nullptr ? reinterpret_cast<Instance*>(npp)->owner : nullptr;
}

NPObject* Scriptable(const NPPluginFuncs& plugin, NPP npp) {
  NPObject* object = nullptr;
  if (plugin.getvalue(npp, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR) {
    return nullptr;
  }
  return object;
}

bool HasMethod(NPObject* object, const char* name) {
  if (object == nullptr || object->_class->hasMethod == nullptr) return false;
  // Names go through the same table, so the plug-in receives the same identifier that its own
  // NPN_GetStringIdentifier call returns for that name.
  return object->_class->hasMethod(object, GetStringIdentifier(name));
}

bool HasProperty(NPObject* object, const char* name) {
  if (object == nullptr || object->_class->hasProperty == nullptr) return false;
  return object->_class->hasProperty(object, GetStringIdentifier(name));
}

bool Invoke(NPObject* object, const char* name, const NPVariant* args, uint32_t count,
            NPVariant* result) {
  // result is made void first, so it is defined even when there is no invoke callback.
  SetVoid(*result);
  if (object == nullptr || object->_class->invoke == nullptr) return false;
  return object->_class->invoke(object, GetStringIdentifier(name), args, count, result);
}

bool GetProperty(NPObject* object, const char* name, NPVariant* result) {
  SetVoid(*result);
  if (object == nullptr || object->_class->getProperty == nullptr) return false;
  return object->_class->getProperty(object, GetStringIdentifier(name), result);
}

bool SetProperty(NPObject* object, const char* name, const NPVariant* value) {
  if (object == nullptr || object->_class->setProperty == nullptr) return false;
  return object->_class->setProperty(object, GetStringIdentifier(name), value);
}

}  // namespace corvelle_host
