/*
 * Runs one page in QtWebKit unattended and turns its outcome into the exit code of the event loop.
 * PageRunner::Start configures the engine and page, may serve the inspector, arms a time-out timer
 * and a watchdog against a blocked main thread, and loads the page. OnLoadFinished checks that the
 * plug-in is registered, then runs for a fixed time, stays open for inspection, or polls the wait
 * condition. Poll, OnTimeout, OnRanFor and OnInterrupted all end in Finish, which acts once: it
 * stops the timers, arms an exit watchdog, prints the results, saves the screenshot, reports the
 * verdict and exits. RunnerPage sends console lines, script errors and dialogs to the report and
 * counts the script errors.
 */
#include "page_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "page_results.h"
#include "page_scripts.h"
#include "plugin_folder.h"
#include "run_files.h"

namespace corvelle_runner {
namespace {

// The condition is checked every 20 ms, fifty times a second.
constexpr int kPollIntervalMs = 20;
// How long past the time-out a blocked main thread is given before the
// watchdog ends the process: the time-out itself, within these bounds.
// (QtWebKit never asks to interrupt a long-running script, so a page stuck in
// a loop or in a plug-in call blocks the event loop and only this catches it.)
constexpr double kMinWatchdogGraceSeconds = 5.0;
// Examples of the hang limit: a 30 s time-out clamps its grace to 15, giving 45 s; 2 s clamps to
// 5, giving 7 s; 10 s stays 10, giving 20 s.
constexpr double kMaxWatchdogGraceSeconds = 15.0;
// How long finishing may take: results, screenshot, plug-in teardown, exit.
constexpr double kFinishingSeconds = 30.0;

// Names the plug-in file that handles the Corvelle type, "" when none does.
QString RegisteredPluginScript() {
  // The script returns '' when no MIME type is registered and '?' when the plug-in has no filename
  // or name, so any non-empty answer counts as registered.
  return QStringLiteral(
             "(function () {\n"
             "  var type = navigator.mimeTypes && navigator.mimeTypes['%1'];\n"
             "  if (!type) return '';\n"
             "  var plugin = type.enabledPlugin;\n"
             "  return plugin ? String(plugin.filename || plugin.name || '?') : '?';\n"
             "})()")
      .arg(QLatin1String(kCorvelleMimeType));
}

const char* LevelName(QWebPage::MessageLevel level) {
  switch (level) {
    case QWebPage::LogMessageLevel:
      return "log";
    case QWebPage::WarningMessageLevel:
      return "warn";
    case QWebPage::ErrorMessageLevel:
      return "error";
    case QWebPage::DebugMessageLevel:
      return "debug";
    case QWebPage::InfoMessageLevel:
      return "info";
  }
  // Only reached for a level outside the cases above.
  return "message";
}

QString Seconds(double seconds) {
  // Six significant digits: 2.5 shows as "2.5" and 30 as "30".
  return QString::number(seconds, 'g', 6);
}

std::string LineOf(const QString& message) {
  return ReportLine(message).toStdString();
}

}  // namespace

void ConfigureEngine(const QString& pluginDir) {
  // An empty folder gives an empty search path list rather than a list holding "".
  QWebSettings::setPluginSearchPaths(pluginDir.isEmpty() ? QStringList() : QStringList{pluginDir});
  QWebSettings* global = QWebSettings::globalSettings();
  global->setAttribute(QWebSettings::PluginsEnabled, true);
  global->setAttribute(QWebSettings::JavascriptEnabled, true);
}

QString WritePng(const QImage& image, const QString& path) {
  QFile file(path);
  QString why;
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    why = file.errorString();
  } else if (!image.save(&file, "PNG") || !file.flush()) {
    // A full disk shows only when the data is flushed.
    why = file.error() != QFileDevice::NoError ? file.errorString()
                                               : QStringLiteral("the PNG could not be made");
  }
  // Closing can fail too, so the file's error is checked again afterwards; an empty return means
  // the PNG was written.
  file.close();
  if (why.isEmpty() && file.error() != QFileDevice::NoError) why = file.errorString();
  if (why.isEmpty()) return QString();
  return QStringLiteral("could not write the screenshot %1: %2").arg(PrintablePath(path), why);
}

