// The FakeBrowser itself: its lifetime, the answers it gives, the instances
// it drives, and the faults and end-of-test check.  The other concerns live
// in fake_browser_{table,memory,identifiers,objects,async}.cpp.
#include "support/fake_browser.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/fake_browser_internal.h"

namespace corvelle::test {

using namespace internal;

// Formats the address with %p for fault texts; 32 bytes hold the text of any pointer.
std::string internal::Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Shows at most the first 32 bytes of a block and stops early at `size` or at the first NUL.
// Printable ASCII is kept, and anything else becomes \xNN: the bytes 'a', '\n', 'b' give a\x0ab.
std::string internal::Preview(const void* block, uint32_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  std::string out;
  for (uint32_t i = 0; i < size && i < 32 && bytes[i] != 0; ++i) {
    // Quote and backslash are escaped too, because Problems() wraps the preview in double quotes.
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

void internal::ReportNoBrowser(const char* function) {
  std::fprintf(stderr, "FakeBrowser: %s called while no FakeBrowser exists\n", function);
}

namespace {

// The one browser that the table's free functions act on; it is atomic because
// NPN_PluginThreadAsyncCall may read it from another thread.
std::atomic<FakeBrowser*> g_current{nullptr};
// Ids start at 1, so a default ObjectRef, whose browser id is 0, never matches a browser.
std::atomic<uint64_t> g_nextBrowserId{1};

}  // namespace

// Gives "?" for a value outside the listed kinds.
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
// FakeBrowser
FakeBrowser::FakeBrowser() : id_(g_nextBrowserId++) {
  // The compare-exchange installs this browser only if no other is current; a second browser
  // aborts the process rather than sharing the global.
  FakeBrowser* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this)) {
    std::fprintf(stderr, "FakeBrowser: a second FakeBrowser was created while one exists\n");
    std::abort();
  }
  // Seeds the user-agent list so it is never empty, which UserAgent()'s back() relies on.
  userAgents_.push_back("Mozilla/5.0 (X11; Linux x86_64) FakeBrowser/1.0");

  FillFunctionTable(funcs_);
}

FakeBrowser::~FakeBrowser() {
  // Window objects are the browser's own; drop the browser's references.
  // Blocks and objects still alive stay allocated: the plug-in may still
  // point at them, and the fixture has reported them already.
  std::vector<NPObject*> windows;
  {
    // Window references are collected under the lock and released after it is dropped, the same
    // order Retire and GetValue keep before calling into objects.
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [npp, instance] : instances_) {
      if (instance.window) windows.push_back(std::exchange(instance.window, nullptr));
    }
    // Queued plug-in thread calls are forgotten without running.
    asyncCalls_.clear();
  }
  for (NPObject* window : windows) ReleaseObject(window);
  // Quarantined blocks are made accessible again before they go back to malloc.
  for (const auto& [block, size] : quarantine_) {
    UNPOISON_BLOCK(block, Span(size));
    std::free(block);
  }
  // Clears the global only if it still points at this browser.
  FakeBrowser* expected = this;
  g_current.compare_exchange_strong(expected, nullptr);
}

FakeBrowser* FakeBrowser::Current() {
  return g_current.load();
}

void FakeBrowser::AddFault(FaultKind kind, std::string what) {
  std::lock_guard<std::mutex> lock(mu_);
  AddFaultLocked(kind, std::move(what));
}

// The caller must hold mu_.
void FakeBrowser::AddFaultLocked(FaultKind kind, std::string what) {
  faults_.push_back(Fault{kind, std::move(what)});
}

// --- Host values and the other answers ------------------------------------------

