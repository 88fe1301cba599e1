// The browser function table the plug-in calls through: each entry finds the
// current FakeBrowser and hands the call to it; the streaming, Java and popup
// slots are inert.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "support/fake_browser.h"
#include "support/fake_browser_internal.h"

namespace corvelle::test {

using namespace internal;

// ---------------------------------------------------------------------------
// The table's functions.  Each finds the current browser; the streaming,
// Java and popup slots are inert stubs that a windowless scripting plug-in
// has no business calling.

struct FakeBrowser::Entry {
  // Looks up the current FakeBrowser. When none is installed it reports the named entry point
  // through ReportNoBrowser and returns null, so each caller needs its own fallback value.
  static FakeBrowser* Browser(const char* function) {
    FakeBrowser* browser = Current();
    if (!browser) ReportNoBrowser(function);
    return browser;
  }
  // Records a fault on the current browser if there is one. With no browser the fault is dropped
  // without any report, unlike Browser, which reports the missing browser.
  static void Fault(FaultKind kind, std::string what) {
    if (FakeBrowser* browser = Current()) browser->AddFault(kind, std::move(what));
  }

  // Memory.
  static void* MemAlloc(uint32_t size) {
    FakeBrowser* b = Browser("NPN_MemAlloc");
    // With no browser the call yields null, just as a failed allocation would.
    return b ? b->MemAlloc(size) : nullptr;
  }
  static void MemFree(void* block) {
    if (FakeBrowser* b = Browser("NPN_MemFree")) b->MemFree(block);
  }
  // The fake never asks the plug-in to free memory, and reports zero bytes freed.
  static uint32_t MemFlush(uint32_t) { return 0; }

  // Identifiers.
  static NPIdentifier GetStringIdentifier(const NPUTF8* name) {
    // A null name is recorded as a bad-argument fault instead of reaching the registry, and yields
    // a null identifier.
    if (!name) {
      Fault(FaultKind::kBadArgument, "NPN_GetStringIdentifier(null)");
      return nullptr;
    }
    return IdentifierRegistry::Get().ForString(name);
  }
  static void GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids) {
    if (!names || !ids) {
      Fault(FaultKind::kBadArgument, "NPN_GetStringIdentifiers with a null array");
      return;
    }
    // Each name goes through GetStringIdentifier. A null entry records its own fault and leaves a
    // null id in its slot, while the other slots are still filled. A count of zero or less fills
    // nothing.
    for (int32_t i = 0; i < count; ++i) ids[i] = GetStringIdentifier(names[i]);
  }
  static NPIdentifier GetIntIdentifier(int32_t number) {
    return IdentifierRegistry::Get().ForInt(number);
  }
  // Shared lookup for the identifier queries. An identifier the registry does not know records a
  // bad-identifier fault naming the calling function and the pointer, then returns null.
  static const IdentifierRecord* Identifier(NPIdentifier id, const char* function) {
    const IdentifierRecord* record = IdentifierRegistry::Get().Find(id);
    if (!record) Fault(FaultKind::kBadIdentifier, std::string(function) + " on " + Pointer(id));
    return record;
  }
  static bool IdentifierIsString(NPIdentifier id) {
    const IdentifierRecord* record = Identifier(id, "NPN_IdentifierIsString");
    return record && record->isString;
  }
  static NPUTF8* UTF8FromIdentifier(NPIdentifier id) {
    const IdentifierRecord* record = Identifier(id, "NPN_UTF8FromIdentifier");
    // Integer identifiers have no text, so they return null without a fault. Only unknown
    // identifiers record one.
    if (!record || !record->isString) return nullptr;
    FakeBrowser* b = Browser("NPN_UTF8FromIdentifier");
    if (!b) return nullptr;
    // The copy comes from the browser's MemAlloc, so the plug-in frees it with NPN_MemFree. The
    // size includes the terminating NUL, so "foo" takes 4 bytes.
    auto* copy = static_cast<NPUTF8*>(b->MemAlloc(static_cast<uint32_t>(record->name.size() + 1)));
    if (copy) std::memcpy(copy, record->name.c_str(), record->name.size() + 1);
    return copy;
  }
  static int32_t IntFromIdentifier(NPIdentifier id) {
    const IdentifierRecord* record = Identifier(id, "NPN_IntFromIdentifier");
    // Unknown identifiers and string identifiers both yield 0. A result of 0 alone therefore
    // cannot tell the integer identifier for zero from a failure.
    return record && !record->isString ? record->number : 0;
  }

