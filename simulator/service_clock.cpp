#include "simulator/service_clock.h"

#include <ctime>
#include <utility>

namespace corvelle {
namespace sim {
namespace {

// The longest local time text: far more than any format of the scenario's
// 100 bytes can expand to.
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

std::optional<std::string> ServiceClock::LocalTime() const {
  std::tm parts{};
  std::time_t seconds = static_cast<std::time_t>(EpochSeconds());
  if (setting_.utcOffsetMinutes) {
    seconds += static_cast<std::time_t>(*setting_.utcOffsetMinutes) * 60;
    if (gmtime_r(&seconds, &parts) == nullptr) return std::nullopt;
  } else if (localtime_r(&seconds, &parts) == nullptr) {
    return std::nullopt;
  }
  // The buffer grows until the expansion fits: a format of a few bytes can
  // expand to hundreds ("%c" repeated).  strftime answers 0 both for "does
  // not fit" and for an empty expansion; the largest buffer tells them apart.
  std::string text;
  for (std::size_t size = 256; size <= kMaxLocalTimeBytes; size *= 4) {
    text.assign(size, '\0');
    const std::size_t length =
        std::strftime(&text[0], text.size(), setting_.localTimeFormat.c_str(), &parts);
    if (length > 0 || size * 4 > kMaxLocalTimeBytes) {
      text.resize(length);
      break;
    }
  }
  return text;
}

}  // namespace sim
}  // namespace corvelle
