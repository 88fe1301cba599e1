/*
 * Implements the benchmark host's NPN_* functions as free functions that the BenchBrowser
 * constructor installs into its NPNetscapeFuncs table before running the linked-in plug-in's
 * NP_Initialize. The file-scope sCurrent points at the one live BenchBrowser, so the C callbacks
 * can reach its window object, async queue and global functions. An instance goes through
 * NewInstance, ScriptableObject, any number of calls, then DestroyInstance; the destructor drops
 * every reference the browser still holds. NPN_MemAlloc blocks are tallied in two atomic counters
 * that the static accessors read.
 */
#include "bench_browser.h"
#include "plugin/EntryPoints.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace corvelle::bench {

namespace {

// Set by the constructor and cleared by the destructor or a failed NP_Initialize. A second
// construction while it is set throws.
BenchBrowser* sCurrent = nullptr;
// Successful MemAlloc calls minus non-null MemFree calls. sBlocks only ever grows.
std::atomic<int64_t> sLiveBlocks{0};
std::atomic<uint64_t> sBlocks{0};

// ---------------------------------------------------------------- memory

void* MemAlloc(uint32_t size) {
  void* block = malloc(size);
  if (block != nullptr) {
    sLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    sBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

void MemFree(void* block) {
  if (block == nullptr) return;
  sLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  free(block);
}

// ---------------------------------------------------------------- identifiers

struct IdentifierTable {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<std::string>> names;
};

IdentifierTable& Identifiers() {
  // Never deleted, so identifier pointers stay valid until the process exits.
  static IdentifierTable* const table = new IdentifierTable();
  return *table;
}

NPIdentifier GetStringIdentifier(const NPUTF8* name) {
  if (name == nullptr) return nullptr;
  IdentifierTable& table = Identifiers();
  std::lock_guard<std::mutex> lock(table.mutex);
  // operator[] inserts an empty slot the first time a name is seen. The unique_ptr gives a string
  // address that rehashing cannot move, and that address is the identifier, so the same name
  // always yields the same pointer.
  auto& slot = table.names[name];
  if (!slot) slot = std::make_unique<std::string>(name);
  return slot.get();
}

// ---------------------------------------------------------------- objects

NPObject* CreateObject(NPP npp, NPClass* npClass) {
  if (npClass == nullptr) return nullptr;
  // The class's allocate hook, or else a malloc'd bare NPObject. Either way the browser sets
  // _class and a count of 1.
  NPObject* object = npClass->allocate != nullptr
                         ? npClass->allocate(npp, npClass)
                         : static_cast<NPObject*>(malloc(sizeof(NPObject)));
  if (object == nullptr) return nullptr;
  object->_class = npClass;
  object->referenceCount = 1;
  return object;
}

NPObject* RetainObject(NPObject* object) {
  if (object != nullptr) ++object->referenceCount;
  return object;
}

void ReleaseObject(NPObject* object) {
  // The object is deallocated at zero. Objects made by the malloc fallback are freed with free.
  if (object == nullptr || --object->referenceCount != 0) return;
  if (object->_class->deallocate != nullptr) {
    object->_class->deallocate(object);
  } else {
    free(object);
  }
}

void ReleaseVariantValue(NPVariant* variant) {
  if (variant == nullptr) return;
  if (variant->type == NPVariantType_String) {
    // Plug-in strings were allocated with memalloc, so MemFree both frees them and lowers the live
    // count.
    MemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  } else if (variant->type == NPVariantType_Object) {
    ReleaseObject(variant->value.objectValue);
  }
  // Resetting to Void makes a second release of the same variant do nothing.
  variant->type = NPVariantType_Void;
  variant->value.objectValue = nullptr;
}

// A script function: calling it runs a C++ function.
struct FunctionObject : NPObject {
  BenchBrowser::Function function;
};

NPObject* AllocateFunction(NPP, NPClass*) {
  return new (std::nothrow) FunctionObject();
}
void DeallocateFunction(NPObject* object) {
  delete static_cast<FunctionObject*>(object);
}
bool InvokeFunctionDefault(NPObject* object, const NPVariant* args, uint32_t count,
                           NPVariant* result) {
  // Arguments are passed through unchanged, and the result is always Void.
  static_cast<FunctionObject*>(object)->function(args, count);
  if (result != nullptr) result->type = NPVariantType_Void;
  return true;
}

NPClass MakeFunctionClass() {
  NPClass npClass{};
  npClass.structVersion = NP_CLASS_STRUCT_VERSION;
  npClass.allocate = AllocateFunction;
  npClass.deallocate = DeallocateFunction;
  npClass.invokeDefault = InvokeFunctionDefault;
  return npClass;
}
// No hooks at all: the window object only serves as an identity for NPNVWindowNPObject.
NPClass MakeWindowClass() {
  NPClass npClass{};
  npClass.structVersion = NP_CLASS_STRUCT_VERSION;
  return npClass;
}
NPClass sFunctionClass = MakeFunctionClass();
NPClass sWindowClass = MakeWindowClass();

bool InvokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t count,
                   NPVariant* result) {
  if (object == nullptr || object->_class->invokeDefault == nullptr) return false;
  return object->_class->invokeDefault(object, args, count, result);
}

// ---------------------------------------------------------------- the rest

const char* UserAgent(NPP) {
  return "Mozilla/5.0 (X11; Linux) corvelle-bench";
}

NPError GetValue(NPP, NPNVariable variable, void* value) {
  if (variable == NPNVWindowNPObject && sCurrent != nullptr) {
    *static_cast<NPObject**>(value) = RetainObject(sCurrent->ScriptableObject(nullptr));
    return NPERR_NO_ERROR;
  }
  return NPERR_GENERIC_ERROR;  // host variables stay unanswered: empty texts
}

NPError SetValue(NPP, NPPVariable, void*) {
  return NPERR_NO_ERROR;
}

void InvalidateRect(NPP, NPRect*) {}

}  // namespace

// May be called from any thread. The queue is pushed under the lock, and the notify comes after
// unlocking.
void QueueAsyncCall(NPP npp, void (*function)(void*), void* data) {
  BenchBrowser* browser = sCurrent;
  if (browser == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(browser->mutex_);
    browser->calls_.push_back({npp, function, data});
  }
  browser->queued_.notify_one();
}

bool EvaluateScript(NPP, NPObject*, NPString* script, NPVariant* result) {
  if (result != nullptr) result->type = NPVariantType_Void;
  if (sCurrent == nullptr || script == nullptr) return false;
  const char* text = script->UTF8Characters;
  // The script is not NUL-terminated, so the search is bounded by its length. For "onSync(1)" the
  // name is the 6 bytes before '(', and the matching Global receives the whole text.
  const char* open = static_cast<const char*>(memchr(text, '(', script->UTF8Length));
  if (open == nullptr) return false;
  const size_t nameLength = static_cast<size_t>(open - text);
  for (auto& [name, global] : sCurrent->globals_) {
    if (name.size() == nameLength && memcmp(name.data(), text, nameLength) == 0) {
      global(text, script->UTF8Length);
      return true;
    }
  }
  return false;
}

BenchBrowser::BenchBrowser() {
  // Throws before touching sCurrent, so the existing browser is left intact.
  if (sCurrent != nullptr) throw std::logic_error("one BenchBrowser at a time");
  sCurrent = this;
  browserFuncs_.size = sizeof(browserFuncs_);
  browserFuncs_.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  browserFuncs_.uagent = UserAgent;
  browserFuncs_.memalloc = MemAlloc;
  browserFuncs_.memfree = MemFree;
  browserFuncs_.getvalue = GetValue;
  browserFuncs_.setvalue = SetValue;
  browserFuncs_.invalidaterect = InvalidateRect;
  browserFuncs_.getstringidentifier = GetStringIdentifier;
  browserFuncs_.createobject = CreateObject;
  browserFuncs_.retainobject = RetainObject;
  browserFuncs_.releaseobject = ReleaseObject;
  browserFuncs_.invokeDefault = InvokeDefault;
  browserFuncs_.evaluate = EvaluateScript;
  browserFuncs_.releasevariantvalue = ReleaseVariantValue;
  browserFuncs_.pluginthreadasynccall = QueueAsyncCall;
  pluginFuncs_.size = sizeof(pluginFuncs_);
  if (NP_Initialize(&browserFuncs_, &pluginFuncs_) != NPERR_NO_ERROR) {
    // The constructor throws, so no destructor will run; clearing sCurrent here lets a later
    // BenchBrowser be built.
    sCurrent = nullptr;
    throw std::runtime_error("NP_Initialize failed");
  }
  window_ = CreateObject(nullptr, &sWindowClass);
}

BenchBrowser::~BenchBrowser() {
  for (auto& [npp, object] : scriptables_) ReleaseObject(object);
  for (NPObject* function : functions_) ReleaseObject(function);
  ReleaseObject(window_);
  sCurrent = nullptr;
}

NPP BenchBrowser::NewInstance() {
  NPP npp = new NPP_t();
  char mime[] = "application/corvelle";
  // No embed attributes are passed (argc is 0). The MIME type sits in a writable array because
  // NPMIMEType is char*.
  if (pluginFuncs_.newp(mime, npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) {
    delete npp;
    return nullptr;
  }
  // A static int gives a non-null 1×1 window handle.
  static int dummyWindow;
  NPWindow window{};
  window.window = &dummyWindow;
  window.width = 1;
  window.height = 1;
  pluginFuncs_.setwindow(npp, &window);
  return npp;
}

void BenchBrowser::DestroyInstance(NPP npp) {
  pluginFuncs_.destroy(npp, nullptr);
  // Page script lets go of the instance's object with the instance.
  for (auto it = scriptables_.begin(); it != scriptables_.end();) {
    if (it->first == npp) {
      ReleaseObject(it->second);
      it = scriptables_.erase(it);
    } else {
      ++it;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops this instance's queued calls so none of them runs after its handle is deleted.
    for (auto it = calls_.begin(); it != calls_.end();) {
      it = it->npp == npp ? calls_.erase(it) : std::next(it);
    }
  }
  delete npp;
}

NPObject* BenchBrowser::ScriptableObject(NPP npp) {
  if (npp == nullptr) return window_;
  NPObject* object = nullptr;
  if (pluginFuncs_.getvalue(npp, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR) {
    return nullptr;
  }
  // getvalue hands back a retained reference. Recording it lets DestroyInstance or the destructor
  // release it.
  scriptables_.emplace_back(npp, object);
  return object;
}

NPIdentifier BenchBrowser::Id(const char* name) {
  return GetStringIdentifier(name);
}

void BenchBrowser::ReleaseVariantValue(NPVariant* variant) {
  corvelle::bench::ReleaseVariantValue(variant);
}

NPObject* BenchBrowser::NewFunction(Function function) {
  NPObject* object = CreateObject(nullptr, &sFunctionClass);
  static_cast<FunctionObject*>(object)->function = std::move(function);
  functions_.push_back(object);
  return object;
}

// Defining a name again replaces its function.
void BenchBrowser::DefineGlobal(const std::string& name, Global function) {
  for (auto& [existing, global] : globals_) {
    if (existing == name) {
      global = std::move(function);
      return;
    }
  }
  globals_.emplace_back(name, std::move(function));
}

size_t BenchBrowser::RunAsyncCalls(std::chrono::microseconds wait) {
  std::deque<AsyncCall> calls;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits only when the queue is empty; the predicate absorbs spurious wakeups. Swapping the
    // whole queue out lets the calls run without the lock, so they can queue more work, which
    // waits for the next RunAsyncCalls.
    if (calls_.empty()) queued_.wait_for(lock, wait, [this] { return !calls_.empty(); });
    calls.swap(calls_);
  }
  for (const AsyncCall& call : calls) call.function(call.data);
  return calls.size();
}

int64_t BenchBrowser::LiveMemAllocBlocks() {
  return sLiveBlocks.load(std::memory_order_relaxed);
}

uint64_t BenchBrowser::MemAllocCount() {
  return sBlocks.load(std::memory_order_relaxed);
}

}  // namespace corvelle::bench
