#include "support/fake_browser.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#define CORVELLE_FAKE_BROWSER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVELLE_FAKE_BROWSER_ASAN 1
#endif
#endif
#ifdef CORVELLE_FAKE_BROWSER_ASAN
#include <sanitizer/asan_interface.h>
#define POISON_BLOCK(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON_BLOCK(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON_BLOCK(p, n) ((void)(p), (void)(n))
#define UNPOISON_BLOCK(p, n) ((void)(p), (void)(n))
#endif

namespace corvelle::test {
namespace {

std::atomic<FakeBrowser*> g_current{nullptr};

// How many bytes of freed blocks a browser holds back before returning the
// oldest to malloc.
constexpr size_t kQuarantineBytes = size_t{32} << 20;

// Bytes actually allocated for an NPN_MemAlloc block of `size`.
size_t Span(uint32_t size) {
  return size ? size : 1;
}
std::atomic<uint64_t> g_nextBrowserId{1};

// Identifiers live for the whole process: the plug-in keeps them in
// process-wide tables across instances and across browsers.
struct IdentifierRecord {
  bool isString;
  std::string name;
  int32_t number;
};

class IdentifierRegistry {
 public:
  static IdentifierRegistry& Get() {
    static IdentifierRegistry* registry = new IdentifierRegistry;  // never freed
    return *registry;
  }

  NPIdentifier ForString(std::string_view name) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = strings_[std::string(name)];
    if (!slot) slot = Add(IdentifierRecord{true, std::string(name), 0});
    return slot;
  }

  NPIdentifier ForInt(int32_t number) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = ints_[number];
    if (!slot) slot = Add(IdentifierRecord{false, std::string(), number});
    return slot;
  }

  // Null for a pointer that is no identifier of ours.
  const IdentifierRecord* Find(NPIdentifier id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = known_.find(id);
    return it == known_.end() ? nullptr : it->second;
  }

 private:
  IdentifierRecord* Add(IdentifierRecord record) {
    auto* stored = new IdentifierRecord(std::move(record));
    known_[stored] = stored;
    return stored;
  }

  std::mutex mu_;
  std::unordered_map<std::string, IdentifierRecord*> strings_;
  std::unordered_map<int32_t, IdentifierRecord*> ints_;
  std::unordered_map<const void*, const IdentifierRecord*> known_;
};

// The fake's own script objects: script functions and window objects.  Each
// records the calls made on it.
struct RecordingObject : NPObject {
  std::string kind;
  std::vector<ScriptCall> calls;
  std::function<void(const ScriptCall&)> hook;
  bool result = true;
};

std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Up to 32 bytes of a block, printable ASCII as is, the rest escaped; stops
// at the first NUL.
std::string Preview(const void* block, uint32_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  std::string out;
  for (uint32_t i = 0; i < size && i < 32 && bytes[i] != 0; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7f && bytes[i] != '"' && bytes[i] != '\\') {
      out += static_cast<char>(bytes[i]);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", bytes[i]);
      out += esc;
    }
  }
  return out;
}

void ReportNoBrowser(const char* function) {
  std::fprintf(stderr, "FakeBrowser: %s called while no FakeBrowser exists\n", function);
}

}  // namespace

// ---------------------------------------------------------------------------
// Value and variants

Value Value::Null() {
  Value v;
  v.type = NPVariantType_Null;
  return v;
}
Value Value::Bool(bool b) {
  Value v;
  v.type = NPVariantType_Bool;
  v.boolValue = b;
  return v;
}
Value Value::Int(int32_t i) {
  Value v;
  v.type = NPVariantType_Int32;
  v.intValue = i;
  return v;
}
Value Value::Double(double d) {
  Value v;
  v.type = NPVariantType_Double;
  v.doubleValue = d;
  return v;
}
Value Value::String(std::string s) {
  Value v;
  v.type = NPVariantType_String;
  v.text = std::move(s);
  return v;
}
Value Value::Object(NPObject* o) {
  Value v;
  v.type = NPVariantType_Object;
  v.object = o;
  return v;
}

bool Value::operator==(const Value& other) const {
  if (type != other.type) return false;
  switch (type) {
    case NPVariantType_Bool:
      return boolValue == other.boolValue;
    case NPVariantType_Int32:
      return intValue == other.intValue;
    case NPVariantType_Double:
      return doubleValue == other.doubleValue;
    case NPVariantType_String:
      return text == other.text;
    case NPVariantType_Object:
      return object == other.object;
    default:
      return true;
  }
}

void PrintTo(const Value& value, std::ostream* os) {
  switch (value.type) {
    case NPVariantType_Void:
      *os << "Void";
      break;
    case NPVariantType_Null:
      *os << "Null";
      break;
    case NPVariantType_Bool:
      *os << "Bool(" << (value.boolValue ? "true" : "false") << ")";
      break;
    case NPVariantType_Int32:
      *os << "Int(" << value.intValue << ")";
      break;
    case NPVariantType_Double:
      *os << "Double(" << value.doubleValue << ")";
      break;
    case NPVariantType_String:
      *os << "String(\"" << Preview(value.text.data(), static_cast<uint32_t>(value.text.size()))
          << "\", " << value.text.size() << " bytes)";
      break;
    case NPVariantType_Object:
      *os << "Object(" << value.object << ")";
      break;
    default:
      *os << "<variant type " << static_cast<int>(value.type) << ">";
  }
}

