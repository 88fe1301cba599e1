/*
 * Runs the work on a thread started at the first Wake. The thread holds the caller's mutex except
 * while it waits on `woken_`, either until the time the work asked for or until it is woken. Stop
 * sets stopped_ under that mutex, takes the thread out, and joins it, or detaches it when the work
 * itself calls Stop.
 */
#include "simulator/timer_thread.h"

#include <utility>

namespace corvelle {
namespace sim {

TimerThread::TimerThread(std::mutex& mutex, Work work) : mutex_(mutex), work_(std::move(work)) {}

TimerThread::~TimerThread() {
  Stop();
}

void TimerThread::Wake() {
  if (stopped_) return;
  if (!thread_.joinable()) thread_ = std::thread(&TimerThread::Run, this);
  woken_.notify_all();
}

void TimerThread::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    thread.swap(thread_);
  }
  woken_.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void TimerThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_) {
    const std::optional<Clock::time_point> next = work_(Clock::now());
    if (stopped_) break;
    if (next) {
      woken_.wait_until(lock, *next);
    } else {
      woken_.wait(lock);
    }
  }
}

}  // namespace sim
}  // namespace corvelle
