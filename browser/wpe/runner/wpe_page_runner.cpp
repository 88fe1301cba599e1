/*
 * Drives one page through WPE WebKit from load to exit code. InitializeEngine loads the fdo
 * backend once; Start then builds a context and a headless view whose frames are handed straight
 * back, arms the time-out and a hang watchdog, and loads the page. After the load, either the
 * run-for timer counts down or Poll runs the wait script every 20 ms until the page says it is
 * done. A time-out, the run-for end or "done" all go through Finish, which reads and prints the
 * results, then Unload asks the page to destroy the plug-in's instances, and End quits the Qt
 * event loop with exitCode_. The flags finished_, ended_, awaitingResults_ and awaitingUnload_ let
 * each stage run at most once, whichever timer or engine answer comes first.
 */
#include "wpe_page_runner.h"

#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "page_results.h"
#include "page_scripts.h"
#include "report.h"
#include "wpe/wpe_protocol.h"

namespace corvelle_wpe {
namespace {

using corvelle_runner::Report;
namespace protocol = corvelle_wpe::protocol;

// The fdo backend's implementation library, loaded by libwpe.
constexpr char kBackendLibrary[] = "libWPEBackend-fdo-1.0.so.1";
// The poll timer fires Poll at this rate, but Poll skips a tick while the previous check is
// unanswered, so slow checks do not pile up.
constexpr int kPollIntervalMs = 20;
// How long past the time-out a main thread that stopped answering is given
// before the watchdog ends the process (the page itself runs in the web
// process: this catches the runner's own side hanging).
constexpr double kMinWatchdogGraceSeconds = 5.0;
// The grace is the time-out clamped to these bounds: a 2 s time-out gets 5 s (watchdog at 7 s), 10
// s gets 10 s (20 s), 60 s gets 15 s (75 s).
constexpr double kMaxWatchdogGraceSeconds = 15.0;
// How long finishing may take: results, unloading, exit.
constexpr double kFinishingSeconds = 30.0;
// How long the page has to answer for its results once it is judged, and to
// destroy the plug-in's instances when asked.
constexpr int kResultsMs = 5000;
constexpr int kUnloadMs = 10000;
// A check of the wait condition unanswered this long at the time-out: the
// page's script does not return.
constexpr qint64 kBusyMs = 500;

// Six significant digits with 'g': 2.5 gives "2.5", 30.0 gives "30", 0.5004 gives "0.5004".
QString Seconds(double seconds) {
  return QString::number(seconds, 'g', 6);
}

// Watchdog lines are formatted here, when the watchdog is armed, and handed over as std::string in
// the report's line form.
std::string LineOf(const QString& message) {
  return corvelle_runner::ReportLine(message).toStdString();
}

// jsc_value_to_string returns a newly allocated string that must go with g_free; a null result
// becomes an empty QString.
QString TextOf(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  const QString result = QString::fromUtf8(text != nullptr ? text : "");
  g_free(text);
  return result;
}

// Deleter for GObjectPtr: dropping the pointer drops one GObject reference rather than calling
// delete.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

// The fdo backend's exportable of the view, which gets the page's frames; the
// view's backend owns it.
struct Exporter {
  // Set by Start right after the Exporter is allocated; DestroyExporter destroys it.
  wpe_view_backend_exportable_fdo* exportable = nullptr;
};

// Called by the fdo backend for each frame, with data being the Exporter passed at creation.
void OnShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer) {
  wpe_view_backend_exportable_fdo* exportable = static_cast<Exporter*>(data)->exportable;
  // Nothing is shown: each frame is given back at once, so that the page
  // goes on drawing (and its animation frames keep coming).
  wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(exportable, buffer);
  wpe_view_backend_exportable_fdo_dispatch_frame_complete(exportable);
}

// Only the shared-memory buffer callback is filled in; the other client slots stay null.
const wpe_view_backend_exportable_fdo_client kExportClient = {nullptr, nullptr, OnShmBuffer,
                                                              nullptr, nullptr};

// Destroy-notify given to webkit_web_view_backend_new: runs when the view's backend goes,
// destroying the exportable first and then the Exporter that held it.
void DestroyExporter(gpointer data) {
  auto* exporter = static_cast<Exporter*>(data);
  wpe_view_backend_exportable_fdo_destroy(exporter->exportable);
  delete exporter;
}

// Builds the a{sv} dictionary of wpe_protocol.h: the plug-in folder in the local file-name
// encoding, the journal as UTF-8, "runner" always true.
GVariant* InitializationData(const ExtensionSetup& extension) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", protocol::kPluginDirKey,
                        g_variant_new_string(QFile::encodeName(extension.pluginDir).constData()));
  g_variant_builder_add(&builder, "{sv}", protocol::kRunnerKey, g_variant_new_boolean(TRUE));
  g_variant_builder_add(&builder, "{sv}", protocol::kJournalKey,
                        g_variant_new_string(extension.journal.toUtf8().constData()));
  g_variant_builder_add(&builder, "{sv}", protocol::kProgressKey,
                        g_variant_new_boolean(extension.progress));
  return g_variant_builder_end(&builder);
}