Value ValueOf(const NPVariant& variant) {
  switch (variant.type) {
    case NPVariantType_Null:
      return Value::Null();
    case NPVariantType_Bool:
      return Value::Bool(variant.value.boolValue);
    case NPVariantType_Int32:
      return Value::Int(variant.value.intValue);
    case NPVariantType_Double:
      return Value::Double(variant.value.doubleValue);
    case NPVariantType_String: {
      const NPString& s = variant.value.stringValue;
      return Value::String(s.UTF8Characters ? std::string(s.UTF8Characters, s.UTF8Length)
                                            : std::string());
    }
    case NPVariantType_Object:
      return Value::Object(variant.value.objectValue);
    default:
      return Value::Void();
  }
}

std::vector<Value> ValuesOf(const NPVariant* args, uint32_t count) {
  std::vector<Value> values;
  if (!args) return values;
  values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) values.push_back(ValueOf(args[i]));
  return values;
}

NPVariant VoidVariant() {
  NPVariant v{};
  v.type = NPVariantType_Void;
  return v;
}
NPVariant NullVariant() {
  NPVariant v{};
  v.type = NPVariantType_Null;
  return v;
}
NPVariant BoolVariant(bool b) {
  NPVariant v{};
  v.type = NPVariantType_Bool;
  v.value.boolValue = b;
  return v;
}
NPVariant IntVariant(int32_t i) {
  NPVariant v{};
  v.type = NPVariantType_Int32;
  v.value.intValue = i;
  return v;
}
NPVariant DoubleVariant(double d) {
  NPVariant v{};
  v.type = NPVariantType_Double;
  v.value.doubleValue = d;
  return v;
}
NPVariant BorrowedStringVariant(std::string_view text) {
  NPVariant v{};
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = text.data();
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
  return v;
}
NPVariant BorrowedStringVariant(const char* text) {
  return BorrowedStringVariant(std::string_view(text ? text : ""));
}
NPVariant StringVariant(std::string_view text) {
  FakeBrowser* browser = FakeBrowser::Current();
  if (!browser) {
    ReportNoBrowser("StringVariant");
    return VoidVariant();
  }
  auto* copy = static_cast<char*>(browser->MemAlloc(static_cast<uint32_t>(text.size() + 1)));
  if (!copy) return VoidVariant();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  NPVariant v{};
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = copy;
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
  return v;
}
NPVariant ObjectVariant(NPObject* object) {
  NPVariant v{};
  v.type = NPVariantType_Object;
  v.value.objectValue = object;
  return v;
}

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kDoubleFree:
      return "double free";
    case FaultKind::kUnknownFree:
      return "free of an unknown pointer";
    case FaultKind::kBadObject:
      return "bad object";
    case FaultKind::kBadIdentifier:
      return "bad identifier";
    case FaultKind::kBadInstance:
      return "bad instance";
    case FaultKind::kBadArgument:
      return "bad argument";
    case FaultKind::kNoBrowser:
      return "no browser";
  }
  return "?";
}

// ---------------------------------------------------------------------------
// The table's functions.  Each finds the current browser; the streaming,
// Java and popup slots are inert stubs that a windowless scripting plug-in
// has no business calling.

struct FakeBrowser::Entry {
  static FakeBrowser* Browser(const char* function) {
    FakeBrowser* browser = Current();
    if (!browser) ReportNoBrowser(function);
    return browser;
  }
  static void Fault(FaultKind kind, std::string what) {
    if (FakeBrowser* browser = Current()) browser->AddFault(kind, std::move(what));
  }

  // Memory.
  static void* MemAlloc(uint32_t size) {
    FakeBrowser* b = Browser("NPN_MemAlloc");
    return b ? b->MemAlloc(size) : nullptr;
  }
  static void MemFree(void* block) {
    if (FakeBrowser* b = Browser("NPN_MemFree")) b->MemFree(block);
  }
  static uint32_t MemFlush(uint32_t) { return 0; }

  // Identifiers.
  static NPIdentifier GetStringIdentifier(const NPUTF8* name) {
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
    for (int32_t i = 0; i < count; ++i) ids[i] = GetStringIdentifier(names[i]);
  }
  static NPIdentifier GetIntIdentifier(int32_t number) {
    return IdentifierRegistry::Get().ForInt(number);
  }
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
    if (!record || !record->isString) return nullptr;
    FakeBrowser* b = Browser("NPN_UTF8FromIdentifier");
    if (!b) return nullptr;
    auto* copy = static_cast<NPUTF8*>(b->MemAlloc(static_cast<uint32_t>(record->name.size() + 1)));
    if (copy) std::memcpy(copy, record->name.c_str(), record->name.size() + 1);
    return copy;
  }
  static int32_t IntFromIdentifier(NPIdentifier id) {
    const IdentifierRecord* record = Identifier(id, "NPN_IntFromIdentifier");
    return record && !record->isString ? record->number : 0;
  }

  // Objects.
  static NPObject* CreateObject(NPP npp, NPClass* cls) {
    FakeBrowser* b = Browser("NPN_CreateObject");
    return b ? b->CreateObject(npp, cls) : nullptr;
  }
  static NPObject* RetainObject(NPObject* object) {
    FakeBrowser* b = Browser("NPN_RetainObject");
    return b ? b->RetainObject(object) : object;
  }
  static void ReleaseObject(NPObject* object) {
    if (FakeBrowser* b = Browser("NPN_ReleaseObject")) b->ReleaseObject(object);
  }
  static void ReleaseVariantValue(NPVariant* variant) {
    FakeBrowser* b = Browser("NPN_ReleaseVariantValue");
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
    return cls && cls->structVersion >= NP_CLASS_STRUCT_VERSION_ENUM && cls->enumerate &&
           cls->enumerate(object, ids, count);
  }
  static bool Construct(NPP, NPObject* object, const NPVariant* args, uint32_t argCount,
                        NPVariant* result) {
    NPClass* cls = ClassOf(object, "NPN_Construct");
    return cls && cls->structVersion >= NP_CLASS_STRUCT_VERSION_CTOR && cls->construct &&
           cls->construct(object, args, argCount, result);
  }
  static void SetException(NPObject* object, const NPUTF8* message) {
    if (FakeBrowser* b = Browser("NPN_SetException")) b->SetException(object, message);
  }

  // Values, user agent, drawing.
  static NPError GetValue(NPP npp, NPNVariable variable, void* value) {
    FakeBrowser* b = Browser("NPN_GetValue");
    return b ? b->GetValue(npp, variable, value) : NPERR_GENERIC_ERROR;
  }
  static NPError SetValue(NPP npp, NPPVariable variable, void* value) {
    FakeBrowser* b = Browser("NPN_SetValue");
    return b ? b->SetValue(npp, variable, value) : NPERR_GENERIC_ERROR;
  }
  static const char* UserAgent(NPP npp) {
    FakeBrowser* b = Browser("NPN_UserAgent");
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
    delete static_cast<RecordingObject*>(object);
  }
  static bool RecordCall(NPObject* object, std::string method, const NPVariant* args,
                         uint32_t argCount, NPVariant* result) {
    auto* self = static_cast<RecordingObject*>(object);
    FakeBrowser* b = Browser("script object call");
    if (!b) return false;
    ScriptCall call{std::move(method), ValuesOf(args, argCount)};
    std::function<void(const ScriptCall&)> hook;
    bool succeeds;
    {
      std::lock_guard<std::mutex> lock(b->mu_);
      self->calls.push_back(call);
      hook = self->hook;
      succeeds = self->result;
    }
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
    return RecordCall(object, IdentifierText(method), args, argCount, result);
  }
  static bool RecordingInvokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount,
                                     NPVariant* result) {
    return RecordCall(object, std::string(), args, argCount, result);
  }

  static NPClass recordingClass;
};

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

