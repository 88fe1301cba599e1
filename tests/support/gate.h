// A one-shot signal between threads: opened once, waited for with a bound so
// that a test that goes wrong fails instead of hanging.
#ifndef CORVELLE_TESTS_SUPPORT_GATE_H
#define CORVELLE_TESTS_SUPPORT_GATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvelle::test {

class Gate {
 public:
  static constexpr std::chrono::seconds kPatience{30};

  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // True once the gate is open; false when it stayed shut for kPatience.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_SUPPORT_GATE_H
