// Events raised on the library's thread while the test's thread (the
// browser's plug-in thread) delivers them, re-registers callbacks, creates
// and destroys instances.  Meant above all for the ThreadSanitizer build;
// every loop is bounded and the two threads meet only through the code under
// test (the library, the plug-in and the fake browser's call queue).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "instance_fixture.h"
#include "channel/EventDelivery.h"
#include "qor/standin.h"

namespace corvelle::test {
namespace {

constexpr int kRounds = 12;
constexpr int kEventsPerRound = 1500;
constexpr int kSteps = 60;

// One embedded object: the instance and the page's handle on its object.
struct Page {
  NPP npp = nullptr;
  ObjectRef scriptable;
};

class EventsStressTest : public BrowserTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(browser().Initialize(&NP_Initialize), NPERR_NO_ERROR);
    pendingBefore_ = NSPlCorvelle::PendingEventCount();
  }

  void Open(Page& page) {
    page.npp = browser().NewInstance();
    ASSERT_NE(page.npp, nullptr);
    page.scriptable = browser().GetScriptableObject(page.npp);
  }

  void Close(Page& page) {
    if (page.npp == nullptr) return;
    NPP npp = page.npp;
    page.npp = nullptr;  // first: a callback may close the page again
    destroyedAt_[npp] = browser().InvokeCalls().size();
    browser().DestroyInstance(npp);
  }

  // Registers on every property of the page either one of the two functions
  // or one of two names, changing with `step`.
  void Reregister(Page& page, int step) {
    if (page.npp == nullptr) return;
    NPObject* object = page.scriptable.get();
    for (int type = 0; type < kEventTypes; ++type) {
      NPIdentifier id = FakeBrowser::StringId(kCallbackProperties[type]);
      const int pick = (step / 2 + type) % 2;
      NPVariant value = (step + type) % 2 == 0
                            ? ObjectVariant(functions_[pick].object())
                            : BorrowedStringVariant(pick != 0 ? "onOne" : "onTwo");
      object->_class->setProperty(object, id, &value);
    }
  }

  // Raises events of types -1 to 4 on every open channel, from a thread of
  // its own.
  std::thread StartRaising() {
    return std::thread([this] {
      for (int i = 0; i < kEventsPerRound; ++i) {
        service_->RaiseEvent(i % 6 - 1, "text \"" + std::to_string(i) + "\"\n", "second");
      }
    });
  }

  // Waits for the library to finish, delivers what is left and checks that
  // no record is left and no event reached an instance after its
  // destruction; every call carried the event's two Strings.
  void Settle(std::thread& raiser) {
    raiser.join();
    qor::standin::FlushEvents();
    browser().DrainAsyncCalls();
    EXPECT_EQ(NSPlCorvelle::PendingEventCount(), pendingBefore_);
    std::vector<InvokeCall> invokes = browser().InvokeCalls();
    for (size_t i = 0; i < invokes.size(); ++i) {
      ASSERT_EQ(invokes[i].args.size(), 2u);
      EXPECT_EQ(invokes[i].args[0].type, NPVariantType_String);
      EXPECT_EQ(invokes[i].args[1], Value::String("second"));
      auto gone = destroyedAt_.find(invokes[i].npp);
      if (gone != destroyedAt_.end()) {
        EXPECT_LT(i, gone->second) << "delivered after destruction";
      }
    }
  }

  ScopedRecordingBackend service_;
  ScriptFunction functions_[2] = {browser().NewScriptFunction(), browser().NewScriptFunction()};
  std::map<NPP, size_t> destroyedAt_;  // instance -> invoke calls made before its destruction
  size_t pendingBefore_ = 0;
};

TEST_F(EventsStressTest, EventsRaceWithReregistrationCreationAndDestruction) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    browser().DropAsyncCallsOfDestroyedInstances(round % 2 == 1);
    Page pages[3];
    Open(pages[0]);
    Open(pages[1]);

    std::thread raiser = StartRaising();
    // Start once events flow, so that the steps below overlap with them.
    EXPECT_TRUE(browser().WaitForAsyncCalls(1));
    for (int step = 0; step < kSteps; ++step) {
      browser().DrainAsyncCalls();
      if (step == kSteps / 6) Close(pages[0]);
      if (step == kSteps / 3) Open(pages[2]);  // created while events arrive
      if (step == kSteps / 2) Close(pages[1]);
      for (Page& page : pages) Reregister(page, step);
    }
    Settle(raiser);
    for (Page& page : pages) Close(page);
    browser().DrainAsyncCalls();
  }
}

TEST_F(EventsStressTest, CallbacksDestroyTheirInstanceWhileEventsArrive) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    browser().DropAsyncCallsOfDestroyedInstances(round % 2 == 0);
    Page page;
    Open(page);
    // The first call of this round's function, or the first evaluated name,
    // removes the page's object.
    functions_[round % 2].OnCall([&](const ScriptCall&) { Close(page); });
    browser().OnEvaluate([&](const EvaluateCall&) { Close(page); });
    Reregister(page, round);

    std::thread raiser = StartRaising();
    for (int step = 0; step < kSteps && page.npp != nullptr; ++step) {
      browser().DrainAsyncCalls();
    }
    Settle(raiser);
    Close(page);  // in case no callback ran
    browser().DrainAsyncCalls();
    functions_[round % 2].OnCall(nullptr);
    browser().OnEvaluate(nullptr);
  }
}

}  // namespace
}  // namespace corvelle::test
