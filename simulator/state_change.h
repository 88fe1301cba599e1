// A change of the simulated service's state as the control interface takes
// it (qor/standin.h, ChangeState): a JSON object text, read and checked here
// before the service applies any of it.
#ifndef CORVELLE_SIMULATOR_STATE_CHANGE_H
#define CORVELLE_SIMULATOR_STATE_CHANGE_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "simulator/bookmark_store.h"
#include "simulator/scenario.h"

namespace corvelle {
namespace sim {

struct StateChange {
  // {"clock": {...}}: the new clock, read as a scenario's "clock" is.
  std::optional<ClockSpec> clock;
  // {"bookmarks": [{"id"?, "text"}]}: the new store; id 0 for entries
  // without one.
  std::optional<std::vector<BookmarkStore::Entry>> bookmarks;
  // The change as given, for the journal.
  nlohmann::ordered_json json;
};

// The change, or the one line that says why it is refused.
struct ParsedStateChange {
  std::optional<StateChange> change;
  std::string error;
};
ParsedStateChange ParseStateChange(const std::string& text);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_STATE_CHANGE_H
