// Every allocation of the plug-in made to fail, one at a time: for a method
// call, a property assignment, an event's delivery and an instance's
// creation, the N-th allocation of one kind fails, for N = 1, 2, ... until
// the operation runs with none failing.  The kinds: NPN_MemAlloc (the
// browser's), the event record's calloc and strdup (on the library's
// thread), and operator new on the plug-in thread.  Each run must end
// without a crash, leave nothing allocated or referenced, and have the
// documented outcome (docs/script-api.md, docs/callbacks.md).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/npn.h"
#include "channel/EventDelivery.h"
#include "failing_new.h"
#include "plugin/CPlugin.h"
#include "plugin/EntryPoints.h"
#include "qor/standin.h"
#include "support/fake_browser.h"
#include "support/recording_backend.h"
#include "support/script_contract.h"

namespace corvelle::test {
namespace {

using ::testing::IsEmpty;

// --- The browser and the service, whose own allocations are not under test ----

// The fake browser's table; the plug-in gets a copy whose functions pause
// the operator new failures while the browser runs, and whose
// NPN_PluginThreadAsyncCall queues the call here, so that the test runs it
// with failures armed.
NPNetscapeFuncs gBrowser;

template <typename Function>
struct Paused;
template <typename R, typename... A>
struct Paused<R (*)(A...)> {
  template <R (*NPNetscapeFuncs::*Slot)(A...)>
  static R Call(A... args) {
    PauseNewFailures pause;
    return (gBrowser.*Slot)(args...);
  }
};

struct AsyncCall {
  void (*function)(void*);
  void* data;
};
std::mutex gAsyncMutex;
std::vector<AsyncCall> gAsyncCalls;

void QueueAsyncCall(NPP, void (*function)(void*), void* data) {
  PauseNewFailures pause;
  std::lock_guard<std::mutex> lock(gAsyncMutex);
  gAsyncCalls.push_back({function, data});
}

std::vector<AsyncCall> TakeAsyncCalls() {
  std::lock_guard<std::mutex> lock(gAsyncMutex);
  return std::exchange(gAsyncCalls, {});
}

// Forwards to the recording backend with operator new failures paused.
class PausedBackend : public qor::standin::ServiceBackend {
 public:
  explicit PausedBackend(std::shared_ptr<RecordingBackend> backend) : backend_(std::move(backend)) {}
  bool Open(qor::standin::Connection& connection, const std::string& name,
            const std::string& version, const std::string& credential) override {
    PauseNewFailures pause;
    return backend_->Open(connection, name, version, credential);
  }
  std::string Execute(qor::standin::Connection& connection, const std::string& command,
                      const std::vector<std::string>& params) override {
    PauseNewFailures pause;
    return backend_->Execute(connection, command, params);
  }
  void Close(qor::standin::Connection& connection) override {
    PauseNewFailures pause;
    backend_->Close(connection);
  }

 private:
  std::shared_ptr<RecordingBackend> backend_;
};

// The event record's calloc and strdup, the N-th of them failing.
std::atomic<int> gRecordCountdown{0};
std::atomic<bool> gRecordFailed{false};
bool RecordAllocationFails() {
  if (gRecordCountdown.load() <= 0 || gRecordCountdown.fetch_sub(1) != 1) return false;
  gRecordFailed = true;
  return true;
}
void* CountedCalloc(size_t count, size_t size) {
  return RecordAllocationFails() ? nullptr : calloc(count, size);
}
char* CountedStrdup(const char* text) {
  return RecordAllocationFails() ? nullptr : strdup(text);
}

enum class Kind { kNpnMemAlloc, kRecord, kOperatorNew };
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNpnMemAlloc:
      return "NPN_MemAlloc";
    case Kind::kRecord:
      return "event record calloc/strdup";
    case Kind::kOperatorNew:
      return "operator new";
  }
  return "?";
}

