// How the simulated service answers a command: the scenario's first rule
// whose parameters match, else the service's built-in answer (fixed texts,
// the bookmark store, the clock).  Answers are tagged texts: "A" and a text,
// "I" and an integer, "E" for an error.
#ifndef CORVELLE_SIMULATOR_ANSWERS_H
#define CORVELLE_SIMULATOR_ANSWERS_H

#include <cstddef>
#include <string>
#include <vector>

#include "simulator/bookmark_store.h"
#include "simulator/scenario.h"
#include "simulator/service_clock.h"

namespace corvelle {
namespace sim {

inline constexpr char kErrorAnswer[] = "E";

using Params = std::vector<std::string>;

// The first rule of the scenario for `command` whose match fits; null when
// none does.
const Rule* FindRule(const Scenario& scenario, const std::string& command, const Params& params);

// What the built-in answers read and change.
struct BuiltInState {
  BookmarkStore& bookmarks;
  std::size_t bookmarkLimit;
  const ServiceClock& clock;
};

// The answer of a command that no rule answers ("E" for a command the
// service does not know).
std::string BuiltInAnswer(const std::string& command, const Params& params, BuiltInState state);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_ANSWERS_H
