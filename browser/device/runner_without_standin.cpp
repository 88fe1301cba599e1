// The page runner of the device kit.  On a device, libQor is the platform's
// own library, which has none of the stand-in's extras (qor/standin.h), and
// the runner must not load a libQor of its own: the plug-in it runs loads the
// platform's.  The runner's uses of the extras are answered here instead:
// there is no stand-in log to silence, no simulated service to make (so no
// scenario and no journal) and none to control (the workbench's service
// panel says so and stays disabled).
#include <QStringLiteral>
#include <memory>

#include "qor/standin.h"
#include "report.h"
#include "run_service.h"

namespace corvelle_runner {

namespace {

// The platform's service, which the plug-in reaches through the platform's
// libQor: nothing to set up, and no journal to lose records.
class PlatformService final : public RunService {
 public:
  std::string JournalError() override { return std::string(); }
};

}  // namespace

std::unique_ptr<RunService> PrepareRunService(const RunFiles& files, ServiceUse) {
  if (!files.scenario.isEmpty() || !files.journal.isEmpty()) {
    Report(QStringLiteral(
        "this page runner has no simulated service: a scenario or a journal cannot be used "
        "(the plug-in talks to the platform's libQor)"));
    return nullptr;
  }
  return std::make_unique<PlatformService>();
}

}  // namespace corvelle_runner

namespace qor {
namespace standin {

void SetLogSink(LogSink) {}

std::shared_ptr<ServiceControl> GetServiceControl() {
  return nullptr;
}

// The class's key function, which the stand-in defines: with it here go its
// type information and virtual table, which UndefinedBehaviorSanitizer's
// checks of the panel's calls refer to.
ServiceControl::~ServiceControl() = default;

}  // namespace standin
}  // namespace qor
