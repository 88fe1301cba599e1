// CQORDebug::PrintLog: printf-style log lines to a sink or to stderr.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "qor/qor.h"
#include "qor/standin.h"

namespace qor {

namespace {

// The QOR_LOG setting as last read: not yet read, stderr output off, on.
enum StderrSetting : int { kUnread = -1, kStderrOff = 0, kStderrOn = 1 };

struct Logger {
  std::mutex mutex;  // serialises lines and guards `sink`
  standin::LogSink sink;
  // Whether `sink` is set, readable without the lock: with no sink and
  // stderr output off, a line is dropped without taking the lock.
  std::atomic<bool> hasSink{false};
  // QOR_LOG, read at the first line and again at every SetLogSink: looking
  // the variable up for every line cost more than the rest of a dropped line.
  std::atomic<int> stderrSetting{kUnread};
};

// Never destroyed: code may log from static destructors.
Logger& TheLogger() {
  static Logger* const logger = new Logger();
  return *logger;
}

// QOR_LOG set to "0" or "off" silences the default output.
StderrSetting ReadStderrSetting() {
  const char* setting = std::getenv("QOR_LOG");
  if (setting == nullptr) return kStderrOn;
  return std::strcmp(setting, "0") != 0 && std::strcmp(setting, "off") != 0 ? kStderrOn
                                                                               : kStderrOff;
}

bool StderrEnabled(Logger& logger) {
  int setting = logger.stderrSetting.load(std::memory_order_relaxed);
  if (setting == kUnread) {
    // Two threads may both read it; they store the same value.
    setting = ReadStderrSetting();
    logger.stderrSetting.store(setting, std::memory_order_relaxed);
  }
  return setting == kStderrOn;
}

// The whole formatted text, however long.
std::string FormatV(const char* format, va_list args) {
  va_list sizing;
  va_copy(sizing, args);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

void CQORDebug::PrintLog(unsigned int module, unsigned int level, const char* format, ...) {
  if (format == nullptr) return;
  try {
    Logger& logger = TheLogger();
    // The sink is called under the lock, so that once SetLogSink has
    // returned the previous sink is never called again.  A sink must not log.
    // A line that has nowhere to go (no sink, stderr output off) is not
    // formatted at all: logging that is off costs two atomic loads, not a
    // lock, a printf and a string.
    if (!logger.hasSink.load(std::memory_order_acquire) && !StderrEnabled(logger)) return;
    std::lock_guard<std::mutex> lock(logger.mutex);
    if (!logger.sink && !StderrEnabled(logger)) return;
    std::string text;
    va_list args;
    va_start(args, format);
    try {
      text = FormatV(format, args);
    } catch (...) {
      va_end(args);
      return;  // no memory for the text: the line is lost
    }
    va_end(args);
    if (logger.sink) {
      logger.sink(module, level, text);
    } else {
      std::fwrite(text.data(), 1, text.size(), stderr);
    }
  } catch (...) {
    // Logging never fails the caller.
  }
}

namespace standin {

void SetLogSink(LogSink sink) {
  Logger& logger = TheLogger();
  LogSink previous;
  std::lock_guard<std::mutex> lock(logger.mutex);
  previous = std::exchange(logger.sink, std::move(sink));
  logger.hasSink.store(static_cast<bool>(logger.sink), std::memory_order_release);
  logger.stderrSetting.store(ReadStderrSetting(), std::memory_order_relaxed);
}

}  // namespace standin
}  // namespace qor
