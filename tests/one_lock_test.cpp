// Instances created, called and destroyed while events stream, against a
// libQor that serialises everything through one lock (tests/early_close_qor
// in its one-lock mode): its event thread holds that lock while it calls
// OnEvent, and PrintLog, Execute, Open and Close take it too.  The browser's
// thread logs around every call it makes into the plug-in, and the library's
// thread logs each event; a lock of the plug-in's that one thread holds while
// it waits inside the library for the library's lock, and that the other
// waits for while holding the library's lock, freezes both for good.
//
// A frozen run cannot end itself from the test's thread, which is the one
// frozen: a watchdog ends the program with a failure when no cycle has
// finished for kStalledFor, well beyond what one cycle takes even under an
// emulator or ThreadSanitizer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "streaming_instances.h"

namespace corvelle::test {
namespace {

constexpr int kCycles = 300;
constexpr int kInstances = 3;
constexpr auto kStreamPerCycle = std::chrono::microseconds(300);
constexpr auto kStalledFor = std::chrono::seconds(15);
// A method that sends a command, and one that the plug-in answers itself.
constexpr const char* kMethods[] = {"GetEpochTime", "GetPluginInfo"};

// Ends the program when Progress() has not been called for kStalledFor.
class Watchdog {
 public:
  explicit Watchdog(const char* what) : what_(what), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Progress() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++progress_;
    }
    changed_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const unsigned long seen = progress_;
      if (!changed_.wait_for(lock, kStalledFor, [&] { return done_ || progress_ != seen; })) {
        fprintf(stderr,
                "FAILED: %s: no progress for %lld s after %lu cycles: the browser's thread and "
                "the library's thread wait for each other\n",
                what_, static_cast<long long>(kStalledFor.count()), progress_);
        fflush(stderr);
        std::_Exit(1);
      }
      if (done_) return;
    }
  }

  const char* const what_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned long progress_ = 0;
  bool done_ = false;
  std::thread thread_;
};

class OneLockTest : public BrowserTest {
 protected:
  void SetUp() override {
    // Read by the library at its first use, which is still to come.
    ASSERT_EQ(setenv("EARLY_CLOSE_QOR_ONE_LOCK", "1", 1), 0);
    ASSERT_EQ(setenv("EARLY_CLOSE_QOR_WINDOW_US", "20", 1), 0);
    ASSERT_EQ(browser().Initialize(&NP_Initialize), NPERR_NO_ERROR);
    instances_ = std::make_unique<StreamingInstances>(browser());
  }

  void TearDown() override {
    instances_.reset();
    BrowserTest::TearDown();
  }

  std::unique_ptr<StreamingInstances> instances_;
};

TEST_F(OneLockTest, InstancesComeGoAndAreCalledWhileEventsStream) {
  StreamingInstances& instances = *instances_;
  Watchdog watchdog("OneLockTest");
  StreamingPage* slots[kInstances];
  for (StreamingPage*& slot : slots) {
    slot = &instances.Open();
    watchdog.Progress();
  }
  ASSERT_TRUE(browser().WaitForAsyncCalls(1));

  for (int cycle = 0; cycle < kCycles && !HasFailure(); ++cycle) {
    instances.Stream(kStreamPerCycle);
    for (StreamingPage* slot : slots) {
      for (const char* method : kMethods) instances.Call(*slot, method);
    }
    StreamingPage*& slot = slots[cycle % kInstances];
    instances.Close(*slot);
    slot = &instances.Open();
    watchdog.Progress();
  }
  for (StreamingPage* slot : slots) instances.Close(*slot);
  watchdog.Progress();
  instances.ExpectDeliveredAndNothingLeft();
}

}  // namespace
}  // namespace corvelle::test
