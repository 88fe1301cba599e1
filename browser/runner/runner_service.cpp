#include "runner_service.h"

#include <QFile>
#include <QFileInfo>
#include <string>
#include <utility>

#include "qor/standin.h"
#include "report.h"
#include "run_scenario.h"
#include "simulator/journal.h"

namespace corvelle_runner {

std::shared_ptr<corvelle::sim::Service> CreateRunService(const QString& scenario,
                                                         const QString& journal, ServiceUse use) {
  using corvelle::sim::Journal;
  using corvelle::sim::Service;
  const std::string scenarioPath = QFile::encodeName(scenario).toStdString();
  corvelle::sim::ScenarioResult loaded = ReadRunScenario(scenario);
  // A file that can be fixed in the workbench's editor: one that is read,
  // with problems in it.
  const bool fixable = use == ServiceUse::kWorkbench && QFileInfo(scenario).isFile();
  if (!loaded.scenario && !fixable) {
    Report(ScenarioProblemLine(loaded));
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

namespace {

// The simulated service, installed in the stand-in for as long as the run
// lasts.  Its own thread is stopped at the end; it stays installed, so that a
// channel the engine closes late still finds it.
class SimulatedRunService final : public RunService {
 public:
  explicit SimulatedRunService(std::shared_ptr<corvelle::sim::Service> service)
      : service_(std::move(service)) {
    qor::standin::SetBackend(service_);
  }
  ~SimulatedRunService() override { service_->Shutdown(); }
  SimulatedRunService(const SimulatedRunService&) = delete;
  SimulatedRunService& operator=(const SimulatedRunService&) = delete;

  std::string JournalError() override { return service_->JournalError(); }

 private:
  std::shared_ptr<corvelle::sim::Service> service_;
};

}  // namespace

std::unique_ptr<RunService> PrepareRunService(const RunFiles& files, ServiceUse use) {
  std::shared_ptr<corvelle::sim::Service> service =
      CreateRunService(files.scenario, files.journal, use);
  if (!service) return nullptr;
  return std::make_unique<SimulatedRunService>(std::move(service));
}

}  // namespace corvelle_runner