void FakeBrowser::SetHostValue(int variable, std::string text) {
  // The text needs size + 1 bytes with its NUL: with a capacity of 1024, a 1024-byte text fails
  // the test and is cut to 1023 bytes.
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

// Retired instances stay in the map, so a destroyed handle is told apart from an unknown one and
// named by its creation number. Records a fault and answers false in both cases.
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
    // Copies the text with its NUL into the caller's buffer; SetHostValue keeps it within
    // kHostValueCapacity. An unset variable leaves the buffer untouched and answers
    // NPERR_GENERIC_ERROR.
    if (var >= 4000 && var <= 4003) {
      auto it = hostValues_.find(var);
      if (it != hostValues_.end() && value) {
        std::memcpy(value, it->second.c_str(), it->second.size() + 1);
        result = NPERR_NO_ERROR;
      }
    } else if (var == NPNVWindowNPObject) {
      // The window is wanted only with an out pointer, availability on, a non-null npp and a live
      // instance; otherwise the result stays NPERR_GENERIC_ERROR.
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
  // The window is fetched and retained after the lock is dropped. The plug-in gets its own
  // reference; a null window leaves the generic error.
  if (wantsWindow) {
    if (NPObject* window = WindowObject(npp)) {
      *static_cast<NPObject**>(value) = RetainObject(window);
      result = NPERR_NO_ERROR;
    }
  }
  // Recorded last, so the record carries the final result, including the window case.
  std::lock_guard<std::mutex> lock(mu_);
  getValueCalls_.push_back(GetValueCall{npp, var, result});
  return result;
}

// Always succeeds and records the pointer as passed, without reading it.
NPError FakeBrowser::SetValue(NPP npp, NPPVariable variable, void* value) {
  std::lock_guard<std::mutex> lock(mu_);
  setValueCalls_.push_back(SetValueCall{npp, variable, value});
  return NPERR_NO_ERROR;
}

// The newest text is returned. Pushing onto a deque keeps earlier elements in place, so a pointer
// handed out before a later SetUserAgent stays valid.
const char* FakeBrowser::UserAgent(NPP) {
  std::lock_guard<std::mutex> lock(mu_);
  ++userAgentCalls_;
  return userAgents_.back().c_str();
}

void FakeBrowser::InvalidateRect(NPP npp, NPRect* rect) {
  std::lock_guard<std::mutex> lock(mu_);
  // A null rectangle is a fault and is not recorded as a call.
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
    // The call is recorded before any check, so rejected calls appear in InvokeCalls() too. A null
    // npp skips the instance check.
    invokeCalls_.push_back(
        InvokeCall{npp, object, IdentifierText(method), ValuesOf(args, argCount)});
    if (npp && !CheckInstanceLocked(npp, "NPN_Invoke")) return false;
  }
  // The object's own invoke runs outside the lock because it may call back into the browser. A
  // dead object, or a class without an invoke slot, answers false.
  NPClass* cls = LiveClassOf(object, "NPN_Invoke");
  return cls && cls->invoke && cls->invoke(object, method, args, argCount, result);
}

bool FakeBrowser::InvokeDefault(NPP npp, NPObject* object, const NPVariant* args, uint32_t argCount,
                                NPVariant* result) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A default call is recorded with an empty method name.
    invokeCalls_.push_back(InvokeCall{npp, object, std::string(), ValuesOf(args, argCount)});
    if (npp && !CheckInstanceLocked(npp, "NPN_InvokeDefault")) return false;
  }
  NPClass* cls = LiveClassOf(object, "NPN_InvokeDefault");
  return cls && cls->invokeDefault && cls->invokeDefault(object, args, argCount, result);
}

bool FakeBrowser::Evaluate(NPP npp, NPObject* object, NPString* script, NPVariant* result) {
  // The result is set Void first, so a caller that releases it after a failure releases nothing.
  if (result) *result = VoidVariant();
  EvaluateCall call{npp, object, std::string()};
  if (script && script->UTF8Characters) {
    call.script.assign(script->UTF8Characters, script->UTF8Length);
  }
  std::function<void(const EvaluateCall&)> hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    evaluateCalls_.push_back(call);
    // Unlike Invoke, a null npp here counts as an unknown instance and is a fault.
    if (!CheckInstanceLocked(npp, "NPN_Evaluate")) return false;
    if (!script) {
      AddFaultLocked(FaultKind::kBadArgument, "NPN_Evaluate with a null script");
      return false;
    }
    // The hook is copied under the lock and run without it, so it may call the browser, as
    // StreamingInstances does with IsLiveInstance.
    hook = evaluateHook_;
  }
  if (!CheckObject(object, "NPN_Evaluate")) return false;
  if (hook) hook(call);
  // evaluateResult_ is read after the hook, so a hook may change the answer for its own call.
  std::lock_guard<std::mutex> lock(mu_);
  return evaluateResult_;
}

void FakeBrowser::SetException(NPObject* object, const NPUTF8* message) {
  std::lock_guard<std::mutex> lock(mu_);
  // A null message is kept as an empty text.
  exceptions_.push_back(ExceptionCall{object, message ? message : ""});
}

// Each accessor returns a copy, so a test can hold it while the plug-in keeps adding records.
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

// --- Driving the plug-in ----------------------------------------------------------

NPError FakeBrowser::Initialize(NP_InitializeFunc initialize, NPNetscapeFuncs* browserFuncs,
                                const NPPluginFuncs* offered) {
  if (offered) {
    // The table is copied so that the plug-in's filled-in entries stay with the browser for the
    // helpers below.
    pluginFuncs_ = *offered;
  } else {
    pluginFuncs_ = NPPluginFuncs{};
    pluginFuncs_.size = sizeof(NPPluginFuncs);
  }
  // A null browser table means the full built-in one.
  return initialize(browserFuncs ? browserFuncs : &funcs_, &pluginFuncs_);
}

