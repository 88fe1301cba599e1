// Tests of the fake browser itself: the checks every other test relies on
// must catch the faults they claim to catch.
#include "support/fake_browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace corvelle::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class FakeBrowserTest : public BrowserTest {
 protected:
  // Shortcut to the fake's function table; the tests below call through its entries as a plug-in
  // would.
  NPNetscapeFuncs& npn() { return *browser().BrowserFuncs(); }
};

// An object class that counts deallocations.
int g_deallocations = 0;
// Allocates with new so that CountingDeallocate can delete the object. The counter shows when the
// browser calls the class's deallocate.
NPObject* CountingAllocate(NPP, NPClass*) {
  return new NPObject();
}
void CountingDeallocate(NPObject* object) {
  ++g_deallocations;
  delete object;
}
// Zero-initialised class with only the version and the two hooks set; every other entry is null.
NPClass ClassWith(NPAllocateFunctionPtr allocate, NPDeallocateFunctionPtr deallocate) {
  NPClass cls{};
  cls.structVersion = NP_CLASS_STRUCT_VERSION;
  cls.allocate = allocate;
  cls.deallocate = deallocate;
  return cls;
}
NPClass g_countingClass = ClassWith(&CountingAllocate, &CountingDeallocate);
// No allocate/deallocate: the browser's malloc and free.
NPClass g_plainClass = ClassWith(nullptr, nullptr);

TEST_F(FakeBrowserTest, MemFreeRecordsDoubleAndUnknownFreesWithoutCrashing) {
  void* block = npn().memalloc(16);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(browser().IsLiveBlock(block));
  EXPECT_EQ(browser().LiveBlocks(), 1u);

  npn().memfree(block);
  EXPECT_EQ(browser().LiveBlocks(), 0u);
  // The address does not come back while the browser lives.
  void* next = npn().memalloc(16);
  EXPECT_NE(next, block);
  EXPECT_FALSE(browser().IsLiveBlock(block));
  npn().memfree(next);

  // Freeing the same block again is recorded as a double free, and a stack address as an unknown
  // free. Null is accepted without a fault, as the counts of 1 and 1 over two faults show.
  npn().memfree(block);
  int onStack = 0;
  npn().memfree(&onStack);
  npn().memfree(nullptr);  // allowed, as free(NULL)

  EXPECT_EQ(browser().FaultCount(FaultKind::kDoubleFree), 1u);
  EXPECT_EQ(browser().FaultCount(FaultKind::kUnknownFree), 1u);
  EXPECT_EQ(browser().TakeFaults().size(), 2u);
}

