// The host's native side in WPE's web process.  The JavaScript host
// (web/host/, with wpe_backend.js as its backend) is evaluated in each
// frame's page world with an object of native calls, `corvelleNative`, that
// reach the plug-in through the NPAPI browser table (web/host/browser_table.h).
// Texts cross as Uint8Arrays, variants as backend.js's plain objects.
//
// Each frame's host is a Page here.  The plug-in's instances and objects are
// given to the page's script as numbers of its Page, never as addresses.  The
// Page holds the script's calls (wpe_backend.js) weakly, so that it keeps no
// window alive; it is freed once they are collected and the plug-in holds
// nothing of it.
//
// Everything runs on the web process's main thread, but for
// NPN_PluginThreadAsyncCall, which may come from libQor's thread: the call is
// queued under a lock and taken up from the main context, then handed to
// the page's event loop as a task of its own.
#include "host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser_table.h"
#include "host_bundle.h"

#ifndef CORVELLE_WPE_INSTALLED_PLUGIN_DIR
#define CORVELLE_WPE_INSTALLED_PLUGIN_DIR "/usr/lib/mozilla/plugins"
#endif

namespace corvelle_wpe {
namespace {

using corvelle_host::AsyncFunction;

constexpr char kPluginFile[] = "libnpcorvelle.so";

void Report(const std::string& line) {
  fprintf(stderr, "corvelle-wpe: %s\n", line.c_str());
}

// One reference to a GObject (a JSCValue, a JSCContext).
template <typename T>
struct Unref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using Value = std::unique_ptr<JSCValue, Unref<JSCValue>>;

// A g_malloc'd text.
struct GFree {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFree>;

// An NPVariant owned here: given back to the plug-in's allocator when it
// goes.
struct OwnedVariant {
  NPVariant variant;
  OwnedVariant() { corvelle_host::SetVoid(variant); }
  ~OwnedVariant() { corvelle_host::ReleaseVariantValue(&variant); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
};

// Thrown inside a native call when memory runs out; the call turns it into
// a RangeError of the page's.
struct NoMemory {};

// ---------------------------------------------------------------------------
// The plug-in: loaded once per process, when a page first has an embed.

struct Plugin {
  bool tried = false;
  bool ready = false;
  NPPluginFuncs funcs{};
};

Plugin plugin;
std::string pluginDir;  // from the first page's settings; empty: installed

// ---------------------------------------------------------------------------
// Pages.

struct PendingCall {
  int npp;
  AsyncFunction func;
  void* data;
};

struct Page {
  int id = 0;
  JSCContext* context = nullptr;  // not held: compared only (UnloadHost)
  JSCWeakValue* calls = nullptr;  // wpe_backend.js's calls, held weakly
  bool gone = false;              // they were collected
  int nextId = 1;
  std::unordered_map<int, NPP> instances;
  std::unordered_map<int, NPObject*> objects;  // references the page's script holds
  std::unordered_map<int, PendingCall> asyncCalls;
  int pageObjects = 0;  // page objects of this page the plug-in holds
};

std::unordered_map<int, Page*> pages;
int nextPageId = 1;
// Every live instance: its page and its number there.
std::unordered_map<NPP, std::pair<Page*, int>> liveInstances;

Page* PageById(int id) {
  const auto found = pages.find(id);
  return found != pages.end() ? found->second : nullptr;
}

void FreeIfDone(Page* page) {
  if (!page->gone || !page->instances.empty() || !page->objects.empty() ||
      page->pageObjects > 0) {
    return;
  }
  pages.erase(page->id);
  if (page->calls != nullptr) g_object_unref(page->calls);
  delete page;
}

void OnCallsCleared(JSCWeakValue*, gpointer data) {
  Page* page = PageById(GPOINTER_TO_INT(data));
  if (page == nullptr) return;
  page->gone = true;
  FreeIfDone(page);
}

// Reports and clears an exception the page's script left in `context`.
void ClearException(JSCContext* context, const char* during) {
  JSCException* exception = jsc_context_get_exception(context);
  if (exception == nullptr) return;
  GText report(jsc_exception_report(exception));
  Report(std::string(during) + ": " + (report ? report.get() : "an exception"));
  jsc_context_clear_exception(context);
}

// Calls method `name` of the page's script calls with `params`: its result,
// null when the page is gone or the call threw (reported).
Value CallPage(Page* page, const char* name, std::vector<JSCValue*> params) {
  if (page == nullptr || page->calls == nullptr) return nullptr;
  Value calls(jsc_weak_value_get_value(page->calls));
  if (!calls) return nullptr;
  JSCContext* context = jsc_value_get_context(calls.get());
  Value result(jsc_value_object_invoke_methodv(calls.get(), name, params.size(), params.data()));
  if (jsc_context_get_exception(context) != nullptr) {
    ClearException(context, name);
    return nullptr;
  }
  return result;
}

JSCContext* ContextOf(Page* page, Value* holder) {
  if (page == nullptr || page->calls == nullptr) return nullptr;
  holder->reset(jsc_weak_value_get_value(page->calls));
  return *holder ? jsc_value_get_context(holder->get()) : nullptr;
}

// ---------------------------------------------------------------------------
// Values: texts as Uint8Arrays, variants as backend.js's objects.

Value NewBytes(JSCContext* context, const char* bytes, size_t length) {
  Value array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length));
  if (!array) throw NoMemory();
  if (length > 0) {
    gsize size = 0;
    void* data = jsc_value_typed_array_get_data(array.get(), &size);
    if (data == nullptr || size < length) throw NoMemory();
    memcpy(data, bytes, length);
  }
  return array;
}

// The bytes of a Uint8Array (anything else: none).
std::string BytesOf(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_typed_array(value)) return std::string();
  gsize length = 0;
  const void* data = jsc_value_typed_array_get_data(value, &length);
  return data != nullptr ? std::string(static_cast<const char*>(data), length) : std::string();
}

Value Property(JSCValue* object, const char* name) {
  return Value(jsc_value_object_get_property(object, name));
}

void SetProperty(JSCValue* object, const char* name, JSCValue* value) {
  jsc_value_object_set_property(object, name, value);
}

int IntOf(JSCValue* value) {
  return value != nullptr && jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
}

Value NewVariant(JSCContext* context, const char* type) {
  Value object(jsc_value_new_object(context, nullptr, nullptr));
  Value typeText(jsc_value_new_string(context, type));
  SetProperty(object.get(), "type", typeText.get());
  return object;
}

// The variant as backend.js writes it.
Value FromVariant(JSCContext* context, const NPVariant& variant) {
  Value object;
  Value value;
  switch (variant.type) {
    case NPVariantType_Null:
      return NewVariant(context, "null");
    case NPVariantType_Bool:
      object = NewVariant(context, "bool");
      value.reset(jsc_value_new_boolean(context, variant.value.boolValue));
      break;
    case NPVariantType_Int32:
      object = NewVariant(context, "int");
      value.reset(jsc_value_new_number(context, variant.value.intValue));
      break;
    case NPVariantType_Double:
      object = NewVariant(context, "double");
      value.reset(jsc_value_new_number(context, variant.value.doubleValue));
      break;
    case NPVariantType_String:
      object = NewVariant(context, "string");
      SetProperty(object.get(), "bytes",
                  NewBytes(context, variant.value.stringValue.UTF8Characters,
                           variant.value.stringValue.UTF8Length)
                      .get());
      return object;
    case NPVariantType_Object: {
      object = NewVariant(context, "object");
      Value handle(jsc_value_new_number(
          context, corvelle_host::PageHandleOf(variant.value.objectValue)));
      SetProperty(object.get(), "handle", handle.get());
      return object;
    }
    default:
      return NewVariant(context, "void");
  }
  SetProperty(object.get(), "value", value.get());
  return object;
}

// Sets `out` (void) to the variant the page's script gave; throws NoMemory
// when a text or an object cannot be made.
void ToVariant(Page* page, JSCValue* variant, NPVariant* out) {
  corvelle_host::SetVoid(*out);
  if (variant == nullptr || !jsc_value_is_object(variant)) return;
  GText type(jsc_value_to_string(Property(variant, "type").get()));
  const std::string kind = type ? type.get() : "";
  if (kind == "null") {
    corvelle_host::SetNull(*out);
  } else if (kind == "bool") {
    corvelle_host::SetBool(*out, jsc_value_to_boolean(Property(variant, "value").get()));
  } else if (kind == "int") {
    corvelle_host::SetInt(*out, jsc_value_to_int32(Property(variant, "value").get()));
  } else if (kind == "double") {
    corvelle_host::SetDouble(*out, jsc_value_to_double(Property(variant, "value").get()));
  } else if (kind == "string") {
    const std::string bytes = BytesOf(Property(variant, "bytes").get());
    auto* text = static_cast<char*>(malloc(bytes.size() + 1));
    if (text == nullptr) throw NoMemory();
    memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    corvelle_host::SetString(*out, text, static_cast<uint32_t>(bytes.size()));
  } else if (kind == "object") {
    ++page->pageObjects;  // given back through ReleaseHandleOnPage when it fails
    NPObject* object =
        corvelle_host::NewPageObject(page, IntOf(Property(variant, "handle").get()));
    if (object == nullptr) throw NoMemory();
    corvelle_host::SetObject(*out, object);
  }
}

// The handle of a page object variant the script gave, -1 for any other.
int PageHandleIn(JSCValue* variant) {
  if (variant == nullptr || !jsc_value_is_object(variant)) return -1;
  GText type(jsc_value_to_string(Property(variant, "type").get()));
  if (!type || strcmp(type.get(), "object") != 0) return -1;
  return IntOf(Property(variant, "handle").get());
}

// ---------------------------------------------------------------------------
// What the page does for the plug-in (browser_table.h).

int InvokeDefaultOnPage(void* owner, int handle, const NPVariant* args, uint32_t count,
                        NPVariant* result) {
  auto* page = static_cast<Page*>(owner);
  Value holder;
  JSCContext* context = ContextOf(page, &holder);
  if (context == nullptr) return 0;
  try {
    Value list(jsc_value_new_array(context, G_TYPE_NONE));
    for (uint32_t i = 0; i < count; ++i) {
      jsc_value_object_set_property_at_index(list.get(), i, FromVariant(context, args[i]).get());
    }
    Value handleValue(jsc_value_new_number(context, handle));
    Value answer = CallPage(page, "invokeDefault", {handleValue.get(), list.get()});
    if (!answer || !jsc_value_is_object(answer.get())) return 0;
    ToVariant(page, answer.get(), result);
    return 1;
  } catch (...) {
    return 0;
  }
}

int EvaluateOnPage(void* owner, NPP npp, int, const char* script, uint32_t length,
                   NPVariant* result) {
  auto* page = static_cast<Page*>(owner);
  const auto instance = liveInstances.find(npp);
  Value holder;
  JSCContext* context = ContextOf(page, &holder);
  if (context == nullptr || instance == liveInstances.end()) return 0;
  try {
    Value nppValue(jsc_value_new_number(context, instance->second.second));
    Value answer =
        CallPage(page, "evaluate", {nppValue.get(), NewBytes(context, script, length).get()});
    if (!answer || !jsc_value_is_object(answer.get())) return 0;
    ToVariant(page, answer.get(), result);
    return 1;
  } catch (...) {
    return 0;
  }
}

void ReleaseHandleOnPage(void* owner, int handle) {
  auto* page = static_cast<Page*>(owner);
  --page->pageObjects;
  Value holder;
  JSCContext* context = ContextOf(page, &holder);
  if (context != nullptr) {
    Value handleValue(jsc_value_new_number(context, handle));
    CallPage(page, "releaseHandle", {handleValue.get()});
  }
  FreeIfDone(page);
}

int WindowOfPage(void* owner, NPP) {
  auto* page = static_cast<Page*>(owner);
  ++page->pageObjects;  // the page object made of it is given back as any other
  return IntOf(CallPage(page, "windowHandle", {}).get());
}

const char* UserAgentOfPage(NPP npp) {
  // Asked once, by the first instance (while it is being made); the
  // plug-in keeps the pointer.
  static std::string* const userAgent = [npp] {
    auto* text = new std::string();
    auto* page = static_cast<Page*>(corvelle_host::OwnerOf(npp));
    Value holder;
    if (JSCContext* context = ContextOf(page, &holder)) {
      Value none(jsc_value_new_number(context, 0));
      *text = BytesOf(CallPage(page, "userAgent", {none.get()}).get());
      text->resize(strnlen(text->c_str(), text->size()));
    }
    return text;
  }();
  return userAgent->c_str();
}

// Calls posted from any thread, taken up on the main context.
std::mutex postedLock;
std::vector<std::pair<NPP, PendingCall>> posted;  // guarded by postedLock
bool deliveryScheduled = false;                     // guarded by postedLock

gboolean DeliverPosted(gpointer) {
  std::vector<std::pair<NPP, PendingCall>> taken;
  {
    std::lock_guard<std::mutex> lock(postedLock);
    taken.swap(posted);
    deliveryScheduled = false;
  }
  for (const auto& [npp, call] : taken) {
    // A call for an instance destroyed meanwhile is dropped, as browsers
    // drop them.
    const auto instance = liveInstances.find(npp);
    if (instance == liveInstances.end()) continue;
    Page* page = instance->second.first;
    Value holder;
    JSCContext* context = ContextOf(page, &holder);
    if (context == nullptr) continue;
    try {
      const int id = page->nextId++;
      page->asyncCalls.emplace(id, PendingCall{instance->second.second, call.func, call.data});
      Value nppValue(jsc_value_new_number(context, instance->second.second));
      Value idValue(jsc_value_new_number(context, id));
      CallPage(page, "asyncCall", {nppValue.get(), idValue.get()});
    } catch (...) {
      Report("no memory for a call the plug-in posted; it is dropped");
    }
  }
  return G_SOURCE_REMOVE;
}

void PostFromAnyThread(NPP npp, AsyncFunction func, void* data) {
  try {
    std::lock_guard<std::mutex> lock(postedLock);
    posted.emplace_back(npp, PendingCall{0, func, data});
    if (!deliveryScheduled) {
      deliveryScheduled = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, DeliverPosted, nullptr, nullptr);
    }
  } catch (...) {
    Report("no memory for a call the plug-in posted; it is dropped");
  }
}