// ---------------------------------------------------------------------------
// FakeBrowser

FakeBrowser::FakeBrowser() : id_(g_nextBrowserId++) {
  FakeBrowser* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this)) {
    std::fprintf(stderr, "FakeBrowser: a second FakeBrowser was created while one exists\n");
    std::abort();
  }
  userAgents_.push_back("Mozilla/5.0 (X11; Linux x86_64) FakeBrowser/1.0");

  funcs_.size = sizeof(NPNetscapeFuncs);
  funcs_.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  funcs_.geturl = &Entry::GetURL;
  funcs_.posturl = &Entry::PostURL;
  funcs_.requestread = &Entry::RequestRead;
  funcs_.newstream = &Entry::NewStream;
  funcs_.write = &Entry::Write;
  funcs_.destroystream = &Entry::DestroyStream;
  funcs_.status = &Entry::Status;
  funcs_.uagent = &Entry::UserAgent;
  funcs_.memalloc = &Entry::MemAlloc;
  funcs_.memfree = &Entry::MemFree;
  funcs_.memflush = &Entry::MemFlush;
  funcs_.reloadplugins = &Entry::ReloadPlugins;
  funcs_.getJavaEnv = &Entry::GetJavaEnv;
  funcs_.getJavaPeer = &Entry::GetJavaPeer;
  funcs_.geturlnotify = &Entry::GetURLNotify;
  funcs_.posturlnotify = &Entry::PostURLNotify;
  funcs_.getvalue = &Entry::GetValue;
  funcs_.setvalue = &Entry::SetValue;
  funcs_.invalidaterect = &Entry::InvalidateRect;
  funcs_.invalidateregion = &Entry::InvalidateRegion;
  funcs_.forceredraw = &Entry::ForceRedraw;
  funcs_.getstringidentifier = &Entry::GetStringIdentifier;
  funcs_.getstringidentifiers = &Entry::GetStringIdentifiers;
  funcs_.getintidentifier = &Entry::GetIntIdentifier;
  funcs_.identifierisstring = &Entry::IdentifierIsString;
  funcs_.utf8fromidentifier = &Entry::UTF8FromIdentifier;
  funcs_.intfromidentifier = &Entry::IntFromIdentifier;
  funcs_.createobject = &Entry::CreateObject;
  funcs_.retainobject = &Entry::RetainObject;
  funcs_.releaseobject = &Entry::ReleaseObject;
  funcs_.invoke = &Entry::Invoke;
  funcs_.invokeDefault = &Entry::InvokeDefault;
  funcs_.evaluate = &Entry::Evaluate;
  funcs_.getproperty = &Entry::GetProperty;
  funcs_.setproperty = &Entry::SetProperty;
  funcs_.removeproperty = &Entry::RemoveProperty;
  funcs_.hasproperty = &Entry::HasProperty;
  funcs_.hasmethod = &Entry::HasMethod;
  funcs_.releasevariantvalue = &Entry::ReleaseVariantValue;
  funcs_.setexception = &Entry::SetException;
  funcs_.pushpopupsenabledstate = &Entry::PushPopupsEnabledState;
  funcs_.poppopupsenabledstate = &Entry::PopPopupsEnabledState;
  funcs_.enumerate = &Entry::Enumerate;
  funcs_.pluginthreadasynccall = &Entry::PluginThreadAsyncCall;
  funcs_.construct = &Entry::Construct;
}

FakeBrowser::~FakeBrowser() {
  // Window objects are the browser's own; drop the browser's references.
  // Blocks and objects still alive stay allocated: the plug-in may still
  // point at them, and the fixture has reported them already.
  std::vector<NPObject*> windows;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [npp, instance] : instances_) {
      if (instance.window) windows.push_back(std::exchange(instance.window, nullptr));
    }
    asyncCalls_.clear();
  }
  for (NPObject* window : windows) ReleaseObject(window);
  for (const auto& [block, size] : quarantine_) {
    UNPOISON_BLOCK(block, Span(size));
    std::free(block);
  }
  FakeBrowser* expected = this;
  g_current.compare_exchange_strong(expected, nullptr);
}

