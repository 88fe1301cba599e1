// Checks on the folder the runner hands to QtWebKit as its plug-in search
// path, so that a missing or broken plug-in gives a clear message rather than
// a page that silently has no plug-in.
#ifndef CORVELLE_BROWSER_PLUGIN_FOLDER_H
#define CORVELLE_BROWSER_PLUGIN_FOLDER_H

#include <QString>
#include <QStringList>

namespace corvelle_runner {

// The MIME type the Corvelle plug-in registers.
inline constexpr const char* kCorvelleMimeType = "application/corvelle";

// The NPAPI plug-ins (files named libnp*.so) in dir, by full path, sorted.
QStringList FindPluginLibraries(const QString& dir);

// Empty when dir exists and holds at least one libnp*.so; otherwise a
// one-line reason (without the program prefix).
QString CheckPluginFolder(const QString& dir);

// Called when QtWebKit has not registered mimeType from dir: loads each
// libnp*.so of dir itself and says why none of them provides the type (the
// library does not load, lacks an entry point, or describes other types).
QString DiagnoseMissingMimeType(const QString& dir, const QString& mimeType);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_PLUGIN_FOLDER_H
