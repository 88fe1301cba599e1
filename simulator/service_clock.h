// The simulated service's clock: real time, or a time set by the scenario
// that stands still or runs on from where it was set.
#ifndef CORVELLE_SIMULATOR_SERVICE_CLOCK_H
#define CORVELLE_SIMULATOR_SERVICE_CLOCK_H

#include <chrono>
#include <cstdint>
#include <string>

#include "simulator/scenario.h"

namespace corvelle {
namespace sim {

class ServiceClock {
 public:
  explicit ServiceClock(ClockSpec setting = ClockSpec());

  // Follows `setting` from now on: a ticking clock starts again from its epoch.
  void Set(ClockSpec setting);
  const ClockSpec& setting() const { return setting_; }

  // Seconds since 1970.
  std::int64_t EpochSeconds() const;
  // The local time in the setting's format, whole however long it expands
  // (see local_time.h): the same text on every build.
  std::string LocalTime() const;

 private:
  ClockSpec setting_;
  // Where a ticking clock started from its epoch.
  std::chrono::steady_clock::time_point started_;
};

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_SERVICE_CLOCK_H