  // Objects.
  static NPObject* CreateObject(NPP npp, NPClass* cls) {
    FakeBrowser* b = Browser("NPN_CreateObject");
    return b ? b->CreateObject(npp, cls) : nullptr;
  }
  static NPObject* RetainObject(NPObject* object) {
    FakeBrowser* b = Browser("NPN_RetainObject");
    // With no browser the object comes back unchanged, so a caller that uses the returned pointer
    // still gets its own.
    return b ? b->RetainObject(object) : object;
  }
  static void ReleaseObject(NPObject* object) {
    if (FakeBrowser* b = Browser("NPN_ReleaseObject")) b->ReleaseObject(object);
  }
  static void ReleaseVariantValue(NPVariant* variant) {
    FakeBrowser* b = Browser("NPN_ReleaseVariantValue");
    // A null variant is ignored. A string's characters go back through MemFree, an object loses
    // one reference, and other types own nothing. The variant is then reset to void, so releasing
    // it a second time frees nothing.
    if (!b || !variant) return;
    if (variant->type == NPVariantType_String) {
      b->MemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    } else if (variant->type == NPVariantType_Object) {
      b->ReleaseObject(variant->value.objectValue);
    }
    *variant = VoidVariant();
  }

  // The class of a live object, or null (fault recorded).
  static NPClass* ClassOf(NPObject* object, const char* function) {
    // Guard for every entry that calls a class hook directly. The object must pass CheckObject
    // under the named function before its _class is read, so an object the browser does not accept
    // is reported there instead of being dereferenced.
    FakeBrowser* b = Browser(function);
    if (!b || !b->CheckObject(object, function)) return nullptr;
    return object->_class;
  }
  static bool Invoke(NPP npp, NPObject* object, NPIdentifier method, const NPVariant* args,
                     uint32_t argCount, NPVariant* result) {
    FakeBrowser* b = Browser("NPN_Invoke");
    return b && b->Invoke(npp, object, method, args, argCount, result);
  }
  static bool InvokeDefault(NPP npp, NPObject* object, const NPVariant* args, uint32_t argCount,
                            NPVariant* result) {
    FakeBrowser* b = Browser("NPN_InvokeDefault");
    return b && b->InvokeDefault(npp, object, args, argCount, result);
  }
  static bool Evaluate(NPP npp, NPObject* object, NPString* script, NPVariant* result) {
    FakeBrowser* b = Browser("NPN_Evaluate");
    return b && b->Evaluate(npp, object, script, result);
  }
  static bool GetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
    NPClass* cls = ClassOf(object, "NPN_GetProperty");
    // These calls go straight to the object's own NPClass hook, bypassing the browser's Invoke
    // path. A null hook makes the call answer false.
    return cls && cls->getProperty && cls->getProperty(object, name, result);
  }
  static bool SetProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value) {
    NPClass* cls = ClassOf(object, "NPN_SetProperty");
    return cls && cls->setProperty && cls->setProperty(object, name, value);
  }
  static bool RemoveProperty(NPP, NPObject* object, NPIdentifier name) {
    NPClass* cls = ClassOf(object, "NPN_RemoveProperty");
    return cls && cls->removeProperty && cls->removeProperty(object, name);
  }
  static bool HasProperty(NPP, NPObject* object, NPIdentifier name) {
    NPClass* cls = ClassOf(object, "NPN_HasProperty");
    return cls && cls->hasProperty && cls->hasProperty(object, name);
  }
  static bool HasMethod(NPP, NPObject* object, NPIdentifier name) {
    NPClass* cls = ClassOf(object, "NPN_HasMethod");
    return cls && cls->hasMethod && cls->hasMethod(object, name);
  }
  static bool Enumerate(NPP, NPObject* object, NPIdentifier** ids, uint32_t* count) {
    NPClass* cls = ClassOf(object, "NPN_Enumerate");
    // The enumerate field exists only in class structs of version NP_CLASS_STRUCT_VERSION_ENUM or
    // later. The version is checked before the field is read, so an older class answers false.
    return cls && cls->structVersion >= NP_CLASS_STRUCT_VERSION_ENUM && cls->enumerate &&
           cls->enumerate(object, ids, count);
  }
  static bool Construct(NPP, NPObject* object, const NPVariant* args, uint32_t argCount,
                        NPVariant* result) {
    NPClass* cls = ClassOf(object, "NPN_Construct");
    // Construct follows the same rule, with NP_CLASS_STRUCT_VERSION_CTOR as the lowest version
    // that has the field.
    return cls && cls->structVersion >= NP_CLASS_STRUCT_VERSION_CTOR && cls->construct &&
           cls->construct(object, args, argCount, result);
  }
  static void SetException(NPObject* object, const NPUTF8* message) {
    if (FakeBrowser* b = Browser("NPN_SetException")) b->SetException(object, message);
  }

  // Values, user agent, drawing.
  static NPError GetValue(NPP npp, NPNVariable variable, void* value) {
    FakeBrowser* b = Browser("NPN_GetValue");
    // Without a browser, GetValue and SetValue report NPERR_GENERIC_ERROR.
    return b ? b->GetValue(npp, variable, value) : NPERR_GENERIC_ERROR;
  }
  static NPError SetValue(NPP npp, NPPVariable variable, void* value) {
    FakeBrowser* b = Browser("NPN_SetValue");
    return b ? b->SetValue(npp, variable, value) : NPERR_GENERIC_ERROR;
  }
  static const char* UserAgent(NPP npp) {
    FakeBrowser* b = Browser("NPN_UserAgent");
    // UserAgent never returns null, even without a browser.
    return b ? b->UserAgent(npp) : "";
  }
  static void InvalidateRect(NPP npp, NPRect* rect) {
    if (FakeBrowser* b = Browser("NPN_InvalidateRect")) b->InvalidateRect(npp, rect);
  }
  static void PluginThreadAsyncCall(NPP npp, void (*func)(void*), void* userData) {
    if (FakeBrowser* b = Browser("NPN_PluginThreadAsyncCall")) {
      b->PluginThreadAsyncCall(npp, func, userData);
    }
  }

  // Inert stubs.
  static NPError GetURL(NPP, const char*, const char*) { return NPERR_GENERIC_ERROR; }
  static NPError PostURL(NPP, const char*, const char*, uint32_t, const char*, NPBool) {
    return NPERR_GENERIC_ERROR;
  }
  static NPError RequestRead(NPStream*, NPByteRange*) { return NPERR_GENERIC_ERROR; }
  static NPError NewStream(NPP, NPMIMEType, const char*, NPStream**) { return NPERR_GENERIC_ERROR; }
  // Write signals failure with a negative byte count. The other stream calls signal it with
  // NPERR_GENERIC_ERROR.
  static int32_t Write(NPP, NPStream*, int32_t, void*) { return -1; }
  static NPError DestroyStream(NPP, NPStream*, NPReason) { return NPERR_GENERIC_ERROR; }
  static void Status(NPP, const char*) {}
  static void ReloadPlugins(NPBool) {}
  static void* GetJavaEnv() { return nullptr; }
  static void* GetJavaPeer(NPP) { return nullptr; }
  static NPError GetURLNotify(NPP, const char*, const char*, void*) { return NPERR_GENERIC_ERROR; }
  static NPError PostURLNotify(NPP, const char*, const char*, uint32_t, const char*, NPBool,
                               void*) {
    return NPERR_GENERIC_ERROR;
  }
  static void InvalidateRegion(NPP, NPRegion) {}
  static void ForceRedraw(NPP) {}
  static void PushPopupsEnabledState(NPP, NPBool) {}
  static void PopPopupsEnabledState(NPP) {}

  // The class of the fake's own script objects.
  static NPObject* RecordingAllocate(NPP, NPClass*) { return new (std::nothrow) RecordingObject(); }
  static void RecordingDeallocate(NPObject* object) {
    // Deletes through the RecordingObject type, so its own members are destroyed along with the
    // NPObject base.
    delete static_cast<RecordingObject*>(object);
  }
  static bool RecordCall(NPObject* object, std::string method, const NPVariant* args,
                         uint32_t argCount, NPVariant* result) {
    // Shared body of both invoke hooks. It records the call, then runs the object's hook outside
    // the lock.
    auto* self = static_cast<RecordingObject*>(object);
    FakeBrowser* b = Browser("script object call");
    if (!b) return false;
    // The arguments are converted before the browser mutex is taken.
    ScriptCall call{std::move(method), ValuesOf(args, argCount)};
    std::function<void(const ScriptCall&)> hook;
    bool succeeds;
    {
      // The call is appended under the browser mutex, and the hook and the configured result are
      // copied out. The hook therefore runs after the lock is released.
      std::lock_guard<std::mutex> lock(b->mu_);
      self->calls.push_back(call);
      hook = self->hook;
      succeeds = self->result;
    }
    // The result is made void before the hook runs. The return value is the object's configured
    // result, whatever the hook does.
    if (result) *result = VoidVariant();
    if (hook) {
      // The hook may drop the last outside reference (e.g. by destroying the
      // instance that registered this function); keep the object alive.
      b->RetainObject(self);
      hook(call);
      b->ReleaseObject(self);
    }
    return succeeds;
  }
  static bool RecordingInvoke(NPObject* object, NPIdentifier method, const NPVariant* args,
                              uint32_t argCount, NPVariant* result) {
    // The method identifier is stored as text. The default invoke records an empty method name
    // instead.
    return RecordCall(object, IdentifierText(method), args, argCount, result);
  }
  static bool RecordingInvokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount,
                                     NPVariant* result) {
    return RecordCall(object, std::string(), args, argCount, result);
  }

  // Class of the script objects the fake hands to the plug-in. Only allocate, deallocate, invoke
  // and invokeDefault are set. Property calls through this table therefore answer false by way of
  // the null-hook checks above, and so does HasMethod.
  static NPClass recordingClass;
};

