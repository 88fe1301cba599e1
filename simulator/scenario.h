// The scenario that drives the simulated Corvelle service: what it answers to
// each command, its bookmark store and clock, and the events it raises.
// The file format is described in simulator/README.md.
#ifndef CORVELLE_SIMULATOR_SCENARIO_H
#define CORVELLE_SIMULATOR_SCENARIO_H

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvelle {
namespace sim {

// One service event, raised `delay` after its trigger (Open or a command)
// and then every `every` until it has been raised `repeat` times (0: until
// the channel closes or a command cancels it).
struct EventSpec {
  int type = 0;  // 0 named entity, 1 invalid named entity, 2 closed caption, 3 sync complete
  std::string param1;
  std::string param2;
  std::chrono::milliseconds delay{0};
  int repeat = 1;
  std::chrono::milliseconds every{1000};
  // How many copies are raised at once each time it falls due.
  int burst = 1;
};

// What a rule, or one step of a rule's sequence, does when it answers.
struct Response {
  // The tagged answer text; absent: the service's built-in answer.
  std::optional<std::string> answer;
  std::vector<EventSpec> events;
  // Drops every event still scheduled for the channel before raising `events`.
  bool cancelEvents = false;
  // The answer returns this much later; the events are counted from when the
  // command arrived.
  std::chrono::milliseconds delay{0};
  // After answering, the service is gone for this long (0: until it is set
  // back by hand).
  std::optional<std::chrono::milliseconds> goneAfter;
};

// How the service answers a command whose parameters match: as the rule's
// own Response, or, when `sequence` is not empty, the n-th command the rule
// matches gets step n and the last step answers again after that.
struct Rule : Response {
  // Parameter index (0 = first parameter) -> text it must equal.
  std::map<int, std::string> match;
  std::vector<Response> sequence;
};

struct ClockSpec {
  // Fixed start of the clock in seconds since the epoch; absent: real time.
  std::optional<std::int64_t> epoch;
  // With `epoch`: the clock runs on from it instead of standing still.
  bool ticking = false;
  // Local time's offset from UTC; absent: the machine's time zone.
  std::optional<int> utcOffsetMinutes;
  // strftime format of the "GetLocalTime" answer.
  std::string localTimeFormat = "%Y-%m-%d %H:%M:%S";
};

struct Scenario {
  std::string source;  // file path, or a name for the built-in scenario
  std::string description;
  ClockSpec clock;
  std::vector<std::string> bookmarks;  // initial store, ids 1, 2, ...
  std::size_t bookmarkLimit = 1000;
  std::vector<EventSpec> onOpen;
  // Every channel's Open is refused.
  bool refuseOpen = false;
  std::map<std::string, std::vector<Rule>> commands;  // tried in order, first match wins
};

// A scenario, or the one-line reasons it could not be read, in the order of
// the file: "<file>:<line>:<column>: <problem>".  `error` is the first of
// `errors`; a file that is not JSON at all has only the first syntax error.
struct ScenarioResult {
  std::optional<Scenario> scenario;
  std::string error;
  std::vector<std::string> errors;
};

// Parses scenario text (see scenario_reader.h for the walk, parse_errors.h
// for the syntax errors); `source` names it in errors.  Never throws.
ScenarioResult ParseScenario(const std::string& text, const std::string& source);
// The largest scenario file that is read: 1 MiB.
constexpr std::size_t kMaxScenarioFileBytes = 1024 * 1024;

// Reads and parses a scenario file: a regular file of at most
// kMaxScenarioFileBytes.  Anything else (a directory, a FIFO, a device, a
// larger file) gives a one-line "<file>: <problem>" error without waiting
// or reading on (scenario_file.cpp).  Never throws.
ScenarioResult LoadScenarioFile(const std::string& path);

// The longest delay of an answer, and of a service gone for a time: 10
// minutes.
constexpr std::int64_t kMaxAnswerDelayMs = 600000;
constexpr std::int64_t kMaxGoneMs = 24LL * 60 * 60 * 1000;
// The most copies of an event raised at once.
constexpr int kMaxBurst = 10000;

// The rule of the bookmark store, for the scenario's initial store and for
// every store set later: at most `limit` entries.  Empty when `count` keeps
// it, else the one-line problem.
std::string BookmarkLimitProblem(std::size_t count, std::size_t limit);

// The built-in scenario (the same text as simulator/scenarios/default.json).
const std::string& DefaultScenarioText();
Scenario DefaultScenario();

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_SCENARIO_H
