// Loads one page into WPE WebKit (headless, the fdo backend's shared-memory
// buffers), where the Corvelle extension (libcorvelle-wpe.so) hosts the
// plug-in, waits until the page says it is done, and reports what the page
// found: the WPE counterpart of page_runner.h, with the same messages.
#ifndef CORVELLE_WPE_PAGE_RUNNER_H
#define CORVELLE_WPE_PAGE_RUNNER_H

// The engine's headers first: GLib's own use the names Qt's keywords take
// (the target is built without them, QT_NO_KEYWORDS).
#include <wpe/webkit.h>

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "runner_options.h"
#include "watchdog.h"

namespace corvelle_wpe {

// Sets the process up for WPE WebKit's fdo backend: once, before the first
// view.  "" when it is, else the one line that says why not.
QString InitializeEngine();

// What the web process's extension gets: the folder it is loaded from and
// what it is told (wpe/wpe_protocol.h).
struct ExtensionSetup {
  QString folder;
  QString pluginDir;
  QString journal;
  bool progress = false;
};

class WpePageRunner {
 public:
  WpePageRunner(corvelle_runner::RunnerOptions options, ExtensionSetup extension);
  ~WpePageRunner();
  WpePageRunner(const WpePageRunner&) = delete;
  WpePageRunner& operator=(const WpePageRunner&) = delete;

  // Makes the view and starts loading the page; the outcome arrives as the
  // event loop's exit code.
  void Start();

 private:
  // The answer of a script run in the page: the value, or null with why not.
  using ScriptDone = std::function<void(JSCValue* value, const QString& error)>;
  void RunScript(const std::string& script, ScriptDone done);
  static void OnScriptFinished(GObject* view, GAsyncResult* result, gpointer data);
  static void OnUnloadAnswered(GObject* view, GAsyncResult* result, gpointer data);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                               GError* error, gpointer self);
  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self);

  void OnLoadFinished();
  void Poll();
  void OnTimeout();
  void OnRanFor();
  void OnResultsTimeout();
  void OnUnloadTimeout();
  bool HandleUserMessage(WebKitUserMessage* message);

  enum class Ending { kPageDone, kRanFor, kTimedOut, kSetupError };
  // Reads and prints the results, judges them, unloads the page and ends
  // the event loop with the exit code.
  void Finish(Ending ending);
  void PrintResults(const QString& results);
  void Unload();
  void End();

  corvelle_runner::RunnerOptions options_;
  ExtensionSetup extension_;
  struct View;  // the engine's objects, made by Start
  std::unique_ptr<View> view_;
  // Cancelled when the runner goes: answers that come later touch nothing.
  GCancellable* cancellable_ = nullptr;
  QTimer pollTimer_;
  QTimer timeoutTimer_;
  QTimer runForTimer_;
  QTimer resultsTimer_;
  QTimer unloadTimer_;
  corvelle_runner::HangWatchdog watchdog_;
  QElapsedTimer pollStarted_;
  bool loadFailed_ = false;
  bool loaded_ = false;
  bool pollPending_ = false;
  bool finished_ = false;
  bool ended_ = false;
  // Waiting for the results or the unload's answer after the page was judged.
  bool awaitingResults_ = false;
  bool awaitingUnload_ = false;
  Ending ending_ = Ending::kSetupError;
  int exitCode_ = corvelle_runner::kExitSetupError;
  int scriptErrors_ = 0;
  QString lastWaitError_;
};

}  // namespace corvelle_wpe

#endif  // CORVELLE_WPE_PAGE_RUNNER_H
