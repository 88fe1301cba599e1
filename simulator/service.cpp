#include "simulator/service.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "simulator/answers.h"

namespace corvelle {
namespace sim {

using Json = nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;

Service::Service(Scenario scenario, std::unique_ptr<Journal> journal)
    : Service(std::move(scenario), std::move(journal), std::string()) {}

Service::Service(Scenario scenario, std::unique_ptr<Journal> journal, std::string failure)
    : scenario_(std::move(scenario)),
      failure_(std::move(failure)),
      clock_(scenario_.clock),
      bookmarks_(scenario_.bookmarks),
      recorder_(std::move(journal)),
      refuseOpen_(scenario_.refuseOpen),
      timerThread_(mutex_, [this](SteadyClock::time_point now) { return RaiseDue(now); }) {
  // The first journal record names the scenario source, plus the failure text when there is one.
  Json record = {{"kind", "service"}, {"scenario", scenario_.source}};
  if (!failure_.empty()) record["error"] = failure_;
  recorder_.Record(std::move(record));
}

std::shared_ptr<Service> Service::Failed(std::string error, std::unique_ptr<Journal> journal) {
  Scenario none;
  // A scenario with only its source set to "none": it has no rules, so with failure_ set every
  // command returns kErrorAnswer.
  none.source = "none";
  return std::shared_ptr<Service>(
      new Service(std::move(none), std::move(journal), std::move(error)));
}

Service::~Service() {
  Shutdown();
}

// The schedule is cleared under the lock, and the notify afterwards wakes every WaitOut so delayed
// answers return early.
void Service::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
    schedule_.Clear();
  }
  shutDownSignal_.notify_all();
  // Stop is called after the lock is released.
  timerThread_.Stop();
}

bool Service::Open(qor::standin::Connection& connection, const std::string& name,
                   const std::string& version, const std::string& credential) {
  std::lock_guard<std::mutex> lock(mutex_);
  Json record = {{"kind", "open"},
                 {"connection", connection.Id()},
                 {"name", name},
                 {"version", version},
                 {"credential", RedactCredential(credential)}};
  if (refuseOpen_) record["refused"] = true;
  recorder_.Record(std::move(record));
  // A refused channel gets no events; the library answers its commands.
  if (refuseOpen_) return false;
  // A raw pointer is stored, so Close must erase it before the connection goes away.
  open_[connection.Id()] = &connection;
  // A failed service opens channels but raises no on_open events.
  if (failure_.empty()) Trigger(connection, scenario_.onOpen);
  return true;
}

std::string Service::Execute(qor::standin::Connection& connection, const std::string& command,
                             const Params& params) {
  std::chrono::milliseconds delay{0};
  Sleeper sleeper;
  // The error answer stays when the service has failed or is gone.
  std::string answer = kErrorAnswer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Response* response = nullptr;
    // GoneAt may itself end the gone period when its time has passed, and records that return.
    const bool gone = gone_ && GoneAt(SteadyClock::now());
    if (failure_.empty() && !gone) {
      const Rule* rule = FindRule(scenario_, command, params);
      if (rule != nullptr) response = &NextResponse(*rule);
      // Copied once: a conditional expression mixing the stored answer with a
      // built one would copy the stored one into a temporary first.
      if (response != nullptr && response->answer) {
        // A rule that sets no answer falls back to the built-in answer but keeps its delay, events
        // and other effects.
        answer = *response->answer;
      } else {
        answer = BuiltInAnswer(command, params,
                               BuiltInState{bookmarks_, scenario_.bookmarkLimit, clock_});
      }
      if (response != nullptr) delay = response->delay;
    }
    // The extra delay applies to every answer, even error answers.
    delay += answerDelay_;
    if (recorder_.Recording()) {
      Json record = {{"kind", "execute"},
                     {"connection", connection.Id()},
                     {"command", command},
                     {"params", params},
                     {"answer", answer}};
      if (delay.count() > 0) record["delay_ms"] = delay.count();
      if (gone) record["gone"] = true;
      recorder_.Record(std::move(record));
    }
    if (response != nullptr) {
      if (response->cancelEvents) schedule_.Cancel(connection.Id());
      // Counted from now, when the command arrived, whatever the answer's delay.
      Trigger(connection, response->events);
      if (response->goneAfter) GoAway(*response->goneAfter, command);
    }
    // The sleeper is copied under the lock so that SetSleeper can replace it while this call
    // waits.
    if (delay.count() > 0) sleeper = sleeper_;
  }
  // Without the lock: events, other channels and the control go on meanwhile.
  if (delay.count() > 0) {
    if (sleeper) {
      sleeper(delay);
    } else {
      WaitOut(delay);
    }
  }
  return answer;
}