const corvelle_host::PageCalls pageCalls = {InvokeDefaultOnPage, EvaluateOnPage,
                                            ReleaseHandleOnPage, PostFromAnyThread,
                                            WindowOfPage,        UserAgentOfPage};

bool LoadPlugin() {
  if (plugin.tried) return plugin.ready;
  plugin.tried = true;
  const std::string dir = pluginDir.empty() ? CORVELLE_WPE_INSTALLED_PLUGIN_DIR : pluginDir;
  const std::string path = dir + "/" + kPluginFile;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    Report("cannot load the plug-in: " + std::string(error != nullptr ? error : path));
    return false;
  }
  using Initialize = NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*);
  auto initialize = reinterpret_cast<Initialize>(dlsym(library, "NP_Initialize"));
  if (initialize == nullptr) {
    Report(path + " has no NP_Initialize");
    return false;
  }
  plugin.funcs.size = sizeof(plugin.funcs);
  const NPError error = initialize(corvelle_host::BrowserFuncs(&pageCalls), &plugin.funcs);
  if (error != NPERR_NO_ERROR) {
    Report(path + ": NP_Initialize failed with error " + std::to_string(error));
    return false;
  }
  plugin.ready = true;
  return true;
}

// ---------------------------------------------------------------------------
// The native calls (corvelleNative).

