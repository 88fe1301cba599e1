// The service side of one run of the page runner: what the page's plug-in
// talks to, set up before the page loads.  The desktop runner makes the
// simulated service and installs it in the libQor stand-in
// (runner_service.cpp); the device kit's runner leaves the service to the
// platform's libQor, which the plug-in loads itself
// (device/runner_without_standin.cpp).  Each program links one of the two.
#ifndef CORVELLE_BROWSER_RUN_SERVICE_H
#define CORVELLE_BROWSER_RUN_SERVICE_H

#include <memory>
#include <string>

#include "run_files.h"

namespace corvelle_runner {

enum class ServiceUse {
  kPageRun,    // a scenario with problems is refused
  kWorkbench,  // it is shown in the panel, and followed once it is fixed
};

class RunService {
 public:
  virtual ~RunService() = default;
  // Why the journal lost records; empty while it has lost none.
  virtual std::string JournalError() = 0;
};

// The run's service, for the files of the run.  Null after reporting why in
// one line: a setup error.
std::unique_ptr<RunService> PrepareRunService(const RunFiles& files, ServiceUse use);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_RUN_SERVICE_H
