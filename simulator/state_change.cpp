/*
 * Turns the control interface's change text into a StateChange, or into the one line that says why
 * it is refused, checking every part before the service applies any of it. The text's depth is
 * checked before parsing. Then "clock" is read by the scenario parser, "bookmarks" and "faults"
 * are checked here, and unknown keys are refused last. The first problem found ends the parse.
 */
#include "simulator/state_change.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "simulator/json_positions.h"

namespace corvelle {
namespace sim {
namespace {

using Json = nlohmann::ordered_json;

ParsedStateChange Refused(std::string reason) {
  ParsedStateChange refused;
  refused.error = std::move(reason);
  return refused;
}

// An integer from `low` to `high`, or the one-line problem in `problem`.
std::optional<std::int64_t> Bounded(const Json& value, const char* key, std::int64_t low,
                                    std::int64_t high, std::string* problem) {
  // Only integers count, so 5.0 is refused. An unsigned value above `high` is refused before its
  // conversion to int64, which would not keep a value past int64's largest.
  const bool fits = value.is_number_integer() &&
                    !(value.is_number_unsigned() &&
                      value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) &&
                    value.get<std::int64_t>() >= low && value.get<std::int64_t>() <= high;
  if (fits) return value.get<std::int64_t>();
  *problem = std::string("\"") + key + "\" must be an integer from " + std::to_string(low) +
             " to " + std::to_string(high);
  return std::nullopt;
}

// {"answer_delay_ms": N, "refuse_open": bool, "gone": bool, "gone_ms": N}.
std::optional<FaultsChange> ReadFaults(const Json& value, std::string* problem) {
  if (!value.is_object()) {
    *problem = "\"faults\" must be an object";
    return std::nullopt;
  }
  FaultsChange faults;
  for (const auto& item : value.items()) {
    const std::string& key = item.key();
    const Json& field = item.value();
    if (key == "answer_delay_ms") {
      const auto delay = Bounded(field, "answer_delay_ms", 0, kMaxAnswerDelayMs, problem);
      if (!delay) return std::nullopt;
      faults.answerDelay = std::chrono::milliseconds(*delay);
    } else if (key == "gone_ms") {
      const auto gone = Bounded(field, "gone_ms", 0, kMaxGoneMs, problem);
      if (!gone) return std::nullopt;
      faults.goneFor = std::chrono::milliseconds(*gone);
    } else if (key == "refuse_open" || key == "gone") {
      if (!field.is_boolean()) {
        *problem = "\"" + key + "\" must be true or false";
        return std::nullopt;
      }
      (key == "gone" ? faults.gone : faults.refuseOpen) = field.get<bool>();
    } else {
      *problem = "unknown key \"" + key +
                 "\" in \"faults\" (expected one of: answer_delay_ms, refuse_open, gone, gone_ms)";
      return std::nullopt;
    }
  }
  // A length without going away is refused: {"gone_ms": 500} alone, or together with "gone":
  // false, fails here.
  if (value.contains("gone_ms") && faults.gone != true) {
    *problem = "\"gone_ms\" needs \"gone\": true";
    return std::nullopt;
  }
  return faults;
}

}  // namespace

ParsedStateChange ParseStateChange(const std::string& text) {
  // Before anything parses, copies or writes out the change.
  if (TooDeepOffset(text) != std::string::npos) {
    return Refused(std::string("the change has ") + kTooDeep);
  }
  StateChange change;
  // Parsed without exceptions: text that is not JSON gives a discarded value, which is not an
  // object and is refused on the next line.
  change.json = Json::parse(text, nullptr, false);
  const Json& parsed = change.json;
  if (!parsed.is_object()) return Refused("the change must be a JSON object");
  if (auto found = parsed.find("clock"); found != parsed.end()) {
    // A clock is read as a scenario's "clock" is, with the same checks.
    ScenarioResult read = ParseScenario(Json{{"clock", *found}}.dump(), "clock");
    if (!read.scenario) return Refused(read.error);
    change.clock = read.scenario->clock;
  }
  if (auto found = parsed.find("bookmarks"); found != parsed.end()) {
    if (!found->is_array()) return Refused("\"bookmarks\" must be an array of {\"id\", \"text\"}");
    change.bookmarks.emplace();
    for (const Json& item : *found) {
      const auto text = item.find("text");
      if (!item.is_object() || text == item.end() || !text->is_string() ||
          text->get_ref<const std::string&>().empty()) {
        return Refused("every bookmark needs a non-empty \"text\"");
      }
      const auto id = item.find("id");
      // An id of null counts as no id.
      const bool hasId = id != item.end() && !id->is_null();
      if (hasId && (!id->is_number_integer() || id->get<std::int64_t>() < 1 ||
                    id->get<std::int64_t>() > BookmarkStore::kMaxId)) {
        return Refused("a bookmark \"id\" must be an integer from 1 to " +
                       std::to_string(BookmarkStore::kMaxId));
      }
      // 0 marks an entry that is to get a new id.
      const int wanted = hasId ? id->get<int>() : 0;
      // Given ids must differ, while entries without an id never clash: [{"id": 4, ...}, {"id": 4,
      // ...}] is refused, but two entries without ids are not.
      for (const BookmarkStore::Entry& earlier : *change.bookmarks) {
        if (wanted != 0 && earlier.id == wanted) {
          return Refused("bookmark id " + std::to_string(wanted) + " is given twice");
        }
      }
      change.bookmarks->push_back(BookmarkStore::Entry{wanted, text->get<std::string>()});
    }
  }
  if (auto found = parsed.find("faults"); found != parsed.end()) {
    std::string problem;
    change.faults = ReadFaults(*found, &problem);
    if (!change.faults) return Refused(problem);
  }
  // Unknown keys are checked last, so a change with a bad clock and an unknown key reports the
  // clock.
  for (const auto& item : parsed.items()) {
    if (item.key() != "clock" && item.key() != "bookmarks" && item.key() != "faults") {
      return Refused("unknown key \"" + item.key() +
                     "\" (expected one of: bookmarks, clock, faults)");
    }
  }
  ParsedStateChange result;
  result.change = std::move(change);
  return result;
}

}  // namespace sim
}  // namespace corvelle
