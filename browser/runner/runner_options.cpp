/*
 * Turns the runner's command line into RunnerOptions. ParseRunnerOptions registers the file-level
 * option constants on a parser, handles --help first, then reads the page argument and each option
 * in turn, returning a one-line error at the first problem. The value parsers write their output
 * only on success, so a refused value never half-fills an option. RunnerOptionsOf wraps this for
 * main(): it builds the argument list, prints the usage or reports the error, and opens the
 * progress channel once the options are known to be good. The --help text is assembled from the
 * kOptionLines table.
 */
#include "runner_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "progress_channel.h"
#include "report.h"

namespace corvelle_runner {
namespace {

// Largest viewport side ParseSize accepts; the --size error message quotes it.
constexpr int kMaxSide = 16384;
// One day in seconds, the ceiling for --timeout and --run-for, matching the 86400 written in their
// error message.
constexpr double kMaxTimeoutSeconds = 24.0 * 3600.0;

// The options as the parser knows them; --help prints UsageText() instead
// of the parser's own text.
QCommandLineOption ValueOption(const char* name, const char* valueName) {
  // No description is given, because the parser's own help text is never printed.
  return QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(valueName));
}

const QCommandLineOption kPluginDirOption = ValueOption("plugin-dir", "DIR");
const QCommandLineOption kNoPluginOption(QStringLiteral("no-plugin"));
const QCommandLineOption kTimeoutOption = ValueOption("timeout", "SECONDS");
const QCommandLineOption kScreenshotOption = ValueOption("screenshot", "FILE");
const QCommandLineOption kSizeOption = ValueOption("size", "WxH");
const QCommandLineOption kWaitForOption = ValueOption("wait-for", "EXPRESSION");
const QCommandLineOption kRunForOption = ValueOption("run-for", "SECONDS");
const QCommandLineOption kWorkbenchOption(QStringLiteral("workbench"));
const QCommandLineOption kScenarioOption = ValueOption("scenario", "FILE");
const QCommandLineOption kJournalOption = ValueOption("journal", "FILE");
const QCommandLineOption kPluginLogOption(QStringLiteral("plugin-log"));
const QCommandLineOption kInspectorOption = ValueOption("inspector", "PORT");
const QCommandLineOption kInspectorAnyAddressOption(QStringLiteral("inspector-any-address"));
// The name comes from progress_channel.h, so the option and its error message share one spelling.
const QCommandLineOption kProgressFdOption = ValueOption(progress::kOption, "FD");
// Both -h and --help set this one option.
const QCommandLineOption kHelpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});

void AddOptions(QCommandLineParser* parser) {
  // In this mode a single dash also starts a long option, so "-timeout 5" reads like "--timeout
  // 5", and "-h" still matches the name "h".
  parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const QCommandLineOption* option :
       {&kPluginDirOption, &kNoPluginOption, &kTimeoutOption, &kScreenshotOption, &kSizeOption,
        &kWaitForOption, &kRunForOption, &kWorkbenchOption, &kScenarioOption, &kJournalOption,
        &kPluginLogOption, &kInspectorOption, &kInspectorAnyAddressOption, &kProgressFdOption,
        &kHelpOption}) {
    parser->addOption(*option);
  }
}

// Seconds for --timeout and --run-for: above 0, at most a day.
bool ParseSeconds(const QString& text, double* seconds) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value <= 0 || value > kMaxTimeoutSeconds) return false;
  *seconds = value;
  return true;
}

// A TCP port for --inspector: 1 to 65535, decimal digits only.
bool ParsePort(const QString& text, int* port) {
  // Five digits at most keep toInt from overflowing. "99999" matches here but fails the range
  // test, as does "0", while "080" reads as 80.
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,5}$"));
  if (!kDigits.match(text).hasMatch()) return false;
  const int value = text.toInt();
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