NPP FakeBrowser::AttachInstance() {
  // The browser owns the handle through instances_. ndata points back at this browser. Numbers
  // start at 1 and grow, and the instance starts live but not given to the plug-in.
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
  // All texts are built before any pointer is taken, so no later push_back moves a string under
  // argn or argv. The texts outlive the newp call.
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
  // Without a newp entry the result stays NPERR_INVALID_PLUGIN_ERROR and the handle is retired.
  if (pluginFuncs_.newp) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      instances_[npp].givenToPlugin = true;
    }
    // argc is narrowed to int16_t, as the NPP_New signature requires.
    result = pluginFuncs_.newp(type.data(), npp, NP_EMBED, static_cast<int16_t>(argn.size()),
                               argn.data(), argv.data(), nullptr);
  }
  if (error) *error = result;
  if (result == NPERR_NO_ERROR) return npp;
  // A browser never destroys an instance whose creation failed.
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The flag is cleared first, so a later DestroyInstance never calls the plug-in's destroy for
    // this handle. Retire then marks it dead.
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
    // Idempotent: an unknown or already retired handle returns without effect.
    if (it == instances_.end() || !it->second.live) return;
    it->second.live = false;
    window = std::exchange(it->second.window, nullptr);
    if (dropCallsOfDestroyed_) {
      // Only with DropAsyncCallsOfDestroyedInstances on: each queued call for this npp is removed
      // and counted. Example: 5 queued, 2 of them for npp, gives 2 dropped and 3 kept in order.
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
    // An unknown or already destroyed handle is a fault and gets NPERR_INVALID_INSTANCE_ERROR
    // without calling the plug-in.
    if (!CheckInstanceLocked(npp, "DestroyInstance")) return NPERR_INVALID_INSTANCE_ERROR;
    givenToPlugin = instances_[npp].givenToPlugin;
  }
  NPError result = NPERR_NO_ERROR;
  if (givenToPlugin && pluginFuncs_.destroy) {
    NPSavedData* saved = nullptr;
    // Any saved data is freed through MemFree, so the block count stays balanced.
    result = pluginFuncs_.destroy(npp, &saved);
    // Saved data belongs to the browser, allocated by the plug-in with NPN_MemAlloc.
    if (saved) {
      MemFree(saved->buf);
      MemFree(saved);
    }
  }
  // Retired even when the plug-in's destroy reports an error; that error is still returned.
  Retire(npp);
  return result;
}

void FakeBrowser::MarkDestroyed(NPP npp) {
  Retire(npp);
}

void FakeBrowser::DestroyAllInstances() {
  // The live handles are snapshotted under the lock and destroyed without it, since
  // DestroyInstance calls into the plug-in. Sorting by creation number destroys the oldest first,
  // whatever the hash map's order.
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
  // A plug-in without a getvalue entry gives NPERR_GENERIC_ERROR and an empty ref.
  if (pluginFuncs_.getvalue)
    result = pluginFuncs_.getvalue(npp, NPPVpluginScriptableNPObject, &object);
  if (error) *error = result;
  if (result != NPERR_NO_ERROR || !object) return ObjectRef();
  if (!IsLiveObject(object)) {
    AddFault(FaultKind::kBadObject,
             "the plug-in's scriptable object " + Pointer(object) + " is not a live object");
    return ObjectRef();
  }
  // The reference the plug-in handed out is counted as the test's, so Problems() does not report
  // it while the ObjectRef lives. The ObjectRef carries id_ so its release goes to this browser.
  AdjustTestRefs(object, +1);
  return ObjectRef(object, id_);
}

NPError FakeBrowser::SetWindow(NPP npp, NPWindow* window) {
  // Without a setwindow entry the answer is NPERR_GENERIC_ERROR.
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
  // Leaves the fault list empty, so TearDown no longer reports the faults taken.
  return std::exchange(faults_, {});
}

// Lists faults in recorded order, then live blocks ordered by allocation serial, then objects
// ordered by serial.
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
    // Skips objects whose only references are the test's. Example: reference count 3 with 1 test
    // ref is reported; 1 and 1 is not.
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
  // Calls still queued at the end fail the test unless the test allowed them.
  const size_t pending = b.PendingAsyncCalls();
  if (pending && !allowPendingAsyncCalls_) {
    ADD_FAILURE() << pending << " NPN_PluginThreadAsyncCall call(s) were never drained";
  }
  // Discarding before the instances are destroyed keeps leftover calls from running during
  // destroy. The second discard drops calls posted while instances were torn down, before the leak
  // check.
  b.DiscardAsyncCalls();
  b.DestroyAllInstances();
  b.DiscardAsyncCalls();
  for (const std::string& problem : b.Problems()) ADD_FAILURE() << problem;
}

}  // namespace corvelle::test
