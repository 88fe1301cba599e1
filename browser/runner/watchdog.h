// Two watchdogs for a process whose main thread may stop answering: each
// writes its line and ends the process with its status when its time has
// come, from a thread of its own.
#ifndef CORVELLE_BROWSER_WATCHDOG_H
#define CORVELLE_BROWSER_WATCHDOG_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace corvelle_runner {

// Ends the process unless stopped in time: for a main thread that may stay
// blocked (a page script stuck in a plug-in call, say) where no timer of its
// own can fire.
class HangWatchdog {
 public:
  HangWatchdog() = default;
  ~HangWatchdog();
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

  // After `seconds` without Stop(), writes `line` to stderr and ends the
  // process with `status`.
  void Start(double seconds, std::string line, int status);
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// Writes `line` to stderr and ends the process with `status` if it is still
// alive `seconds` from now: for the last steps of a program, which nothing
// else watches.  Cannot be stopped.
void ArmExitWatchdog(double seconds, std::string line, int status);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_WATCHDOG_H