const Response& Service::NextResponse(const Rule& rule) {
  // A rule without steps is its own response.
  if (rule.sequence.empty()) return rule;
  // Progress is keyed by the rule's address, which stays stable because scenario_ is never
  // modified after construction.
  std::size_t& taken = stepsTaken_[&rule];
  // For 3 steps, successive calls return steps 0, 1, 2, 2, 2…; taken stops at 3.
  const std::size_t step = std::min(taken, rule.sequence.size() - 1);
  if (taken < rule.sequence.size()) ++taken;  // stays on the last step from then on
  return rule.sequence[step];
}

void Service::WaitOut(std::chrono::milliseconds delay) {
  const SteadyClock::time_point until = SteadyClock::now() + delay;
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at `until`, or as soon as Shutdown sets shutDown_.
  shutDownSignal_.wait_until(lock, until, [this] { return shutDown_; });
}

void Service::SetSleeper(Sleeper sleeper) {
  // Declared before the lock so that the old sleeper is destroyed after the lock is released.
  Sleeper previous;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  previous = std::exchange(sleeper_, std::move(sleeper));
}

void Service::Close(qor::standin::Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  recorder_.Record({{"kind", "close"}, {"connection", connection.Id()}});
  open_.erase(connection.Id());
  // Pending events for the channel are dropped, so RaiseDue never raises on a closed connection.
  schedule_.Cancel(connection.Id());
}

void Service::Trigger(qor::standin::Connection& connection, const std::vector<EventSpec>& events) {
  if (events.empty()) return;  // most commands raise nothing
  const SteadyClock::time_point now = SteadyClock::now();
  // Events for a connection not in open_ (for example after a refused open) or after shutdown are
  // raised only immediately, never scheduled.
  const bool canSchedule = !shutDown_ && open_.count(connection.Id()) != 0;
  bool scheduled = false;
  for (const EventSpec& eventSpec : events) {
    int remaining = eventSpec.repeat;
    // An undelayed event is raised now: with repeat 1 it is done; with repeat 3 it is raised now
    // and then scheduled at now+every with 2 left; repeat 0 is scheduled unchanged.
    if (eventSpec.delay.count() == 0) {
      Raise(connection, eventSpec);
      if (remaining == 1) continue;
      if (remaining > 1) --remaining;
    }
    // Later raises need the connection to stay registered until they fall due.
    if (!canSchedule) continue;
    const auto due = eventSpec.delay.count() == 0 ? now + eventSpec.every : now + eventSpec.delay;
    schedule_.Add(due, EventSchedule::Scheduled{connection.Id(), eventSpec, remaining});
    scheduled = true;
  }
  // Wakes the timer thread so it recomputes its next wake-up from the new entries.
  if (scheduled) timerThread_.Wake();
}