struct Call {
  GPtrArray* args;
  Page* page;
  JSCContext* context;

  JSCValue* Arg(guint i) const {
    return i < args->len ? static_cast<JSCValue*>(g_ptr_array_index(args, i)) : nullptr;
  }
  int IntArg(guint i) const { return IntOf(Arg(i)); }
  NPP Instance(guint i) const {
    const auto found = page->instances.find(IntArg(i));
    return found != page->instances.end() ? found->second : nullptr;
  }
  NPObject* Object(guint i) const {
    const auto found = page->objects.find(IntArg(i));
    return found != page->objects.end() ? found->second : nullptr;
  }
  JSCValue* Undefined() const { return jsc_value_new_undefined(context); }
  JSCValue* Boolean(bool value) const { return jsc_value_new_boolean(context, value); }
  JSCValue* Number(double value) const { return jsc_value_new_number(context, value); }
  JSCValue* Null() const { return jsc_value_new_null(context); }
};

JSCValue* Connect(const Call& call) {
  JSCValue* calls = call.Arg(0);
  if (call.page->calls != nullptr || calls == nullptr || !jsc_value_is_object(calls)) {
    return call.Undefined();
  }
  call.page->calls = jsc_weak_value_new(calls);
  g_signal_connect(call.page->calls, "cleared", G_CALLBACK(OnCallsCleared),
                   GINT_TO_POINTER(call.page->id));
  return call.Undefined();
}