TEST_F(FakeBrowserTest, AllocationFailureInjection) {
  struct Case {
    const char* name;
    std::function<void(FakeBrowser&)> arm;
    std::vector<uint32_t> sizes;
    std::vector<bool> succeeds;
  };
  // Each case arms a failure mode, allocates the listed sizes and expects the listed outcomes.
  // FailNthAllocation counts from the arming, so with 2 the middle of three allocations fails.
  // Size 16 fails both 16-byte requests and nothing else. "all" includes size 0. "cleared" arms
  // all and clears it in one expression, so every allocation succeeds.
  const Case cases[] = {
      {"second from now",
       [](FakeBrowser& b) { b.FailNthAllocation(2); },
       {8, 8, 8},
       {true, false, true}},
      {"size 16",
       [](FakeBrowser& b) { b.FailAllocationsOfSize(16); },
       {8, 16, 16, 4},
       {true, false, false, true}},
      {"all", [](FakeBrowser& b) { b.FailAllAllocations(); }, {1, 0}, {false, false}},
      {"cleared",
       [](FakeBrowser& b) { b.FailAllAllocations(), b.ClearAllocationFailures(); },
       {1, 0},
       {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browser().ClearAllocationFailures();
    c.arm(browser());
    const uint64_t failedBefore = browser().FailedAllocations();
    size_t failures = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      void* block = npn().memalloc(c.sizes[i]);
      EXPECT_EQ(block != nullptr, c.succeeds[i]) << "allocation " << i;
      // Failed blocks are null and are handed to memfree anyway, which must accept null without a
      // fault.
      failures += block == nullptr;
      npn().memfree(block);
    }
    EXPECT_EQ(browser().FailedAllocations() - failedBefore, failures);
  }
}

TEST_F(FakeBrowserTest, ProblemsListLeakedBlocksAndObjectsHeldOutsideTheTest) {
  void* block = npn().memalloc(6);
  std::memcpy(block, "hello", 6);
  NPObject* object = npn().createobject(nullptr, &g_plainClass);

  // Problems describes each leak: a block by its size and leading text, and an object by its count
  // against the references the test holds.
  EXPECT_THAT(browser().Problems(),
              ElementsAre(HasSubstr("6 bytes, \"hello\""),
                          HasSubstr("reference count 1, of which the test holds 0")));

  // Once the test owns the reference and frees the block, all is balanced.
  ObjectRef held = ObjectRef::Adopt(object);
  // Adopt gives the test the object's only reference, so the object is no longer held outside the
  // test. Once the block is freed there is nothing to report.
  npn().memfree(block);
  EXPECT_THAT(browser().Problems(), IsEmpty());
}

TEST_F(FakeBrowserTest, ObjectsDeallocateExactlyAtZeroAndOverReleaseIsCaught) {
  g_deallocations = 0;
  NPObject* object = npn().createobject(nullptr, &g_countingClass);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->_class, &g_countingClass);
  EXPECT_EQ(object->referenceCount, 1u);

  EXPECT_EQ(npn().retainobject(object), object);
  EXPECT_EQ(browser().RefCount(object), 2u);
  // Releasing from 2 to 1 keeps the object. Releasing from 1 to 0 calls deallocate once, and the
  // fake then treats the address as dead.
  npn().releaseobject(object);
  EXPECT_EQ(g_deallocations, 0);
  npn().releaseobject(object);
  EXPECT_EQ(g_deallocations, 1);
  EXPECT_FALSE(browser().IsLiveObject(object));
  EXPECT_EQ(browser().CreatedObjects(&g_countingClass), 1u);
  EXPECT_EQ(browser().DeallocatedObjects(&g_countingClass), 1u);

  // The dead object's memory is not touched (ASan would object).
  npn().releaseobject(object);
  npn().retainobject(object);
  EXPECT_EQ(g_deallocations, 1);
  // The release and the retain on the dead object are both kBadObject faults, and the counter
  // shows deallocate was not called again.
  EXPECT_EQ(browser().FaultCount(FaultKind::kBadObject), 2u);
  browser().TakeFaults();

  // Without allocate/deallocate the browser allocates and frees the object.
  NPObject* plain = npn().createobject(nullptr, &g_plainClass);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->referenceCount, 1u);
  npn().releaseobject(plain);
  EXPECT_EQ(browser().DeallocatedObjects(&g_plainClass), 1u);

  // After FailObjectCreation, createobject answers null even for a class with its own allocate.
  browser().FailObjectCreation();
  EXPECT_EQ(npn().createobject(nullptr, &g_countingClass), nullptr);
}

TEST_F(FakeBrowserTest, IdentifierFunctions) {
  // Identifiers are interned: the same text gives the same identifier, a text one character
  // shorter gives another, and the integer identifier differs from the string one.
  NPIdentifier name = npn().getstringidentifier("GetCategory");
  EXPECT_EQ(npn().getstringidentifier("GetCategory"), name);
  EXPECT_NE(npn().getstringidentifier("GetCategor"), name);
  NPIdentifier number = npn().getintidentifier(42);
  EXPECT_EQ(npn().getintidentifier(42), number);
  EXPECT_NE(number, name);

  // getstringidentifiers fills the array in order with the identifiers that single calls give.
  // StringId looks one up without going through the table.
  const NPUTF8* names[] = {"SyncDB", "GetCategory"};
  NPIdentifier ids[2] = {};
  npn().getstringidentifiers(names, 2, ids);
  EXPECT_EQ(ids[0], FakeBrowser::StringId("SyncDB"));
  EXPECT_EQ(ids[1], name);

  EXPECT_TRUE(npn().identifierisstring(name));
  EXPECT_FALSE(npn().identifierisstring(number));
  EXPECT_EQ(npn().intfromidentifier(number), 42);
  // An integer identifier has no text, so utf8fromidentifier answers null for it.
  EXPECT_EQ(npn().utf8fromidentifier(number), nullptr);

  // The text is the caller's NPN_MemAlloc block.
  NPUTF8* text = npn().utf8fromidentifier(name);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "GetCategory");
  EXPECT_TRUE(browser().IsLiveBlock(text));
  // The caller owns the text and must free it with memfree; the block stays live until then.
  npn().memfree(text);

  int notAnIdentifier = 0;
  // A pointer that is not an identifier is answered false and recorded as a kBadIdentifier fault.
  EXPECT_FALSE(npn().identifierisstring(&notAnIdentifier));
  EXPECT_EQ(browser().FaultCount(FaultKind::kBadIdentifier), 1u);
  browser().TakeFaults();
}

