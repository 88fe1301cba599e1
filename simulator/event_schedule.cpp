/*
 * Keeps scheduled events in a multimap keyed by due time, so begin() is the earliest and events
 * due at the same time keep the order they were added in. The runner takes each due event with
 * TakeDue, raises it, then hands it to ScheduleNext.
 */
#include "simulator/event_schedule.h"

#include <iterator>
#include <utility>

namespace corvelle {
namespace sim {

void EventSchedule::Add(Clock::time_point at, Scheduled scheduled) {
  due_.emplace(at, std::move(scheduled));
}

void EventSchedule::Cancel(int connection) {
  for (auto it = due_.begin(); it != due_.end();) {
    // erase returns the element after the one removed, so the loop goes on from there.
    it = it->second.connection == connection ? due_.erase(it) : std::next(it);
  }
}

std::optional<EventSchedule::Clock::time_point> EventSchedule::NextDue() const {
  if (due_.empty()) return std::nullopt;
  return due_.begin()->first;
}

std::optional<EventSchedule::Due> EventSchedule::TakeDue(Clock::time_point now) {
  if (due_.empty() || due_.begin()->first > now) return std::nullopt;
  Due due{due_.begin()->first, std::move(due_.begin()->second)};
  due_.erase(due_.begin());
  return due;
}

void EventSchedule::ScheduleNext(Due raised) {
  Scheduled& scheduled = raised.scheduled;
  // A count of 3 raises three times (3, 2, 1); 0 is never lowered and repeats without end.
  if (scheduled.remaining == 1) return;
  if (scheduled.remaining > 1) --scheduled.remaining;
  // The next time is counted from the due time, not from when it was raised, so late raises do not
  // shift later ones.
  Add(raised.at + scheduled.event.every, std::move(scheduled));
}

}  // namespace sim
}  // namespace corvelle
