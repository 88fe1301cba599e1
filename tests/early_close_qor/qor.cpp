// A libQor whose Close() does not wait for its event thread.
//
// One thread of the library raises events, without pause, on every open
// channel in turn.  For each event it decides on a channel under its lock,
// lets go of the lock and only then calls that wrapper's OnEvent, so:
//   - Close() takes the channel out of the rotation and returns at once; an
//     OnEvent that is running, or that the thread has decided on and not yet
//     entered, may still come afterwards, while the wrapper's owner is being
//     destroyed;
//   - the destructor waits until every OnEvent call it has begun on the
//     wrapper (decided on, entered or not) has returned, and nothing more.
// That is the least a platform library may promise.  Nothing answers
// commands: every Execute gets "I0".  Log text is discarded.
//
// EARLY_CLOSE_QOR_WINDOW_US=N widens both windows: the thread waits up to N
// microseconds between deciding on a channel and calling OnEvent, and each
// PrintLog call made on that thread takes up to N microseconds (so an
// OnEvent that logs stays inside the object longer).  Unset or 0: no
// waiting.
//
// EARLY_CLOSE_QOR_ONE_LOCK=1 makes it a library that serialises everything
// through one recursive lock: the event thread holds it from deciding on a
// channel until OnEvent has returned, and the constructor, the destructor,
// Open, Execute, Close and PrintLog each take it.  Nothing in the interface
// forbids that design; a plug-in that holds a lock of its own while calling
// into the library, and waits for that lock inside OnEvent, freezes with it.
// Between events the thread lets the lock go for a moment, so that the other
// threads get their turn.
//
// early_close_qor_late_calls() counts the OnEvent calls that were decided on
// before a Close() returned and were made after it had returned: the window
// that the destructor's wait is for.
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/qor.h"

namespace qor {
namespace {

unsigned WindowMicros() {
  static const unsigned micros = [] {
    const char* text = std::getenv("EARLY_CLOSE_QOR_WINDOW_US");
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0u;
  }();
  return micros;
}

// Waits a pseudo-random 0 to WindowMicros() microseconds; a third of the
// time not at all.
void WaitInWindow() {
  const unsigned window = WindowMicros();
  if (window == 0) return;
  thread_local uint32_t state = 0x9e3779b9u ^ static_cast<uint32_t>(
                                                  reinterpret_cast<uintptr_t>(&state));
  state = state * 1664525u + 1013904223u;
  const unsigned pick = (state >> 8) % (window * 3 / 2 + 1);
  if (pick >= window) return;
  timespec pause{0, static_cast<long>(pick) * 1000L};
  nanosleep(&pause, nullptr);
}

bool OneLockMode() {
  static const bool oneLock = [] {
    const char* text = std::getenv("EARLY_CLOSE_QOR_ONE_LOCK");
    return text != nullptr && text[0] == '1';
  }();
  return oneLock;
}

// The one lock of the one-lock mode.  Never destroyed: the event thread may
// still run while static objects are destroyed.
std::recursive_mutex& TheLock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

// Holds the one lock for its lifetime in the one-lock mode; nothing otherwise.
class OneLock {
 public:
  OneLock() : held_(OneLockMode()) {
    if (held_) TheLock().lock();
  }
  ~OneLock() {
    if (held_) TheLock().unlock();
  }
  OneLock(const OneLock&) = delete;
  OneLock& operator=(const OneLock&) = delete;

 private:
  const bool held_;
};

std::atomic<unsigned long> sLateCalls{0};

// True on the library's event thread.
thread_local bool tOnEventThread = false;

// The library's side of one wrapper.
struct Channel {
  CQorPluginWrapper* owner;
  unsigned id;
  bool inRotation = false;  // open: events are raised on it
  unsigned begun = 0;       // OnEvent calls decided on and not yet returned
  std::atomic<bool> closeReturned{false};
};

class EventThread {
 public:
  ~EventThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Add(Channel* channel) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!channel->inRotation) {
        channel->inRotation = true;
        rotation_.push_back(channel);
      }
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
  }