// The plug-in keeps identifiers in process-wide tables across instances.
TEST(FakeBrowserIdentifiers, StayTheSameAcrossBrowsers) {
  // Taken from a browser that is destroyed at the end of the block. The second browser must hand
  // back the same identifier and its text, since identifiers live outside any one browser.
  NPIdentifier first;
  {
    FakeBrowser browser;
    first = browser.BrowserFuncs()->getstringidentifier("OnNotifySyncComplete");
  }
  FakeBrowser browser;
  EXPECT_EQ(browser.BrowserFuncs()->getstringidentifier("OnNotifySyncComplete"), first);
  EXPECT_EQ(FakeBrowser::IdentifierText(first), "OnNotifySyncComplete");
}

TEST_F(FakeBrowserTest, ReleaseVariantValueFreesTextsAndReleasesObjects) {
  // StringVariant's text is a browser block, so releasing the variant frees it and sets the type
  // to Void.
  NPVariant text = StringVariant("abc");
  ASSERT_EQ(text.type, NPVariantType_String);
  EXPECT_EQ(browser().LiveBlocks(), 1u);
  npn().releasevariantvalue(&text);
  EXPECT_EQ(text.type, NPVariantType_Void);
  EXPECT_EQ(browser().LiveBlocks(), 0u);

  NPObject* object = npn().createobject(nullptr, &g_plainClass);
  // The variant holds an extra retained reference. Releasing it brings the count back to the one
  // that createobject gave.
  NPVariant holder = ObjectVariant(npn().retainobject(object));
  npn().releasevariantvalue(&holder);
  EXPECT_EQ(browser().RefCount(object), 1u);
  npn().releaseobject(object);

  // A String whose text did not come from NPN_MemAlloc is a fault of whoever
  // handed it over.
  NPVariant borrowed = BorrowedStringVariant("static");
  // BorrowedStringVariant points at text the browser never allocated, so releasing it is recorded
  // as an unknown free.
  npn().releasevariantvalue(&borrowed);
  EXPECT_EQ(browser().FaultCount(FaultKind::kUnknownFree), 1u);
  browser().TakeFaults();
}

TEST_F(FakeBrowserTest, HostValuesWriteTextAndNulOrNothing) {
  NPP npp = browser().AttachInstance();
  // Only variable 4001 has a value. 4000, 4002 and 4003 must fail with a generic error and leave
  // the buffer untouched.
  browser().SetHostValue(4001, "/widgets/app");
  for (int variable = 4000; variable <= 4003; ++variable) {
    SCOPED_TRACE(variable);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    const NPError result = npn().getvalue(npp, static_cast<NPNVariable>(variable), buffer);
    if (variable == 4001) {
      EXPECT_EQ(result, NPERR_NO_ERROR);
      EXPECT_STREQ(buffer, "/widgets/app");
      // The value is 12 characters, so its NUL is at index 12 and index 13 still holds the fill
      // byte 'x'. The fake writes the text and its NUL and nothing more.
      EXPECT_EQ(buffer[13], 'x');  // text and NUL only
    } else {
      EXPECT_EQ(result, NPERR_GENERIC_ERROR);
      EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
    }
  }
  const auto calls = browser().GetValueCalls();
  ASSERT_EQ(calls.size(), 4u);
  // Every getvalue is recorded with its answer. Index 1 is variable 4001 because the loop starts
  // at 4000.
  EXPECT_EQ(calls[1].variable, 4001);
  EXPECT_EQ(calls[1].result, NPERR_NO_ERROR);
  EXPECT_EQ(calls[2].result, NPERR_GENERIC_ERROR);
}