// The fields are in NPClass order. NP_CLASS_STRUCT_VERSION allows the enumerate and construct
// fields to be read, and both are null here.
NPClass FakeBrowser::Entry::recordingClass = {
    NP_CLASS_STRUCT_VERSION,
    &FakeBrowser::Entry::RecordingAllocate,
    &FakeBrowser::Entry::RecordingDeallocate,
    nullptr,  // invalidate
    nullptr,  // hasMethod
    &FakeBrowser::Entry::RecordingInvoke,
    &FakeBrowser::Entry::RecordingInvokeDefault,
    nullptr,  // hasProperty
    nullptr,  // getProperty
    nullptr,  // setProperty
    nullptr,  // removeProperty
    nullptr,  // enumerate
    nullptr,  // construct
};

// Fills every slot with an Entry function. The size is the full struct, and the version puts major
// in the high byte and minor in the low one, so major 1 and minor 2 would give 258.
void FakeBrowser::FillFunctionTable(NPNetscapeFuncs& funcs) {
  funcs.size = sizeof(NPNetscapeFuncs);
  funcs.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  funcs.geturl = &Entry::GetURL;
  funcs.posturl = &Entry::PostURL;
  funcs.requestread = &Entry::RequestRead;
  funcs.newstream = &Entry::NewStream;
  funcs.write = &Entry::Write;
  funcs.destroystream = &Entry::DestroyStream;
  funcs.status = &Entry::Status;
  funcs.uagent = &Entry::UserAgent;
  funcs.memalloc = &Entry::MemAlloc;
  funcs.memfree = &Entry::MemFree;
  funcs.memflush = &Entry::MemFlush;
  funcs.reloadplugins = &Entry::ReloadPlugins;
  funcs.getJavaEnv = &Entry::GetJavaEnv;
  funcs.getJavaPeer = &Entry::GetJavaPeer;
  funcs.geturlnotify = &Entry::GetURLNotify;
  funcs.posturlnotify = &Entry::PostURLNotify;
  funcs.getvalue = &Entry::GetValue;
  funcs.setvalue = &Entry::SetValue;
  funcs.invalidaterect = &Entry::InvalidateRect;
  funcs.invalidateregion = &Entry::InvalidateRegion;
  funcs.forceredraw = &Entry::ForceRedraw;
  funcs.getstringidentifier = &Entry::GetStringIdentifier;
  funcs.getstringidentifiers = &Entry::GetStringIdentifiers;
  funcs.getintidentifier = &Entry::GetIntIdentifier;
  funcs.identifierisstring = &Entry::IdentifierIsString;
  funcs.utf8fromidentifier = &Entry::UTF8FromIdentifier;
  funcs.intfromidentifier = &Entry::IntFromIdentifier;
  funcs.createobject = &Entry::CreateObject;
  funcs.retainobject = &Entry::RetainObject;
  funcs.releaseobject = &Entry::ReleaseObject;
  funcs.invoke = &Entry::Invoke;
  funcs.invokeDefault = &Entry::InvokeDefault;
  funcs.evaluate = &Entry::Evaluate;
  funcs.getproperty = &Entry::GetProperty;
  funcs.setproperty = &Entry::SetProperty;
  funcs.removeproperty = &Entry::RemoveProperty;
  funcs.hasproperty = &Entry::HasProperty;
  funcs.hasmethod = &Entry::HasMethod;
  funcs.releasevariantvalue = &Entry::ReleaseVariantValue;
  funcs.setexception = &Entry::SetException;
  funcs.pushpopupsenabledstate = &Entry::PushPopupsEnabledState;
  funcs.poppopupsenabledstate = &Entry::PopPopupsEnabledState;
  funcs.enumerate = &Entry::Enumerate;
  funcs.pluginthreadasynccall = &Entry::PluginThreadAsyncCall;
  funcs.construct = &Entry::Construct;
}