// Text spliced into "the web process %1"; a reason outside the three listed falls through to
// "ended".
const char* TerminationReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended";
  }
  return "ended";
}

}  // namespace

// The loader runs before the shared-memory setup and the first failure returns its line at once;
// an empty QString means both succeeded.
QString InitializeEngine() {
  if (!wpe_loader_init(kBackendLibrary)) {
    return QStringLiteral("WPE WebKit's fdo backend (%1) cannot be loaded")
        .arg(QLatin1String(kBackendLibrary));
  }
  if (!wpe_fdo_initialize_shm()) {
    return QStringLiteral("WPE WebKit's fdo backend cannot be set up for shared-memory frames");
  }
  return QString();
}

// The engine's objects of one run, destroyed in the reverse order: the view
// (which owns its backend and with it the fdo exportable), then the context.
struct WpePageRunner::View {
  // Declared before view, so the implicit member order would also destroy the view first; the
  // destructor below makes that order explicit.
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitWebView> view;

  ~View() {
    view.reset();
    context.reset();
  }
};

// Only wires the timers; nothing runs until Start. The lambdas capture this, which holds because
// the timers are members and stop with the runner.
WpePageRunner::WpePageRunner(corvelle_runner::RunnerOptions options, ExtensionSetup extension)
    : options_(std::move(options)),
      extension_(std::move(extension)),
      cancellable_(g_cancellable_new()) {
  // The poll timer repeats; every other timer is single-shot, started once per stage.
  pollTimer_.setInterval(kPollIntervalMs);
  QObject::connect(&pollTimer_, &QTimer::timeout, [this] { Poll(); });
  for (QTimer* timer : {&timeoutTimer_, &runForTimer_, &resultsTimer_, &unloadTimer_}) {
    timer->setSingleShot(true);
  }
  QObject::connect(&timeoutTimer_, &QTimer::timeout, [this] { OnTimeout(); });
  QObject::connect(&runForTimer_, &QTimer::timeout, [this] { OnRanFor(); });
  QObject::connect(&resultsTimer_, &QTimer::timeout, [this] { OnResultsTimeout(); });
  QObject::connect(&unloadTimer_, &QTimer::timeout, [this] { OnUnloadTimeout(); });
}

// Order matters: cancelling first makes pending script and unload answers arrive as
// G_IO_ERROR_CANCELLED and return without touching the runner, and disconnecting by data keeps the
// view's teardown from calling the signal handlers on a runner being destroyed.
WpePageRunner::~WpePageRunner() {
  watchdog_.Stop();
  g_cancellable_cancel(cancellable_);
  if (view_ && view_->view) g_signal_handlers_disconnect_by_data(view_->view.get(), this);
  view_.reset();
  g_object_unref(cancellable_);
}

