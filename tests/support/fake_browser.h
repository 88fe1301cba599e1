// A fake NPAPI browser for tests.
//
// FakeBrowser implements the browser's function table (NPNetscapeFuncs) with
// plain functions that act on the one current FakeBrowser.  It counts
// NPN_MemAlloc blocks, tracks NPObjects and their references, owns the NPP
// handles of the instances it creates, queues NPN_PluginThreadAsyncCall calls
// for the test to run on its own thread, and records what the plug-in asked of
// the browser.  It also drives a plug-in's own table (NPPluginFuncs) as a
// browser would, whether the plug-in is linked into the test or dlopen'ed.
//
// Threads: NPN_PluginThreadAsyncCall may come from any thread (the service
// library's event thread).  Every other browser function is meant for the
// test's thread, which plays the browser's plug-in thread; the bookkeeping is
// locked all the same, so a stray call from another thread is still well
// defined.
//
// BrowserTest, at the end of this header, is the fixture that creates the
// FakeBrowser and checks after every test that nothing leaked.
#ifndef CORVELLE_TESTS_SUPPORT_FAKE_BROWSER_H
#define CORVELLE_TESTS_SUPPORT_FAKE_BROWSER_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"

namespace corvelle::test {

// The plug-in library's exported entry points, as dlsym or a direct link sees them.
using NP_GetMIMEDescriptionFunc = const char* (*)();
using NP_GetValueFunc = NPError (*)(void* future, NPPVariable variable, void* value);
using NP_InitializeFunc = NPError (*)(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
using NP_ShutdownFunc = NPError (*)();
using NPP_GetScriptableInstanceFunc = NPObject* (*)(NPP instance);

// Capacity of the buffers into which the plug-in reads host values 4000-4003.
inline constexpr size_t kHostValueCapacity = 1024;

// ---------------------------------------------------------------------------
// Script values

// A copy of an NPVariant that owns its text and needs no browser: what the
// fake records of arguments, and what tests compare against.  Objects are kept
// by address only (no reference).
struct Value {
  NPVariantType type = NPVariantType_Void;
  bool boolValue = false;
  int32_t intValue = 0;
  double doubleValue = 0;
  std::string text;  // String: the bytes, exactly UTF8Length of them
  NPObject* object = nullptr;

  static Value Void() { return {}; }
  static Value Null();
  static Value Bool(bool b);
  static Value Int(int32_t i);
  static Value Double(double d);
  static Value String(std::string s);
  static Value Object(NPObject* o);

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
};
void PrintTo(const Value& value, std::ostream* os);
Value ValueOf(const NPVariant& variant);
std::vector<Value> ValuesOf(const NPVariant* args, uint32_t count);

// Variant builders.  Only StringVariant allocates; none takes a reference.
NPVariant VoidVariant();
NPVariant NullVariant();
NPVariant BoolVariant(bool b);
NPVariant IntVariant(int32_t i);
NPVariant DoubleVariant(double d);
// Points at the caller's bytes (which must outlive the variant); never release it.
NPVariant BorrowedStringVariant(std::string_view text);
NPVariant BorrowedStringVariant(const char* text);
// A temporary would be gone before the variant is used: use StringVariant.
NPVariant BorrowedStringVariant(std::string&& text) = delete;
// A copy in an NPN_MemAlloc block of the current browser, as a browser hands
// strings over; release with NPN_ReleaseVariantValue (e.g. in a ScopedVariant).
NPVariant StringVariant(std::string_view text);
// Borrows the object (no reference taken).
NPVariant ObjectVariant(NPObject* object);

// Owns one variant and releases it through the current browser's
// NPN_ReleaseVariantValue.  Starts Void.  Use it for results the plug-in fills.
class ScopedVariant {
 public:
  ScopedVariant() : variant_(VoidVariant()) {}
  explicit ScopedVariant(NPVariant adopted) : variant_(adopted) {}
  ~ScopedVariant() { reset(); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  NPVariant* get() { return &variant_; }
  const NPVariant& operator*() const { return variant_; }
  const NPVariant* operator->() const { return &variant_; }
  Value value() const { return ValueOf(variant_); }
  void reset();

 private:
  NPVariant variant_;
};

// ---------------------------------------------------------------------------
// Records

enum class FaultKind {
  kDoubleFree,     // NPN_MemFree of a block already freed
  kUnknownFree,    // NPN_MemFree of a pointer NPN_MemAlloc never returned
  kBadObject,      // an object that is not alive (never created or already deallocated)
  kBadIdentifier,  // an NPIdentifier the browser never handed out
  kBadInstance,    // an NPP the browser does not know, or one already destroyed
  kBadArgument,    // a null pointer where the browser function needs one
  kNoBrowser,      // a browser function called while no FakeBrowser exists
};
const char* FaultKindName(FaultKind kind);

struct Fault {
  FaultKind kind;
  std::string what;
};

// A call on one of the fake's own script objects (functions, window objects).
struct ScriptCall {
  std::string method;  // empty for a default call (the object called as a function)
  std::vector<Value> args;
};

struct InvokeCall {
  NPP npp;
  NPObject* object;
  std::string method;  // empty for NPN_InvokeDefault
  std::vector<Value> args;
};

struct EvaluateCall {
  NPP npp;
  NPObject* object;
  std::string script;  // byte-exact, UTF8Length bytes
};

struct GetValueCall {
  NPP npp;
  int variable;
  NPError result;
};

struct SetValueCall {
  NPP npp;
  int variable;
  void* value;  // as passed: booleans arrive encoded in the pointer
};

struct InvalidateRectCall {
  NPP npp;
  NPRect rect;
};

struct ExceptionCall {
  NPObject* object;
  std::string message;
};

class FakeBrowser;

// One reference on an NPObject held by the test.  The fixture's balance check
// counts these as the test's own, so an object the test still holds at the
// end is not reported.  Released through the browser that was current when
// the reference was taken (nothing happens if that browser is gone).
class ObjectRef {
 public:
  ObjectRef() = default;
  // Takes over a reference the caller already holds (e.g. a returned object).
  static ObjectRef Adopt(NPObject* object);
  // Takes a new reference (NPN_RetainObject).
  static ObjectRef Retain(NPObject* object);
  ~ObjectRef() { reset(); }
  ObjectRef(ObjectRef&& other) noexcept;
  ObjectRef& operator=(ObjectRef&& other) noexcept;
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;

  NPObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Releases the reference (NPN_ReleaseObject).
  void reset();
  // Gives the reference away without releasing it (e.g. into a result variant
  // handed to the plug-in); the test no longer counts as its holder.
  NPObject* Detach();

 private:
  friend class FakeBrowser;
  ObjectRef(NPObject* object, uint64_t browserId) : object_(object), browserId_(browserId) {}
  NPObject* object_ = nullptr;
  uint64_t browserId_ = 0;
};

// A script function for the plug-in to call (e.g. as an event callback): an
// NPObject whose default call records its arguments (copied) and then runs
// the test's hook, if any.  Holds one reference for the test.
class ScriptFunction {
 public:
  NPObject* object() const { return ref_.get(); }
  std::vector<ScriptCall> Calls() const;
  // Runs after the call is recorded, on the calling thread, with no lock held:
  // it may call the browser or the plug-in (e.g. destroy the instance).
  void OnCall(std::function<void(const ScriptCall&)> hook);
  // What the call answers (default true).  The result variant stays Void.
  void SetResult(bool succeeds);

 private:
  friend class FakeBrowser;
  explicit ScriptFunction(ObjectRef ref) : ref_(std::move(ref)) {}
  ObjectRef ref_;
};

// ---------------------------------------------------------------------------

class FakeBrowser {
 public:
  // Becomes the current browser; only one may exist at a time.
  FakeBrowser();
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  static FakeBrowser* Current();
  uint64_t id() const { return id_; }

  // --- The browser's function table ------------------------------------
  // Full table: size sizeof(NPNetscapeFuncs), version 0.NP_VERSION_MINOR.
  NPNetscapeFuncs* BrowserFuncs() { return &funcs_; }
  // A copy with the given size and version fields, in a buffer of exactly
  // `size` bytes (at least the 4-byte header): slots past `size` are not
  // there, so a plug-in reading beyond the size it was told trips ASan.  The
  // buffer lives as long as the browser.
  NPNetscapeFuncs* BrowserFuncs(uint16_t size, uint16_t version);

  // --- NPN_MemAlloc / NPN_MemFree ---------------------------------------
  // Freed blocks are not handed back to malloc at once: while a browser
  // lives, a block's address is not reused (so IsLiveBlock and the double-free
  // check stay exact), its bytes are overwritten, and under ASan any access to
  // it is reported as a use after free.
  void* MemAlloc(uint32_t size);
  void MemFree(void* block);
  size_t LiveBlocks() const;
  bool IsLiveBlock(const void* block) const;
  uint64_t Allocations() const;  // attempts, failed ones included
  uint64_t FailedAllocations() const;
  // Failure injection: the n-th NPN_MemAlloc from now fails (1 = the next).
  void FailNthAllocation(uint64_t n);
  void FailAllocationsOfSize(uint32_t size);
  void FailAllAllocations(bool on = true);
  void ClearAllocationFailures();

  // --- Identifiers (process-wide: never freed, stable across browsers) ---
  static NPIdentifier StringId(std::string_view name);
  static NPIdentifier IntId(int32_t value);
  // "name", or "#123" for an integer identifier, or "<bad identifier>".
  static std::string IdentifierText(NPIdentifier id);

  // --- Objects -----------------------------------------------------------
  NPObject* CreateObject(NPP npp, NPClass* cls);
  NPObject* RetainObject(NPObject* object);
  void ReleaseObject(NPObject* object);
  bool IsLiveObject(const NPObject* object) const;
  uint32_t RefCount(const NPObject* object) const;  // 0 once deallocated
  size_t LiveObjects() const;
  size_t CreatedObjects(const NPClass* cls) const;
  size_t DeallocatedObjects(const NPClass* cls) const;
  // NPN_CreateObject answers null while on.
  void FailObjectCreation(bool on = true);

  ScriptFunction NewScriptFunction(NPP npp = nullptr);
  // Calls recorded on one of the fake's own objects (a script function or a
  // window object); empty for any other object.
  std::vector<ScriptCall> CallsOn(const NPObject* object) const;

  // --- Host values, window object, user agent, other NPN_GetValue ------
  // Answers NPN_GetValue(4000..4003) with `text` plus its NUL.  Unset
  // variables are unanswered, as QtWebKit does: NPERR_GENERIC_ERROR and
  // nothing written.
  void SetHostValue(int variable, std::string text);
  void UnsetHostValue(int variable);
  // The instance's window object (created on first use; the browser keeps one
  // reference until the instance is destroyed).  Null for an unknown instance.
  NPObject* WindowObject(NPP npp);
  // While off, NPN_GetValue(NPNVWindowNPObject) answers NPERR_GENERIC_ERROR.
  void SetWindowObjectAvailable(bool available);
  void SetUserAgent(std::string userAgent);
  size_t UserAgentCalls() const;

  // --- NPN_Evaluate --------------------------------------------------------
  void SetEvaluateResult(bool result);
  // Runs after the call is recorded, with no lock held.
  void OnEvaluate(std::function<void(const EvaluateCall&)> hook);

  // --- Records -----------------------------------------------------------
  std::vector<InvokeCall> InvokeCalls() const;
  std::vector<EvaluateCall> EvaluateCalls() const;
  std::vector<GetValueCall> GetValueCalls() const;
  std::vector<SetValueCall> SetValueCalls() const;
  std::vector<InvalidateRectCall> InvalidateRectCalls() const;
  std::vector<ExceptionCall> Exceptions() const;

  // --- NPN_PluginThreadAsyncCall -------------------------------------------
  size_t PendingAsyncCalls() const;
  // Runs the queued calls in order on the calling thread, including those
  // queued while draining, but no more than `limit` of them; returns how many
  // ran.  (A limit keeps a test's thread in step when another thread posts
  // calls faster than they run.)
  size_t DrainAsyncCalls(size_t limit = SIZE_MAX);
  // Waits until at least `count` calls are queued; false on time-out.
  bool WaitForAsyncCalls(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Emulates QtWebKit: calls posted to a destroyed instance, and calls still
  // queued when their instance is destroyed, are dropped without running.
  // Off by default: such calls run at the next drain.
  void DropAsyncCallsOfDestroyedInstances(bool on = true);
  size_t DroppedAsyncCalls() const;
  // Forgets every queued call without running it.
  void DiscardAsyncCalls();

  // --- Driving the plug-in ---------------------------------------------------
  // Calls NP_Initialize with the given browser table (default: the full one)
  // and a copy of `offered` as the plug-in table (default: zero-filled with
  // the size field sizeof(NPPluginFuncs)); keeps the plug-in table for the
  // helpers below.
  NPError Initialize(NP_InitializeFunc initialize, NPNetscapeFuncs* browserFuncs = nullptr,
                     const NPPluginFuncs* offered = nullptr);
  NPPluginFuncs& PluginFuncs() { return pluginFuncs_; }
  // A new instance handed to the plug-in's newp (mode NP_EMBED, no saved data,
  // the given <embed> attributes).  Null if newp fails (the error goes to
  // *error); the handle is then dead.
  NPP NewInstance(NPError* error = nullptr, const char* mimeType = "application/corvelle",
                  const std::vector<std::pair<std::string, std::string>>& attributes = {});
  // A live instance handle that the plug-in's newp never saw, for tests that
  // build the plug-in's per-instance objects themselves.
  NPP AttachInstance();
  // Calls the plug-in's destroy for an instance from NewInstance, then marks
  // the handle dead and drops the window object's browser reference.
  NPError DestroyInstance(NPP npp);
  // Marks the handle dead without calling the plug-in (for a test that called
  // NPP_Destroy itself).
  void MarkDestroyed(NPP npp);
  void DestroyAllInstances();
  bool IsLiveInstance(NPP npp) const;
  // The plug-in's getvalue(NPPVpluginScriptableNPObject); the test holds the
  // reference handed out.
  ObjectRef GetScriptableObject(NPP npp, NPError* error = nullptr);
  NPError SetWindow(NPP npp, NPWindow* window);

  // --- Faults and the end-of-test check -------------------------------------
  std::vector<Fault> Faults() const;
  size_t FaultCount(FaultKind kind) const;
  // Returns and forgets the recorded faults (for tests that provoke them).
  std::vector<Fault> TakeFaults();
  // Faults, live NPN_MemAlloc blocks and objects holding references other
  // than the test's own (ObjectRef), one line each.  Empty when clean.
  std::vector<std::string> Problems() const;

 private:
  struct Entry;  // the table's functions
  friend class ObjectRef;
  friend class ScriptFunction;

  struct Block {
    uint32_t size;
    uint64_t serial;
  };
  struct ObjectInfo {
    NPP npp;
    NPClass* cls;
    uint64_t serial;
    uint32_t testRefs;
  };
  struct Instance {
    std::unique_ptr<NPP_t> handle;
    int number;
    bool live;
    bool givenToPlugin;
    NPObject* window;  // the browser's reference, or null
  };
  struct AsyncCall {
    NPP npp;
    void (*func)(void*);
    void* userData;
  };

  // Fills `funcs` with the table's entries.
  static void FillFunctionTable(NPNetscapeFuncs& funcs);
  // The class of the browser's own script objects.
  static NPClass* ScriptObjectClass();
  // The class of `object` when it is live; null (fault recorded) otherwise.
  NPClass* LiveClassOf(NPObject* object, const char* operation);

  void AddFault(FaultKind kind, std::string what);
  void AddFaultLocked(FaultKind kind, std::string what);
  bool CheckObject(const NPObject* object, const char* operation);
  bool CheckInstanceLocked(NPP npp, const char* operation);
  std::string DescribeObjectLocked(const NPObject* object) const;
  void AdjustTestRefs(const NPObject* object, int delta);
  void Retire(NPP npp);

  NPError GetValue(NPP npp, NPNVariable variable, void* value);
  NPError SetValue(NPP npp, NPPVariable variable, void* value);
  const char* UserAgent(NPP npp);
  void InvalidateRect(NPP npp, NPRect* rect);
  bool Invoke(NPP npp, NPObject* object, NPIdentifier method, const NPVariant* args,
              uint32_t argCount, NPVariant* result);
  bool InvokeDefault(NPP npp, NPObject* object, const NPVariant* args, uint32_t argCount,
                     NPVariant* result);
  bool Evaluate(NPP npp, NPObject* object, NPString* script, NPVariant* result);
  void SetException(NPObject* object, const NPUTF8* message);
  void PluginThreadAsyncCall(NPP npp, void (*func)(void*), void* userData);

  const uint64_t id_;
  NPNetscapeFuncs funcs_{};
  NPPluginFuncs pluginFuncs_{};
  std::vector<std::unique_ptr<unsigned char[]>> shortTables_;

  mutable std::mutex mu_;
  std::condition_variable asyncQueued_;

  // Memory.
  std::unordered_map<const void*, Block> blocks_;
  std::unordered_set<const void*> freedBlocks_;
  // Freed blocks held back from malloc for a while (oldest first), so that no
  // address comes back during a test.
  std::deque<std::pair<void*, uint32_t>> quarantine_;
  size_t quarantineBytes_ = 0;
  uint64_t allocations_ = 0;
  uint64_t failedAllocations_ = 0;
  std::set<uint64_t> failAtAllocation_;
  std::set<uint32_t> failSizes_;
  bool failAll_ = false;

  // Objects.
  std::unordered_map<const NPObject*, ObjectInfo> objects_;
  std::map<const NPClass*, size_t> created_;
  std::map<const NPClass*, size_t> deallocated_;
  uint64_t objectSerial_ = 0;
  bool failObjectCreation_ = false;

  // Instances.
  std::unordered_map<NPP, Instance> instances_;
  int instanceNumber_ = 0;

  // Answers.
  std::map<int, std::string> hostValues_;
  bool windowObjectAvailable_ = true;
  std::deque<std::string> userAgents_;  // older texts stay valid for callers
  size_t userAgentCalls_ = 0;
  bool evaluateResult_ = true;
  std::function<void(const EvaluateCall&)> evaluateHook_;

  // Records.
  std::vector<Fault> faults_;
  std::vector<InvokeCall> invokeCalls_;
  std::vector<EvaluateCall> evaluateCalls_;
  std::vector<GetValueCall> getValueCalls_;
  std::vector<SetValueCall> setValueCalls_;
  std::vector<InvalidateRectCall> invalidateRectCalls_;
  std::vector<ExceptionCall> exceptions_;

  // Plug-in thread queue.
  std::deque<AsyncCall> asyncCalls_;
  bool dropCallsOfDestroyed_ = false;
  size_t droppedAsyncCalls_ = 0;
};

// ---------------------------------------------------------------------------

// Fixture: one FakeBrowser per test.  TearDown fails the test when async
// calls are left undrained (unless allowed), destroys the instances still
// alive (as a browser closing the page does), and then requires no recorded
// fault, no live NPN_MemAlloc block and no object reference held by anyone
// but the test itself.  A derived TearDown must call BrowserTest::TearDown().
class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() : browser_(std::make_unique<FakeBrowser>()) {}
  void TearDown() override;

  FakeBrowser& browser() { return *browser_; }
  // The test ends with plug-in thread calls still queued on purpose; they are
  // dropped without running.
  void AllowPendingAsyncCallsAtEnd() { allowPendingAsyncCalls_ = true; }

 private:
  std::unique_ptr<FakeBrowser> browser_;
  bool allowPendingAsyncCalls_ = false;
};

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_SUPPORT_FAKE_BROWSER_H
