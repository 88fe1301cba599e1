/*
 * Gates a wrapper's OnEvent calls. RaiseEvent stamps each event with the generation current when
 * it is raised and posts it to the event loop, together with a shared reference to the channel.
 * Deliver, on the event thread, drops the event if the channel is shut or has been reopened since.
 * Shut and Deliver share delivering_, so Shut can wait out a running OnEvent.
 */
#include "channel.h"

#include <atomic>
#include <utility>

#include "event_loop.h"

namespace qor {
namespace detail {

namespace {

int NextChannelId() {
  static std::atomic<int> last{0};
  // Ids start at 1; relaxed order is enough because only uniqueness matters.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Channel::Channel(CQorPluginWrapper* owner) : id_(NextChannelId()), owner_(owner) {}

void Channel::RaiseEvent(int type, std::string param1, std::string param2) {
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shut_) return;
    generation = generation_;
  }
  std::shared_ptr<Channel> self = weak_from_this().lock();
  if (!self) return;
  EventLoop::Instance().Post(
      QueuedEvent{std::move(self), generation, type, std::move(param1), std::move(param2)});
}

void Channel::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Opening a channel that is already open keeps the generation, so events already queued still
  // get through.
  if (!shut_) return;
  shut_ = false;
  ++generation_;
}

void Channel::Shut() {
  std::unique_lock<std::mutex> lock(mutex_);
  shut_ = true;
  // Waiting here, inside this thread's own OnEvent, would never end.
  if (delivering_ && delivering_thread_ == std::this_thread::get_id()) return;
  idle_.wait(lock, [this] { return !delivering_; });
}

void Channel::Deliver(std::uint64_t generation, int type, std::string param1, std::string param2) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shut_ || generation != generation_) return;
    delivering_ = true;
    delivering_thread_ = std::this_thread::get_id();
  }
  try {
    owner_->OnEvent(type, std::move(param1), std::move(param2));
  } catch (...) {
    // OnEvent must not throw; if it does, the event thread carries on.
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delivering_ = false;
    delivering_thread_ = std::thread::id();
  }
  idle_.notify_all();
}

}  // namespace detail
}  // namespace qor