// Expects InitializeEngine to have returned an empty string; the view and context live in view_
// until the runner is destroyed.
void WpePageRunner::Start() {
  view_ = std::make_unique<View>();
  view_->context.reset(webkit_web_context_new());
  WebKitWebContext* context = view_->context.get();
  webkit_web_context_set_web_extensions_directory(context,
                                                  QFile::encodeName(extension_.folder).constData());
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 InitializationData(extension_));

  // The Exporter is raw here; from the view backend's creation on, DestroyExporter owns it.
  auto* exporter = new Exporter;
  exporter->exportable = wpe_view_backend_exportable_fdo_create(
      &kExportClient, exporter, static_cast<uint32_t>(options_.viewportSize.width()),
      static_cast<uint32_t>(options_.viewportSize.height()));
  wpe_view_backend* backend =
      wpe_view_backend_exportable_fdo_get_view_backend(exporter->exportable);
  // Shown and focused, as a page in a browser's window is: a hidden page's
  // timers and animation frames are held back.
  wpe_view_backend_add_activity_state(backend, wpe_view_activity_state_visible |
                                                   wpe_view_activity_state_focused |
                                                   wpe_view_activity_state_in_window);
  view_->view.reset(webkit_web_view_new_with_context(
      webkit_web_view_backend_new(backend, DestroyExporter, exporter), context));
  WebKitWebView* view = view_->view.get();
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The page reads its journal file with XHR from file://.
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);

  // Seconds to milliseconds, truncated: 2.5 s becomes 2500 ms.
  timeoutTimer_.start(static_cast<int>(options_.timeoutSeconds * 1000.0));
  const double hangSeconds =
      options_.timeoutSeconds +
      std::clamp(options_.timeoutSeconds, kMinWatchdogGraceSeconds, kMaxWatchdogGraceSeconds);
  watchdog_.Start(hangSeconds,
                  LineOf(QStringLiteral("time-out: the runner stopped answering for %1 s; no "
                                        "results")
                             .arg(Seconds(hangSeconds))),
                  corvelle_runner::kExitTimedOut);
  // The outcome of the load arrives through load-changed and load-failed.
  webkit_web_view_load_uri(view, options_.page.toEncoded().constData());
}

// ------------------------------------------------------------ engine events

void WpePageRunner::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Only the finished event matters: a failed load reports load-failed first and still ends with
  // WEBKIT_LOAD_FINISHED, where loadFailed_ is read.
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WpePageRunner*>(self)->OnLoadFinished();
}

gboolean WpePageRunner::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError*,
                                     gpointer self) {
  // The load's end (WEBKIT_LOAD_FINISHED) follows.
  static_cast<WpePageRunner*>(self)->loadFailed_ = true;
  // TRUE marks the failure handled, so WebKit does not load its own error page, which would end as
  // a second load.
  return TRUE;
}

gboolean WpePageRunner::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  // FALSE for a message this runner does not know leaves it unanswered to other handlers.
  return static_cast<WpePageRunner*>(self)->HandleUserMessage(message) ? TRUE : FALSE;
}

void WpePageRunner::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* runner = static_cast<WpePageRunner*>(self);
  // OnResultsTimeout calls End before terminating the web process, so that termination lands here
  // and is ignored.
  if (runner->ended_) return;
  Report(QStringLiteral("the web process %1; no results")
             .arg(QLatin1String(TerminationReason(reason))));
  // The process is gone, so neither results nor unload are attempted: finished_ makes later timers
  // and answers do nothing, and End exits with kExitFailed.
  runner->exitCode_ = corvelle_runner::kExitFailed;
  runner->finished_ = true;
  runner->End();
}

