#include "watchdog.h"

#include <unistd.h>

#include <chrono>
#include <utility>

namespace corvelle_runner {
namespace {

// Writes the line and ends the process at once: the watchdogs act when
// nothing orderly can run any more.
[[noreturn]] void End(const std::string& line, int status) {
  const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(written);
  _exit(status);
}

}  // namespace

HangWatchdog::~HangWatchdog() {
  Stop();
}

void HangWatchdog::Start(double seconds, std::string line, int status) {
  Stop();
  stop_ = false;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  thread_ = std::thread([this, line = std::move(line), status, deadline] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_.wait_until(lock, deadline, [this] { return stop_; })) return;
    End(line, status);
  });
}

void HangWatchdog::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

void ArmExitWatchdog(double seconds, std::string line, int status) {
  // Detached: the process may end while it waits, which is the normal case.
  std::thread([line = std::move(line), seconds, status] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    End(line, status);
  }).detach();
}

}  // namespace corvelle_runner
