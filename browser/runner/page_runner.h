// Loads one page into QtWebKit with plug-ins enabled, waits until the page
// says it is done, and reports what the page found.
#ifndef CORVELLE_BROWSER_PAGE_RUNNER_H
#define CORVELLE_BROWSER_PAGE_RUNNER_H

#include <QImage>
#include <QObject>
#include <QTimer>
#include <QWebPage>
#include <functional>
#include <memory>
#include <string>

#include "remote_debugging.h"
#include "report.h"
#include "runner_options.h"
#include "watchdog.h"

class QWebView;

namespace corvelle_runner {

// Sets up the engine once per process: plug-ins from `pluginDir` only
// (before the engine first scans for them), script and plug-ins enabled.
void ConfigureEngine(const QString& pluginDir);
// What every page of the runner allows: plug-ins, script, local files.
void ConfigurePage(QWebPage* page);

// Writes `image` to `path` as PNG, every byte of it; "" when it was,
// else the one line that says why not.
QString WritePng(const QImage& image, const QString& path);

// What the runner shows to the page's script as window.corvelleRunner: the
// journal file of the simulated service, the way its console calls reach
// the runner whole (every argument, the caller's place), and the progress
// channel.
class RunnerBridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString journal READ journal CONSTANT)

 public:
  RunnerBridge(QString journal, QObject* parent);
  QString journal() const { return journal_; }
  // A console call with every argument written out; `source` and `line`
  // name the caller.
  Q_INVOKABLE void console(const QString& level, const QString& text, const QString& source,
                           int line);
  // Writes `text` to the progress channel (progress_channel.h); false when
  // the runner has none.  Only what the page hands here travels there.
  Q_INVOKABLE bool progress(const QString& text);
  // The engine's own report of the same call (its first argument only)
  // follows at once; it is skipped.
  bool TakeSkip();

 private:
  QString journal_;
  bool skipNext_ = false;
};

// A page that sends console output and script errors to stderr and never
// opens a dialog.  Console calls are printed with all their arguments (the
// engine reports only the first), for a page run and the workbench alike;
// the Web Inspector still gets every call as the page made it.
class RunnerPage : public QWebPage {
  Q_OBJECT

 public:
  explicit RunnerPage(QObject* parent);
  // Uncaught script errors reported since the page was created.
  int scriptErrors() const { return scriptErrors_; }

 private slots:
  void OnConsoleMessage(MessageSource source, MessageLevel level, const QString& message,
                        int lineNumber, const QString& sourceID);
  void OnWindowCleared();

 protected:
  void javaScriptAlert(QWebFrame* frame, const QString& message) override;
  bool javaScriptConfirm(QWebFrame* frame, const QString& message) override;
  bool javaScriptPrompt(QWebFrame* frame, const QString& message, const QString& defaultValue,
                        QString* result) override;

 private:
  RunnerBridge* bridge_;
  int scriptErrors_ = 0;
};

class PageRunner : public QObject {
  Q_OBJECT

 public:
  // Why the journal lost records, "" while it lost none.
  using JournalError = std::function<std::string()>;
  PageRunner(RunnerOptions options, JournalError journalError);
  ~PageRunner() override;

  // Prepares the engine and starts loading the page; the outcome arrives
  // as the event loop's exit code.  False, after reporting why, when the run
  // cannot start (the Web Inspector's port cannot be served): nothing ran.
  bool Start();

 private slots:
  void OnLoadFinished(bool ok);
  void Poll();
  void OnTimeout();
  void OnRanFor();
  void OnInterrupted(const QString& signalName);

 private:
  QVariant Evaluate(const QString& script);
  // False and reported when the Corvelle type is not registered.
  bool CheckPluginRegistered();
  QString ReadResultsJson();
  // "" when saved, else the line that says why not.
  QString SaveScreenshot();
  // Prints the verdict on the page's results and on the run's outputs;
  // answers the exit code.
  int ReportVerdict(const QString& results, bool screenshotSaved);
  enum class Ending { kPageDone, kRanFor, kInterrupted, kTimedOut, kSetupError };
  // Prints the results, saves the screenshot and ends the event loop with
  // the exit code.
  void Finish(Ending ending);

  RunnerOptions options_;
  JournalError journalError_;
  std::unique_ptr<QWebView> view_;
  RunnerPage* page_ = nullptr;  // owned by view_
  QTimer pollTimer_;
  QTimer timeoutTimer_;
  QTimer runForTimer_;
  HangWatchdog watchdog_;
  // With --inspector: Ctrl-C ends the run (and judges the page).
  std::unique_ptr<InterruptNotifier> interrupts_;
  bool loaded_ = false;
  bool finished_ = false;
  QString lastWaitError_;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_PAGE_RUNNER_H
