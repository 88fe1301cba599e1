#include "base/Log.h"

#include <mutex>

namespace NSPlCorvelle {

namespace {

// Never destroyed: code may log from static destructors.
std::mutex& GroupMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

}  // namespace

LogGroupLock::LogGroupLock() noexcept {
  try {
    GroupMutex().lock();
    locked_ = true;
  } catch (...) {
    locked_ = false;
  }
}

LogGroupLock::~LogGroupLock() {
  if (locked_) GroupMutex().unlock();
}

}  // namespace NSPlCorvelle