bool WpePageRunner::HandleUserMessage(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // A message matches only when both its name and its parameter type agree; the right name with
  // the wrong shape falls through to false.
  const auto is = [&](const char* messageName, const char* format) {
    return g_strcmp0(name, messageName) == 0 && parameters != nullptr &&
           g_variant_is_of_type(parameters, G_VARIANT_TYPE(format));
  };
  if (is(protocol::kConsoleMessage, protocol::kConsoleFormat)) {
    const char* level = nullptr;
    const char* text = nullptr;
    const char* source = nullptr;
    gint32 line = 0;
    // "&s" borrows the strings from parameters, so they are converted to QString before this
    // handler returns.
    g_variant_get(parameters, "(&s&s&si)", &level, &text, &source, &line);
    corvelle_runner::ReportPageOutput(
        corvelle_runner::PageOutputLine(corvelle_runner::ConsoleKind(QString::fromUtf8(level)),
                                        QString::fromUtf8(source), line, QString::fromUtf8(text)));
    return true;
  }
  if (is(protocol::kScriptErrorMessage, protocol::kScriptErrorFormat)) {
    const char* text = nullptr;
    const char* source = nullptr;
    gint32 line = 0;
    g_variant_get(parameters, "(&s&si)", &text, &source, &line);
    // The count is handed to JudgeResults when the page is judged.
    ++scriptErrors_;
    corvelle_runner::ReportPageOutput(corvelle_runner::PageOutputLine(
        QStringLiteral("script error"), QString::fromUtf8(source), line, QString::fromUtf8(text)));
    return true;
  }
  if (is(protocol::kProgressMessage, protocol::kProgressFormat)) {
    const char* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    corvelle_runner::ReportProgress(QString::fromUtf8(text));
    return true;
  }
  return false;
}

// ------------------------------------------------------------------ scripts

void WpePageRunner::RunScript(const std::string& script, ScriptDone done) {
  // The callback is moved to the heap and passed as user data; OnScriptFinished takes ownership.
  // The shared cancellable_ lets the destructor stop every pending run.
  webkit_web_view_run_javascript(view_->view.get(), script.c_str(), cancellable_,
                                 &WpePageRunner::OnScriptFinished, new ScriptDone(std::move(done)));
}

void WpePageRunner::OnScriptFinished(GObject* view, GAsyncResult* result, gpointer data) {
  // Owning the callback here frees it on every return, including a cancelled run where it is never
  // called.
  const std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
  GError* error = nullptr;
  WebKitJavascriptResult* answer =
      webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Cancelled only by the destructor, so the callback must not run: it captures the runner.
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    // The runner is gone.
    g_error_free(error);
    return;
  }
  // Without an answer the callback gets null and the engine's message, or "no answer" when no
  // GError was set.
  if (answer == nullptr) {
    const QString why = QString::fromUtf8(error != nullptr ? error->message : "no answer");
    if (error != nullptr) g_error_free(error);
    (*done)(nullptr, why);
    return;
  }
  (*done)(webkit_javascript_result_get_js_value(answer), QString());
  webkit_javascript_result_unref(answer);
}

// ----------------------------------------------------------------- the run

void WpePageRunner::OnLoadFinished() {
  // Both flags guard against a second WEBKIT_LOAD_FINISHED restarting the run.
  if (finished_ || loaded_) return;  // later loads: reloads or navigation by the page
  if (loadFailed_) {
    Report(QStringLiteral("could not load page %1").arg(options_.page.toString()));
    Finish(Ending::kSetupError);
    return;
  }
  loaded_ = true;
  // Run-for mode never polls: the page runs until the timer, then Finish(kRanFor) reads what it
  // has.
  if (options_.runForSeconds > 0) {
    runForTimer_.start(static_cast<int>(options_.runForSeconds * 1000.0));
    return;
  }
  // The first check runs at once; the timer only starts if that call did not already finish the
  // run.
  Poll();
  if (!finished_) pollTimer_.start();
}