// A descriptor for --progress-fd: decimal digits, 3 or above (0 to 2 are
// the standard streams, which others write too).
bool ParseProgressFd(const QString& text, int* fd) {
  // Nine digits at most keep the value below 10^9, inside int, so toInt cannot overflow.
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,9}$"));
  if (!kDigits.match(text).hasMatch()) return false;
  const int value = text.toInt();
  // Only 0, 1 and 2 are refused here; whether the descriptor can be used is learnt when
  // RunnerOptionsOf opens the channel.
  if (value < 3) return false;
  *fd = value;
  return true;
}

QString AbsolutePath(const QString& path) {
  // A relative path resolves against the current folder at parse time, and cleanPath folds ".."
  // and doubled slashes without resolving links: "a/../j.log" run from /tmp becomes /tmp/j.log.
  return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Builds a kError result whose options stay at their defaults.
ParseResult Error(const QString& message) {
  ParseResult result;
  result.action = ParseResult::Action::kError;
  result.error = message;
  return result;
}

}  // namespace

namespace {

// The option lines of the usage text, each marked when only the QtWebKit
// runner offers it.
struct UsageLines {
  const char* text;
  bool qtWebKitOnly;
};

// One entry per block of usage lines, in the order --help prints them. qtWebKitOnly marks the
// screenshot block and the workbench/inspector block, which UsageOptionsText leaves out when asked
// for the lines every engine's runner takes.
constexpr UsageLines kOptionLines[] = {
    {"  --plugin-dir DIR       folder holding libnpcorvelle.so (default: $CORVELLE_PLUGIN_DIR,\n"
     "                         else the build's plug-in folder)\n"
     "  --no-plugin            the page does not need the Corvelle plug-in\n"
     "  --timeout SECONDS      how long to wait for the page (default 30)\n",
     false},
    {"  --screenshot FILE      save a PNG of the page\n", true},
    {"  --size WxH             viewport size (default 1024x768)\n"
     "  --wait-for EXPRESSION  script expression that turns true when the page is done\n"
     "                         (default: window.corvelleTestDone === true)\n"
     "  --run-for SECONDS      just run the page this long; it passes unless a script\n"
     "                         error occurs (or the page reports a failure)\n"
     "  --scenario FILE        scenario of the simulated service (else $CORVELLE_SCENARIO)\n"
     "  --journal FILE         journal of the simulated service (else $CORVELLE_JOURNAL);\n"
     "                         the page's CorvelleTest.readJournal() reads it\n"
     "  --plugin-log           show the plug-in's debug log on stderr (hidden by default)\n",
     false},
    {"  --workbench            open a window: the page, the service panel and the Web\n"
     "                         Inspector; runs until the window is closed\n"
     "  --inspector PORT       serve the Web Inspector for the page at http://127.0.0.1:PORT/\n"
     "                         (this machine only: whoever reaches it runs script in the\n"
     "                         page).  The run then does not end when the page is done: it\n"
     "                         ends after --run-for SECONDS, else at Ctrl-C (SIGINT or\n"
     "                         SIGTERM), and the page is judged then (--timeout counts\n"
     "                         only with --run-for)\n"
     "  --inspector-any-address  with --inspector: listen on every address of the machine\n"
     "                         instead (prints a warning)\n",
     true},
    {"  --progress-fd FD       write the page's progress (window.corvelleRunner.progress)\n"
     "                         and the runner's own messages to file descriptor FD (3 or\n"
     "                         above), one record a line; for a program that runs the\n"
     "                         runner (corvelle-device-check)\n"
     "  -h, --help             show this help\n",
     false},
};

}  // namespace

QString UsageOptionsText(bool withQtWebKitOnly) {
  QString text;
  for (const UsageLines& lines : kOptionLines) {
    // Blocks not marked qtWebKitOnly are always included.
    if (withQtWebKitOnly || !lines.qtWebKitOnly) text += QLatin1String(lines.text);
  }
  return text;
}