class AllocationFailureTest : public BrowserTest {
 protected:
  void SetUp() override {
    gBrowser = *browser().BrowserFuncs();
    NPNetscapeFuncs funcs = gBrowser;
#define CORVELLE_PAUSED(slot) \
  funcs.slot = &Paused<decltype(funcs.slot)>::template Call<&NPNetscapeFuncs::slot>
    CORVELLE_PAUSED(memalloc);
    CORVELLE_PAUSED(memfree);
    CORVELLE_PAUSED(getvalue);
    CORVELLE_PAUSED(setvalue);
    CORVELLE_PAUSED(uagent);
    CORVELLE_PAUSED(getstringidentifier);
    CORVELLE_PAUSED(createobject);
    CORVELLE_PAUSED(retainobject);
    CORVELLE_PAUSED(releaseobject);
    CORVELLE_PAUSED(invokeDefault);
    CORVELLE_PAUSED(evaluate);
    CORVELLE_PAUSED(releasevariantvalue);
#undef CORVELLE_PAUSED
    funcs.pluginthreadasynccall = &QueueAsyncCall;
    funcs_ = funcs;
    ASSERT_EQ(browser().Initialize(&NP_Initialize, &funcs_), NPERR_NO_ERROR);
    // Texts too long for std::string's inline buffer, so that copying them
    // allocates.
    browser().SetHostValue(4000, "application name of the memory test");
    browser().SetHostValue(4001, "/widgets/memory/allocation-failure");
    browser().SetHostValue(4002, "application identifier of the test");
    browser().SetHostValue(4003, "application version 1.0 of the test");
    qor::standin::SetBackend(std::make_shared<PausedBackend>(service_.get()));
    NSPlCorvelle::SetRecordAllocators(&CountedCalloc, &CountedStrdup);
  }

  void TearDown() override {
    Disarm();
    NSPlCorvelle::SetRecordAllocators(nullptr, nullptr);
    qor::standin::SetBackend(nullptr);
    TakeAsyncCalls();
    BrowserTest::TearDown();
  }

  void Arm(Kind kind, int n) {
    failedBefore_ = browser().FailedAllocations();
    switch (kind) {
      case Kind::kNpnMemAlloc:
        browser().FailNthAllocation(n);
        break;
      case Kind::kRecord:
        gRecordFailed = false;
        gRecordCountdown = n;
        break;
      case Kind::kOperatorNew:
        FailNthNew(n);
        break;
    }
  }
  // Disarms everything; whether the armed failure happened.
  bool Disarm() {
    const bool failed = browser().FailedAllocations() != failedBefore_ || NewFailureHappened() ||
                        gRecordFailed.load();
    browser().ClearAllocationFailures();
    gRecordCountdown = 0;
    gRecordFailed = false;
    FailNthNew(0);
    failedBefore_ = browser().FailedAllocations();
    return failed;
  }

  // Runs `operation` with the N-th allocation of `kind` failing for N = 1, 2,
  // ... until it runs with none failing.  `operation` gets the N (0: none
  // armed, for a reference run) and sets lastFailed_ to whether the armed
  // allocation failed.
  void ForEveryAllocation(Kind kind, const std::function<void(int n)>& operation) {
    operation(0);
    for (int n = 1; n < 500; ++n) {
      SCOPED_TRACE(std::string(KindName(kind)) + " number " + std::to_string(n) + " fails");
      operation(n);
      EXPECT_THAT(browser().Problems(), IsEmpty());
      if (!lastFailed_) return;  // every allocation of the operation succeeded
    }
    ADD_FAILURE() << "the operation never ran without a failing allocation";
  }

  // A fresh instance with its scriptable object.
  NPP NewInstance() {
    NPError error = NPERR_GENERIC_ERROR;
    NPP npp = browser().NewInstance(&error);
    EXPECT_EQ(error, NPERR_NO_ERROR);
    scriptable_ = browser().GetScriptableObject(npp);
    return npp;
  }
  void DestroyInstance(NPP npp) {
    scriptable_.reset();
    browser().DestroyInstance(npp);
    TakeAsyncCalls();  // the records of a destroyed instance are gone
  }

  NPNetscapeFuncs funcs_{};
  ScopedRecordingBackend service_;
  ObjectRef scriptable_;
  uint64_t failedBefore_ = 0;
  bool lastFailed_ = false;
};

// --- Method calls ---------------------------------------------------------------

struct MethodCase {
  std::string name;
  std::vector<Value> args;
};

std::vector<NPVariant> VariantsOf(const std::vector<Value>& args) {
  std::vector<NPVariant> variants;
  for (const Value& arg : args) {
    variants.push_back(arg.type == NPVariantType_String ? BorrowedStringVariant(arg.text)
                                                        : IntVariant(arg.intValue));
  }
  return variants;
}