void WpePageRunner::Poll() {
  // One check at a time: the page answers in its own process.
  if (finished_ || pollPending_) return;
  // OnTimeout reads these two to tell a check stuck in the page from a condition that is simply
  // still false.
  pollPending_ = true;
  pollStarted_.start();
  RunScript(corvelle_runner::WaitScript(options_.waitFor.toStdString()),
            [this](JSCValue* answer, const QString& error) {
              pollPending_ = false;
              if (finished_) return;
              // An answer that is not an array is noted for the time-out message and polling goes
              // on at the next tick.
              if (answer == nullptr || !jsc_value_is_array(answer)) {
                lastWaitError_ = error.isEmpty()
                                     ? QStringLiteral("the condition could not be evaluated")
                                     : error;
                return;
              }
              const GObjectPtr<JSCValue> done(jsc_value_object_get_property_at_index(answer, 0));
              // The wait script answers [done, why]: a truthy element 0 ends the run; otherwise
              // element 1's text becomes the last check's error, or empty when absent, which drops
              // the "threw" clause.
              if (done && jsc_value_to_boolean(done.get())) {
                Finish(Ending::kPageDone);
                return;
              }
              const GObjectPtr<JSCValue> why(jsc_value_object_get_property_at_index(answer, 1));
              lastWaitError_ = why ? TextOf(why.get()) : QString();
            });
}

// With the page loaded and a check pending for 800 ms, the message says the page has not answered
// for 0.8 s; pending for 200 ms, it takes the plain branch and appends any last error.
void WpePageRunner::OnTimeout() {
  if (finished_) return;
  QString message = QStringLiteral("time-out after %1 s ").arg(Seconds(options_.timeoutSeconds));
  if (!loaded_) {
    message += QStringLiteral("loading %1").arg(options_.page.toString());
  } else if (pollPending_ && pollStarted_.elapsed() >= kBusyMs) {
    message += QStringLiteral(
                   "waiting for the page to make `%1` true: the page has not "
                   "answered for %2 s (a script that never returns, or a plug-in "
                   "call that never ends)")
                   .arg(options_.waitFor, Seconds(pollStarted_.elapsed() / 1000.0));
  } else {
    message += QStringLiteral("waiting for the page to make `%1` true").arg(options_.waitFor);
    if (!lastWaitError_.isEmpty()) {
      message += QStringLiteral(" (its last check threw %1)").arg(lastWaitError_);
    }
  }
  Report(message);
  Finish(Ending::kTimedOut);
}

void WpePageRunner::OnRanFor() {
  if (finished_) return;
  Report(QStringLiteral("ran the page for %1 s").arg(Seconds(options_.runForSeconds)));
  Finish(Ending::kRanFor);
}

// The first call wins. exitCode_ here is provisional: time-out gives kExitTimedOut, anything else
// kExitSetupError until PrintResults judges a page that finished or ran its time.
void WpePageRunner::Finish(Ending ending) {
  if (finished_) return;
  finished_ = true;
  ending_ = ending;
  pollTimer_.stop();
  timeoutTimer_.stop();
  runForTimer_.stop();
  // The hang watchdog is swapped for a fixed 30 s exit watchdog covering results, unload and exit.
  watchdog_.Stop();
  // From here on: reading the results, unloading the page, exiting.
  corvelle_runner::ArmExitWatchdog(
      kFinishingSeconds,
      LineOf(QStringLiteral("time-out: finishing took over %1 s (plug-in teardown hung?)")
                 .arg(Seconds(kFinishingSeconds))),
      corvelle_runner::kExitTimedOut);
  exitCode_ = ending == Ending::kTimedOut ? corvelle_runner::kExitTimedOut
                                          : corvelle_runner::kExitSetupError;
  // Reached from a failed load or a time-out while loading: there are no results to ask for.
  if (!loaded_) {
    Unload();
    return;
  }
  // Whatever the page has reported so far is printed, also after a time-out.
  awaitingResults_ = true;
  resultsTimer_.start(kResultsMs);
  // The awaitingResults_ check drops an answer that comes after OnResultsTimeout already took
  // over; a missing or non-string answer prints as "null".
  RunScript(corvelle_runner::kResultsScript, [this](JSCValue* answer, const QString&) {
    if (!awaitingResults_) return;
    awaitingResults_ = false;
    resultsTimer_.stop();
    PrintResults(answer != nullptr && jsc_value_is_string(answer) ? TextOf(answer) : QString());
    Unload();
  });
}