// The QtWebKit runner's usage, so every option block is included.
QString UsageText() {
  return QStringLiteral(
             "Usage: corvelle-page-runner [options] PAGE\n"
             "Loads PAGE (an .html path, with a ?query if wanted, or a file:// URL) into QtWebKit\n"
             "with the Corvelle plug-in, waits until the page is done, and prints its results\n"
             "(window.corvelleTestResults) as JSON on stdout.  Needs an X display: run it through\n"
             "run-page.sh (Xvfb), or with --workbench on your desktop (scripts/workbench.sh).\n"
             "\n"
             "Options:\n") +
         UsageOptionsText(true) +
         QStringLiteral(
             "\n"
             "Exit status: 0 passed, 1 failed (or the journal lost records), 2 time-out,\n"
             "3 setup error (refused before the page runs, with one line).\n");
}

bool ParseSize(const QString& text, QSize* size) {
  // Five digits each at most, so toInt cannot overflow; the range test then refuses 0 and anything
  // above kMaxSide, e.g. "20000x10". Either x or X separates the two numbers.
  static const QRegularExpression kPattern(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
  const QRegularExpressionMatch match = kPattern.match(text);
  if (!match.hasMatch()) return false;
  const int width = match.captured(1).toInt();
  const int height = match.captured(2).toInt();
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  *size = QSize(width, height);
  return true;
}

QUrl PageUrlFromArgument(const QString& arg) {
  // A URL is "scheme://…", or an about: or data: URL; anything else is a
  // path, even with a colon in it.
  static const QRegularExpression kUrl(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://|about:|data:)"),
                                       QRegularExpression::CaseInsensitiveOption);
  if (kUrl.match(arg).hasMatch()) return QUrl(arg);
  const QString path = QDir::current().absoluteFilePath(arg);
  const int cut = arg.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  // The whole argument is tried first as a file name, so an existing file whose name contains ? or
  // # loads as it stands. The part before the mark is tried only when the whole names no file and
  // the mark is not the first character.
  if (cut > 0 && !QFileInfo::exists(path)) {
    const QString file = QDir::current().absoluteFilePath(arg.left(cut));
    if (QFileInfo::exists(file)) {
      QUrl url = QUrl::fromLocalFile(file);
      const QString rest = arg.mid(cut);
      const int hash = rest.indexOf(QLatin1Char('#'));
      if (rest.startsWith(QLatin1Char('?'))) {
        // For "page.html?x=1#end", rest is "?x=1#end" and hash is 4, giving the query "x=1" and
        // the fragment "end". For "page.html#a?b" the cut falls at #, so there is no query and the
        // fragment is "a?b".
        url.setQuery(rest.mid(1, hash < 0 ? -1 : hash - 1));
      }
      if (hash >= 0) url.setFragment(rest.mid(hash + 1));
      return url;
    }
  }
  // Otherwise the absolute path becomes a file URL whether or not it exists; CheckRunFiles reports
  // a missing page later.
  return QUrl::fromLocalFile(path);
}

ParseResult ParseRunnerOptions(const QStringList& args, const QString& envPluginDir,
                               const QString& builtInPluginDir) {
  QCommandLineParser parser;
  AddOptions(&parser);
  QStringList withProgram = args;
  // QCommandLineParser::parse takes the first element as the program name, so one is put in front.
  withProgram.prepend(QStringLiteral("corvelle-page-runner"));
  // An unknown option, or an option missing its value, fails here, even alongside --help.
  if (!parser.parse(withProgram)) return Error(parser.errorText());
  // Help is answered before the page is looked for, so --help needs no page.
  if (parser.isSet(kHelpOption)) {
    ParseResult result;
    result.action = ParseResult::Action::kHelp;
    return result;
  }

  ParseResult result;
  RunnerOptions& options = result.options;
  const QStringList positional = parser.positionalArguments();
  // Exactly one page argument is required; with two or more, the message counts and lists them
  // all.
  if (positional.isEmpty()) return Error(QStringLiteral("no page given"));
  if (positional.size() > 1) {
    return Error(QStringLiteral("one page only, got %1 (%2)")
                     .arg(positional.size())
                     .arg(positional.join(QStringLiteral(", "))));
  }
  if (positional.front().isEmpty()) return Error(QStringLiteral("the page argument is empty"));
  options.page = PageUrlFromArgument(positional.front());
  // An argument taken as a URL that QUrl cannot parse is refused here, with QUrl's reason.
  if (!options.page.isValid()) {
    return Error(QStringLiteral("page %1 is not a valid URL: %2")
                     .arg(positional.front(), options.page.errorString()));
  }

  options.requirePlugin = !parser.isSet(kNoPluginOption);
  // Precedence runs --plugin-dir, then CORVELLE_PLUGIN_DIR, then the built-in folder. An explicit
  // empty --plugin-dir is refused rather than falling through, and with --no-plugin and neither
  // source given the folder stays empty.
  if (parser.isSet(kPluginDirOption)) {
    options.pluginDir = parser.value(kPluginDirOption);
    if (options.pluginDir.isEmpty()) return Error(QStringLiteral("--plugin-dir is empty"));
  } else if (!envPluginDir.isEmpty()) {
    options.pluginDir = envPluginDir;
  } else if (options.requirePlugin) {
    options.pluginDir = builtInPluginDir;
  }
  // Whichever folder was chosen is made absolute against the current folder and cleaned.
  if (!options.pluginDir.isEmpty()) {
    options.pluginDir = QDir::cleanPath(QDir::current().absoluteFilePath(options.pluginDir));
  }

  // Both options share one parser and one message, and names().front() puts "timeout" or "run-for"
  // into it. A refused value returns before anything is stored.
  for (const auto& [option, seconds] : {std::pair{&kTimeoutOption, &options.timeoutSeconds},
                                        std::pair{&kRunForOption, &options.runForSeconds}}) {
    if (parser.isSet(*option) && !ParseSeconds(parser.value(*option), seconds)) {
      return Error(QStringLiteral("--%1 wants a number of seconds above 0 and at most "
                                  "86400, got \"%2\"")
                       .arg(option->names().front(), parser.value(*option)));
    }
  }
  // The page runs for --run-for seconds; a --timeout shorter than that
  // would end it first.
  if (options.runForSeconds > 0 && !parser.isSet(kTimeoutOption)) {
    // For --run-for 100 without --timeout, this gives max(30, 130) = 130 seconds; an explicit
    // --timeout is kept as given.
    options.timeoutSeconds = std::max(options.timeoutSeconds, options.runForSeconds + 30.0);
  }
  options.workbench = parser.isSet(kWorkbenchOption);
  options.pluginLog = parser.isSet(kPluginLogOption);
  // This relies on runForSeconds having been parsed above; --wait-for counts by its presence
  // alone, even when its value is empty.
  if (options.workbench && (options.runForSeconds > 0 || parser.isSet(kWaitForOption))) {
    return Error(
        QStringLiteral("--workbench runs until its window is closed: it takes neither "
                       "--run-for nor --wait-for"));
  }
  // A refused port leaves inspectorPort at 0.
  if (parser.isSet(kInspectorOption) &&
      !ParsePort(parser.value(kInspectorOption), &options.inspectorPort)) {
    return Error(QStringLiteral("--inspector wants a port number from 1 to 65535, got \"%1\"")
                     .arg(parser.value(kInspectorOption)));
  }
  options.inspectorAnyAddress = parser.isSet(kInspectorAnyAddressOption);
  // Depends on the port parsed just above, where 0 means no --inspector was given.
  if (options.inspectorAnyAddress && options.inspectorPort == 0) {
    return Error(
        QStringLiteral("--inspector-any-address opens the Web Inspector to every "
                       "address: it needs --inspector PORT"));
  }
  // --wait-for conflicts with --inspector by presence alone, as it does with --workbench.
  if (options.inspectorPort != 0 && parser.isSet(kWaitForOption)) {
    return Error(
        QStringLiteral("--inspector keeps the page open until --run-for or Ctrl-C: it "
                       "takes no --wait-for"));
  }
  // The scenario and journal are stored absolute, while the screenshot below keeps its spelling as
  // given.
  for (const auto& [option, path] : {std::pair{&kScenarioOption, &options.scenarioPath},
                                     std::pair{&kJournalOption, &options.journalPath}}) {
    if (!parser.isSet(*option)) continue;
    if (parser.value(*option).isEmpty()) {
      return Error(QStringLiteral("--%1 is empty").arg(option->names().front()));
    }
    *path = AbsolutePath(parser.value(*option));
  }
  // Only the number is checked here; the channel itself is opened in RunnerOptionsOf.
  if (parser.isSet(kProgressFdOption) &&
      !ParseProgressFd(parser.value(kProgressFdOption), &options.progressFd)) {
    return Error(QStringLiteral("--%1 wants a file descriptor number, 3 or above, got \"%2\"")
                     .arg(QLatin1String(progress::kOption), parser.value(kProgressFdOption)));
  }
  // Without --size the 1024x768 default stays; a bad value is refused, never clamped.
  if (parser.isSet(kSizeOption) && !ParseSize(parser.value(kSizeOption), &options.viewportSize)) {
    return Error(QStringLiteral("--size wants WIDTHxHEIGHT (1 to %1 each), got \"%2\"")
                     .arg(kMaxSide)
                     .arg(parser.value(kSizeOption)));
  }
  if (parser.isSet(kScreenshotOption)) {
    options.screenshotPath = parser.value(kScreenshotOption);
    if (options.screenshotPath.isEmpty()) return Error(QStringLiteral("--screenshot is empty"));
  }
  if (parser.isSet(kWaitForOption)) {
    // Surrounding white space is trimmed, so an expression made only of spaces counts as empty.
    options.waitFor = parser.value(kWaitForOption).trimmed();
    if (options.waitFor.isEmpty()) return Error(QStringLiteral("--wait-for is empty"));
  }
  // Reached only when every check has passed; any earlier return keeps the kError default.
  result.action = ParseResult::Action::kRun;
  return result;
}

std::optional<RunnerOptions> RunnerOptionsOf(int argc, char** argv, const QString& usage,
                                             const QString& builtInPluginDir, int* exitCode) {
  QStringList args;
  // argv[0] is skipped because ParseRunnerOptions adds its own program name; arguments are decoded
  // with the local 8-bit encoding.
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const ParseResult parsed =
      ParseRunnerOptions(args, qEnvironmentVariable("CORVELLE_PLUGIN_DIR"), builtInPluginDir);
  switch (parsed.action) {
    case ParseResult::Action::kHelp:
      // The usage goes to stdout, and the run ends with exit status 0.
      std::fputs(usage.toLocal8Bit().constData(), stdout);
      *exitCode = kExitPassed;
      return std::nullopt;
    case ParseResult::Action::kError:
      // Parse errors are reported before any progress channel is open, so they reach stderr only,
      // with exit status 3.
      Report(QStringLiteral("%1 (see --help)").arg(parsed.error));
      *exitCode = kExitSetupError;
      return std::nullopt;
    case ParseResult::Action::kRun:
      break;
  }
  // The channel opens only after every option has passed its checks; failing to open it is also a
  // setup error.
  if (parsed.options.progressFd >= 0) {
    const QString problem = OpenProgressChannel(parsed.options.progressFd);
    if (!problem.isEmpty()) {
      Report(problem);
      *exitCode = kExitSetupError;
      return std::nullopt;
    }
  }
  return parsed.options;
}

}  // namespace corvelle_runner
