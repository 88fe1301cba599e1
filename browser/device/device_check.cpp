// corvelle-device-check: runs the device check page (pages/device-check.html)
// in the device kit's page runner, against the plug-in and the libQor
// installed on the device, and writes the report: a line per check on stdout
// (and to --report FILE), JUnit XML (--junit FILE), and the exit status.
// See docs/device-check.md.
#include <sys/wait.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <cstdio>

#include "check_report.h"
#include "child_process.h"
#include "progress_channel.h"
#include "run_files.h"

namespace {

using corvelle_device::kExitSetupError;

constexpr int kDefaultTimeoutSeconds = 900;
// How long past its own time-out the runner (with its watchdogs) may take
// before it is stopped from here.
constexpr int kStopGraceSeconds = 120;
const char kXvfbScreen[] = "-screen 0 1280x1024x24 -noreset";

void Say(const QString& line) {
  const QByteArray text = QStringLiteral("corvelle-device-check: %1\n").arg(line).toUtf8();
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
}

void Print(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

struct Options {
  QString plan;
  QString junit;
  QString report;
  QString runner;
  QString pages;
  QString pluginDir;
  QStringList emulator;
  int timeoutSeconds = kDefaultTimeoutSeconds;
  bool xvfb = false;
  bool wpe = false;  // the pages run in WPE WebKit (corvelle-wpe-runner)
};

// The engines the pages can run in, and each one's runner, beside this
// program (`base`).
struct Engine {
  const char* name;
  const char* runner;  // relative to `base`
};
constexpr Engine kEngines[] = {
    {"qtwebkit", "/../libexec/corvelle/corvelle-page-runner"},
    {"wpe", "/corvelle-wpe-runner"},
};

// Reads the command line; false after saying what is wrong (or printing the
// help, with *help set).
bool ParseOptions(const QStringList& arguments, Options* options, bool* help) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Checks the Corvelle plug-in on this device against its libQor, in QtWebKit\n"
                     "(or, with --engine wpe, in WPE WebKit).\n"
                     "Exit status: 0 every check passed, 1 a check failed, 3 nothing was checked\n"
                     "(see the message), 4 no check failed but some were skipped."));
  const QString base = QCoreApplication::applicationDirPath();
  const QCommandLineOption plan(QStringLiteral("plan"),
                                QStringLiteral("The event plan: which calls make the service raise each event (JSON)."),
                                QStringLiteral("FILE"));
  const QCommandLineOption junit(QStringLiteral("junit"), QStringLiteral("Write the report as JUnit XML."),
                                 QStringLiteral("FILE"));
  const QCommandLineOption report(QStringLiteral("report"),
                                  QStringLiteral("Write the report's lines to FILE too."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption pluginDir(QStringLiteral("plugin-dir"),
                                     QStringLiteral("Folder of the plug-in (default: %1).")
                                         .arg(QDir::cleanPath(base + QStringLiteral("/../lib/mozilla/plugins"))),
                                     QStringLiteral("DIR"));
  const QCommandLineOption engine(
      QStringLiteral("engine"),
      QStringLiteral("The engine the pages run in: qtwebkit (default) or wpe (WPE WebKit, through "
                     "the corvelle-wpe package's runner; no X display needed)."),
      QStringLiteral("ENGINE"));
  const QCommandLineOption runner(QStringLiteral("runner"),
                                  QStringLiteral("The page runner (default: %1, with --engine wpe %2).")
                                      .arg(QDir::cleanPath(base + QLatin1String(kEngines[0].runner)),
                                           QDir::cleanPath(base + QLatin1String(kEngines[1].runner))),
                                  QStringLiteral("PROGRAM"));
  const QCommandLineOption pages(QStringLiteral("pages"),
                                 QStringLiteral("Folder of the check pages (default: %1).")
                                     .arg(QDir::cleanPath(base + QStringLiteral("/../share/corvelle/device-check"))),
                                 QStringLiteral("DIR"));
  const QCommandLineOption timeout(QStringLiteral("timeout"),
                                   QStringLiteral("Time allowed for the checks (default %1).").arg(kDefaultTimeoutSeconds),
                                   QStringLiteral("SECONDS"));
  const QCommandLineOption xvfb(QStringLiteral("xvfb"),
                                QStringLiteral("Run the page on a private Xvfb even when DISPLAY is set "
                                               "(without DISPLAY it always is)."));
  const QCommandLineOption emulator(QStringLiteral("emulator"),
                                    QStringLiteral("Start the runner through PROGRAM (e.g. qemu-arm, to run the "
                                                   "device's runner on another machine); split at spaces."),
                                    QStringLiteral("PROGRAM"));
  parser.addOptions({plan, junit, report, pluginDir, engine, runner, pages, timeout, xvfb, emulator});
  const QCommandLineOption helpOption = parser.addHelpOption();
  QStringList withProgram = arguments;
  withProgram.prepend(QStringLiteral("corvelle-device-check"));
  if (!parser.parse(withProgram)) {
    Say(parser.errorText() + QStringLiteral(" (see --help)"));
    return false;
  }
  if (parser.isSet(helpOption)) {
    *help = true;
    Print(parser.helpText());
    return false;
  }
  if (!parser.positionalArguments().isEmpty()) {
    Say(QStringLiteral("unexpected argument %1 (see --help)").arg(parser.positionalArguments().front()));
    return false;
  }
  options->plan = parser.value(plan);
  options->junit = parser.value(junit);
  options->report = parser.value(report);
  options->pluginDir = parser.isSet(pluginDir) ? parser.value(pluginDir)
                                               : QDir::cleanPath(base + QStringLiteral("/../lib/mozilla/plugins"));
  const Engine* chosen = &kEngines[0];
  if (parser.isSet(engine)) {
    chosen = nullptr;
    for (const Engine& known : kEngines) {
      if (parser.value(engine) == QLatin1String(known.name)) chosen = &known;
    }
    if (chosen == nullptr) {
      Say(QStringLiteral("--engine is qtwebkit or wpe, not %1").arg(parser.value(engine)));
      return false;
    }
  }
  options->wpe = chosen == &kEngines[1];
  options->runner = parser.isSet(runner) ? parser.value(runner)
                                         : QDir::cleanPath(base + QLatin1String(chosen->runner));
  options->pages = parser.isSet(pages) ? parser.value(pages)
                                       : QDir::cleanPath(base + QStringLiteral("/../share/corvelle/device-check"));
  options->emulator = parser.value(emulator).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  options->xvfb = parser.isSet(xvfb);
  if (parser.isSet(timeout)) {
    bool ok = false;
    options->timeoutSeconds = parser.value(timeout).toInt(&ok);
    if (!ok || options->timeoutSeconds < 1 || options->timeoutSeconds > 86400) {
      Say(QStringLiteral("--timeout wants whole seconds from 1 to 86400, not %1").arg(parser.value(timeout)));
      return false;
    }
  }
  return true;
}

// The page runs on a private Xvfb unless it can run on the display at hand;
// WPE WebKit's runner needs no display.
bool UseXvfb(const Options& options) {
  if (options.wpe) return false;
  return options.xvfb || qEnvironmentVariable("DISPLAY").isEmpty();
}

// What must be in place before the runner starts; "" or the problem.
QString CheckSetup(const Options& options, const QString& page) {
  if (UseXvfb(options) && QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) {
    return QStringLiteral("no X display: DISPLAY is not set (or --xvfb given) and xvfb-run is not "
                          "installed (apt-get install xvfb xauth)");
  }
  if (!QFileInfo(page).isFile()) return QStringLiteral("no check page at %1 (see --pages)").arg(page);
  if (!QFileInfo(options.runner).isFile() || !QFileInfo(options.runner).isExecutable()) {
    return QStringLiteral("no page runner at %1 (see --runner)").arg(options.runner);
  }
  if (!QFileInfo(options.pluginDir).isDir()) {
    return QStringLiteral("plug-in folder %1 does not exist (see --plugin-dir)").arg(options.pluginDir);
  }
  if (!options.plan.isEmpty()) {
    const QString problem = corvelle_device::CheckPlanSyntax(options.plan);
    if (!problem.isEmpty()) return QStringLiteral("event plan: %1").arg(problem);
  }
  return QString();
}

// No output may take the place of an input, nor of another output; "" or
// the problem.  The plug-in's capture (CORVELLE_CAPTURE, which the runner
// passes on to the plug-in) is written during the check too, so it counts as
// an output.
QString CheckOutputs(const Options& options) {
  QStringList inputs = {options.runner, options.plan};
  for (const QFileInfo& file : QDir(options.pages).entryInfoList(QDir::Files)) {
    inputs << file.filePath();
  }
  const QString capture = qEnvironmentVariable("CORVELLE_CAPTURE");
  for (const QString& output : {options.junit, options.report, capture}) {
    if (output.isEmpty()) continue;
    for (const QString& input : inputs) {
      if (!input.isEmpty() && corvelle_runner::SameFile(output, input)) {
        return QStringLiteral("%1 is one of the check's inputs and is not overwritten").arg(output);
      }
    }
  }
  if (!options.junit.isEmpty() && !options.report.isEmpty() &&
      corvelle_runner::SameFile(options.junit, options.report)) {
    return QStringLiteral("--junit and --report name the same file");
  }
  if (!capture.isEmpty()) {
    for (const QString& output : {options.junit, options.report}) {
      if (!output.isEmpty() && corvelle_runner::SameFile(capture, output)) {
        return QStringLiteral("%1 is the plug-in's capture (CORVELLE_CAPTURE) and is not overwritten")
            .arg(output);
      }
    }
  }
  // Found out now rather than after the checks have run.
  for (const QString& output : {options.junit, options.report}) {
    if (output.isEmpty()) continue;
    const QFileInfo file(output);
    if (file.isDir()) return QStringLiteral("%1 is a folder").arg(output);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
      return QStringLiteral("cannot write %1: its folder %2 is missing or not writable")
          .arg(output, folder.filePath());
    }
  }
  return QString();
}

