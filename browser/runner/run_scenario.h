// The scenario of a run of a page runner: read before the page loads, so
// that a file that cannot be used is reported in one line before anything
// runs, the same way whichever process makes the service from it.
#ifndef CORVELLE_BROWSER_RUN_SCENARIO_H
#define CORVELLE_BROWSER_RUN_SCENARIO_H

#include <QString>

#include "simulator/scenario.h"

namespace corvelle_runner {

// Reads `scenario` (empty: the built-in scenario).
corvelle::sim::ScenarioResult ReadRunScenario(const QString& scenario);

// The one line that says why `loaded` has no scenario: its first problem,
// and how many more there are.
QString ScenarioProblemLine(const corvelle::sim::ScenarioResult& loaded);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_RUN_SCENARIO_H