FakeBrowser* FakeBrowser::Current() {
  return g_current.load();
}

NPNetscapeFuncs* FakeBrowser::BrowserFuncs(uint16_t size, uint16_t version) {
  const size_t header = offsetof(NPNetscapeFuncs, geturl);
  const size_t bytes = std::max<size_t>(size, header);
  auto buffer = std::make_unique<unsigned char[]>(bytes);
  std::memcpy(buffer.get(), &funcs_, std::min(bytes, sizeof funcs_));
  auto* table = reinterpret_cast<NPNetscapeFuncs*>(buffer.get());
  // Only the header fields are written through the struct: the rest of it
  // may lie outside the buffer.
  std::memcpy(buffer.get() + offsetof(NPNetscapeFuncs, size), &size, sizeof size);
  std::memcpy(buffer.get() + offsetof(NPNetscapeFuncs, version), &version, sizeof version);
  shortTables_.push_back(std::move(buffer));
  return table;
}

void FakeBrowser::AddFault(FaultKind kind, std::string what) {
  std::lock_guard<std::mutex> lock(mu_);
  AddFaultLocked(kind, std::move(what));
}

void FakeBrowser::AddFaultLocked(FaultKind kind, std::string what) {
  faults_.push_back(Fault{kind, std::move(what)});
}

// --- Memory ----------------------------------------------------------------

void* FakeBrowser::MemAlloc(uint32_t size) {
  uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(mu_);
    serial = ++allocations_;
    if (failAll_ || failSizes_.count(size) || failAtAllocation_.erase(serial)) {
      ++failedAllocations_;
      return nullptr;
    }
  }
  void* block = std::malloc(Span(size));
  if (!block) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  blocks_[block] = Block{size, serial};
  freedBlocks_.erase(block);
  return block;
}

void FakeBrowser::MemFree(void* block) {
  if (!block) return;
  std::vector<std::pair<void*, uint32_t>> expired;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
      if (freedBlocks_.count(block)) {
        AddFaultLocked(FaultKind::kDoubleFree, "NPN_MemFree of freed block " + Pointer(block));
      } else {
        AddFaultLocked(FaultKind::kUnknownFree,
                       "NPN_MemFree of " + Pointer(block) + ", never allocated by NPN_MemAlloc");
      }
      return;
    }
    const uint32_t size = it->second.size;
    blocks_.erase(it);
    freedBlocks_.insert(block);
    // A stale reader sees garbage even without ASan.
    std::memset(block, 0xdd, Span(size));
    POISON_BLOCK(block, Span(size));
    quarantine_.emplace_back(block, size);
    quarantineBytes_ += Span(size);
    while (quarantineBytes_ > kQuarantineBytes) {
      expired.push_back(quarantine_.front());
      quarantineBytes_ -= Span(quarantine_.front().second);
      quarantine_.pop_front();
    }
  }
  for (const auto& [old, size] : expired) {
    UNPOISON_BLOCK(old, Span(size));
    std::free(old);
  }
}

size_t FakeBrowser::LiveBlocks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.size();
}

bool FakeBrowser::IsLiveBlock(const void* block) const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.count(block) != 0;
}

uint64_t FakeBrowser::Allocations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return allocations_;
}

uint64_t FakeBrowser::FailedAllocations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failedAllocations_;
}

void FakeBrowser::FailNthAllocation(uint64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  if (n > 0) failAtAllocation_.insert(allocations_ + n);
}

void FakeBrowser::FailAllocationsOfSize(uint32_t size) {
  std::lock_guard<std::mutex> lock(mu_);
  failSizes_.insert(size);
}

void FakeBrowser::FailAllAllocations(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  failAll_ = on;
}

void FakeBrowser::ClearAllocationFailures() {
  std::lock_guard<std::mutex> lock(mu_);
  failAtAllocation_.clear();
  failSizes_.clear();
  failAll_ = false;
}

// --- Identifiers -------------------------------------------------------------

NPIdentifier FakeBrowser::StringId(std::string_view name) {
  return IdentifierRegistry::Get().ForString(name);
}

NPIdentifier FakeBrowser::IntId(int32_t value) {
  return IdentifierRegistry::Get().ForInt(value);
}

std::string FakeBrowser::IdentifierText(NPIdentifier id) {
  const IdentifierRecord* record = IdentifierRegistry::Get().Find(id);
  if (!record) return "<bad identifier>";
  return record->isString ? record->name : "#" + std::to_string(record->number);
}

// --- Objects -----------------------------------------------------------------

NPObject* FakeBrowser::CreateObject(NPP npp, NPClass* cls) {
  if (!cls) {
    AddFault(FaultKind::kBadArgument, "NPN_CreateObject with a null class");
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (failObjectCreation_) return nullptr;
  }
  NPObject* object = cls->allocate ? cls->allocate(npp, cls)
                                   : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  if (!object) return nullptr;
  object->_class = cls;
  object->referenceCount = 1;
  std::lock_guard<std::mutex> lock(mu_);
  objects_[object] = ObjectInfo{npp, cls, ++objectSerial_, 0};
  ++created_[cls];
  return object;
}

bool FakeBrowser::CheckObject(const NPObject* object, const char* operation) {
  std::lock_guard<std::mutex> lock(mu_);
  if (objects_.count(object)) return true;
  AddFaultLocked(FaultKind::kBadObject, std::string(operation) + " on " + Pointer(object) +
                                            ", which is not a live object");
  return false;
}