// The page may run script and plug-ins and read local files, but may not open windows or read
// remote URLs.
void ConfigurePage(QWebPage* page) {
  QWebSettings* settings = page->settings();
  settings->setAttribute(QWebSettings::PluginsEnabled, true);
  settings->setAttribute(QWebSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
}

// -------------------------------------------------------------- RunnerBridge

RunnerBridge::RunnerBridge(QString journal, QObject* parent)
    : QObject(parent), journal_(std::move(journal)) {}

void RunnerBridge::console(const QString& level, const QString& text, const QString& source,
                           int line) {
  // The flag is set so that OnConsoleMessage drops the next console-API message the engine
  // reports, leaving one line per message.
  skipNext_ = true;
  ReportPageOutput(PageOutputLine(ConsoleKind(level), source, line, text));
}

bool RunnerBridge::progress(const QString& text) {
  return ReportProgress(text);
}

bool RunnerBridge::TakeSkip() {
  // std::exchange reads and clears the flag in one step, so each bridge call skips at most one
  // message.
  return std::exchange(skipNext_, false);
}

// ---------------------------------------------------------------- RunnerPage

RunnerPage::RunnerPage(QObject* parent)
    : QWebPage(parent), bridge_(new RunnerBridge(qEnvironmentVariable("CORVELLE_JOURNAL"), this)) {
  connect(this, &QWebPage::consoleMessageReceived, this, &RunnerPage::OnConsoleMessage);
  // The window object is cleared for each new document, so the bridge and the console script are
  // added again on every load.
  connect(mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
          &RunnerPage::OnWindowCleared);
}

void RunnerPage::OnWindowCleared() {
  mainFrame()->addToJavaScriptWindowObject(QStringLiteral("corvelleRunner"), bridge_);
  mainFrame()->evaluateJavaScript(QString::fromLatin1(kWholeConsoleScript));
}

void RunnerPage::OnConsoleMessage(MessageSource source, MessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) {
  QString kind;
  if (source == ConsoleAPIMessageSource) {
    if (bridge_->TakeSkip()) return;
    kind = ConsoleKind(QLatin1String(LevelName(level)));
  } else if (source == JSMessageSource && level == ErrorMessageLevel) {
    kind = QStringLiteral("script error");
    // This count feeds JudgeResults, where it can fail a page that gives no verdict of its own.
    ++scriptErrors_;
  } else {
    kind = QStringLiteral("engine %1").arg(QLatin1String(LevelName(level)));
  }
  ReportPageOutput(PageOutputLine(kind, sourceID, lineNumber, message));
}

void RunnerPage::javaScriptAlert(QWebFrame*, const QString& message) {
  ReportPageOutput(QStringLiteral("alert: %1").arg(message));
}

bool RunnerPage::javaScriptConfirm(QWebFrame*, const QString& message) {
  ReportPageOutput(QStringLiteral("confirm (answered no): %1").arg(message));
  // The confirm is answered no without any dialog, so nothing waits for a person.
  return false;
}

bool RunnerPage::javaScriptPrompt(QWebFrame*, const QString& message, const QString&, QString*) {
  ReportPageOutput(QStringLiteral("prompt (cancelled): %1").arg(message));
  // Returning false reports the prompt as cancelled, and the result text is left as it is.
  return false;
}

// ---------------------------------------------------------------- PageRunner

PageRunner::PageRunner(RunnerOptions options, JournalError journalError)
    : options_(std::move(options)), journalError_(std::move(journalError)) {
  // The poll timer repeats; the time-out and run-for timers fire once.
  pollTimer_.setInterval(kPollIntervalMs);
  connect(&pollTimer_, &QTimer::timeout, this, &PageRunner::Poll);
  timeoutTimer_.setSingleShot(true);
  connect(&timeoutTimer_, &QTimer::timeout, this, &PageRunner::OnTimeout);
  runForTimer_.setSingleShot(true);
  connect(&runForTimer_, &QTimer::timeout, this, &PageRunner::OnRanFor);
}

PageRunner::~PageRunner() {
  watchdog_.Stop();
  // Deleting the view (and the page it owns) destroys the plug-in instances.
  view_.reset();
}

bool PageRunner::Start() {
  // The search path must be in place before the engine first scans for
  // plug-ins, which happens when the first page needs them.
  ConfigureEngine(options_.pluginDir);
  view_ = std::make_unique<QWebView>();
  // The page is a child of the view, so deleting the view deletes the page.
  page_ = new RunnerPage(view_.get());
  view_->setPage(page_);
  ConfigurePage(page_);
  const bool inspecting = options_.inspectorPort != 0;
  if (inspecting) {
    const QString problem = ServeInspector(page_, options_);
    if (!problem.isEmpty()) {
      Report(problem);
      return false;
    }
    // Signals are turned into a clean finish only for an inspected run, which otherwise has no
    // end.
    interrupts_ = std::make_unique<InterruptNotifier>();
    connect(interrupts_.get(), &InterruptNotifier::interrupted, this, &PageRunner::OnInterrupted);
  }

  view_->resize(options_.viewportSize);
  // SaveScreenshot sizes its image from the page's viewport, so the page gets the size as well as
  // the view.
  page_->setViewportSize(options_.viewportSize);
  view_->show();

  connect(page_, &QWebPage::loadFinished, this, &PageRunner::OnLoadFinished);
  // A page kept open for inspection has no time-out unless it runs for a
  // given time: a person is at it.
  if (!inspecting || options_.runForSeconds > 0) {
    // Seconds become milliseconds: 2.5 gives 2500.
    timeoutTimer_.start(static_cast<int>(options_.timeoutSeconds * 1000.0));
    const double hangSeconds =
        options_.timeoutSeconds +
        std::clamp(options_.timeoutSeconds, kMinWatchdogGraceSeconds, kMaxWatchdogGraceSeconds);
    watchdog_.Start(hangSeconds,
                    LineOf(QStringLiteral("time-out: the page kept the browser busy for %1 s (a "
                                          "script that never returns, or a plug-in call that "
                                          "never ends); no results")
                               .arg(Seconds(hangSeconds))),
                    kExitTimedOut);
  }
  // The load starts last, after loadFinished is connected and the timers are armed.
  view_->load(options_.page);
  return true;
}

QVariant PageRunner::Evaluate(const QString& script) {
  return page_->mainFrame()->evaluateJavaScript(script);
}

bool PageRunner::CheckPluginRegistered() {
  if (!options_.requirePlugin) return true;
  if (!Evaluate(RegisteredPluginScript()).toString().isEmpty()) return true;
  Report(DiagnoseMissingMimeType(options_.pluginDir, QLatin1String(kCorvelleMimeType)));
  return false;
}

void PageRunner::OnLoadFinished(bool ok) {
  // Guards against later loads, whether reloads or the page's own navigation.
  if (finished_ || loaded_) return;  // later loads: reloads or navigation by the page
  if (!ok) {
    Report(QStringLiteral("could not load page %1").arg(options_.page.toString()));
    Finish(Ending::kSetupError);
    return;
  }
  loaded_ = true;
  if (!CheckPluginRegistered()) {
    Finish(Ending::kSetupError);
    return;
  }
  // With a fixed run time the condition is never polled; OnRanFor ends the run.
  if (options_.runForSeconds > 0) {
    runForTimer_.start(static_cast<int>(options_.runForSeconds * 1000.0));
    return;
  }
  // Kept open for inspection until interrupted, whatever the page says.
  if (options_.inspectorPort != 0) return;
  // An immediate first poll lets a page that is already done finish without waiting a full
  // interval.
  Poll();
  if (!finished_) pollTimer_.start();
}

void PageRunner::OnRanFor() {
  if (finished_) return;
  Report(QStringLiteral("ran the page for %1 s").arg(Seconds(options_.runForSeconds)));
  Finish(Ending::kRanFor);
}

void PageRunner::OnInterrupted(const QString& signalName) {
  if (finished_) return;
  Report(QStringLiteral("ended by %1%2")
             .arg(signalName, loaded_ ? QString() : QStringLiteral(" before the page loaded")));
  Finish(Ending::kInterrupted);
}

void PageRunner::Poll() {
  if (finished_) return;
  const QVariantList answer =
      Evaluate(QString::fromStdString(WaitScript(options_.waitFor.toStdString()))).toList();
  // The poll keeps going; the text is only used by a later time-out message.
  if (answer.size() != 2) {
    lastWaitError_ = QStringLiteral("the condition could not be evaluated");
    return;
  }
  if (answer.at(0).toBool()) {
    Finish(Ending::kPageDone);
    return;
  }
  // The second element holds why the last check failed, which OnTimeout quotes.
  lastWaitError_ = answer.at(1).toString();
}

void PageRunner::OnTimeout() {
  if (finished_) return;
  // Example: "time-out after 10 s waiting for the page to make `x` true (its last check threw
  // ...)".
  QString message = QStringLiteral("time-out after %1 s ").arg(Seconds(options_.timeoutSeconds));
  if (!loaded_) {
    message += QStringLiteral("loading %1").arg(options_.page.toString());
  } else {
    message += QStringLiteral("waiting for the page to make `%1` true").arg(options_.waitFor);
    if (!lastWaitError_.isEmpty()) {
      message += QStringLiteral(" (its last check threw %1)").arg(lastWaitError_);
    }
  }
  Report(message);
  Finish(Ending::kTimedOut);
}

QString PageRunner::ReadResultsJson() {
  return Evaluate(QString::fromLatin1(kResultsScript)).toString();
}

QString PageRunner::SaveScreenshot() {
  QImage image(page_->viewportSize(), QImage::Format_ARGB32_Premultiplied);
  // A white fill keeps transparent parts of the page white in the PNG.
  image.fill(Qt::white);
  {
    // The painter's scope ends before the save, so painting is complete when the PNG is written.
    QPainter painter(&image);
    page_->mainFrame()->render(&painter);
  }
  return WritePng(image, options_.screenshotPath);
}

int PageRunner::ReportVerdict(const QString& results, bool screenshotSaved) {
  const Verdict verdict = JudgeResults(results, page_->scriptErrors());
  // A journal error makes the run fail even when the page passed, and it takes precedence over the
  // other checks below.
  const QString journalError = journalError_ ? QString::fromStdString(journalError_()) : QString();
  if (!journalError.isEmpty()) {
    // The run's record is incomplete: a failure, whatever the page reported.
    Report(verdict.passed ? QStringLiteral("FAILED: %1; the page itself passed (%2)")
                                .arg(journalError, verdict.summary)
                          : QStringLiteral("FAILED: %1; %2").arg(verdict.summary, journalError));
    return kExitFailed;
  }
  if (!verdict.passed) {
    Report(QStringLiteral("FAILED: %1").arg(verdict.summary));
    return kExitFailed;
  }
  if (!screenshotSaved) {
    Report(QStringLiteral("the page passed (%1), but its screenshot was not saved")
               .arg(verdict.summary));
    // A passing page whose screenshot is missing ends as a setup error, not as a page failure.
    return kExitSetupError;
  }
  Report(QStringLiteral("passed: %1").arg(verdict.summary));
  return kExitPassed;
}

void PageRunner::Finish(Ending ending) {
  if (finished_) return;
  // Set first, so every timer, poll or signal that arrives later returns at once.
  finished_ = true;
  pollTimer_.stop();
  timeoutTimer_.stop();
  runForTimer_.stop();
  watchdog_.Stop();
  // From here on: reading the results, the screenshot, destroying the page.
  ArmExitWatchdog(kFinishingSeconds,
                  LineOf(QStringLiteral("time-out: finishing took over %1 s (plug-in teardown "
                                        "hung?)")
                             .arg(Seconds(kFinishingSeconds))),
                  kExitTimedOut);

  // Only a page that is done, a run for a fixed time or an interrupt gets a verdict. A time-out
  // keeps kExitTimedOut, and any other ending keeps kExitSetupError.
  int exitCode = ending == Ending::kTimedOut ? kExitTimedOut : kExitSetupError;
  if (loaded_) {
    // Whatever the page has reported so far is printed, also after a time-out.
    const QString results = ReadResultsJson();
    // The results go to standard output as one line, with "null" when the page left none.
    const QByteArray text = (results.isEmpty() ? QStringLiteral("null") : results).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed so that the line is out before the screenshot and the exit.
    std::fflush(stdout);
    // Saved before the verdict, which says so when it could not be.
    const bool wantsScreenshot = !options_.screenshotPath.isEmpty();
    // Saved before the verdict so that ReportVerdict knows whether the screenshot exists.
    const QString screenshotError = wantsScreenshot ? SaveScreenshot() : QString();
    if (!screenshotError.isEmpty()) Report(screenshotError);
    if (ending == Ending::kPageDone || ending == Ending::kRanFor ||
        ending == Ending::kInterrupted) {
      exitCode = ReportVerdict(results, screenshotError.isEmpty());
    }
    if (wantsScreenshot && screenshotError.isEmpty()) {
      Report(QStringLiteral("screenshot saved to %1")
                 .arg(PrintablePath(QFileInfo(options_.screenshotPath).absoluteFilePath())));
    }
  }
  // Ends the event loop with this code, which main returns.
  QCoreApplication::exit(exitCode);
}

}  // namespace corvelle_runner
