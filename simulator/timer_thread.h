// A thread that runs a piece of work whenever it is woken or the time the
// work last asked for has come: the simulated service raises its scheduled
// events on it.  The work and what it touches are guarded by the caller's
// mutex, which the thread holds while the work runs.
#ifndef CORVELLE_SIMULATOR_TIMER_THREAD_H
#define CORVELLE_SIMULATOR_TIMER_THREAD_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace corvelle {
namespace sim {

class TimerThread {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs what is due at `now`; answers when to run again (none: only when
  // woken).
  using Work = std::function<std::optional<Clock::time_point>(Clock::time_point now)>;

  TimerThread(std::mutex& mutex, Work work);
  ~TimerThread();
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  // Caller holds the mutex.  The work runs soon; the thread starts at the
  // first call.  Does nothing once stopped.
  void Wake();
  // Caller does not hold the mutex.  Ends the thread: the work does not run
  // again (called from the work itself, that run finishes).
  void Stop();

 private:
  void Run();

  std::mutex& mutex_;
  const Work work_;
  std::condition_variable woken_;
  std::thread thread_;
  bool stopped_ = false;  // guarded by mutex_
};

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_TIMER_THREAD_H