// Every method with arguments its rules accept, and a text answer: every kind
// of allocation the dispatcher makes.  A text argument is a long String; an
// argument that takes a number or a text is a number as the first, third or
// fifth argument and a long String as the second or fourth.
const std::vector<MethodCase>& MethodCases() {
  static const std::vector<MethodCase> cases = [] {
    const Value text = Value::String("a text longer than the inline buffer");
    const Value number = Value::Int(7);
    std::vector<MethodCase> all;
    for (const MethodContract& method : ScriptMethods()) {
      MethodCase c{method.name, {}};
      for (const ArgSpec& arg : method.args) {
        switch (arg.kind) {
          case ArgKind::kText:
            c.args.push_back(text);
            break;
          case ArgKind::kNumberOrText:
            c.args.push_back(c.args.size() % 2 == 0 ? number : text);
            break;
          case ArgKind::kInteger:
            c.args.push_back(number);
            break;
          case ArgKind::kDigits:
            c.args.push_back(Value::String("12"));
            break;
          case ArgKind::kSelector:
            c.args.push_back(Value::Int(0));
            break;
        }
      }
      all.push_back(std::move(c));
    }
    return all;
  }();
  return cases;
}

// NPN_MemAlloc failing: the call still succeeds; an argument whose copy
// failed is sent as "" (a number read from digits as 0), a result whose copy
// failed stays undefined.  operator new failing: the call either succeeds as
// above or fails as a wrong call does (false, result undefined).
TEST_F(AllocationFailureTest, MethodCalls) {
  service_->SetDefaultAnswer("Aan answer longer than the inline buffer");
  service_->SetAnswer("Initialize", "I1");
  for (Kind kind : {Kind::kNpnMemAlloc, Kind::kOperatorNew}) {
    for (const MethodCase& method : MethodCases()) {
      SCOPED_TRACE(method.name);
      Value reference;
      size_t referenceSent = 0;
      ForEveryAllocation(kind, [&](int n) {
        NPP npp = NewInstance();
        service_->ClearCalls();
        std::vector<NPVariant> variants = VariantsOf(method.args);
        ScopedVariant result;
        NPObject* object = scriptable_.get();
        const NPIdentifier name = FakeBrowser::StringId(method.name);
        Arm(kind, n);
        const bool succeeded = object->_class->invoke(
            object, name, variants.data(), static_cast<uint32_t>(variants.size()), result.get());
        lastFailed_ = Disarm();
        const size_t sent = service_->Executes().size();
        if (n == 0) {
          EXPECT_TRUE(succeeded);
          reference = result.value();
          referenceSent = sent;
        } else if (!lastFailed_) {
          EXPECT_TRUE(succeeded);
          EXPECT_EQ(result.value(), reference);
          EXPECT_EQ(sent, referenceSent);
        } else if (kind == Kind::kNpnMemAlloc || succeeded) {
          EXPECT_TRUE(succeeded);
          EXPECT_TRUE(result.value().type == reference.type ||
                      result.value().type == NPVariantType_Void)
              << testing::PrintToString(result.value());
          EXPECT_LE(sent, referenceSent);
        } else {
          EXPECT_EQ(result.value(), Value::Void());
          EXPECT_LE(sent, referenceSent);
        }
        DestroyInstance(npp);
      });
    }
  }
}

// --- Property assignment ------------------------------------------------------------

// A name that cannot be stored leaves the property without one and the
// assignment fails; a function object needs no allocation.
TEST_F(AllocationFailureTest, CallbackAssignment) {
  for (Kind kind : {Kind::kNpnMemAlloc, Kind::kOperatorNew}) {
    for (bool byName : {true, false}) {
      SCOPED_TRACE(byName ? "name" : "function object");
      ForEveryAllocation(kind, [&](int n) {
        NPP npp = NewInstance();
        ScriptFunction callback = browser().NewScriptFunction(npp);
        const NPVariant value =
            byName ? BorrowedStringVariant("onCaption") : ObjectVariant(callback.object());
        NPObject* object = scriptable_.get();
        const NPIdentifier property = FakeBrowser::StringId("OnNotifyClosecaption");
        Arm(kind, n);
        const bool assigned = object->_class->setProperty(object, property, &value);
        lastFailed_ = Disarm();
        ScopedVariant read;
        ASSERT_TRUE(object->_class->getProperty(object, property, read.get()));
        if (assigned) {
          EXPECT_EQ(read.value(), byName ? Value::String("onCaption") : Value::Object(callback.object()));
        } else {
          EXPECT_TRUE(lastFailed_);
          EXPECT_EQ(read.value(), Value::Void());
        }
        DestroyInstance(npp);
      });
    }
  }
}