NPObject* FakeBrowser::RetainObject(NPObject* object) {
  if (CheckObject(object, "NPN_RetainObject")) {
    std::lock_guard<std::mutex> lock(mu_);
    ++object->referenceCount;
  }
  return object;
}

void FakeBrowser::ReleaseObject(NPObject* object) {
  NPClass* cls = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = objects_.find(object);
    if (it == objects_.end()) {
      AddFaultLocked(FaultKind::kBadObject,
                     "NPN_ReleaseObject on " + Pointer(object) + ", which is not a live object");
      return;
    }
    if (object->referenceCount == 0) {
      AddFaultLocked(FaultKind::kBadObject, "NPN_ReleaseObject on " + DescribeObjectLocked(object) +
                                                " whose reference count was overwritten with 0");
      return;
    }
    if (--object->referenceCount > 0) return;
    cls = it->second.cls;
    objects_.erase(it);
    ++deallocated_[cls];
  }
  // Outside the lock: deallocate may release further objects.
  if (cls->deallocate) {
    cls->deallocate(object);
  } else {
    std::free(object);
  }
}

bool FakeBrowser::IsLiveObject(const NPObject* object) const {
  std::lock_guard<std::mutex> lock(mu_);
  return objects_.count(object) != 0;
}

uint32_t FakeBrowser::RefCount(const NPObject* object) const {
  std::lock_guard<std::mutex> lock(mu_);
  return objects_.count(object) ? object->referenceCount : 0;
}

size_t FakeBrowser::LiveObjects() const {
  std::lock_guard<std::mutex> lock(mu_);
  return objects_.size();
}

size_t FakeBrowser::CreatedObjects(const NPClass* cls) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = created_.find(cls);
  return it == created_.end() ? 0 : it->second;
}

size_t FakeBrowser::DeallocatedObjects(const NPClass* cls) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = deallocated_.find(cls);
  return it == deallocated_.end() ? 0 : it->second;
}

void FakeBrowser::FailObjectCreation(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  failObjectCreation_ = on;
}

void FakeBrowser::AdjustTestRefs(const NPObject* object, int delta) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = objects_.find(object);
  if (it == objects_.end()) {
    AddFaultLocked(FaultKind::kBadObject, "the test took or gave up a reference on " +
                                              Pointer(object) + ", which is not a live object");
    return;
  }
  if (delta < 0 && it->second.testRefs == 0) return;
  it->second.testRefs += delta;
}

std::string FakeBrowser::DescribeObjectLocked(const NPObject* object) const {
  auto it = objects_.find(object);
  if (it == objects_.end()) return "object " + Pointer(object);
  const ObjectInfo& info = it->second;
  std::string text = "object #" + std::to_string(info.serial) + " (" + Pointer(object) + ", ";
  if (info.cls == &Entry::recordingClass) {
    text += static_cast<const RecordingObject*>(object)->kind;
  } else {
    text += "class " + Pointer(info.cls);
  }
  auto instance = instances_.find(info.npp);
  if (instance != instances_.end())
    text += ", instance #" + std::to_string(instance->second.number);
  return text + ")";
}

ScriptFunction FakeBrowser::NewScriptFunction(NPP npp) {
  NPObject* object = CreateObject(npp, &Entry::recordingClass);
  if (!object) return ScriptFunction(ObjectRef());
  static_cast<RecordingObject*>(object)->kind = "script function";
  AdjustTestRefs(object, +1);
  return ScriptFunction(ObjectRef(object, id_));
}

std::vector<ScriptCall> FakeBrowser::CallsOn(const NPObject* object) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!objects_.count(object) || object->_class != &Entry::recordingClass) return {};
  return static_cast<const RecordingObject*>(object)->calls;
}

std::vector<ScriptCall> ScriptFunction::Calls() const {
  FakeBrowser* b = FakeBrowser::Current();
  return b ? b->CallsOn(ref_.get()) : std::vector<ScriptCall>();
}

void ScriptFunction::OnCall(std::function<void(const ScriptCall&)> hook) {
  FakeBrowser* b = FakeBrowser::Current();
  if (!b || !ref_) return;
  std::lock_guard<std::mutex> lock(b->mu_);
  static_cast<RecordingObject*>(ref_.get())->hook = std::move(hook);
}

void ScriptFunction::SetResult(bool succeeds) {
  FakeBrowser* b = FakeBrowser::Current();
  if (!b || !ref_) return;
  std::lock_guard<std::mutex> lock(b->mu_);
  static_cast<RecordingObject*>(ref_.get())->result = succeeds;
}

// --- ObjectRef / ScopedVariant --------------------------------------------------

ObjectRef ObjectRef::Adopt(NPObject* object) {
  FakeBrowser* b = FakeBrowser::Current();
  if (!object || !b) return ObjectRef();
  b->AdjustTestRefs(object, +1);
  return ObjectRef(object, b->id());
}

ObjectRef ObjectRef::Retain(NPObject* object) {
  FakeBrowser* b = FakeBrowser::Current();
  if (!object || !b) return ObjectRef();
  b->RetainObject(object);
  b->AdjustTestRefs(object, +1);
  return ObjectRef(object, b->id());
}

ObjectRef::ObjectRef(ObjectRef&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)), browserId_(other.browserId_) {}

ObjectRef& ObjectRef::operator=(ObjectRef&& other) noexcept {
  if (this != &other) {
    reset();
    object_ = std::exchange(other.object_, nullptr);
    browserId_ = other.browserId_;
  }
  return *this;
}

void ObjectRef::reset() {
  NPObject* object = std::exchange(object_, nullptr);
  FakeBrowser* b = FakeBrowser::Current();
  if (!object || !b || b->id() != browserId_) return;
  b->AdjustTestRefs(object, -1);
  b->ReleaseObject(object);
}

