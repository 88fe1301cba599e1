// The events the simulated service has still to raise, by when they fall
// due.  Only bookkeeping: what runs it (a thread of the service's own, see
// timer_thread.h) asks for what is due.  Not thread-safe: the service guards
// it.
#ifndef CORVELLE_SIMULATOR_EVENT_SCHEDULE_H
#define CORVELLE_SIMULATOR_EVENT_SCHEDULE_H

#include <chrono>
#include <map>
#include <optional>

#include "simulator/scenario.h"

namespace corvelle {
namespace sim {

class EventSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // An event to raise on channel `connection`.
  struct Scheduled {
    int connection;
    EventSpec event;
    int remaining;  // raises still to come, this one included; 0: without end
  };
  struct Due {
    Clock::time_point at;
    Scheduled scheduled;
  };

  void Add(Clock::time_point at, Scheduled scheduled);
  // Drops every event of channel `connection`.
  void Cancel(int connection);
  void Clear() { due_.clear(); }

  // When the earliest event falls due; none when nothing is scheduled.
  std::optional<Clock::time_point> NextDue() const;
  // The earliest event when it is due at `now`, taken out of the schedule.
  std::optional<Due> TakeDue(Clock::time_point now);
  // Schedules the raise after `raised` one period later, unless it was the
  // last one.
  void ScheduleNext(Due raised);

 private:
  std::multimap<Clock::time_point, Scheduled> due_;
};

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_EVENT_SCHEDULE_H