  // Out of the rotation; a call already decided on may still come.
  void Remove(Channel* channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    RemoveLocked(channel);
  }

  // Out of the rotation, and every call begun on it returned.
  void Forget(Channel* channel) {
    std::unique_lock<std::mutex> lock(mutex_);
    RemoveLocked(channel);
    changed_.wait(lock, [&] { return channel->begun == 0; });
  }

 private:
  void RemoveLocked(Channel* channel) {
    if (!channel->inRotation) return;
    channel->inRotation = false;
    for (size_t i = 0; i < rotation_.size(); ++i) {
      if (rotation_[i] == channel) {
        rotation_.erase(rotation_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }

  void Run() {
    tOnEventThread = true;
    uint64_t sequence = 0;
    size_t next = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !rotation_.empty(); });
        if (stopping_) return;
      }
      {
        // The one lock comes before the rotation's, as in every other caller.
        const OneLock one;
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) return;
        if (rotation_.empty()) continue;
        Channel* channel = rotation_[next++ % rotation_.size()];
        ++channel->begun;  // decided: the destructor waits for this call
        ++sequence;
        const int type = static_cast<int>(sequence % 4);
        std::string first = "event " + std::to_string(sequence);
        std::string second = "channel " + std::to_string(channel->id);
        CQorPluginWrapper* owner = channel->owner;
        lock.unlock();
        WaitInWindow();
        if (channel->closeReturned.load()) ++sLateCalls;
        owner->OnEvent(type, std::move(first), std::move(second));
        lock.lock();
        --channel->begun;
        if (channel->begun == 0) changed_.notify_all();
      }
      if (OneLockMode()) {
        const timespec pause{0, 20 * 1000};
        nanosleep(&pause, nullptr);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Channel*> rotation_;
  std::thread thread_;
  bool stopping_ = false;
};

EventThread& Events() {
  static EventThread events;
  return events;
}

unsigned NextChannelId() {
  static std::mutex mutex;
  static unsigned last = 0;
  std::lock_guard<std::mutex> lock(mutex);
  return ++last;
}

}  // namespace

CQorPluginWrapper::CQorPluginWrapper(CClientAppFactory::QOR_CLIENT_TYPE) : m_state(nullptr) {
  const OneLock one;
  m_state = new Channel{this, NextChannelId()};
}

CQorPluginWrapper::~CQorPluginWrapper() {
  const OneLock one;
  Channel* channel = static_cast<Channel*>(m_state);
  Events().Forget(channel);
  delete channel;
}

bool CQorPluginWrapper::Open(std::string, std::string, std::string) {
  const OneLock one;
  Events().Add(static_cast<Channel*>(m_state));
  return true;
}

std::string CQorPluginWrapper::Execute(std::string, std::string, std::string, std::string,
                                       std::string) {
  const OneLock one;
  return "I0";
}

std::string CQorPluginWrapper::Execute(std::string, std::string, std::string, std::string,
                                       std::string, std::string, std::string, std::string,
                                       std::string, std::string, std::string) {
  const OneLock one;
  return "I0";
}

bool CQorPluginWrapper::Close() {
  const OneLock one;
  Channel* channel = static_cast<Channel*>(m_state);
  Events().Remove(channel);
  channel->closeReturned.store(true);
  return true;
}

bool CQorPluginWrapper::OnEvent(int, std::string, std::string) {
  return false;
}

void CQORDebug::PrintLog(unsigned int, unsigned int, const char*, ...) {
  const OneLock one;
  if (tOnEventThread) WaitInWindow();
}

}  // namespace qor

// The tests' view of the window above (not part of the libQor interface).
extern "C" __attribute__((visibility("default"))) unsigned long early_close_qor_late_calls() {
  return qor::sLateCalls.load();
}