NPObject* ObjectRef::Detach() {
  NPObject* object = std::exchange(object_, nullptr);
  FakeBrowser* b = FakeBrowser::Current();
  if (object && b && b->id() == browserId_) b->AdjustTestRefs(object, -1);
  return object;
}

void ScopedVariant::reset() {
  if (FakeBrowser* b = FakeBrowser::Current()) {
    b->BrowserFuncs()->releasevariantvalue(&variant_);
  }
  variant_ = VoidVariant();
}

// --- Host values and the other answers ------------------------------------------

void FakeBrowser::SetHostValue(int variable, std::string text) {
  if (text.size() >= kHostValueCapacity) {
    ADD_FAILURE() << "host value " << variable << " of " << text.size()
                  << " bytes does not fit the plug-in's " << kHostValueCapacity
                  << "-byte buffer with its NUL";
    text.resize(kHostValueCapacity - 1);
  }
  std::lock_guard<std::mutex> lock(mu_);
  hostValues_[variable] = std::move(text);
}

void FakeBrowser::UnsetHostValue(int variable) {
  std::lock_guard<std::mutex> lock(mu_);
  hostValues_.erase(variable);
}

void FakeBrowser::SetWindowObjectAvailable(bool available) {
  std::lock_guard<std::mutex> lock(mu_);
  windowObjectAvailable_ = available;
}

NPObject* FakeBrowser::WindowObject(NPP npp) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = instances_.find(npp);
    if (it == instances_.end() || !it->second.live) return nullptr;
    if (it->second.window) return it->second.window;
  }
  NPObject* window = CreateObject(npp, &Entry::recordingClass);
  if (!window) return nullptr;
  static_cast<RecordingObject*>(window)->kind = "window object";
  std::lock_guard<std::mutex> lock(mu_);
  instances_[npp].window = window;
  return window;
}

void FakeBrowser::SetUserAgent(std::string userAgent) {
  std::lock_guard<std::mutex> lock(mu_);
  userAgents_.push_back(std::move(userAgent));
}

size_t FakeBrowser::UserAgentCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return userAgentCalls_;
}

void FakeBrowser::SetEvaluateResult(bool result) {
  std::lock_guard<std::mutex> lock(mu_);
  evaluateResult_ = result;
}

void FakeBrowser::OnEvaluate(std::function<void(const EvaluateCall&)> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  evaluateHook_ = std::move(hook);
}

bool FakeBrowser::CheckInstanceLocked(NPP npp, const char* operation) {
  auto it = instances_.find(npp);
  if (it == instances_.end()) {
    AddFaultLocked(FaultKind::kBadInstance,
                   std::string(operation) + " for unknown instance " + Pointer(npp));
    return false;
  }
  if (!it->second.live) {
    AddFaultLocked(FaultKind::kBadInstance, std::string(operation) + " for destroyed instance #" +
                                                std::to_string(it->second.number));
    return false;
  }
  return true;
}

NPError FakeBrowser::GetValue(NPP npp, NPNVariable variable, void* value) {
  const int var = variable;
  NPError result = NPERR_GENERIC_ERROR;
  bool wantsWindow = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (var >= 4000 && var <= 4003) {
      auto it = hostValues_.find(var);
      if (it != hostValues_.end() && value) {
        std::memcpy(value, it->second.c_str(), it->second.size() + 1);
        result = NPERR_NO_ERROR;
      }
    } else if (var == NPNVWindowNPObject) {
      wantsWindow = value && windowObjectAvailable_ && npp &&
                    CheckInstanceLocked(npp, "NPN_GetValue(NPNVWindowNPObject)");
    } else if (value && (var == NPNVSupportsXEmbedBool || var == NPNVSupportsWindowless ||
                         var == NPNVjavascriptEnabledBool)) {
      *static_cast<NPBool*>(value) = true;
      result = NPERR_NO_ERROR;
    } else if (value && var == NPNVprivateModeBool) {
      *static_cast<NPBool*>(value) = false;
      result = NPERR_NO_ERROR;
    }
  }
  if (wantsWindow) {
    if (NPObject* window = WindowObject(npp)) {
      *static_cast<NPObject**>(value) = RetainObject(window);
      result = NPERR_NO_ERROR;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  getValueCalls_.push_back(GetValueCall{npp, var, result});
  return result;
}

NPError FakeBrowser::SetValue(NPP npp, NPPVariable variable, void* value) {
  std::lock_guard<std::mutex> lock(mu_);
  setValueCalls_.push_back(SetValueCall{npp, variable, value});
  return NPERR_NO_ERROR;
}

const char* FakeBrowser::UserAgent(NPP) {
  std::lock_guard<std::mutex> lock(mu_);
  ++userAgentCalls_;
  return userAgents_.back().c_str();
}

void FakeBrowser::InvalidateRect(NPP npp, NPRect* rect) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!rect) {
    AddFaultLocked(FaultKind::kBadArgument, "NPN_InvalidateRect with a null rectangle");
    return;
  }
  invalidateRectCalls_.push_back(InvalidateRectCall{npp, *rect});
}

bool FakeBrowser::Invoke(NPP npp, NPObject* object, NPIdentifier method, const NPVariant* args,
                         uint32_t argCount, NPVariant* result) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    invokeCalls_.push_back(
        InvokeCall{npp, object, IdentifierText(method), ValuesOf(args, argCount)});
    if (npp && !CheckInstanceLocked(npp, "NPN_Invoke")) return false;
  }
  NPClass* cls = Entry::ClassOf(object, "NPN_Invoke");
  return cls && cls->invoke && cls->invoke(object, method, args, argCount, result);
}

