// What corvelle-wpe-runner (the UI process) and the Corvelle extension (in
// WPE WebKit's web process) say to each other: the extension's
// initialization data, and the user messages between the page and the view.
#ifndef CORVELLE_WPE_PROTOCOL_H
#define CORVELLE_WPE_PROTOCOL_H

namespace corvelle_wpe::protocol {

// The initialization data: a GVariant a{sv}, every key optional.
inline constexpr char kPluginDirKey[] = "plugin-dir";  // s: libnpcorvelle.so's folder
inline constexpr char kRunnerKey[] = "runner";         // b: give the page window.corvelleRunner
inline constexpr char kJournalKey[] = "journal";       // s: the runner's --journal
inline constexpr char kProgressKey[] = "progress";     // b: the runner has a progress channel

// Without kPluginDirKey (an extension loaded by another browser, such as
// cog --web-extensions-dir=...): the plug-in folder from the environment.
inline constexpr char kPluginDirEnvironment[] = "CORVELLE_PLUGIN_DIR";

// Page to view: a console call, whole (level, text, source, line).
inline constexpr char kConsoleMessage[] = "corvelle.console";
inline constexpr char kConsoleFormat[] = "(sssi)";
// Page to view: an uncaught script error (text, source, line).
inline constexpr char kScriptErrorMessage[] = "corvelle.script-error";
inline constexpr char kScriptErrorFormat[] = "(ssi)";
// Page to view: a text for the progress channel.
inline constexpr char kProgressMessage[] = "corvelle.progress";
inline constexpr char kProgressFormat[] = "(s)";
// View to page: destroy the plug-in's instances now; answered, with no
// parameters, once they are.
inline constexpr char kUnloadMessage[] = "corvelle.unload";

}  // namespace corvelle_wpe::protocol

#endif  // CORVELLE_WPE_PROTOCOL_H
