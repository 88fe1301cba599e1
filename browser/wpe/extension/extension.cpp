// The Corvelle extension's life in WPE WebKit's web process: its settings from
// the initialization data, the host put into every frame's page world, and,
// when the page runs under corvelle-wpe-runner, window.corvelleRunner, whose
// calls travel to the runner as user messages (wpe/wpe_protocol.h).
#include <wpe/webkit-web-extension.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "host.h"
#include "runner/page_scripts.h"
#include "wpe/wpe_protocol.h"

namespace corvelle_wpe {
namespace {

namespace protocol = corvelle_wpe::protocol;

// Runs `body` for a callback from GLib or JavaScriptCore, which nothing may
// throw across: a failure is one line on stderr, and the callback answers
// `fallback`.
template <typename Result, typename Body>
Result Guarded(const char* what, Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvelle-wpe: %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "corvelle-wpe: %s failed\n", what);
  }
  return fallback;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using JsValue = std::unique_ptr<JSCValue, ObjectUnref>;

// What the initialization data said; set once, before the first page.
struct ExtensionState {
  WebKitWebExtension* extension = nullptr;
  HostSettings settings;
  bool runner = false;
  std::string journal;
  bool progress = false;
};

ExtensionState& State() {
  static ExtensionState state;
  return state;
}

std::string StringEntry(GVariantDict* dict, const char* key, const char* fallback) {
  const char* value = nullptr;
  if (g_variant_dict_lookup(dict, key, "&s", &value)) return value;
  return fallback != nullptr ? fallback : "";
}

bool BoolEntry(GVariantDict* dict, const char* key) {
  gboolean value = FALSE;
  return g_variant_dict_lookup(dict, key, "b", &value) && value;
}

void ReadInitializationData(const GVariant* data) {
  ExtensionState& state = State();
  // The data is a{sv} when the runner gave it; anything else counts as none.
  GVariant* given = const_cast<GVariant*>(data);
  const bool usable = given != nullptr && g_variant_is_of_type(given, G_VARIANT_TYPE_VARDICT);
  GVariantDict dict;
  g_variant_dict_init(&dict, usable ? given : nullptr);
  state.settings.pluginDir =
      StringEntry(&dict, protocol::kPluginDirKey, std::getenv(protocol::kPluginDirEnvironment));
  state.runner = BoolEntry(&dict, protocol::kRunnerKey);
  state.journal = StringEntry(&dict, protocol::kJournalKey, "");
  state.progress = BoolEntry(&dict, protocol::kProgressKey);
  g_variant_dict_clear(&dict);
}

// Sends a message to the view of the page `pageId`, when that page is still
// there.  Takes `parameters` (floating).
void SendToView(guint64 pageId, const char* name, GVariant* parameters) {
  g_variant_ref_sink(parameters);
  WebKitWebPage* page = webkit_web_extension_get_page(State().extension, pageId);
  if (page != nullptr) {
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr,
                                         nullptr, nullptr);
  }
  g_variant_unref(parameters);
}

// The page a native function reports to, by its id: the function may be
// called (or outlive the page) after the page has gone.
struct PageRef {
  guint64 id;
};

gpointer NewPageRef(guint64 id) {
  return new PageRef{id};
}

void DeletePageRef(gpointer ref) {
  delete static_cast<PageRef*>(ref);
}

const char* OrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

// window.corvelleRunner.console(level, text, source, line)
void OnConsole(const char* level, const char* text, const char* source, int line, gpointer ref) {
  Guarded("window.corvelleRunner.console", 0, [&] {
    SendToView(static_cast<PageRef*>(ref)->id, protocol::kConsoleMessage,
               g_variant_new(protocol::kConsoleFormat, OrEmpty(level), OrEmpty(text),
                             OrEmpty(source), line));
    return 0;
  });
}