bool FakeBrowser::InvokeDefault(NPP npp, NPObject* object, const NPVariant* args, uint32_t argCount,
                                NPVariant* result) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    invokeCalls_.push_back(InvokeCall{npp, object, std::string(), ValuesOf(args, argCount)});
    if (npp && !CheckInstanceLocked(npp, "NPN_InvokeDefault")) return false;
  }
  NPClass* cls = Entry::ClassOf(object, "NPN_InvokeDefault");
  return cls && cls->invokeDefault && cls->invokeDefault(object, args, argCount, result);
}

bool FakeBrowser::Evaluate(NPP npp, NPObject* object, NPString* script, NPVariant* result) {
  if (result) *result = VoidVariant();
  EvaluateCall call{npp, object, std::string()};
  if (script && script->UTF8Characters) {
    call.script.assign(script->UTF8Characters, script->UTF8Length);
  }
  std::function<void(const EvaluateCall&)> hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    evaluateCalls_.push_back(call);
    if (!CheckInstanceLocked(npp, "NPN_Evaluate")) return false;
    if (!script) {
      AddFaultLocked(FaultKind::kBadArgument, "NPN_Evaluate with a null script");
      return false;
    }
    hook = evaluateHook_;
  }
  if (!CheckObject(object, "NPN_Evaluate")) return false;
  if (hook) hook(call);
  std::lock_guard<std::mutex> lock(mu_);
  return evaluateResult_;
}

void FakeBrowser::SetException(NPObject* object, const NPUTF8* message) {
  std::lock_guard<std::mutex> lock(mu_);
  exceptions_.push_back(ExceptionCall{object, message ? message : ""});
}

std::vector<InvokeCall> FakeBrowser::InvokeCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return invokeCalls_;
}
std::vector<EvaluateCall> FakeBrowser::EvaluateCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return evaluateCalls_;
}
std::vector<GetValueCall> FakeBrowser::GetValueCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return getValueCalls_;
}
std::vector<SetValueCall> FakeBrowser::SetValueCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return setValueCalls_;
}
std::vector<InvalidateRectCall> FakeBrowser::InvalidateRectCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return invalidateRectCalls_;
}
std::vector<ExceptionCall> FakeBrowser::Exceptions() const {
  std::lock_guard<std::mutex> lock(mu_);
  return exceptions_;
}

// --- Plug-in thread queue ----------------------------------------------------------

void FakeBrowser::PluginThreadAsyncCall(NPP npp, void (*func)(void*), void* userData) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!func) {
    AddFaultLocked(FaultKind::kBadArgument, "NPN_PluginThreadAsyncCall with a null function");
    return;
  }
  auto it = instances_.find(npp);
  if (it == instances_.end()) {
    // QtWebKit drops these too; the plug-in has no business posting them.
    AddFaultLocked(FaultKind::kBadInstance,
                   "NPN_PluginThreadAsyncCall for unknown instance " + Pointer(npp));
    return;
  }
  if (!it->second.live && dropCallsOfDestroyed_) {
    ++droppedAsyncCalls_;
    return;
  }
  asyncCalls_.push_back(AsyncCall{npp, func, userData});
  asyncQueued_.notify_all();
}

size_t FakeBrowser::PendingAsyncCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return asyncCalls_.size();
}

size_t FakeBrowser::DrainAsyncCalls() {
  size_t ran = 0;
  for (;;) {
    AsyncCall call;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (asyncCalls_.empty()) return ran;
      call = asyncCalls_.front();
      asyncCalls_.pop_front();
    }
    call.func(call.userData);
    ++ran;
  }
}

bool FakeBrowser::WaitForAsyncCalls(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return asyncQueued_.wait_for(lock, timeout, [&] { return asyncCalls_.size() >= count; });
}

void FakeBrowser::DropAsyncCallsOfDestroyedInstances(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  dropCallsOfDestroyed_ = on;
}

size_t FakeBrowser::DroppedAsyncCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return droppedAsyncCalls_;
}

void FakeBrowser::DiscardAsyncCalls() {
  std::lock_guard<std::mutex> lock(mu_);
  asyncCalls_.clear();
}

// --- Driving the plug-in ----------------------------------------------------------

NPError FakeBrowser::Initialize(NP_InitializeFunc initialize, NPNetscapeFuncs* browserFuncs,
                                const NPPluginFuncs* offered) {
  if (offered) {
    pluginFuncs_ = *offered;
  } else {
    pluginFuncs_ = NPPluginFuncs{};
    pluginFuncs_.size = sizeof(NPPluginFuncs);
  }
  return initialize(browserFuncs ? browserFuncs : &funcs_, &pluginFuncs_);
}

NPP FakeBrowser::AttachInstance() {
  auto handle = std::make_unique<NPP_t>();
  handle->pdata = nullptr;
  handle->ndata = this;
  NPP npp = handle.get();
  std::lock_guard<std::mutex> lock(mu_);
  instances_[npp] = Instance{std::move(handle), ++instanceNumber_, true, false, nullptr};
  return npp;
}

NPP FakeBrowser::NewInstance(NPError* error, const char* mimeType,
                             const std::vector<std::pair<std::string, std::string>>& attributes) {
  NPP npp = AttachInstance();
  // The plug-in may keep the attribute arrays only for the call.
  std::vector<std::string> texts;
  for (const auto& [name, value] : attributes) {
    texts.push_back(name);
    texts.push_back(value);
  }
  std::vector<char*> argn, argv;
  for (size_t i = 0; i < texts.size(); i += 2) {
    argn.push_back(texts[i].data());
    argv.push_back(texts[i + 1].data());
  }
  std::string type = mimeType ? mimeType : "";
  NPError result = NPERR_INVALID_PLUGIN_ERROR;
  if (pluginFuncs_.newp) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      instances_[npp].givenToPlugin = true;
    }
    result = pluginFuncs_.newp(type.data(), npp, NP_EMBED, static_cast<int16_t>(argn.size()),
                               argn.data(), argv.data(), nullptr);
  }
  if (error) *error = result;
  if (result == NPERR_NO_ERROR) return npp;
  // A browser never destroys an instance whose creation failed.
  {
    std::lock_guard<std::mutex> lock(mu_);
    instances_[npp].givenToPlugin = false;
  }
  Retire(npp);
  return nullptr;
}