TEST_F(FakeBrowserTest, WindowObjectIsPerInstanceAndHandedOutRetained) {
  NPP first = browser().AttachInstance();
  NPP second = browser().AttachInstance();
  NPObject* a1 = nullptr;
  NPObject* a2 = nullptr;
  NPObject* b = nullptr;
  // Each getvalue for the window hands out a retained reference, to the same object for the same
  // instance. Two requests on first therefore add two to the browser's own reference.
  ASSERT_EQ(npn().getvalue(first, NPNVWindowNPObject, &a1), NPERR_NO_ERROR);
  ASSERT_EQ(npn().getvalue(first, NPNVWindowNPObject, &a2), NPERR_NO_ERROR);
  ASSERT_EQ(npn().getvalue(second, NPNVWindowNPObject, &b), NPERR_NO_ERROR);
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, b);
  EXPECT_EQ(browser().RefCount(a1), 3u);  // the browser's own and two handed out
  npn().releaseobject(a1);
  npn().releaseobject(a2);
  npn().releaseobject(b);

  // Destroying the instance drops the browser's reference.
  browser().DestroyInstance(first);
  // The three handed-out references were released above, so dropping the browser's own reference
  // at destruction frees the window object.
  EXPECT_FALSE(browser().IsLiveObject(a1));

  // Asking for a destroyed instance's window is a fault; nothing is written.
  NPObject* untouched = nullptr;
  // getvalue on a destroyed instance fails, writes nothing through the out pointer and is recorded
  // as kBadInstance.
  EXPECT_EQ(npn().getvalue(first, NPNVWindowNPObject, &untouched), NPERR_GENERIC_ERROR);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(browser().FaultCount(FaultKind::kBadInstance), 1u);
  browser().TakeFaults();

  browser().SetWindowObjectAvailable(false);
  // With window objects switched off, a live instance is refused in the same way.
  EXPECT_EQ(npn().getvalue(second, NPNVWindowNPObject, &untouched), NPERR_GENERIC_ERROR);
  EXPECT_EQ(untouched, nullptr);
}

TEST_F(FakeBrowserTest, ScriptFunctionRecordsCopiedArgumentsAndItsHookMayReenter) {
  NPP npp = browser().AttachInstance();
  ScriptFunction function = browser().NewScriptFunction(npp);
  bool aliveInHook = false;
  // The hook destroys the call's instance while the call runs, and the function object must still
  // be live inside the hook.
  function.OnCall([&](const ScriptCall&) {
    browser().DestroyInstance(npp);
    aliveInHook = browser().IsLiveObject(function.object());
  });

  NPVariant args[2] = {StringVariant("a\"b"), IntVariant(7)};
  ScopedVariant result;
  EXPECT_TRUE(npn().invokeDefault(npp, function.object(), args, 2, result.get()));
  // The string argument is released right after the call, so the recorded value checked below must
  // be a copy made during the call.
  npn().releasevariantvalue(&args[0]);

  EXPECT_TRUE(aliveInHook);
  EXPECT_FALSE(browser().IsLiveInstance(npp));
  EXPECT_EQ(result.value(), Value::Void());
  EXPECT_THAT(
      function.Calls(),
      ElementsAre(Field(&ScriptCall::args, ElementsAre(Value::String("a\"b"), Value::Int(7)))));
  const auto invokes = browser().InvokeCalls();
  ASSERT_EQ(invokes.size(), 1u);
  EXPECT_EQ(invokes[0].npp, npp);
  // invokeDefault is recorded with an empty method name.
  EXPECT_EQ(invokes[0].method, "");

  // With the hook cleared and the result set to false, invokeDefault answers false, here with a
  // null instance.
  function.OnCall(nullptr);
  function.SetResult(false);
  EXPECT_FALSE(npn().invokeDefault(nullptr, function.object(), nullptr, 0, result.get()));
}

