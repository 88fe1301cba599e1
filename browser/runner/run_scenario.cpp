/*
 * Reads the run's scenario and condenses a failed read into one line.
 */
#include "run_scenario.h"

#include <QFile>

namespace corvelle_runner {

corvelle::sim::ScenarioResult ReadRunScenario(const QString& scenario) {
  // An empty path yields the built-in scenario with no error set.
  if (scenario.isEmpty()) {
    corvelle::sim::ScenarioResult loaded;
    loaded.scenario = corvelle::sim::DefaultScenario();
    return loaded;
  }
  return corvelle::sim::LoadScenarioFile(QFile::encodeName(scenario).toStdString());
}

QString ScenarioProblemLine(const corvelle::sim::ScenarioResult& loaded) {
  QString line = QString::fromStdString(loaded.error);
  // With three errors, the line is the first one followed by " (and 2 more; …)".
  if (loaded.errors.size() > 1) {
    line += QStringLiteral(" (and %1 more; corvelle-scenario-check lists them all)")
                .arg(loaded.errors.size() - 1);
  }
  return line;
}

}  // namespace corvelle_runner
