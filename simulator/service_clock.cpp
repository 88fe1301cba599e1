#include "simulator/service_clock.h"

#include <ctime>
#include <utility>

#include "simulator/local_time.h"

namespace corvelle {
namespace sim {
namespace {

// The longest local time text: far more than any format of the scenario's
// 100 bytes can expand to without a field width of thousands.
constexpr std::size_t kMaxLocalTimeBytes = 64 * 1024;

}  // namespace

ServiceClock::ServiceClock(ClockSpec setting)
    : setting_(std::move(setting)), started_(std::chrono::steady_clock::now()) {}

void ServiceClock::Set(ClockSpec setting) {
  setting_ = std::move(setting);
  started_ = std::chrono::steady_clock::now();
}

std::int64_t ServiceClock::EpochSeconds() const {
  if (!setting_.epoch) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  if (!setting_.ticking) return *setting_.epoch;
  return *setting_.epoch + std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now() - started_)
                            .count();
}

std::string ServiceClock::LocalTime() const {
  ZonedTime time;
  time.epochSeconds = EpochSeconds();
  if (setting_.utcOffsetMinutes) {
    time.offsetSeconds = *setting_.utcOffsetMinutes * 60;
    time.zoneName = FixedOffsetZoneName(time.offsetSeconds);
  } else {
    // The machine's zone gives only the offset and its name; the time is
    // broken down here, so a moment past a 32-bit time_t's end still is.
    // Where the C library cannot place the moment, it is told in UTC.
    const std::time_t seconds = static_cast<std::time_t>(time.epochSeconds);
    std::tm parts{};
    if (static_cast<std::int64_t>(seconds) == time.epochSeconds &&
        localtime_r(&seconds, &parts) != nullptr) {
      time.offsetSeconds = static_cast<std::int32_t>(parts.tm_gmtoff);
      time.zoneName = parts.tm_zone != nullptr ? parts.tm_zone : "";
    } else {
      time.zoneName = FixedOffsetZoneName(0);
    }
  }
  // Too long an expansion answers an empty text, as strftime's did.
  return FormatLocalTime(setting_.localTimeFormat, time, kMaxLocalTimeBytes)
      .value_or(std::string());
}

}  // namespace sim
}  // namespace corvelle