JSCValue* InitializePlugin(const Call& call) {
  return call.Boolean(LoadPlugin());
}

JSCValue* NewInstance(const Call& call) {
  if (!plugin.ready) return call.Number(0);
  Page* page = call.page;
  // Room first, so that nothing fails once the instance is made.
  const int id = page->nextId++;
  page->instances.reserve(page->instances.size() + 1);
  liveInstances.reserve(liveInstances.size() + 1);
  NPP npp = corvelle_host::NewInstance(plugin.funcs, page, call.IntArg(0));
  if (npp == nullptr) return call.Number(0);
  page->instances.emplace(id, npp);
  liveInstances.emplace(npp, std::make_pair(page, id));
  return call.Number(id);
}

JSCValue* DestroyInstance(const Call& call) {
  Page* page = call.page;
  const int id = call.IntArg(0);
  NPP npp = call.Instance(0);
  if (npp == nullptr) return call.Undefined();
  corvelle_host::DestroyInstance(plugin.funcs, npp);
  page->instances.erase(id);
  liveInstances.erase(npp);
  for (auto it = page->asyncCalls.begin(); it != page->asyncCalls.end();) {
    it = it->second.npp == id ? page->asyncCalls.erase(it) : std::next(it);
  }
  {
    // The address may come back for a new instance: what was posted for
    // this one must not reach it.
    std::lock_guard<std::mutex> lock(postedLock);
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [npp](const auto& entry) { return entry.first == npp; }),
                 posted.end());
  }
  FreeIfDone(page);
  return call.Undefined();
}