void FakeBrowser::Retire(NPP npp) {
  NPObject* window = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = instances_.find(npp);
    if (it == instances_.end() || !it->second.live) return;
    it->second.live = false;
    window = std::exchange(it->second.window, nullptr);
    if (dropCallsOfDestroyed_) {
      auto gone = std::remove_if(asyncCalls_.begin(), asyncCalls_.end(),
                                 [&](const AsyncCall& call) { return call.npp == npp; });
      droppedAsyncCalls_ += static_cast<size_t>(asyncCalls_.end() - gone);
      asyncCalls_.erase(gone, asyncCalls_.end());
    }
  }
  if (window) ReleaseObject(window);
}

NPError FakeBrowser::DestroyInstance(NPP npp) {
  bool givenToPlugin;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!CheckInstanceLocked(npp, "DestroyInstance")) return NPERR_INVALID_INSTANCE_ERROR;
    givenToPlugin = instances_[npp].givenToPlugin;
  }
  NPError result = NPERR_NO_ERROR;
  if (givenToPlugin && pluginFuncs_.destroy) {
    NPSavedData* saved = nullptr;
    result = pluginFuncs_.destroy(npp, &saved);
    // Saved data belongs to the browser, allocated by the plug-in with NPN_MemAlloc.
    if (saved) {
      MemFree(saved->buf);
      MemFree(saved);
    }
  }
  Retire(npp);
  return result;
}

void FakeBrowser::MarkDestroyed(NPP npp) {
  Retire(npp);
}

void FakeBrowser::DestroyAllInstances() {
  std::vector<std::pair<int, NPP>> live;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [npp, instance] : instances_) {
      if (instance.live) live.emplace_back(instance.number, npp);
    }
  }
  std::sort(live.begin(), live.end());
  for (const auto& entry : live) DestroyInstance(entry.second);
}

bool FakeBrowser::IsLiveInstance(NPP npp) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = instances_.find(npp);
  return it != instances_.end() && it->second.live;
}

ObjectRef FakeBrowser::GetScriptableObject(NPP npp, NPError* error) {
  NPObject* object = nullptr;
  NPError result = NPERR_GENERIC_ERROR;
  if (pluginFuncs_.getvalue)
    result = pluginFuncs_.getvalue(npp, NPPVpluginScriptableNPObject, &object);
  if (error) *error = result;
  if (result != NPERR_NO_ERROR || !object) return ObjectRef();
  if (!IsLiveObject(object)) {
    AddFault(FaultKind::kBadObject,
             "the plug-in's scriptable object " + Pointer(object) + " is not a live object");
    return ObjectRef();
  }
  AdjustTestRefs(object, +1);
  return ObjectRef(object, id_);
}

NPError FakeBrowser::SetWindow(NPP npp, NPWindow* window) {
  return pluginFuncs_.setwindow ? pluginFuncs_.setwindow(npp, window) : NPERR_GENERIC_ERROR;
}

// --- Faults and the end-of-test check ---------------------------------------------

std::vector<Fault> FakeBrowser::Faults() const {
  std::lock_guard<std::mutex> lock(mu_);
  return faults_;
}

size_t FakeBrowser::FaultCount(FaultKind kind) const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<size_t>(std::count_if(faults_.begin(), faults_.end(),
                                           [&](const Fault& f) { return f.kind == kind; }));
}

std::vector<Fault> FakeBrowser::TakeFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(faults_, {});
}

std::vector<std::string> FakeBrowser::Problems() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> problems;
  for (const Fault& fault : faults_) {
    problems.push_back(std::string(FaultKindName(fault.kind)) + ": " + fault.what);
  }
  std::vector<std::pair<uint64_t, std::string>> blocks;
  for (const auto& [block, info] : blocks_) {
    blocks.emplace_back(info.serial, "leaked NPN_MemAlloc block (allocation #" +
                                         std::to_string(info.serial) + ", " +
                                         std::to_string(info.size) + " bytes, \"" +
                                         Preview(block, info.size) + "\")");
  }
  std::vector<std::pair<uint64_t, std::string>> objects;
  for (const auto& [object, info] : objects_) {
    if (object->referenceCount == info.testRefs) continue;
    objects.emplace_back(info.serial, DescribeObjectLocked(object) + " has reference count " +
                                          std::to_string(object->referenceCount) +
                                          ", of which the test holds " +
                                          std::to_string(info.testRefs));
  }
  std::sort(blocks.begin(), blocks.end());
  std::sort(objects.begin(), objects.end());
  for (auto& entry : blocks) problems.push_back(std::move(entry.second));
  for (auto& entry : objects) problems.push_back(std::move(entry.second));
  return problems;
}

// ---------------------------------------------------------------------------

void BrowserTest::TearDown() {
  FakeBrowser& b = *browser_;
  const size_t pending = b.PendingAsyncCalls();
  if (pending && !allowPendingAsyncCalls_) {
    ADD_FAILURE() << pending << " NPN_PluginThreadAsyncCall call(s) were never drained";
  }
  b.DiscardAsyncCalls();
  b.DestroyAllInstances();
  b.DiscardAsyncCalls();
  for (const std::string& problem : b.Problems()) ADD_FAILURE() << problem;
}

}  // namespace corvelle::test
