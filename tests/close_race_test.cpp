// Instances created and destroyed while the service library streams events,
// against a libQor whose Close() returns at once although its event thread
// may be inside OnEvent on that object, or about to call it
// (tests/early_close_qor).  The library promises only that its own destructor
// waits for the OnEvent calls it has begun.  With that, no freed memory may be
// read (ASan), no event may reach a destroyed instance, and no event record
// may be left behind, whether the browser runs or drops the calls queued for
// an instance that is gone.
//
// Three instances; each cycle lets events stream for up to 0.6 ms while the
// test's thread (the browser's plug-in thread) delivers them, then destroys
// one instance and creates another.  What is checked holds however the two
// threads interleave; the library counts the calls that came after a Close()
// had returned, and the test requires some: the window it is about was
// reached.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "streaming_instances.h"

namespace corvelle::test {
namespace {

constexpr int kCycles = 2000;
constexpr int kInstances = 3;
constexpr auto kStreamPerCycle = std::chrono::microseconds(600);
// Up to this many microseconds between the library's deciding on an OnEvent
// call and making it, and inside each of its log calls.
constexpr char kWindowMicros[] = "50";

enum class QueuedForDestroyed { kRun, kDropped };

class CloseRaceTest : public BrowserTest,
                      public ::testing::WithParamInterface<QueuedForDestroyed> {
 protected:
  void SetUp() override {
    // Read by the library at its first use, which is still to come.
    ASSERT_EQ(setenv("EARLY_CLOSE_QOR_WINDOW_US", kWindowMicros, 1), 0);
    ASSERT_EQ(browser().Initialize(&NP_Initialize), NPERR_NO_ERROR);
    browser().DropAsyncCallsOfDestroyedInstances(GetParam() == QueuedForDestroyed::kDropped);
    instances_ = std::make_unique<StreamingInstances>(browser());
  }

  void TearDown() override {
    instances_.reset();
    BrowserTest::TearDown();
  }

  std::unique_ptr<StreamingInstances> instances_;
};

TEST_P(CloseRaceTest, InstancesComeAndGoWhileEventsStream) {
  StreamingInstances& instances = *instances_;
  const unsigned long lateBefore = early_close_qor_late_calls();
  StreamingPage* slots[kInstances];
  for (StreamingPage*& slot : slots) slot = &instances.Open();
  // Events flow before the first destruction.
  ASSERT_TRUE(browser().WaitForAsyncCalls(1));

  for (int cycle = 0; cycle < kCycles && !HasFailure(); ++cycle) {
    instances.Stream(kStreamPerCycle);
    StreamingPage*& slot = slots[cycle % kInstances];
    instances.Close(*slot);
    slot = &instances.Open();
  }
  for (StreamingPage* slot : slots) instances.Close(*slot);
  instances.ExpectDeliveredAndNothingLeft();
  EXPECT_GT(early_close_qor_late_calls(), lateBefore)
      << "no OnEvent came after its channel's Close() had returned: the window was not reached";
}

INSTANTIATE_TEST_SUITE_P(QueuedCallsOfADestroyedInstance, CloseRaceTest,
                         ::testing::Values(QueuedForDestroyed::kRun, QueuedForDestroyed::kDropped),
                         [](const ::testing::TestParamInfo<QueuedForDestroyed>& info) {
                           return info.param == QueuedForDestroyed::kRun ? std::string("Run")
                                                                         : std::string("Dropped");
                         });

}  // namespace
}  // namespace corvelle::test