TEST_F(FakeBrowserTest, EvaluateRecordsTheScriptByteExact) {
  NPP npp = browser().AttachInstance();
  NPObject* window = nullptr;
  ASSERT_EQ(npn().getvalue(npp, NPNVWindowNPObject, &window), NPERR_NO_ERROR);
  // The script holds an embedded NUL, and its length leaves out the array's terminating NUL. The
  // record must keep every byte up to that length.
  const char text[] = "f(\"a\0b\",\"\");";
  NPString script = {text, sizeof text - 1};
  int hookRuns = 0;
  browser().OnEvaluate([&](const EvaluateCall&) { ++hookRuns; });

  ScopedVariant result;
  EXPECT_TRUE(npn().evaluate(npp, window, &script, result.get()));
  browser().SetEvaluateResult(false);
  // The hook runs for the failing call too, and both calls are recorded with the window object and
  // the instance.
  EXPECT_FALSE(npn().evaluate(npp, window, &script, result.get()));

  const auto calls = browser().EvaluateCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].script, std::string(text, sizeof text - 1));
  EXPECT_EQ(calls[0].object, window);
  EXPECT_EQ(calls[0].npp, npp);
  EXPECT_EQ(hookRuns, 2);
  // Releases the reference that getvalue handed out.
  npn().releaseobject(window);
}

// One posted call: which thread posted it, its place in that thread's order, the shared list of
// runs, and the slot for the id of the thread that ran it.
struct Posted {
  int thread;
  int sequence;
  std::vector<std::pair<int, int>>* ran;
  std::thread::id* runner;
};

// Appends to the shared list without a lock; the test expects every call to run on the one
// draining thread.
void RecordPosted(void* data) {
  auto* posted = static_cast<Posted*>(data);
  posted->ran->emplace_back(posted->thread, posted->sequence);
  *posted->runner = std::this_thread::get_id();
}

