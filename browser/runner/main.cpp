// corvelle-page-runner: runs one page in QtWebKit with the Corvelle plug-in.
// See browser/README.md.
#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

#include "page_runner.h"
#include "plugin_folder.h"
#include "qor/standin.h"
#include "runner_options.h"
#include "workbench.h"

#ifndef CORVELLE_DEFAULT_PLUGIN_DIR
#define CORVELLE_DEFAULT_PLUGIN_DIR ""
#endif

namespace {

using corvelle_runner::Report;

// Checks that need no engine: the page file and the plug-in folder exist and
// an X display is there for the engine to use.  False after reporting why.
bool CheckSetup(const corvelle_runner::RunnerOptions& options) {
  if (options.page.isLocalFile()) {
    const QFileInfo page(options.page.toLocalFile());
    if (!page.exists()) {
      Report(QStringLiteral("page file %1 does not exist").arg(page.filePath()));
      return false;
    }
    if (!page.isFile()) {
      Report(QStringLiteral("page %1 is not a file").arg(page.filePath()));
      return false;
    }
  }
  if (!options.scenarioPath.isEmpty() && !QFileInfo(options.scenarioPath).isFile()) {
    Report(QStringLiteral("scenario file %1 does not exist").arg(options.scenarioPath));
    return false;
  }
  if (options.requirePlugin) {
    const QString problem = corvelle_runner::CheckPluginFolder(options.pluginDir);
    if (!problem.isEmpty()) {
      Report(problem);
      return false;
    }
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
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const corvelle_runner::ParseResult parsed =
      corvelle_runner::ParseRunnerOptions(args, qEnvironmentVariable("CORVELLE_PLUGIN_DIR"),
                                          QString::fromUtf8(CORVELLE_DEFAULT_PLUGIN_DIR));
  switch (parsed.action) {
    case corvelle_runner::ParseResult::Action::kHelp:
      std::fputs(corvelle_runner::UsageText().toLocal8Bit().constData(), stdout);
      return corvelle_runner::kExitPassed;
    case corvelle_runner::ParseResult::Action::kError:
      Report(QStringLiteral("%1 (see --help)").arg(parsed.error));
      return corvelle_runner::kExitSetupError;
    case corvelle_runner::ParseResult::Action::kRun:
      break;
  }
  const corvelle_runner::RunnerOptions& options = parsed.options;
  if (!CheckSetup(options)) return corvelle_runner::kExitSetupError;
  // The simulated service reads these when the plug-in first opens it.
  if (!options.scenarioPath.isEmpty()) qputenv("CORVELLE_SCENARIO", options.scenarioPath.toLocal8Bit());
  if (!options.journalPath.isEmpty()) qputenv("CORVELLE_JOURNAL", options.journalPath.toLocal8Bit());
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
    corvelle_runner::Workbench workbench(options);
    workbench.show();
    workbench.Start();
    return QApplication::exec() == 0 ? corvelle_runner::kExitPassed
                                     : corvelle_runner::kExitSetupError;
  }
  corvelle_runner::PageRunner runner(options);
  runner.Start();
  // Leaving main destroys the page and with it the plug-in instances.
  return QApplication::exec();
}