JSCValue* Scriptable(const Call& call) {
  NPP npp = call.Instance(0);
  if (npp == nullptr) return call.Number(0);
  const int id = call.page->nextId++;
  call.page->objects.reserve(call.page->objects.size() + 1);
  NPObject* object = corvelle_host::Scriptable(plugin.funcs, npp);
  if (object == nullptr) return call.Number(0);
  call.page->objects.emplace(id, object);
  return call.Number(id);
}

JSCValue* Release(const Call& call) {
  const auto found = call.page->objects.find(call.IntArg(0));
  if (found != call.page->objects.end()) {
    NPObject* object = found->second;
    call.page->objects.erase(found);
    corvelle_host::ReleaseObject(object);
    FreeIfDone(call.page);
  }
  return call.Undefined();
}

JSCValue* HasMethod(const Call& call) {
  return call.Boolean(corvelle_host::HasMethod(call.Object(0), BytesOf(call.Arg(1)).c_str()));
}

JSCValue* HasProperty(const Call& call) {
  return call.Boolean(corvelle_host::HasProperty(call.Object(0), BytesOf(call.Arg(1)).c_str()));
}

// The result variant, or null when the plug-in refused.
JSCValue* Answer(const Call& call, bool taken, const OwnedVariant& result) {
  if (!taken) return call.Null();
  return FromVariant(call.context, result.variant).release();
}

JSCValue* Invoke(const Call& call) {
  JSCValue* list = call.Arg(2);
  const int count = list != nullptr && jsc_value_is_array(list)
                        ? IntOf(Property(list, "length").get())
                        : 0;
  std::vector<Value> items;
  for (int i = 0; i < count; ++i) {
    items.emplace_back(jsc_value_object_get_property_at_index(list, i));
  }
  std::unique_ptr<OwnedVariant[]> args(new OwnedVariant[count > 0 ? count : 1]);
  for (int i = 0; i < count; ++i) {
    try {
      ToVariant(call.page, items[i].get(), &args[i].variant);
    } catch (const NoMemory&) {
      // The page objects not yet taken are given back, as those taken are.
      for (int j = i + 1; j < count; ++j) {
        const int handle = PageHandleIn(items[j].get());
        if (handle >= 0) {
          ++call.page->pageObjects;
          ReleaseHandleOnPage(call.page, handle);
        }
      }
      throw;
    }
  }
  OwnedVariant result;
  const bool taken =
      corvelle_host::Invoke(call.Object(0), BytesOf(call.Arg(1)).c_str(),
                            count > 0 ? &args[0].variant : nullptr, count, &result.variant);
  return Answer(call, taken, result);
}

JSCValue* GetProperty(const Call& call) {
  OwnedVariant result;
  const bool taken =
      corvelle_host::GetProperty(call.Object(0), BytesOf(call.Arg(1)).c_str(), &result.variant);
  return Answer(call, taken, result);
}

JSCValue* SetPropertyOfObject(const Call& call) {
  OwnedVariant value;
  ToVariant(call.page, call.Arg(2), &value.variant);
  corvelle_host::SetProperty(call.Object(0), BytesOf(call.Arg(1)).c_str(), &value.variant);
  return call.Undefined();
}

JSCValue* RunAsync(const Call& call) {
  const auto found = call.page->asyncCalls.find(call.IntArg(0));
  if (found == call.page->asyncCalls.end()) return call.Undefined();
  const PendingCall pending = found->second;
  call.page->asyncCalls.erase(found);
  pending.func(pending.data);
  return call.Undefined();
}

using NativeCall = JSCValue* (*)(const Call&);

struct NativeEntry {
  const char* name;
  NativeCall call;
};

