#include "runner_service.h"

#include <QFile>
#include <QFileInfo>
#include <string>
#include <utility>

#include "report.h"
#include "simulator/journal.h"
#include "simulator/scenario.h"

namespace corvelle_runner {

std::shared_ptr<corvelle::sim::Service> CreateRunService(const QString& scenario,
                                                         const QString& journal, ServiceUse use) {
  using corvelle::sim::Journal;
  using corvelle::sim::ScenarioResult;
  using corvelle::sim::Service;
  const std::string scenarioPath = QFile::encodeName(scenario).toStdString();
  ScenarioResult loaded;
  if (scenario.isEmpty()) {
    loaded.scenario = corvelle::sim::DefaultScenario();
  } else {
    loaded = corvelle::sim::LoadScenarioFile(scenarioPath);
  }
  // A file that can be fixed in the workbench's editor: one that is read,
  // with problems in it.
  const bool fixable = use == ServiceUse::kWorkbench && QFileInfo(scenario).isFile();
  if (!loaded.scenario && !fixable) {
    QString line = QString::fromStdString(loaded.error);
    if (loaded.errors.size() > 1) {
      line += QStringLiteral(" (and %1 more; corvelle-scenario-check lists them all)")
                  .arg(loaded.errors.size() - 1);
    }
    Report(line);
    return nullptr;
  }
  // Opened once the scenario has been read, and never over it.
  std::unique_ptr<Journal> journalFile;
  if (!journal.isEmpty()) {
    std::string error;
    journalFile = Journal::Create(QFile::encodeName(journal).toStdString(), &error, scenarioPath);
    if (!journalFile) {
      Report(QString::fromStdString(error));
      return nullptr;
    }
  }
  if (!loaded.scenario) {
    Report(QStringLiteral("%1 (the workbench lists its problems and follows the file once it "
                          "is fixed)")
               .arg(QString::fromStdString(loaded.error)));
    return Service::Failed(std::move(loaded.error), std::move(journalFile));
  }
  return std::make_shared<Service>(std::move(*loaded.scenario), std::move(journalFile));
}

}  // namespace corvelle_runner
