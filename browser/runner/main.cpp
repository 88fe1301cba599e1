// corvelle-page-runner: runs one page in QtWebKit with the Corvelle plug-in.
// See browser/README.md.
#include <QApplication>
#include <QStringList>
#include <QWebView>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "page_runner.h"
#include "qor/standin.h"
#include "remote_debugging.h"
#include "run_files.h"
#include "run_service.h"
#include "runner_options.h"
#include "workbench.h"

#ifndef CORVELLE_DEFAULT_PLUGIN_DIR
#define CORVELLE_DEFAULT_PLUGIN_DIR ""
#endif

namespace {

using corvelle_runner::Report;

// Checks that need no engine: the page file and the plug-in folder exist,
// no output would overwrite an input, and an X display is there for the
// engine to use.  False after reporting why.
bool CheckSetup(const corvelle_runner::RunnerOptions& options,
                const corvelle_runner::RunFiles& files) {
  const QString problem = corvelle_runner::CheckRunFiles(options, files);
  if (!problem.isEmpty()) {
    Report(problem);
    return false;
  }
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if ((platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) &&
      qEnvironmentVariable("DISPLAY").isEmpty()) {
    Report(
        QStringLiteral("no X display (DISPLAY is not set): run it under Xvfb, e.g. through "
                       "browser/run-page.sh or xvfb-run -a"));
    return false;
  }
  if (platform.startsWith(QLatin1String("offscreen"))) {
    Report(
        QStringLiteral("warning: QtWebKit tends to crash on the offscreen platform; "
                       "use xcb under Xvfb"));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int exitCode = corvelle_runner::kExitSetupError;
  const std::optional<corvelle_runner::RunnerOptions> given =
      corvelle_runner::RunnerOptionsOf(argc, argv, corvelle_runner::UsageText(),
                                       QString::fromUtf8(CORVELLE_DEFAULT_PLUGIN_DIR), &exitCode);
  if (!given) return exitCode;
  const corvelle_runner::RunnerOptions& options = *given;
  const corvelle_runner::RunFiles files = corvelle_runner::RunFilesOf(
      options, qEnvironmentVariable("CORVELLE_SCENARIO"), qEnvironmentVariable("CORVELLE_JOURNAL"),
      qEnvironmentVariable("CORVELLE_CAPTURE"));
  if (!CheckSetup(options, files)) return corvelle_runner::kExitSetupError;
  // The service, before the page: on the desktop the simulated one, its
  // scenario read, then its journal opened.  The plug-in and the
  // workbench's panel reach it through the libQor stand-in.
  const std::unique_ptr<corvelle_runner::RunService> service = corvelle_runner::PrepareRunService(
      files, options.workbench ? corvelle_runner::ServiceUse::kWorkbench
                               : corvelle_runner::ServiceUse::kPageRun);
  if (!service) return corvelle_runner::kExitSetupError;
  // The page learns the journal's file from the environment (see RunnerPage).
  if (!files.scenario.isEmpty()) qputenv("CORVELLE_SCENARIO", files.scenario.toLocal8Bit());
  if (!files.journal.isEmpty()) qputenv("CORVELLE_JOURNAL", files.journal.toLocal8Bit());
  // The plug-in's debug log (every call, every event) drowns the page's own
  // messages; it is shown on request only.  Silenced through QOR_LOG, a line
  // is dropped before it is formatted (a sink that discards it would still
  // have every line formatted).
  if (!options.pluginLog) {
    qputenv("QOR_LOG", "0");
    qor::standin::SetLogSink(nullptr);  // reads QOR_LOG again
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("corvelle-page-runner"));
  if (options.workbench) {
    // The panel follows the file the service follows, however it was named.
    corvelle_runner::RunnerOptions shown = options;
    shown.scenarioPath = files.scenario;
    corvelle_runner::Workbench workbench(shown);
    std::unique_ptr<corvelle_runner::InterruptNotifier> interrupts;
    if (options.inspectorPort != 0) {
      const QString problem = corvelle_runner::ServeInspector(workbench.view()->page(), options);
      if (!problem.isEmpty()) {
        Report(problem);
        return corvelle_runner::kExitSetupError;
      }
      // Ctrl-C closes the window, as its close button does.
      interrupts = std::make_unique<corvelle_runner::InterruptNotifier>();
      QObject::connect(interrupts.get(), &corvelle_runner::InterruptNotifier::interrupted,
                       &workbench, &QWidget::close);
    }
    workbench.show();
    workbench.Start();
    if (QApplication::exec() != 0) return corvelle_runner::kExitSetupError;
    // A journal that lost records was reported when it happened.
    return service->JournalError().empty() ? corvelle_runner::kExitPassed
                                           : corvelle_runner::kExitFailed;
  }
  corvelle_runner::PageRunner runner(options, [&service] { return service->JournalError(); });
  if (!runner.Start()) return corvelle_runner::kExitSetupError;
  // Leaving main destroys the page and with it the plug-in instances.
  return QApplication::exec();
}