void Service::Raise(qor::standin::Connection& connection, const EventSpec& eventSpec,
                    bool byHand) {
  // While gone, each event is dropped with a note that is written even when recording is otherwise
  // off.
  if (gone_ && GoneAt(SteadyClock::now())) {
    Json record = {{"kind", "note"},
                   {"text", "event dropped: the service is gone"},
                   {"connection", connection.Id()},
                   {"type", eventSpec.type},
                   {"param1", eventSpec.param1},
                   {"param2", eventSpec.param2}};
    if (eventSpec.burst > 1) record["burst"] = eventSpec.burst;
    recorder_.Record(std::move(record));
    return;
  }
  // A burst raises the same event `burst` times in a row, each copy recorded.
  for (int copy = 0; copy < eventSpec.burst; ++copy) {
    if (recorder_.Recording()) {
      Json record = {{"kind", "event"},
                     {"connection", connection.Id()},
                     {"type", eventSpec.type},
                     {"param1", eventSpec.param1},
                     {"param2", eventSpec.param2}};
      if (byHand) record["by_hand"] = true;
      if (eventSpec.burst > 1) record["burst"] = eventSpec.burst;
      recorder_.Record(std::move(record));
    }
    connection.RaiseEvent(eventSpec.type, eventSpec.param1, eventSpec.param2);
  }
}

void Service::GoAway(std::chrono::milliseconds time, const std::string& afterCommand) {
  gone_ = true;
  // A time of 0 means gone with no end, until ComeBack is called by hand.
  if (time.count() > 0) {
    goneUntil_ = SteadyClock::now() + time;
    timerThread_.Wake();  // to come back on time, whatever else is scheduled
  } else {
    goneUntil_.reset();
  }
  Json record = {{"kind", "note"}, {"text", "service gone"}, {"gone_ms", time.count()}};
  if (afterCommand.empty()) {
    record["by_hand"] = true;
  } else {
    record["after"] = afterCommand;
  }
  recorder_.Record(std::move(record));
}

void Service::ComeBack(bool byHand) {
  if (!gone_) return;
  gone_ = false;
  goneUntil_.reset();
  Json record = {{"kind", "note"}, {"text", "service back"}};
  if (byHand) record["by_hand"] = true;
  recorder_.Record(std::move(record));
}

bool Service::GoneAt(SteadyClock::time_point now) {
  // Ends the gone period once its end time has been reached, and returns whether the service is
  // still gone.
  if (gone_ && goneUntil_ && now >= *goneUntil_) ComeBack(/*byHand=*/false);
  return gone_;
}

std::optional<SteadyClock::time_point> Service::RaiseDue(SteadyClock::time_point now) {
  GoneAt(now);  // notes the return when its time has come
  while (std::optional<EventSchedule::Due> due = schedule_.TakeDue(now)) {
    const auto connection = open_.find(due->scheduled.connection);
    // A closed connection's event is dropped and not rescheduled.
    if (connection == open_.end()) continue;
    Raise(*connection->second, due->scheduled.event);
    schedule_.ScheduleNext(std::move(*due));
  }
  std::optional<SteadyClock::time_point> next = schedule_.NextDue();
  // The next wake-up is the earlier of the next event and the end of the gone period, so the
  // return is noted on time.
  if (gone_ && goneUntil_ && (!next || *goneUntil_ < *next)) next = goneUntil_;
  return next;
}

std::shared_ptr<Service> CreateServiceFromEnvironment() {
  const char* scenarioPath = std::getenv("CORVELLE_SCENARIO");
  // An unset variable is treated as empty, which selects the default scenario.
  if (scenarioPath == nullptr) scenarioPath = "";
  // The scenario is read first: the journal, opened after it, must not be it.
  ScenarioResult loaded;
  if (scenarioPath[0] == '\0') {
    loaded.scenario = DefaultScenario();
  } else {
    loaded = LoadScenarioFile(scenarioPath);
  }
  std::unique_ptr<Journal> journal;
  if (const char* path = std::getenv("CORVELLE_JOURNAL"); path != nullptr && path[0] != '\0') {
    std::string error;
    // The scenario path is passed along, so Journal::Create can refuse to write over the scenario.
    journal = Journal::Create(path, &error, scenarioPath);
    if (!journal) ReportOnStderr(error + " (no journal is written)");
  }
  if (!loaded.scenario) {
    ReportOnStderr(loaded.error + " (every command will be answered with an error)");
    // A load failure still yields a service, one that records the error and answers every command
    // with the error answer.
    return Service::Failed(std::move(loaded.error), std::move(journal));
  }
  return std::make_shared<Service>(std::move(*loaded.scenario), std::move(journal));
}

}  // namespace sim
}  // namespace corvelle
