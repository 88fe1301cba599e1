#include "base/Log.h"

#include <time.h>

#include <chrono>
#include <mutex>

namespace NSPlCorvelle {

namespace {

// Never destroyed: code may log from static destructors.
std::mutex& GroupMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

// How many LibraryThreadLogging scopes the calling thread is in.
thread_local unsigned tLibraryThreadDepth = 0;

// Tries the group lock until it is had or the bound has passed.  try_lock
// (pthread_mutex_trylock) rather than a timed lock: it never waits inside the
// lock call, whatever the clock does, and ThreadSanitizer sees it.
bool LockWithinBound(std::mutex& mutex) {
  if (mutex.try_lock()) return true;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(kLibraryThreadLogWaitMicroseconds);
  do {
    const timespec pause{0, 20 * 1000};  // 20 microseconds
    nanosleep(&pause, nullptr);
    if (mutex.try_lock()) return true;
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace

LogGroupLock::LogGroupLock() noexcept {
  try {
    if (tLibraryThreadDepth > 0) {
      locked_ = LockWithinBound(GroupMutex());
    } else {
      GroupMutex().lock();
      locked_ = true;
    }
  } catch (...) {
    locked_ = false;
  }
}

LogGroupLock::~LogGroupLock() {
  if (locked_) GroupMutex().unlock();
}

LibraryThreadLogging::LibraryThreadLogging() noexcept {
  ++tLibraryThreadDepth;
}

LibraryThreadLogging::~LibraryThreadLogging() {
  --tLibraryThreadDepth;
}

}  // namespace NSPlCorvelle
