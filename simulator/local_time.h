// Local time from 64-bit seconds, and strftime's conversions expanded as
// glibc expands them in the C locale, without time_t or the C library's
// formatter.  The service answers "GetLocalTime" with the same text on every
// build: a 32-bit time_t (wasm32) would wrap after 2038, and other C
// libraries expand some conversions differently or not at all.
#ifndef CORVELLE_SIMULATOR_LOCAL_TIME_H
#define CORVELLE_SIMULATOR_LOCAL_TIME_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvelle {
namespace sim {

// A moment and the zone it is told in.
struct ZonedTime {
  std::int64_t epochSeconds = 0;  // seconds since 1970 (UTC)
  std::int32_t offsetSeconds = 0;  // local time = UTC + offset
  std::string zoneName;            // what %Z gives
};

// The name %Z gives for a fixed offset: "UTC" for none, else "+hh" or
// "+hhmm" (tzdata's names for zones that have no other).
std::string FixedOffsetZoneName(std::int32_t offsetSeconds);

// `format` expanded for `time`: the conversions of C99 and POSIX, with
// glibc's flags (_ - 0 ^ #), field widths and the E and O modifiers, and
// glibc's %k %l %P %s.  A directive glibc does not know is copied as it
// stands.  None when the expansion would be longer than `maxBytes`.
std::optional<std::string> FormatLocalTime(const std::string& format, const ZonedTime& time,
                                           std::size_t maxBytes);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_LOCAL_TIME_H
