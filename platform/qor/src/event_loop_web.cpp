// The event loop of the WebAssembly build, which has no threads: the
// library's event "thread" is the browser's event loop.  A posted event is
// handed to its channel from a timeout of 0 ms, so OnEvent runs after the
// current script turn, as on the device it runs on another thread; events
// are handed over one at a time, in the order they were raised.
#include <emscripten/eventloop.h>

#include <utility>

#include "channel.h"
#include "event_loop.h"

namespace qor {
namespace detail {

namespace {

int armedTimeout = 0;     // the pending timeout, 0: none
bool delivering = false;  // inside Flush: a nested Flush returns at once

}  // namespace

EventLoop& EventLoop::Instance() {
  static EventLoop* const loop = new EventLoop();
  return *loop;
}

void EventLoop::Post(QueuedEvent event) noexcept {
  try {
    if (stopped_) return;
    queue_.push_back(std::move(event));
    ++posted_;
    if (armedTimeout == 0) {
      armedTimeout = emscripten_set_timeout(
          [](void*) {
            armedTimeout = 0;
            EventLoop::Instance().Flush();
          },
          0, nullptr);
    }
  } catch (...) {
    // No memory: the event is dropped, as a closed channel's is.
  }
}

// Delivers what is queued, here and now (also what OnEvent raises meanwhile).
void EventLoop::Flush() noexcept {
  if (delivering) return;
  delivering = true;
  while (!stopped_ && !queue_.empty()) {
    QueuedEvent event = std::move(queue_.front());
    queue_.pop_front();
    event.channel->Deliver(event.generation, event.type, std::move(event.param1),
                           std::move(event.param2));
    ++finished_;
  }
  delivering = false;
}

void EventLoop::Stop() noexcept {
  stopped_ = true;
  queue_.clear();
  finished_ = posted_;
  if (armedTimeout != 0) emscripten_clear_timeout(armedTimeout);
  armedTimeout = 0;
}

}  // namespace detail
}  // namespace qor