// All script objects share this one static class.
NPClass* FakeBrowser::ScriptObjectClass() {
  return &Entry::recordingClass;
}

// Builds a copy of the full table that is only `size` bytes long, with the given size and version,
// as a browser with a smaller table would pass it.
NPNetscapeFuncs* FakeBrowser::BrowserFuncs(uint16_t size, uint16_t version) {
  const size_t header = offsetof(NPNetscapeFuncs, geturl);
  // A size smaller than the header is raised to the header's length, so size and version can
  // always be written. A size of 0 still gets offsetof(geturl) bytes.
  const size_t bytes = std::max<size_t>(size, header);
  auto buffer = std::make_unique<unsigned char[]>(bytes);
  // Copies only as much of the full table as fits. When `size` is larger than the struct, the
  // extra bytes stay zero from make_unique's value-initialisation.
  std::memcpy(buffer.get(), &funcs_, std::min(bytes, sizeof funcs_));
  auto* table = reinterpret_cast<NPNetscapeFuncs*>(buffer.get());
  // Only the header fields are written through the struct: the rest of it
  // may lie outside the buffer.
  std::memcpy(buffer.get() + offsetof(NPNetscapeFuncs, size), &size, sizeof size);
  std::memcpy(buffer.get() + offsetof(NPNetscapeFuncs, version), &version, sizeof version);
  // The buffer is kept in shortTables_ so the returned pointer stays valid while the browser holds
  // it.
  shortTables_.push_back(std::move(buffer));
  return table;
}

}  // namespace corvelle::test
