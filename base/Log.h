// The plug-in's log format: every message is a group of three PrintLog calls,
//   "[<short name>(<n>)] "          the location line
//   "[<full signature>][<n>]..."     the message itself (its format starts with "[%s][%d]")
//   "\n"
// where <n> is the source line of the log statement.
#ifndef CORVELLE_BASE_LOG_H
#define CORVELLE_BASE_LOG_H

#include <qor/qor.h>

namespace NSPlCorvelle {

// Logger levels passed as PrintLog's second argument.
enum LogLevel : unsigned int {
  kLogLifecycle = 0,  // instance creation and destruction
  kLogDefault = 4,    // everything else
};

}  // namespace NSPlCorvelle

// Logs `fmt` (which must begin with "[%s][%d]") with explicit names.
#define CORVELLE_LOG_AS(level, shortName, fullName, fmt, ...)                         \
  do {                                                                                \
    ::qor::CQORDebug::PrintLog(0, (level), "[%s(%d)] ", (shortName), __LINE__);       \
    ::qor::CQORDebug::PrintLog(0, (level), fmt, (fullName), __LINE__, ##__VA_ARGS__); \
    ::qor::CQORDebug::PrintLog(0, (level), "\n");                                     \
  } while (0)

// Logs `fmt` under the enclosing function's own short and full names.
#define CORVELLE_LOG(fmt, ...) \
  CORVELLE_LOG_AS(::NSPlCorvelle::kLogDefault, __func__, __PRETTY_FUNCTION__, fmt, ##__VA_ARGS__)

#endif  // CORVELLE_BASE_LOG_H
