// The simulated service of a run of the page runner or the workbench: made
// here, not by the libQor stand-in on first use, so that a scenario or a
// journal that cannot be used is known before the page runs.
#ifndef CORVELLE_BROWSER_RUNNER_SERVICE_H
#define CORVELLE_BROWSER_RUNNER_SERVICE_H

#include <QString>
#include <memory>

#include "run_service.h"
#include "simulator/service.h"

namespace corvelle_runner {

// Reads the scenario (`scenario`; empty: the built-in one), then opens the
// journal (`journal`; empty: none).  Null after reporting why in one line:
// a journal that cannot be written, a scenario that cannot be read, or, for
// a page run, one with problems.  The workbench reports those and gets a
// service that answers every command with an error until the file is fixed.
std::shared_ptr<corvelle::sim::Service> CreateRunService(const QString& scenario,
                                                         const QString& journal, ServiceUse use);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_RUNNER_SERVICE_H
