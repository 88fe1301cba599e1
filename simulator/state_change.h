// A change of the simulated service's state as the control interface takes
// it (qor/standin.h, ChangeState): a JSON object text, read and checked here
// before the service applies any of it.
#ifndef CORVELLE_SIMULATOR_STATE_CHANGE_H
#define CORVELLE_SIMULATOR_STATE_CHANGE_H

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "simulator/bookmark_store.h"
#include "simulator/scenario.h"

namespace corvelle {
namespace sim {

// {"faults": {...}}: the service's failures set by hand; what is not given
// stays as it is.
struct FaultsChange {
  // "answer_delay_ms": added to the delay of every answer (0: none).
  std::optional<std::chrono::milliseconds> answerDelay;
  // "refuse_open": the channels opened from now on are refused.
  std::optional<bool> refuseOpen;
  // "gone": true, the service goes away now (for "gone_ms", 0 or absent:
  // until set back); false, it is back now.
  std::optional<bool> gone;
  std::chrono::milliseconds goneFor{0};
};

struct StateChange {
  // {"clock": {...}}: the new clock, read as a scenario's "clock" is.
  std::optional<ClockSpec> clock;
  // {"bookmarks": [{"id"?, "text"}]}: the new store; id 0 for entries
  // without one.
  std::optional<std::vector<BookmarkStore::Entry>> bookmarks;
  std::optional<FaultsChange> faults;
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
