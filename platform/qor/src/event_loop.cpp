#include "event_loop.h"

#include <utility>

#include "channel.h"

namespace qor {
namespace detail {

namespace {

// Stops the loop's thread from a static destructor, so that neither process
// exit nor unloading the library leaves a thread running in unmapped code.
struct StopAtExit {
  EventLoop* loop;
  ~StopAtExit() { loop->Stop(); }
};

}  // namespace

EventLoop& EventLoop::Instance() {
  static EventLoop* const loop = new EventLoop();
  static StopAtExit stopper{loop};
  (void)stopper;
  return *loop;
}

void EventLoop::Post(QueuedEvent event) noexcept {
  try {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return;
      if (!thread_.joinable()) thread_ = std::thread(&EventLoop::Run, this);
      queue_.push_back(std::move(event));
      ++posted_;
    }
    work_.notify_one();
  } catch (...) {
    // No memory or no thread: the event is dropped, as a closed channel's is.
  }
}

void EventLoop::Flush() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return;
  const std::uint64_t target = posted_;
  done_.wait(lock, [&] { return stopped_ || finished_ >= target; });
}

void EventLoop::Stop() noexcept {
  std::thread thread;
  std::deque<QueuedEvent> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
    finished_ = posted_;
    thread.swap(thread_);
  }
  work_.notify_all();
  done_.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // exit() called from inside OnEvent
  } else {
    thread.join();
  }
}

void EventLoop::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
    if (stopped_) return;
    QueuedEvent event = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    event.channel->Deliver(event.generation, event.type, std::move(event.param1),
                           std::move(event.param2));
    event.channel.reset();
    lock.lock();
    if (!stopped_) ++finished_;
    done_.notify_all();
  }
}

}  // namespace detail
}  // namespace qor
