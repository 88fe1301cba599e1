// Instances created and destroyed while the service library streams events,
// against a libQor whose Close() returns at once although its event thread
// may be inside OnEvent on that object, or about to call it
// (tests/early_close_qor).  The library promises only that its own destructor
// waits for the OnEvent calls it has begun.  With that, no freed memory may be
// read (ASan), no event may reach a destroyed instance, and no event record
// may be left behind, whether the browser runs or drops the calls queued for
// an instance that is gone.
//
// Three instances, each with two callbacks set by function object and two by
// function name; each cycle lets events stream for up to 0.6 ms while the
// test's thread (the browser's plug-in thread) delivers them, then destroys
// one instance and creates another.  What is checked holds however the two
// threads interleave; the interleavings the cycles reach are what could
// break it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channel/EventDelivery.h"
#include "channel/EventTargets.h"
#include "plugin/EntryPoints.h"
#include "support/fake_browser.h"
#include "support/script_contract.h"

namespace corvelle::test {
namespace {

constexpr int kCycles = 2000;
constexpr int kInstances = 3;
constexpr auto kStreamPerCycle = std::chrono::microseconds(600);
constexpr size_t kCallsPerRound = 8;
// Up to this many microseconds between the library's deciding on an OnEvent
// call and making it, and inside each of its log calls.
constexpr char kWindowMicros[] = "50";

// The callback properties: those of the first two event types are given
// function objects, the others the names of global functions.
constexpr int kByObject = 2;
constexpr const char* kFunctionNames[] = {"onCaption", "onSyncComplete"};
static_assert(kByObject + std::size(kFunctionNames) == static_cast<size_t>(kEventTypes),
              "every callback property registered");

// One embedded object and the page's functions registered on it.
struct Page {
  NPP npp = nullptr;
  bool live = false;
  ObjectRef scriptable;
  std::vector<ScriptFunction> functions;
};

enum class QueuedForDestroyed { kRun, kDropped };

class CloseRaceTest : public BrowserTest,
                      public ::testing::WithParamInterface<QueuedForDestroyed> {
 protected:
  void SetUp() override {
    // Read by the library at its first use, which is still to come.
    ASSERT_EQ(setenv("EARLY_CLOSE_QOR_WINDOW_US", kWindowMicros, 1), 0);
    ASSERT_EQ(browser().Initialize(&NP_Initialize), NPERR_NO_ERROR);
    browser().DropAsyncCallsOfDestroyedInstances(GetParam() == QueuedForDestroyed::kDropped);
    browser().OnEvaluate([this](const EvaluateCall& call) { Delivered(call.npp); });
  }

  void TearDown() override {
    browser().OnEvaluate(nullptr);
    BrowserTest::TearDown();
  }

  Page& Open() {
    pages_.push_back(std::make_unique<Page>());
    Page& page = *pages_.back();
    page.npp = browser().NewInstance();
    EXPECT_NE(page.npp, nullptr);
    if (page.npp == nullptr) return page;
    page.live = true;
    page.scriptable = browser().GetScriptableObject(page.npp);
    NPObject* object = page.scriptable.get();
    EXPECT_NE(object, nullptr);
    if (object == nullptr) return page;
    for (int i = 0; i < kByObject; ++i) {
      page.functions.push_back(browser().NewScriptFunction(page.npp));
      page.functions[i].OnCall([this, &page](const ScriptCall& call) {
        EXPECT_TRUE(page.live) << "an event reached the callback of a destroyed instance";
        EXPECT_EQ(call.args.size(), 2u);
        ++delivered_;
      });
      NPVariant value = ObjectVariant(page.functions[i].object());
      EXPECT_TRUE(object->_class->setProperty(
          object, FakeBrowser::StringId(kCallbackProperties[i]), &value));
    }
    for (int type = kByObject; type < kEventTypes; ++type) {
      NPVariant value = BorrowedStringVariant(kFunctionNames[type - kByObject]);
      EXPECT_TRUE(object->_class->setProperty(
          object, FakeBrowser::StringId(kCallbackProperties[type]), &value));
    }
    return page;
  }

  void Close(Page& page) {
    if (!page.live) return;
    page.live = false;  // first: nothing may reach it from here on
    page.scriptable.reset();
    EXPECT_EQ(browser().DestroyInstance(page.npp), NPERR_NO_ERROR);
  }

  // A callback given by name was evaluated for `npp`.
  void Delivered(NPP npp) {
    EXPECT_TRUE(browser().IsLiveInstance(npp))
        << "an event was evaluated for a destroyed instance";
    ++delivered_;
  }

  // Delivers what the library posts until `period` has passed.  The library
  // may post faster than the calls run: each round runs a few.
  void Stream(std::chrono::microseconds period) {
    const auto until = std::chrono::steady_clock::now() + period;
    do {
      browser().DrainAsyncCalls(kCallsPerRound);
    } while (std::chrono::steady_clock::now() < until);
  }

  std::deque<std::unique_ptr<Page>> pages_;
  size_t delivered_ = 0;
};

TEST_P(CloseRaceTest, InstancesComeAndGoWhileEventsStream) {
  Page* slots[kInstances];
  for (Page*& slot : slots) slot = &Open();
  // Events flow before the first destruction.
  ASSERT_TRUE(browser().WaitForAsyncCalls(1));

  for (int cycle = 0; cycle < kCycles && !HasFailure(); ++cycle) {
    Stream(kStreamPerCycle);
    Page*& slot = slots[cycle % kInstances];
    Close(*slot);
    slot = &Open();
  }
  for (Page* slot : slots) Close(*slot);
  browser().DrainAsyncCalls();

  EXPECT_GT(delivered_, 0u);
  EXPECT_EQ(NSPlCorvelle::PendingEventCount(), 0u) << "event records left behind";
  EXPECT_EQ(NSPlCorvelle::EventTargets::Count(), 0u) << "a destroyed object is still an event target";
}

INSTANTIATE_TEST_SUITE_P(QueuedCallsOfADestroyedInstance, CloseRaceTest,
                         ::testing::Values(QueuedForDestroyed::kRun, QueuedForDestroyed::kDropped),
                         [](const ::testing::TestParamInfo<QueuedForDestroyed>& info) {
                           return info.param == QueuedForDestroyed::kRun ? std::string("Run")
                                                                         : std::string("Dropped");
                         });

}  // namespace
}  // namespace corvelle::test
