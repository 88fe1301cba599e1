// Instances in the fake browser against a libQor of the tests' own that
// streams events without pause (tests/early_close_qor): opening and closing
// them, calling a method on them and delivering what the library posts, with
// the checks that every such test makes: no event reaches a destroyed
// instance, and none is left behind.
//
// Each instance gets callbacks for every event type: the first two by
// function object, the others by the names of global functions.
#ifndef CORVELLE_TESTS_STREAMING_INSTANCES_H
#define CORVELLE_TESTS_STREAMING_INSTANCES_H

#include <gtest/gtest.h>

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

// One embedded object and the page's functions registered on it.
struct StreamingPage {
  NPP npp = nullptr;
  bool live = false;
  ObjectRef scriptable;
  std::vector<ScriptFunction> functions;
};

class StreamingInstances {
 public:
  static constexpr int kByObject = 2;
  static constexpr const char* kFunctionNames[] = {"onCaption", "onSyncComplete"};
  static_assert(kByObject + std::size(kFunctionNames) == static_cast<size_t>(kEventTypes),
                "every callback property registered");
  static constexpr size_t kCallsPerRound = 8;

  explicit StreamingInstances(FakeBrowser& browser) : browser_(browser) {
    browser_.OnEvaluate([this](const EvaluateCall& call) { Delivered(call.npp); });
  }
  ~StreamingInstances() { browser_.OnEvaluate(nullptr); }
  StreamingInstances(const StreamingInstances&) = delete;
  StreamingInstances& operator=(const StreamingInstances&) = delete;

  StreamingPage& Open() {
    pages_.push_back(std::make_unique<StreamingPage>());
    StreamingPage& page = *pages_.back();
    page.npp = browser_.NewInstance();
    EXPECT_NE(page.npp, nullptr);
    if (page.npp == nullptr) return page;
    page.live = true;
    page.scriptable = browser_.GetScriptableObject(page.npp);
    NPObject* object = page.scriptable.get();
    EXPECT_NE(object, nullptr);
    if (object == nullptr) return page;
    for (int i = 0; i < kByObject; ++i) {
      page.functions.push_back(browser_.NewScriptFunction(page.npp));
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

  void Close(StreamingPage& page) {
    if (!page.live) return;
    page.live = false;  // first: nothing may reach it from here on
    page.scriptable.reset();
    EXPECT_EQ(browser_.DestroyInstance(page.npp), NPERR_NO_ERROR);
  }

  // Calls `method` (one without arguments) on a live page, as script does.
  void Call(StreamingPage& page, const char* method) {
    NPObject* object = page.scriptable.get();
    if (!page.live || object == nullptr) return;
    ScopedVariant result;
    EXPECT_TRUE(object->_class->invoke(object, FakeBrowser::StringId(method), nullptr, 0,
                                       result.get()))
        << method;
  }

  // Delivers what the library posts until `period` has passed.  The library
  // may post faster than the calls run: each round runs a few.
  void Stream(std::chrono::microseconds period) {
    const auto until = std::chrono::steady_clock::now() + period;
    do {
      browser_.DrainAsyncCalls(kCallsPerRound);
    } while (std::chrono::steady_clock::now() < until);
  }

  // After every page is closed: what was delivered, and nothing left.
  void ExpectDeliveredAndNothingLeft() {
    browser_.DrainAsyncCalls();
    EXPECT_GT(delivered_, 0u);
    EXPECT_EQ(NSPlCorvelle::PendingEventCount(), 0u) << "event records left behind";
    EXPECT_EQ(NSPlCorvelle::EventTargets::Count(), 0u)
        << "a destroyed object is still an event target";
  }

 private:
  // A callback given by name was evaluated for `npp`.
  void Delivered(NPP npp) {
    EXPECT_TRUE(browser_.IsLiveInstance(npp)) << "an event was evaluated for a destroyed instance";
    ++delivered_;
  }

  FakeBrowser& browser_;
  std::deque<std::unique_ptr<StreamingPage>> pages_;
  size_t delivered_ = 0;
};

}  // namespace corvelle::test

// The library's count of OnEvent calls decided on before a Close() returned
// and made after it had returned (tests/early_close_qor).
extern "C" unsigned long early_close_qor_late_calls();

#endif  // CORVELLE_TESTS_STREAMING_INSTANCES_H