constexpr NativeEntry kNativeCalls[] = {
    {"connect", Connect},
    {"initialize", InitializePlugin},
    {"newInstance", NewInstance},
    {"destroyInstance", DestroyInstance},
    {"scriptable", Scriptable},
    {"release", Release},
    {"hasMethod", HasMethod},
    {"hasProperty", HasProperty},
    {"invoke", Invoke},
    {"getProperty", GetProperty},
    {"setProperty", SetPropertyOfObject},
    {"runAsync", RunAsync},
};

// The trampoline of every native call: finds the page, runs the call, and
// turns whatever goes wrong into an exception of the page's (nothing
// crosses into the engine).  `data` packs the page's id and the call's
// index.
constexpr int kCallBits = 8;
static_assert(sizeof(kNativeCalls) / sizeof(kNativeCalls[0]) < (1u << kCallBits),
              "the call's index fits its bits");

JSCValue* Trampoline(GPtrArray* args, gpointer data) {
  const auto packed = static_cast<unsigned>(GPOINTER_TO_UINT(data));
  const NativeEntry& entry = kNativeCalls[packed & ((1u << kCallBits) - 1)];
  JSCContext* context = jsc_context_get_current();
  Page* page = PageById(static_cast<int>(packed >> kCallBits));
  if (page == nullptr) return jsc_value_new_undefined(context);
  try {
    return entry.call(Call{args, page, context});
  } catch (const NoMemory&) {
    jsc_context_throw_with_name(context, "RangeError", "corvelle: no memory for a value");
  } catch (const std::bad_alloc&) {
    jsc_context_throw_with_name(context, "RangeError", "corvelle: no memory for a value");
  } catch (const std::exception& e) {
    Report(std::string(entry.name) + ": " + e.what());
    jsc_context_throw(context, "corvelle: the call failed");
  } catch (...) {
    jsc_context_throw(context, "corvelle: the call failed");
  }
  return jsc_value_new_undefined(context);
}

Value NativeObject(JSCContext* context, int pageId) {
  Value native(jsc_value_new_object(context, nullptr, nullptr));
  for (size_t i = 0; i < sizeof(kNativeCalls) / sizeof(kNativeCalls[0]); ++i) {
    const unsigned packed = (static_cast<unsigned>(pageId) << kCallBits) | static_cast<unsigned>(i);
    Value function(jsc_value_new_function_variadic(context, kNativeCalls[i].name,
                                                   G_CALLBACK(Trampoline),
                                                   GUINT_TO_POINTER(packed), nullptr,
                                                   JSC_TYPE_VALUE));
    SetProperty(native.get(), kNativeCalls[i].name, function.get());
  }
  return native;
}

}  // namespace

void InstallHost(JSCContext* context, const HostSettings& settings) {
  try {
    if (pages.empty() && !plugin.tried) pluginDir = settings.pluginDir;
    Value bundle(jsc_context_evaluate_with_source_uri(context, kCorvelleHostBundle,
                                                      kCorvelleHostBundleLength,
                                                      "corvelle-wpe-host.js", 1));
    if (jsc_context_get_exception(context) != nullptr || !bundle ||
        !jsc_value_is_function(bundle.get())) {
      ClearException(context, "the host's scripts");
      return;
    }
    auto page = std::make_unique<Page>();
    page->id = nextPageId++;
    page->context = context;
    Value native = NativeObject(context, page->id);
    Page* installed = page.get();
    pages.emplace(installed->id, page.release());
    Value done(jsc_value_function_call(bundle.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
    if (jsc_context_get_exception(context) != nullptr) ClearException(context, "the host");
    // A page whose host did not connect has nothing to hold.
    if (installed->calls == nullptr) {
      installed->gone = true;
      FreeIfDone(installed);
    }
  } catch (...) {
    Report("no memory for the host; the page has no plug-in");
  }
}

void UnloadHost(WebKitWebPage* webPage) {
  try {
    WebKitFrame* frame = webkit_web_page_get_main_frame(webPage);
    if (frame == nullptr) return;
    std::unique_ptr<JSCContext, Unref<JSCContext>> context(webkit_frame_get_js_context(frame));
    std::vector<int> ids;
    for (const auto& [id, page] : pages) {
      if (page->context == context.get() && !page->gone) ids.push_back(id);
    }
    for (int id : ids) CallPage(PageById(id), "unload", {});
  } catch (...) {
    Report("the page's instances could not be destroyed");
  }
}

}  // namespace corvelle_wpe
