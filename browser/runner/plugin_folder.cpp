/*
 * Finds the NPAPI libraries of a folder by the libnp*.so pattern, checks that folder before
 * QtWebKit is given it, and, when the engine has still not registered a MIME type, loads each
 * library itself to say why. CheckPluginFolder and DiagnoseMissingMimeType both list libraries
 * through FindPluginLibraries, so they share its pattern and its order. Every check answers one
 * line of text, and an empty string means nothing is wrong.
 */
#include "plugin_folder.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

namespace corvelle_runner {
namespace {

using GetMimeDescriptionFunction = const char* (*)();

// Runs its checks in order (load, required exports, MIME description) and answers at the first
// that explains the missing type; falling through to the end means the library describes only
// other types.
QString DiagnoseLibrary(const QString& path, const QString& mimeType) {
  const QString name = QFileInfo(path).fileName();
  dlerror();  // clear any earlier error
  // The handle is deliberately never closed: loading may have started threads
  // or registered exit handlers in the library, and the runner ends right
  // after this diagnosis anyway.
  void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return QStringLiteral("%1 does not load: %2")
        .arg(name, QString::fromLocal8Bit(reason != nullptr ? reason : "unknown error"));
  }
  QStringList missing;
  // All three entry points are looked up before any is called, so a library lacking
  // NP_GetMIMEDescription is never called through a null pointer.
  for (const char* entry : {"NP_GetMIMEDescription", "NP_Initialize", "NP_Shutdown"}) {
    if (dlsym(library, entry) == nullptr) missing << QString::fromLatin1(entry);
  }
  if (!missing.isEmpty()) {
    return QStringLiteral("%1 does not export %2").arg(name, missing.join(QStringLiteral(", ")));
  }
  const auto getMimeDescription =
      reinterpret_cast<GetMimeDescriptionFunction>(dlsym(library, "NP_GetMIMEDescription"));
  const char* description = getMimeDescription();
  const QString text = QString::fromUtf8(description != nullptr ? description : "");
  // The description is "type:extensions:text" entries separated by ';'.
  for (const QString& entry : text.split(QLatin1Char(';'))) {
    // Only the trimmed text before the first ':' is compared; for example "
    // application/corvelle:cv:x" matches "application/corvelle", while
    // "application/corvelle-2:cv:x" does not.
    if (entry.section(QLatin1Char(':'), 0, 0).trimmed() == mimeType) {
      return QStringLiteral("%1 describes %2 (\"%3\") but QtWebKit did not register it")
          .arg(name, mimeType, text);
    }
  }
  // Also the answer for a null description, which was turned into an empty text above.
  return QStringLiteral("%1 describes \"%2\", which lacks %3").arg(name, text, mimeType);
}

}  // namespace

QStringList FindPluginLibraries(const QString& dir) {
  QStringList paths;
  const QFileInfoList entries =
      QDir(dir).entryInfoList({QStringLiteral("libnp*.so")}, QDir::Files, QDir::Name);
  for (const QFileInfo& entry : entries) paths << entry.absoluteFilePath();
  return paths;
}

QString CheckPluginFolder(const QString& dir) {
  const QFileInfo info(dir);
  if (!info.exists()) return QStringLiteral("plug-in folder %1 does not exist").arg(dir);
  if (!info.isDir()) return QStringLiteral("plug-in folder %1 is not a folder").arg(dir);
  if (FindPluginLibraries(dir).isEmpty()) {
    return QStringLiteral("plug-in folder %1 holds no libnp*.so (build the npcorvelle target)")
        .arg(dir);
  }
  return QString();
}

QString DiagnoseMissingMimeType(const QString& dir, const QString& mimeType) {
  QStringList reasons;
  for (const QString& path : FindPluginLibraries(dir)) reasons << DiagnoseLibrary(path, mimeType);
  // When no library is found at this point, the message still ends with a reason rather than with
  // nothing after the colon.
  if (reasons.isEmpty()) reasons << QStringLiteral("no libnp*.so left in the folder");
  return QStringLiteral("no plug-in for \"%1\" registered from %2: %3")
      .arg(mimeType, dir, reasons.join(QStringLiteral("; ")));
}

}  // namespace corvelle_runner
