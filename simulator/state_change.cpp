#include "simulator/state_change.h"

#include <cstdint>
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

}  // namespace

ParsedStateChange ParseStateChange(const std::string& text) {
  // Before anything parses, copies or writes out the change.
  if (TooDeepOffset(text) != std::string::npos) {
    return Refused(std::string("the change has ") + kTooDeep);
  }
  StateChange change;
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
      const bool hasId = id != item.end() && !id->is_null();
      if (hasId && (!id->is_number_integer() || id->get<std::int64_t>() < 1 ||
                    id->get<std::int64_t>() > BookmarkStore::kMaxId)) {
        return Refused("a bookmark \"id\" must be an integer from 1 to " +
                       std::to_string(BookmarkStore::kMaxId));
      }
      const int wanted = hasId ? id->get<int>() : 0;
      for (const BookmarkStore::Entry& earlier : *change.bookmarks) {
        if (wanted != 0 && earlier.id == wanted) {
          return Refused("bookmark id " + std::to_string(wanted) + " is given twice");
        }
      }
      change.bookmarks->push_back(BookmarkStore::Entry{wanted, text->get<std::string>()});
    }
  }
  for (const auto& item : parsed.items()) {
    if (item.key() != "clock" && item.key() != "bookmarks") {
      return Refused("unknown key \"" + item.key() + "\" (expected one of: bookmarks, clock)");
    }
  }
  ParsedStateChange result;
  result.change = std::move(change);
  return result;
}

}  // namespace sim
}  // namespace corvelle