// window.corvelleRunner.progress(text): false when the runner has no
// progress channel, and then nothing is sent.
gboolean OnProgress(const char* text, gpointer ref) {
  return Guarded("window.corvelleRunner.progress", FALSE, [&]() -> gboolean {
    if (!State().progress) return FALSE;
    SendToView(static_cast<PageRef*>(ref)->id, protocol::kProgressMessage,
               g_variant_new(protocol::kProgressFormat, OrEmpty(text)));
    return TRUE;
  });
}

// The forwarder's reporter: an uncaught error of the page.
void OnScriptError(const char* text, const char* source, int line, gpointer ref) {
  Guarded("reporting an uncaught script error", 0, [&] {
    SendToView(static_cast<PageRef*>(ref)->id, protocol::kScriptErrorMessage,
               g_variant_new(protocol::kScriptErrorFormat, OrEmpty(text), OrEmpty(source), line));
    return 0;
  });
}

// Hands the page's uncaught errors (its window's "error" events) to `report`.
constexpr char kErrorForwarderScript[] = R"JS((function (report) {
  window.addEventListener('error', function (event) {
    var error = event.error;
    var text = event.message || (error !== undefined ? String(error) : 'unknown error');
    report(String(text), String(event.filename || ''), event.lineno | 0);
  });
}))JS";

// Evaluates `script` in the frame's world; a script that throws leaves no
// exception behind.
JsValue Evaluate(JSCContext* context, const char* script) {
  JsValue value(jsc_context_evaluate(context, script, -1));
  jsc_context_clear_exception(context);
  return value;
}

void InstallRunner(JSCContext* context, guint64 pageId) {
  const ExtensionState& state = State();
  JsValue runner(jsc_value_new_object(context, nullptr, nullptr));
  JsValue journal(jsc_value_new_string(context, state.journal.c_str()));
  jsc_value_object_set_property(runner.get(), "journal", journal.get());
  JsValue console(jsc_value_new_function(context, "console", G_CALLBACK(OnConsole),
                                         NewPageRef(pageId), DeletePageRef, G_TYPE_NONE, 4,
                                         G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT));
  jsc_value_object_set_property(runner.get(), "console", console.get());
  JsValue progress(jsc_value_new_function(context, "progress", G_CALLBACK(OnProgress),
                                          NewPageRef(pageId), DeletePageRef, G_TYPE_BOOLEAN, 1,
                                          G_TYPE_STRING));
  jsc_value_object_set_property(runner.get(), "progress", progress.get());
  JsValue window(jsc_context_get_global_object(context));
  jsc_value_object_set_property(window.get(), "corvelleRunner", runner.get());

  Evaluate(context, corvelle_runner::kWholeConsoleScript);
  JsValue forwarder = Evaluate(context, kErrorForwarderScript);
  if (forwarder && jsc_value_is_function(forwarder.get())) {
    JsValue report(jsc_value_new_function(context, "report", G_CALLBACK(OnScriptError),
                                          NewPageRef(pageId), DeletePageRef, G_TYPE_NONE, 3,
                                          G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT));
    JsValue ignored(
        jsc_value_function_call(forwarder.get(), JSC_TYPE_VALUE, report.get(), G_TYPE_NONE));
    jsc_context_clear_exception(context);
  }
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  Guarded("setting up a frame", 0, [&] {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    const std::unique_ptr<JSCContext, ObjectUnref> owned(context);
    if (State().runner) InstallRunner(context, webkit_web_page_get_id(page));
    InstallHost(context, State().settings);
    return 0;
  });
}

gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  return Guarded("answering a message from the view", FALSE, [&]() -> gboolean {
    const char* name = webkit_user_message_get_name(message);
    if (name == nullptr || std::string(name) != protocol::kUnloadMessage) return FALSE;
    UnloadHost(page);
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(protocol::kUnloadMessage, nullptr));
    return TRUE;
  });
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  Guarded("setting up a page", 0, [&] {
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
    return 0;
  });
}

}  // namespace
}  // namespace corvelle_wpe

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  using namespace corvelle_wpe;
  Guarded("starting the extension", 0, [&] {
    State().extension = extension;
    ReadInitializationData(data);
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(OnWindowObjectCleared), nullptr);
    return 0;
  });
}
