// The plug-in's log format: every message is a group of three PrintLog calls,
//   "[<short name>(<n>)] "          the location line
//   "[<full signature>][<n>]..."     the message itself (its format starts with "[%s][%d]")
//   "\n"
// where <n> is the source line of the log statement.  Both the plug-in thread
// and the library's thread log: the calls of one group are made under one
// process-wide lock, held for nothing else, so that groups never interleave.
//
// The lock is held across PrintLog, a call into the library, and a library
// may serialise everything through a lock of its own that its thread holds
// while it calls OnEvent.  So the library's thread (marked by a
// LibraryThreadLogging for as long as it is inside the plug-in) waits for the
// group lock only briefly: when it cannot have it within a bound, it logs its
// group without it, and that group's lines may stand between another's.  A
// log line never costs a frozen browser.
#ifndef CORVELLE_BASE_LOG_H
#define CORVELLE_BASE_LOG_H

#include <qor/qor.h>

namespace NSPlCorvelle {

// Logger levels passed as PrintLog's second argument.
enum LogLevel : unsigned int {
  kLogLifecycle = 0,  // instance creation and destruction
  kLogDefault = 4,    // everything else
};

// The names a log group carries: the short name on its location line and the
// full signature on its message line.  CORVELLE_LOG_SITE gives the enclosing
// function's own, for code that logs on behalf of its caller.
struct LogSite {
  const char* shortName;
  const char* fullName;
};

// Holds the log-group lock for its lifetime.  Never throws: should the lock
// fail, or not come within kLibraryThreadLogWait on a thread marked by a
// LibraryThreadLogging, the group is logged without it.
class LogGroupLock {
 public:
  LogGroupLock() noexcept;
  ~LogGroupLock();
  LogGroupLock(const LogGroupLock&) = delete;
  LogGroupLock& operator=(const LogGroupLock&) = delete;

 private:
  bool locked_ = false;
};

// How long the library's thread waits for the log-group lock before it logs
// its group without it.
constexpr long kLibraryThreadLogWaitMicroseconds = 2000;

// Marks the calling thread, for the object's lifetime, as the library's
// thread inside the plug-in: its log groups wait for the group lock at most
// kLibraryThreadLogWaitMicroseconds.  Nests.
class LibraryThreadLogging {
 public:
  LibraryThreadLogging() noexcept;
  ~LibraryThreadLogging();
  LibraryThreadLogging(const LibraryThreadLogging&) = delete;
  LibraryThreadLogging& operator=(const LibraryThreadLogging&) = delete;
};

}  // namespace NSPlCorvelle

// Logs `fmt` (which must begin with "[%s][%d]") with explicit names.
#define CORVELLE_LOG_AS(level, shortName, fullName, fmt, ...)                         \
  do {                                                                                \
    ::NSPlCorvelle::LogGroupLock logGroupLock_;                                       \
    ::qor::CQORDebug::PrintLog(0, (level), "[%s(%d)] ", (shortName), __LINE__);       \
    ::qor::CQORDebug::PrintLog(0, (level), fmt, (fullName), __LINE__, ##__VA_ARGS__); \
    ::qor::CQORDebug::PrintLog(0, (level), "\n");                                     \
  } while (0)

#define CORVELLE_LOG_SITE (::NSPlCorvelle::LogSite{__func__, __PRETTY_FUNCTION__})

// Logs `fmt` under the names of `site`, a LogSite.
#define CORVELLE_LOG_AT(site, fmt, ...)                                                \
  CORVELLE_LOG_AS(::NSPlCorvelle::kLogDefault, (site).shortName, (site).fullName, fmt, \
                  ##__VA_ARGS__)

// Logs `fmt` under the enclosing function's own short and full names.
#define CORVELLE_LOG(fmt, ...) \
  CORVELLE_LOG_AS(::NSPlCorvelle::kLogDefault, __func__, __PRETTY_FUNCTION__, fmt, ##__VA_ARGS__)

// Instance creation and destruction: logged at level 0, the message line
// coloured on a terminal (five calls).
#define CORVELLE_LOG_LIFECYCLE(fmt)                                                                \
  do {                                                                                             \
    ::NSPlCorvelle::LogGroupLock logGroupLock_;                                                    \
    ::qor::CQORDebug::PrintLog(0, ::NSPlCorvelle::kLogLifecycle, "[%s(%d)] ", __func__, __LINE__); \
    ::qor::CQORDebug::PrintLog(0, ::NSPlCorvelle::kLogLifecycle, "\033[1;31;42m ");                \
    ::qor::CQORDebug::PrintLog(0, ::NSPlCorvelle::kLogLifecycle, fmt, __PRETTY_FUNCTION__,         \
                               __LINE__);                                                          \
    ::qor::CQORDebug::PrintLog(0, ::NSPlCorvelle::kLogLifecycle, "\033[0m ");                      \
    ::qor::CQORDebug::PrintLog(0, ::NSPlCorvelle::kLogLifecycle, "\n");                            \
  } while (0)

#endif  // CORVELLE_BASE_LOG_H