// --- Event delivery -------------------------------------------------------------------

// An event whose record, texts, String arguments or script cannot be made is
// dropped whole: the callback is called once with both texts, or not at all.
TEST_F(AllocationFailureTest, EventDelivery) {
  for (Kind kind : {Kind::kRecord, Kind::kNpnMemAlloc, Kind::kOperatorNew}) {
    for (bool byName : {false, true}) {
      SCOPED_TRACE(byName ? "by name" : "by function object");
      ForEveryAllocation(kind, [&](int n) {
        NPP npp = NewInstance();
        ScriptFunction callback = browser().NewScriptFunction(npp);
        NPObject* object = scriptable_.get();
        const NPVariant value =
            byName ? BorrowedStringVariant("onCaption") : ObjectVariant(callback.object());
        ASSERT_TRUE(object->_class->setProperty(
            object, FakeBrowser::StringId("OnNotifyClosecaption"), &value));
        const size_t pendingBefore = NSPlCorvelle::PendingEventCount();
        const size_t evaluatedBefore = browser().EvaluateCalls().size();

        // The record is made on the library's thread, the delivery on this one.
        if (kind == Kind::kRecord) Arm(kind, n);
        service_->RaiseEventAndFlush(2, "a caption longer than the inline buffer", "en");
        if (kind != Kind::kRecord) Arm(kind, n);
        for (const AsyncCall& call : TakeAsyncCalls()) call.function(call.data);
        lastFailed_ = Disarm();

        const size_t calls = byName ? browser().EvaluateCalls().size() - evaluatedBefore
                                    : callback.Calls().size();
        if (!lastFailed_) {
          EXPECT_EQ(calls, 1u);
        } else {
          EXPECT_LE(calls, 1u);
        }
        if (calls == 1 && byName) {
          EXPECT_EQ(browser().EvaluateCalls().back().script,
                    "onCaption(\"a caption longer than the inline buffer\",\"en\");");
        } else if (calls == 1) {
          EXPECT_THAT(callback.Calls()[0].args,
                      testing::ElementsAre(Value::String("a caption longer than the inline buffer"),
                                           Value::String("en")));
        }
        EXPECT_EQ(NSPlCorvelle::PendingEventCount(), pendingBefore);
        DestroyInstance(npp);
      });
    }
  }
}

// --- Instance creation ------------------------------------------------------------------

// NPP_New either creates a complete instance or answers out of memory, and
// then nothing of the instance is left: no CPlugin, no open channel, no
// reference held.
TEST_F(AllocationFailureTest, InstanceCreation) {
  for (Kind kind : {Kind::kNpnMemAlloc, Kind::kOperatorNew}) {
    ForEveryAllocation(kind, [&](int n) {
      NPP npp = browser().AttachInstance();
      Arm(kind, n);
      const NPError error = browser().PluginFuncs().newp(
          const_cast<char*>("application/corvelle"), npp, NP_EMBED, 0, nullptr, nullptr, nullptr);
      lastFailed_ = Disarm();
      if (error == NPERR_NO_ERROR) {
        EXPECT_NE(PluginOf(npp), nullptr);
        EXPECT_EQ(browser().PluginFuncs().destroy(npp, nullptr), NPERR_NO_ERROR);
      } else {
        EXPECT_TRUE(lastFailed_);
        EXPECT_EQ(error, NPERR_OUT_OF_MEMORY_ERROR);
        EXPECT_EQ(npp->pdata, nullptr);
      }
      EXPECT_THAT(service_->OpenConnections(), IsEmpty());
      browser().MarkDestroyed(npp);
      TakeAsyncCalls();
    });
  }
}

}  // namespace
}  // namespace corvelle::test