// Writes `data` to `path` whole or not at all; "" or the problem.
QString WriteFile(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    return QStringLiteral("could not write %1: %2").arg(path, file.errorString());
  }
  return QString();
}

// Runs the runner (under Xvfb, through the emulator) with the check page.
// Its progress channel goes to `progress`; its stderr (the page's console,
// the plug-in's and the library's log) is passed on to ours, and nothing of
// it is read.
corvelle_device::RunEnd RunPage(const Options& options, const QUrl& page,
                                corvelle_device::ProgressReader* progress) {
  using corvelle_device::RunEnd;
  RunEnd notStarted;
  notStarted.kind = RunEnd::Kind::kNotStarted;
  notStarted.runner = options.runner;
  corvelle_device::ChildProcess child;
  const int channel = child.OpenChannel(&notStarted.what);
  if (channel < 0) return notStarted;

  QStringList command = options.emulator;
  command << options.runner << QStringLiteral("--plugin-dir") << options.pluginDir
          << QStringLiteral("--timeout") << QString::number(options.timeoutSeconds)
          << QStringLiteral("--%1").arg(QLatin1String(corvelle_runner::progress::kOption))
          << QString::number(channel) << page.toString(QUrl::FullyEncoded);
  const bool useXvfb = UseXvfb(options);
  if (useXvfb) {
    command = QStringList{QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
                          QString::fromLatin1(kXvfbScreen)} +
              command;
    // QtWebKit needs a real X connection; its "offscreen" platform crashes.
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  // Keep Qt from asking for a per-user runtime folder.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
  }

  notStarted.what = child.Start(command);
  if (!notStarted.what.isEmpty()) return notStarted;

  QByteArray errors;
  QByteArray records;
  // Whole records to `progress`; with `all`, an unfinished last one too
  // (which then cannot be read and is noted as such).
  const auto takeRecords = [&](bool all) {
    for (;;) {
      int newline = records.indexOf('\n');
      if (newline < 0) {
        if (!all || records.isEmpty()) return;
        newline = records.size();
      }
      progress->Read(QString::fromUtf8(records.left(newline)));
      records.remove(0, newline + 1);
    }
  };
  const auto passErrors = [&] {
    std::fwrite(errors.constData(), 1, static_cast<size_t>(errors.size()), stderr);
    errors.clear();
  };

  QElapsedTimer clock;
  clock.start();
  const qint64 limitMs = (static_cast<qint64>(options.timeoutSeconds) + kStopGraceSeconds) * 1000;
  int status = 0;
  bool stopped = false;
  // Until the child has ended and its output is read (what a process it
  // left behind still holds open is given a moment, not waited for).
  qint64 endedAtMs = -1;
  for (;;) {
    const bool open = child.Read(200, &errors, &records);
    passErrors();
    takeRecords(false);
    if (endedAtMs < 0 && child.Ended(&status)) endedAtMs = clock.elapsed();
    if (endedAtMs >= 0 && (!open || clock.elapsed() - endedAtMs > 2000)) break;
    if (endedAtMs < 0 && clock.elapsed() > limitMs) {
      stopped = true;
      child.Stop();
      child.Ended(&status);
      break;
    }
  }
  passErrors();
  takeRecords(true);

  RunEnd end;
  end.runner = options.runner;
  if (stopped) {
    end.kind = RunEnd::Kind::kTimedOut;
  } else if (WIFSIGNALED(status)) {
    end.kind = RunEnd::Kind::kCrashed;
    end.what = QStringLiteral("the page runner was ended by signal %1").arg(WTERMSIG(status));
  } else {
    end.kind = RunEnd::Kind::kExited;
    end.exitCode = WEXITSTATUS(status);
    // A signal ends the shell or emulator in between with 128 + its number.
    if (end.exitCode > 128 && end.exitCode < 160) {
      end.kind = RunEnd::Kind::kCrashed;
      end.what = QStringLiteral("the page runner was ended by signal %1").arg(end.exitCode - 128);
    }
  }
  return end;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  Options options;
  bool help = false;
  if (!ParseOptions(arguments, &options, &help)) return help ? 0 : kExitSetupError;

  const QString outputsProblem = CheckOutputs(options);
  if (!outputsProblem.isEmpty()) {
    Say(outputsProblem);
    return kExitSetupError;
  }

  const QString pagePath = QDir(options.pages).absoluteFilePath(QStringLiteral("device-check.html"));
  corvelle_device::Report report;
  const QString problem = CheckSetup(options, pagePath);
  if (!problem.isEmpty()) {
    report.setupError = problem;
    report.status = kExitSetupError;
  } else {
    QUrl page = QUrl::fromLocalFile(pagePath);
    if (!options.plan.isEmpty()) {
      QUrlQuery query;
      query.addQueryItem(QStringLiteral("plan"), QFileInfo(options.plan).absoluteFilePath());
      page.setQuery(query);
    }
    corvelle_device::ProgressReader progress;
    const corvelle_device::RunEnd end = RunPage(options, page, &progress);
    report = corvelle_device::BuildReport(progress, end);
  }

  const QString lines = corvelle_device::ReportLines(report);
  if (report.setupError.isEmpty()) {
    Print(lines);
  } else {
    const QByteArray text = lines.toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  }
  int status = report.status;
  QStringList writeProblems;
  if (!options.report.isEmpty()) {
    const QString written = WriteFile(options.report, lines.toUtf8());
    if (!written.isEmpty()) writeProblems << written;
  }
  if (!options.junit.isEmpty()) {
    const QString written = WriteFile(options.junit, corvelle_device::JUnitXml(report));
    if (!written.isEmpty()) writeProblems << written;
  }
  for (const QString& line : writeProblems) Say(line);
  // A report that was not written is no report: the run fails as a set-up error.
  if (!writeProblems.isEmpty()) status = kExitSetupError;
  return status;
}
