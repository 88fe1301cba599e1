// corvelle-wpe-runner: runs one page in WPE WebKit (headless) with the
// Corvelle plug-in, hosted by the Corvelle extension.  See browser/README.md.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <utility>

#include "report.h"
#include "run_files.h"
#include "run_scenario.h"
#include "runner_options.h"
#include "wpe_page_runner.h"

#ifndef CORVELLE_DEFAULT_PLUGIN_DIR
#define CORVELLE_DEFAULT_PLUGIN_DIR ""
#endif
#ifndef CORVELLE_DEFAULT_WPE_EXTENSION_DIR
#define CORVELLE_DEFAULT_WPE_EXTENSION_DIR ""
#endif
#ifndef CORVELLE_INSTALLED_WPE_EXTENSION_DIR
#define CORVELLE_INSTALLED_WPE_EXTENSION_DIR "../lib/corvelle/wpe-extension"
#endif

namespace {

using corvelle_runner::Report;

constexpr char kProgram[] = "corvelle-wpe-runner";
constexpr char kExtensionFile[] = "libcorvelle-wpe.so";

QString UsageText() {
  return QStringLiteral(
             "Usage: corvelle-wpe-runner [options] PAGE\n"
             "Loads PAGE (an .html path, with a ?query if wanted, or a file:// URL) into WPE\n"
             "WebKit (headless: no display needed) with the Corvelle plug-in, hosted by the\n"
             "Corvelle extension; waits until the page is done, and prints its results\n"
             "(window.corvelleTestResults) as JSON on stdout.\n"
             "\n"
             "Options:\n") +
         corvelle_runner::UsageOptionsText(false) +
         QStringLiteral(
             "Not offered in WPE WebKit: --screenshot, --workbench, --inspector.\n"
             "\n"
             "The extension's folder: $CORVELLE_WPE_EXTENSION_DIR, else the installed one, else\n"
             "the build's.\n"
             "\n"
             "Exit status: 0 passed, 1 failed (or the web process crashed), 2 time-out,\n"
             "3 setup error (refused before the page runs, with one line).\n");
}

// What corvelle-page-runner offers and this runner cannot: one line, or ""
// when the options ask for none of it.
QString RefusedOption(const corvelle_runner::RunnerOptions& options) {
  const std::pair<bool, const char*> refusals[] = {
      {!options.screenshotPath.isEmpty(),
       "--screenshot is not offered in WPE WebKit (this version has no snapshot call)"},
      {options.workbench, "--workbench is not offered in WPE WebKit (use corvelle-page-runner)"},
      {options.inspectorPort != 0,
       "--inspector is not offered in WPE WebKit (use corvelle-page-runner)"},
  };
  for (const auto& [asked, line] : refusals) {
    if (asked) return QString::fromLatin1(line);
  }
  return QString();
}

bool HoldsExtension(const QString& folder) {
  return QFileInfo(QDir(folder).filePath(QLatin1String(kExtensionFile))).isFile();
}

// The extension's folder: the environment's, else the installed one beside
// this program, else the build's.  Empty when none holds the extension.
QString ExtensionFolder(QString* tried) {
  const QString fromEnvironment = qEnvironmentVariable("CORVELLE_WPE_EXTENSION_DIR");
  if (!fromEnvironment.isEmpty()) {
    *tried = fromEnvironment;
    return HoldsExtension(fromEnvironment) ? QDir(fromEnvironment).absolutePath() : QString();
  }
  const QString installed =
      QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                          .absoluteFilePath(QStringLiteral(CORVELLE_INSTALLED_WPE_EXTENSION_DIR)));
  if (HoldsExtension(installed)) return installed;
  *tried = QStringLiteral(CORVELLE_DEFAULT_WPE_EXTENSION_DIR);
  return HoldsExtension(*tried) ? *tried : QString();
}

}  // namespace

int main(int argc, char** argv) {
  corvelle_runner::SetReportProgram(kProgram);
  int exitCode = corvelle_runner::kExitSetupError;
  const std::optional<corvelle_runner::RunnerOptions> given = corvelle_runner::RunnerOptionsOf(
      argc, argv, UsageText(), QString::fromUtf8(CORVELLE_DEFAULT_PLUGIN_DIR), &exitCode);
  if (!given) return exitCode;
  const corvelle_runner::RunnerOptions& options = *given;
  if (const QString refused = RefusedOption(options); !refused.isEmpty()) {
    Report(refused);
    return corvelle_runner::kExitSetupError;
  }
  const corvelle_runner::RunFiles files = corvelle_runner::RunFilesOf(
      options, qEnvironmentVariable("CORVELLE_SCENARIO"), qEnvironmentVariable("CORVELLE_JOURNAL"),
      qEnvironmentVariable("CORVELLE_CAPTURE"));
  if (const QString problem = corvelle_runner::CheckRunFiles(options, files); !problem.isEmpty()) {
    Report(problem);
    return corvelle_runner::kExitSetupError;
  }
  // The service is made in the web process, by the libQor stand-in the
  // plug-in loads, from the environment; its scenario is checked here, before
  // the page runs, as the desktop runner checks it.  The journal is the
  // service's to open.
  if (const corvelle::sim::ScenarioResult loaded = corvelle_runner::ReadRunScenario(files.scenario);
      !loaded.scenario) {
    Report(corvelle_runner::ScenarioProblemLine(loaded));
    return corvelle_runner::kExitSetupError;
  }

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QLatin1String(kProgram));
  QString triedExtensionFolder;
  const QString extensionFolder = ExtensionFolder(&triedExtensionFolder);
  if (extensionFolder.isEmpty()) {
    Report(QStringLiteral("no %1 in %2 (build the corvelle-wpe target, or set "
                          "CORVELLE_WPE_EXTENSION_DIR)")
               .arg(QLatin1String(kExtensionFile),
                    corvelle_runner::PrintablePath(triedExtensionFolder)));
    return corvelle_runner::kExitSetupError;
  }
  if (const QString problem = corvelle_wpe::InitializeEngine(); !problem.isEmpty()) {
    Report(problem);
    return corvelle_runner::kExitSetupError;
  }
  // Inherited by the web process, which the engine starts with the view.
  qputenv("CORVELLE_SCENARIO", files.scenario.toLocal8Bit());
  qputenv("CORVELLE_JOURNAL", files.journal.toLocal8Bit());
  // The plug-in's debug log drowns the page's own messages; shown on request.
  if (!options.pluginLog) qputenv("QOR_LOG", "0");

  corvelle_wpe::ExtensionSetup extension;
  extension.folder = extensionFolder;
  extension.pluginDir = options.pluginDir;
  extension.journal = files.journal;
  extension.progress = options.progressFd >= 0;
  corvelle_wpe::WpePageRunner runner(options, std::move(extension));
  runner.Start();
  // Leaving main destroys the view and the context.
  return QCoreApplication::exec();
}
