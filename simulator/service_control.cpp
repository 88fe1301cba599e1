// The simulated service's control interface (qor::standin::ServiceControl):
// events by hand, the record listener and notes, the state as JSON, changes
// of the state and loading another scenario.
#include <nlohmann/json.hpp>
#include <utility>

#include "simulator/names.h"
#include "simulator/parse_errors.h"
#include "simulator/service.h"
#include "simulator/state_change.h"

namespace corvelle {
namespace sim {

using Json = nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;

// Raises the same event on every open channel while holding mutex_, so no channel opens or closes
// midway; the answer is the number of channels it went to (0 with none open), not whether Raise
// delivered or dropped it.
int Service::RaiseEvent(int type, const std::string& param1, const std::string& param2) {
  // A type no callback property takes would be dropped by the plug-in.
  if (!IsEventType(type)) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  EventSpec eventSpec;
  eventSpec.type = type;
  eventSpec.param1 = param1;
  eventSpec.param2 = param2;
  for (const auto& [id, connection] : open_) Raise(*connection, eventSpec, /*byHand=*/true);
  return static_cast<int>(open_.size());
}

// Like RaiseEvent, but each channel gets a burst of `count` copies: with count 3 and two open
// channels, each channel gets three copies and the answer is 2. The checks come before the lock,
// so a refused call never waits for it.
int Service::RaiseEvents(int type, const std::string& param1, const std::string& param2,
                         int count) {
  if (!IsEventType(type) || count < 1 || count > kMaxBurst) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  EventSpec eventSpec;
  eventSpec.type = type;
  eventSpec.param1 = param1;
  eventSpec.param2 = param2;
  eventSpec.burst = count;
  for (const auto& [id, connection] : open_) Raise(*connection, eventSpec, /*byHand=*/true);
  return static_cast<int>(open_.size());
}

std::string Service::JournalError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return recorder_.JournalError();
}

void Service::SetRecordListener(RecordListener listener) {
  RecordListener previous;  // released after the lock: it may own what calls in
  // Because the lock is declared after `previous`, it is released first, so the old listener is
  // destroyed without mutex_ held and may call back into the service.
  std::lock_guard<std::mutex> lock(mutex_);
  previous = recorder_.SetListener(std::move(listener));
}

void Service::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  recorder_.Record({{"kind", "note"}, {"text", text}});
}

std::string Service::State() {
  std::lock_guard<std::mutex> lock(mutex_);
  Json state = {{"scenario", scenario_.source},
                {"errors", failure_.empty() ? Json::array() : Json::array({failure_})},
                {"description", scenario_.description},
                {"channels", open_.size()},
                {"event_types", EventTypeNames()}};
  Json bookmarks = Json::array();
  for (const BookmarkStore::Entry& bookmark : bookmarks_.Entries()) {
    bookmarks.push_back({{"id", bookmark.id}, {"text", bookmark.text}});
  }
  state["bookmarks"] = std::move(bookmarks);
  state["bookmark_limit"] = scenario_.bookmarkLimit;
  const ClockSpec& clock = clock_.setting();
  Json clockState = {{"epoch", nullptr},
                     {"ticking", clock.ticking},
                     {"utc_offset_minutes", nullptr},
                     {"local_time_format", clock.localTimeFormat}};
  if (clock.epoch) clockState["epoch"] = *clock.epoch;
  if (clock.utcOffsetMinutes) clockState["utc_offset_minutes"] = *clock.utcOffsetMinutes;
  state["clock"] = std::move(clockState);
  // Called for its effect: a gone time that has already run out brings the service back, so "gone"
  // below is current.
  GoneAt(SteadyClock::now());
  Json goneFor = nullptr;  // while gone: the milliseconds still to go; null: until set back
  if (gone_ && goneUntil_) {
    // Rounded up to whole milliseconds: 1.2 ms still to go reads as 2.
    goneFor = std::chrono::ceil<std::chrono::milliseconds>(*goneUntil_ - SteadyClock::now())
                  .count();
  }
  state["faults"] = {{"refuse_open", refuseOpen_},
                     {"answer_delay_ms", answerDelay_.count()},
                     {"gone", gone_},
                     {"gone_remaining_ms", std::move(goneFor)}};
  state["limits"] = {{"answer_delay_ms", kMaxAnswerDelayMs},
                     {"gone_ms", kMaxGoneMs},
                     {"burst", kMaxBurst}};
  state["epoch_time"] = clock_.EpochSeconds();
  state["local_time"] = clock_.LocalTime();
  // The output is compact, and bytes that are not valid UTF-8 in any text are replaced instead of
  // making dump throw.
  return state.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Service::ChangeState(const std::string& text) {
  // The change is parsed and checked without the lock; a refused change answers its one-line
  // reason and changes nothing.
  ParsedStateChange parsed = ParseStateChange(text);
  if (!parsed.change) return parsed.error;
  StateChange& change = *parsed.change;

  std::lock_guard<std::mutex> lock(mutex_);
  // The bookmarks come first: a store over the scenario's limit, or one the store refuses, returns
  // before the clock or the failures are touched.
  if (change.bookmarks) {
    std::string refused = BookmarkLimitProblem(change.bookmarks->size(), scenario_.bookmarkLimit);
    if (refused.empty()) refused = bookmarks_.Replace(std::move(*change.bookmarks));
    if (!refused.empty()) return refused;
  }
  if (change.clock) clock_.Set(std::move(*change.clock));
  if (change.faults) {
    const FaultsChange& faults = *change.faults;
    if (faults.answerDelay) answerDelay_ = *faults.answerDelay;
    if (faults.refuseOpen) refuseOpen_ = *faults.refuseOpen;
    // An empty command name marks the going away as done by hand; a goneFor of 0 keeps the service
    // away until it is set back.
    if (faults.gone == true) GoAway(faults.goneFor, std::string());
    if (faults.gone == false) ComeBack(/*byHand=*/true);
  }
  // Only an applied change reaches the journal, with its JSON as given; the empty answer means it
  // was accepted.
  recorder_.Record(
      {{"kind", "note"}, {"text", "service state changed by hand"}, {"change", change.json}});
  return std::string();
}

std::vector<std::string> Service::LoadConfiguration(const std::string& path) {
  // The file is read before the lock is taken, and a file with errors leaves the service as it
  // was.
  ScenarioResult loaded = LoadScenarioFile(path);
  if (!loaded.scenario) return loaded.errors;
  std::lock_guard<std::mutex> lock(mutex_);
  // The store is kept, and the file's limit holds for it too.
  if (std::string problem =
          BookmarkLimitProblem(bookmarks_.Count(), loaded.scenario->bookmarkLimit);
      !problem.empty()) {
    return {PrintablePath(path) + ": " + problem + " (the service keeps its bookmarks)"};
  }
  // From here nothing can fail. The counts in stepsTaken_ are dropped because the rules they point
  // to go with the old scenario; the hand-set answer delay and the gone state stay as they were.
  scenario_ = std::move(*loaded.scenario);
  failure_.clear();
  stepsTaken_.clear();
  refuseOpen_ = scenario_.refuseOpen;
  clock_.Set(scenario_.clock);
  // What the old scenario scheduled goes with it; the file's "on_open"
  // events are for the channels opened from now on.
  schedule_.Clear();
  recorder_.Record({{"kind", "service"}, {"scenario", scenario_.source}, {"reloaded", true}});
  return {};
}

}  // namespace sim
}  // namespace corvelle
