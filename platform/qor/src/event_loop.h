// The library's own event thread: queued service events are handed to their
// channels one at a time, in the order they were raised.
#ifndef QOR_SRC_EVENT_LOOP_H
#define QOR_SRC_EVENT_LOOP_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qor {
namespace detail {

class Channel;

struct QueuedEvent {
  std::shared_ptr<Channel> channel;
  std::uint64_t generation = 0;
  int type = 0;
  std::string param1;
  std::string param2;
};

class EventLoop {
 public:
  // The process-wide loop.  It is never destroyed, so channels may post to it
  // at any time, even from static destructors; its thread is stopped and
  // joined when the library is unloaded or the process exits.
  static EventLoop& Instance();

  // Queues an event; the thread starts on the first one.  Never throws: an
  // event that cannot be queued is dropped.
  void Post(QueuedEvent event) noexcept;
  // Waits until every event posted before the call has been delivered or
  // dropped.  Returns at once on the event thread itself or after Stop.
  void Flush() noexcept;
  // Stops the thread; later events are dropped.
  void Stop() noexcept;

 private:
  EventLoop() = default;
  void Run();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<QueuedEvent> queue_;
  std::uint64_t posted_ = 0;    // events ever queued
  std::uint64_t finished_ = 0;  // events taken off the queue and handled
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace detail
}  // namespace qor

#endif  // QOR_SRC_EVENT_LOOP_H
