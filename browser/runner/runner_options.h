// Command line of corvelle-page-runner: what to load, where the plug-in
// lives, how long to wait and what to save.
#ifndef CORVELLE_BROWSER_RUNNER_OPTIONS_H
#define CORVELLE_BROWSER_RUNNER_OPTIONS_H

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvelle_runner {

// Exit codes of the runner.
enum ExitCode : int {
  kExitPassed = 0,
  kExitFailed = 1,
  kExitTimedOut = 2,
  kExitSetupError = 3,
};

// The condition awaited when --wait-for is not given.
inline constexpr const char* kDefaultWaitFor = "window.corvelleTestDone === true";
inline constexpr double kDefaultTimeoutSeconds = 30.0;
inline constexpr int kDefaultWidth = 1024;
inline constexpr int kDefaultHeight = 768;

struct RunnerOptions {
  QUrl page;
  // Folder searched for NPAPI plug-ins; empty with requirePlugin false.
  QString pluginDir;
  // False with --no-plugin: the page does not need the Corvelle plug-in.
  bool requirePlugin = true;
  double timeoutSeconds = kDefaultTimeoutSeconds;
  QString screenshotPath;
  QSize viewportSize{kDefaultWidth, kDefaultHeight};
  QString waitFor = QString::fromLatin1(kDefaultWaitFor);
  // --run-for: run this long and pass unless a script error occurred (or the
  // page reported a failure); 0: wait for the page to be done.
  double runForSeconds = 0;
  // --workbench: open the page in a window with the service panel and the
  // Web Inspector instead of running it to a verdict.
  bool workbench = false;
  // --scenario / --journal: the simulated service's scenario file and
  // journal file (absolute; empty: from the environment, as the service
  // reads it).
  QString scenarioPath;
  QString journalPath;
  // --plugin-log: show the plug-in's debug log (hidden by default).
  bool pluginLog = false;
  // --inspector PORT: serve QtWebKit's remote Web Inspector for the page on
  // this port (1 to 65535; 0: none), on the loopback address unless
  // --inspector-any-address.  The page run then ends after --run-for, or when
  // interrupted, not when the page is done.
  int inspectorPort = 0;
  bool inspectorAnyAddress = false;
  // --progress-fd FD: the descriptor of the progress channel
  // (progress_channel.h); -1: none.
  int progressFd = -1;
};

// Outcome of reading the command line.
struct ParseResult {
  enum class Action { kRun, kHelp, kError };
  Action action = Action::kError;
  RunnerOptions options;
  QString error;  // one line, for kError
};

// Reads the arguments (argv without the program name).  The plug-in folder
// is, in order of precedence: --plugin-dir, the environment's
// CORVELLE_PLUGIN_DIR (passed in as envPluginDir), builtInPluginDir.
ParseResult ParseRunnerOptions(const QStringList& args, const QString& envPluginDir,
                               const QString& builtInPluginDir);

// The usage text printed by --help and after a command-line error.
QString UsageText();

// The command line of a runner's main(): the options to run with; or none,
// with *exitCode set: the help (`usage`) printed, or the refusal reported in
// one line.  The progress channel, when asked for, is opened first, so that
// any later refusal reaches its reader too.
std::optional<RunnerOptions> RunnerOptionsOf(int argc, char** argv, const QString& usage,
                                             const QString& builtInPluginDir, int* exitCode);

// The usage text's option lines; without withQtWebKitOnly, only those of the
// options every engine's runner takes.
QString UsageOptionsText(bool withQtWebKitOnly);

// Reads "WxH" (each between 1 and 16384); false when malformed.
bool ParseSize(const QString& text, QSize* size);

// Turns the PAGE argument into a URL: "scheme://…", about: and data: are
// URLs, anything else a path (relative ones from the current folder).  A
// path that does not exist but does up to a "?" or "#" keeps the rest as the
// URL's query and fragment ("page.html?x=1").
QUrl PageUrlFromArgument(const QString& arg);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_RUNNER_OPTIONS_H