// Prints "null" without unloading and ends the web process, since a page that ignores the results
// script would ignore the unload too.
void WpePageRunner::OnResultsTimeout() {
  if (!awaitingResults_) return;
  awaitingResults_ = false;
  Report(QStringLiteral("the page did not answer for its results in %1 s (a script that never "
                        "returns?); ending its web process")
             .arg(Seconds(kResultsMs / 1000.0)));
  PrintResults(QString());
  // A page that does not answer does not answer the unload either.  Ended
  // first, so that the process's end is no news.
  End();
  webkit_web_view_terminate_web_process(view_->view.get());
}

// Exactly one line reaches stdout, flushed at once. A time-out or setup error keeps Finish's exit
// code; other endings are judged with the script error count, so a results time-out after "done"
// is judged on empty results.
void WpePageRunner::PrintResults(const QString& results) {
  const QByteArray text = (results.isEmpty() ? QStringLiteral("null") : results).toUtf8();
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (ending_ == Ending::kTimedOut || ending_ == Ending::kSetupError) return;
  const corvelle_runner::Verdict verdict = corvelle_runner::JudgeResults(results, scriptErrors_);
  if (!verdict.passed) {
    Report(QStringLiteral("FAILED: %1").arg(verdict.summary));
    exitCode_ = corvelle_runner::kExitFailed;
    return;
  }
  Report(QStringLiteral("passed: %1").arg(verdict.summary));
  exitCode_ = corvelle_runner::kExitPassed;
}

// Ends with whichever comes first, the page's reply or the 10 s timer; awaitingUnload_ lets only
// one of them call End.
void WpePageRunner::Unload() {
  // The plug-in's instances are destroyed in the page's process, and the
  // service's journal gets its closing records, before the view goes.
  awaitingUnload_ = true;
  unloadTimer_.start(kUnloadMs);
  webkit_web_view_send_message_to_page(view_->view.get(),
                                       webkit_user_message_new(protocol::kUnloadMessage, nullptr),
                                       cancellable_, &WpePageRunner::OnUnloadAnswered, this);
}

// The runner is cast from data only after the cancel check: a cancelled send means the runner may
// already be gone.
void WpePageRunner::OnUnloadAnswered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (reply != nullptr) g_object_unref(reply);
  const bool cancelled =
      error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error != nullptr) g_error_free(error);
  if (cancelled) return;  // the runner is gone
  auto* runner = static_cast<WpePageRunner*>(data);
  if (!runner->awaitingUnload_) return;
  runner->awaitingUnload_ = false;
  runner->unloadTimer_.stop();
  runner->End();
}

// Unload's time-out reports and exits with the code already set, so the page's verdict stands.
void WpePageRunner::OnUnloadTimeout() {
  if (!awaitingUnload_) return;
  awaitingUnload_ = false;
  Report(QStringLiteral("the page did not unload its plug-in within %1 s")
             .arg(Seconds(kUnloadMs / 1000.0)));
  End();
}

// Runs once; stops every timer so none fires during exit, and QCoreApplication::exit makes the
// event loop return exitCode_.
void WpePageRunner::End() {
  if (ended_) return;
  ended_ = true;
  pollTimer_.stop();
  timeoutTimer_.stop();
  runForTimer_.stop();
  resultsTimer_.stop();
  unloadTimer_.stop();
  QCoreApplication::exit(exitCode_);
}

}  // namespace corvelle_wpe