TEST_F(FakeBrowserTest, AsyncCallsPostedFromOtherThreadsRunInOrderOnTheDrainingThread) {
  NPP npp = browser().AttachInstance();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::pair<int, int>> ran;
  std::vector<std::thread::id> runners(kThreads * kPerThread);
  std::vector<Posted> posted;
  for (int t = 0; t < kThreads; ++t) {
    for (int s = 0; s < kPerThread; ++s) {
      // posted.size() before the push equals t * kPerThread + s, the same index each posting
      // thread uses below. runners is sized up front so pointers into it stay valid, and posted
      // stops growing before any thread reads it.
      posted.push_back(Posted{t, s, &ran, &runners[posted.size()]});
    }
  }
  NPN_PluginThreadAsyncCallProcPtr post = npn().pluginthreadasynccall;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int s = 0; s < kPerThread; ++s) post(npp, &RecordPosted, &posted[t * kPerThread + s]);
    });
  }
  // Waits until all 200 calls are queued. Only then are the posting threads joined and the queue
  // drained on this thread.
  EXPECT_TRUE(browser().WaitForAsyncCalls(kThreads * kPerThread));
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(browser().DrainAsyncCalls(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(browser().PendingAsyncCalls(), 0u);
  std::vector<int> next(kThreads, 0);
  // Calls from different threads may interleave, but each thread's sequence numbers must come back
  // as 0, 1, 2 and so on. Every call must also have run on this thread.
  for (const auto& [thread, sequence] : ran) EXPECT_EQ(sequence, next[thread]++);
  for (const auto& runner : runners) EXPECT_EQ(runner, std::this_thread::get_id());
}

int g_chainRuns = 0;
// Reposts itself through the current browser until it has run three times.
void ChainedCall(void* npp) {
  if (++g_chainRuns < 3) {
    FakeBrowser::Current()->BrowserFuncs()->pluginthreadasynccall(static_cast<NPP>(npp),
                                                                  &ChainedCall, npp);
  }
}

TEST_F(FakeBrowserTest, DrainRunsCallsQueuedWhileDraining) {
  NPP npp = browser().AttachInstance();
  g_chainRuns = 0;
  npn().pluginthreadasynccall(npp, &ChainedCall, npp);
  // Calls posted during the drain run in the same drain, so one post gives three runs and a count
  // of 3.
  EXPECT_EQ(browser().DrainAsyncCalls(), 3u);
  EXPECT_EQ(g_chainRuns, 3);
}

void CountCall(void* counter) {
  ++*static_cast<int*>(counter);
}

TEST_F(FakeBrowserTest, CallsOfDestroyedInstancesRunUnlessDroppingIsOn) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropping" : "not dropping");
    browser().DropAsyncCallsOfDestroyedInstances(drop);
    NPP npp = browser().AttachInstance();
    int runs = 0;
    const size_t droppedBefore = browser().DroppedAsyncCalls();
    // One call is queued before the instance is destroyed and one is posted after. Without
    // dropping, both run; with dropping, both are counted as dropped and neither runs.
    npn().pluginthreadasynccall(npp, &CountCall, &runs);  // queued before the destruction
    browser().DestroyInstance(npp);
    npn().pluginthreadasynccall(npp, &CountCall, &runs);  // posted afterwards
    browser().DrainAsyncCalls();
    EXPECT_EQ(runs, drop ? 0 : 2);
    EXPECT_EQ(browser().DroppedAsyncCalls() - droppedBefore, drop ? 2u : 0u);
  }

  // An instance the browser never made is refused outright.
  int runs = 0;
  // A handle the browser never created is refused at posting: nothing is queued and a kBadInstance
  // fault is recorded.
  NPP_t stranger{};
  npn().pluginthreadasynccall(&stranger, &CountCall, &runs);
  EXPECT_EQ(browser().PendingAsyncCalls(), 0u);
  EXPECT_EQ(browser().FaultCount(FaultKind::kBadInstance), 1u);
  browser().TakeFaults();
}

TEST_F(FakeBrowserTest, ShortBrowserTableCarriesTheRequestedHeader) {
  // A table asked for with a given size and version carries that header but the same function
  // pointers. The default table's size is the full structure.
  NPNetscapeFuncs* table = browser().BrowserFuncs(212, 0x0100);
  EXPECT_EQ(table->size, 212);
  EXPECT_EQ(table->version, 0x0100);
  EXPECT_EQ(table->memalloc, npn().memalloc);
  EXPECT_EQ(npn().size, sizeof(NPNetscapeFuncs));
}

// A minimal plug-in, to check the fake drives a plug-in's table as a browser
// does and that the end-of-test check sees what such a plug-in leaks.
namespace mini {

// When set, Destroy keeps the window object instead of releasing it, which leaves a leak for the
// end-of-test check.
bool g_leakWindow = false;
NPNetscapeFuncs* g_npn = nullptr;

// widgetPath is filled from host value 4001. window and scriptable are references the instance
// releases in Destroy.
struct Instance {
  char widgetPath[kHostValueCapacity] = "";
  NPObject* window = nullptr;
  NPObject* scriptable = nullptr;
};

NPError New(NPMIMEType, NPP npp, uint16_t, int16_t, char**, char**, NPSavedData*) {
  auto* instance = new Instance();
  // Both getvalue calls write straight into the instance: the host value text into widgetPath, and
  // a retained window reference into window.
  g_npn->getvalue(npp, static_cast<NPNVariable>(4001), instance->widgetPath);
  g_npn->getvalue(npp, NPNVWindowNPObject, &instance->window);
  npp->pdata = instance;
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP npp, NPSavedData**) {
  auto* instance = static_cast<Instance*>(npp->pdata);
  if (instance->window && !g_leakWindow) g_npn->releaseobject(instance->window);
  if (instance->scriptable) g_npn->releaseobject(instance->scriptable);
  delete instance;
  return NPERR_NO_ERROR;
}

NPError GetValue(NPP npp, NPPVariable variable, void* value) {
  if (variable != NPPVpluginScriptableNPObject) return NPERR_GENERIC_ERROR;
  auto* instance = static_cast<Instance*>(npp->pdata);
  // The scriptable object is made once per instance, on the first request. Each request then hands
  // out another retained reference to it.
  if (!instance->scriptable) instance->scriptable = g_npn->createobject(npp, &g_plainClass);
  *static_cast<NPObject**>(value) = g_npn->retainobject(instance->scriptable);
  return NPERR_NO_ERROR;
}

// Keeps the browser table for later calls and fills in only the three entries this plug-in uses.
NPError Initialize(NPNetscapeFuncs* npn, NPPluginFuncs* plugin) {
  g_npn = npn;
  plugin->newp = &New;
  plugin->destroy = &Destroy;
  plugin->getvalue = &GetValue;
  return NPERR_NO_ERROR;
}

// Fails every instance creation with an out-of-memory error.
NPError RefuseNew(NPMIMEType, NPP, uint16_t, int16_t, char**, char**, NPSavedData*) {
  return NPERR_OUT_OF_MEMORY_ERROR;
}

}  // namespace mini

