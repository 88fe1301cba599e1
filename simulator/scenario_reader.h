// The walk over a parsed scenario document: its keys and values checked
// against the format (simulator/README.md) and read into the model.
#ifndef CORVELLE_SIMULATOR_SCENARIO_READER_H
#define CORVELLE_SIMULATOR_SCENARIO_READER_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "simulator/scenario.h"

namespace corvelle {
namespace sim {

// A problem found in a parsed scenario, at the value named by `pointer` (a
// JSON pointer).
struct ScenarioProblem {
  std::string pointer;
  std::string message;
};

// Reads `document` into a scenario, adding every problem to `problems`: a
// problem ends the reading of the value it is in (a key's value, a step, an
// event) and the reading goes on with the next one, so that several problems
// of one rule are all listed.  The scenario is usable only when no problem
// was added.
Scenario ReadScenarioDocument(const nlohmann::ordered_json& document,
                              std::vector<ScenarioProblem>* problems);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_SCENARIO_READER_H
