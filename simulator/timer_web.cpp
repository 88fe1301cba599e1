// TimerThread in the WebAssembly build, which has no threads: the work runs
// from a timeout on the browser's event loop, armed for when the work asked
// to run again (at once after Wake), under the caller's mutex as on a thread.
#include <emscripten/eventloop.h>

#include <map>
#include <utility>

#include "simulator/timer_thread.h"

namespace corvelle {
namespace sim {

namespace {

// The armed timeout of each timer (the class keeps a thread, not this).
std::map<const TimerThread*, int>& ArmedTimeouts() {
  static auto* const armed = new std::map<const TimerThread*, int>();
  return *armed;
}

void Disarm(const TimerThread* timer) {
  auto& armed = ArmedTimeouts();
  const auto found = armed.find(timer);
  if (found == armed.end()) return;
  emscripten_clear_timeout(found->second);
  armed.erase(found);
}

}  // namespace

TimerThread::TimerThread(std::mutex& mutex, Work work) : mutex_(mutex), work_(std::move(work)) {}

TimerThread::~TimerThread() {
  Stop();
}

void TimerThread::Wake() {
  if (stopped_) return;
  Disarm(this);
  // Run() is the timeout's body: it takes the mutex, which the caller holds now.
  ArmedTimeouts()[this] = emscripten_set_timeout(
      [](void* self) {
        auto* timer = static_cast<TimerThread*>(self);
        ArmedTimeouts().erase(timer);
        timer->Run();
      },
      0, this);
}

void TimerThread::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  Disarm(this);
}

void TimerThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_) return;
  const Clock::time_point now = Clock::now();
  const std::optional<Clock::time_point> next = work_(now);
  if (stopped_ || !next) return;
  const double delayMs =
      std::chrono::duration<double, std::milli>(*next > now ? *next - now : Clock::duration{})
          .count();
  Disarm(this);
  ArmedTimeouts()[this] = emscripten_set_timeout(
      [](void* self) {
        auto* timer = static_cast<TimerThread*>(self);
        ArmedTimeouts().erase(timer);
        timer->Run();
      },
      delayMs, this);
}

}  // namespace sim
}  // namespace corvelle