TEST_F(FakeBrowserTest, DrivesAPluginThroughItsTable) {
  mini::g_leakWindow = false;
  browser().SetHostValue(4001, "/w");
  ASSERT_EQ(browser().Initialize(&mini::Initialize), NPERR_NO_ERROR);
  NPError error = NPERR_GENERIC_ERROR;
  // NewInstance runs the plug-in's New, which reads host value 4001 into widgetPath.
  NPP npp = browser().NewInstance(&error);
  ASSERT_NE(npp, nullptr);
  EXPECT_EQ(error, NPERR_NO_ERROR);
  EXPECT_STREQ(static_cast<mini::Instance*>(npp->pdata)->widgetPath, "/w");

  ObjectRef first = browser().GetScriptableObject(npp);
  ObjectRef second = browser().GetScriptableObject(npp);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  // Three references: the plug-in's own from createobject, and one for each of the test's two
  // ObjectRefs.
  EXPECT_EQ(browser().RefCount(first.get()), 3u);

  EXPECT_EQ(browser().DestroyInstance(npp), NPERR_NO_ERROR);
  EXPECT_FALSE(browser().IsLiveInstance(npp));
  // The browser's references outlive the instance until it drops them.
  EXPECT_EQ(browser().RefCount(first.get()), 2u);
  // The plug-in released its own reference in Destroy. The two left are the test's, so there is
  // nothing to report.
  EXPECT_THAT(browser().Problems(), IsEmpty());
}

TEST_F(FakeBrowserTest, EndOfTestCheckSeesAWindowObjectThePluginKept) {
  mini::g_leakWindow = true;
  ASSERT_EQ(browser().Initialize(&mini::Initialize), NPERR_NO_ERROR);
  NPP npp = browser().NewInstance();
  ASSERT_NE(npp, nullptr);
  NPObject* window = static_cast<mini::Instance*>(npp->pdata)->window;
  browser().DestroyInstance(npp);
  // Reset before the checks, so later tests use a plug-in that releases its window.
  mini::g_leakWindow = false;

  EXPECT_THAT(browser().Problems(),
              ElementsAre(HasSubstr("window object, instance #1) has reference count 1")));
  // Releases the kept reference on the plug-in's behalf, so this test ends balanced.
  npn().releaseobject(window);
}

TEST_F(FakeBrowserTest, FailedNewLeavesADeadHandleAndNoDestroy) {
  ASSERT_EQ(browser().Initialize(&mini::Initialize), NPERR_NO_ERROR);
  // The entry is replaced after Initialize, so the browser calls RefuseNew in place of the
  // plug-in's New.
  browser().PluginFuncs().newp = &mini::RefuseNew;
  NPError error = NPERR_NO_ERROR;
  EXPECT_EQ(browser().NewInstance(&error), nullptr);
  EXPECT_EQ(error, NPERR_OUT_OF_MEMORY_ERROR);
  // TearDown would call the plug-in's destroy on a live instance, which would
  // crash on the missing instance data.
}

}  // namespace
}  // namespace corvelle::test
