/*
 * Works out which files a run reads and writes, and refuses the run before it starts when those
 * files cannot work together. RunFilesOf merges the parsed options with the environment's paths
 * into a RunFiles. CheckRunFiles then runs its checks in a fixed order and returns the line for
 * the first one that fails. Within it, CheckOutputs compares each output path against the inputs
 * and the other outputs through SameFile, and PrintablePath escapes every path a message shows.
 * Each check returns an empty string on success, so callers test with isEmpty.
 */
#include "run_files.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>
#include <vector>

#include "plugin_folder.h"

namespace corvelle_runner {

// stat follows symbolic links, so a link and its target, or two hard links to one file, share
// device and inode and count as one file.
bool SameFile(const QString& a, const QString& b) {
  struct stat first {};
  struct stat second {};
  const bool firstExists = ::stat(QFile::encodeName(a).constData(), &first) == 0;
  const bool secondExists = ::stat(QFile::encodeName(b).constData(), &second) == 0;
  if (firstExists && secondExists) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  // When exactly one of the two exists, they cannot name the same file.
  if (firstExists || secondExists) return false;
  // Neither exists yet, as with two outputs about to be created, so the canonical folder plus the
  // file name is compared: "out/../j.txt" and "j.txt" match when "out" exists. A folder that does
  // not exist falls back to the absolute path, with no links resolved.
  const auto place = [](const QString& path) {
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
  };
  return place(a) == place(b);
}

RunFiles RunFilesOf(const RunnerOptions& options, const QString& environmentScenario,
                    const QString& environmentJournal, const QString& environmentCapture) {
  RunFiles files;
  if (options.page.isLocalFile()) files.page = options.page.toLocalFile();
  files.scenario = options.scenarioPath.isEmpty() ? environmentScenario : options.scenarioPath;
  files.journal = options.journalPath.isEmpty() ? environmentJournal : options.journalPath;
  // The screenshot comes only from the options and the capture only from the environment, each
  // kept as spelt.
  files.screenshot = options.screenshotPath;
  files.capture = environmentCapture;
  return files;
}

QString CheckOutputs(const RunFiles& files) {
  using Named = std::pair<const char*, const QString*>;
  // journal and capture appear in both lists, so an output can clash with another output; the
  // screenshot is compared against all four others.
  const std::vector<Named> outputs = {
      {"capture", &files.capture}, {"journal", &files.journal}, {"screenshot", &files.screenshot}};
  const std::vector<Named> others = {{"page", &files.page},
                                     {"scenario", &files.scenario},
                                     {"journal", &files.journal},
                                     {"capture", &files.capture}};
  for (const auto& [output, outputPath] : outputs) {
    if (outputPath->isEmpty()) continue;
    for (const auto& [other, otherPath] : others) {
      // Pointer equality skips comparing an output with its own entry, and an empty path means
      // that file is unused. Because capture is checked first, a capture that is the journal is
      // reported as "the capture … is the same file as the journal".
      if (otherPath == outputPath || otherPath->isEmpty()) continue;
      if (SameFile(*outputPath, *otherPath)) {
        return QStringLiteral("the %1 %2 is the same file as the %3 %4, which it would overwrite")
            .arg(QLatin1String(output), PrintablePath(*outputPath), QLatin1String(other),
                 PrintablePath(*otherPath));
      }
    }
  }
  return QString();
}

QString CheckScreenshotPath(const QString& path) {
  const QFileInfo info(path);
  QString problem;
  // A relative name such as "shot.png" resolves against the current folder, which exists, so only
  // a path into a missing folder fails the second test.
  if (info.isDir()) {
    problem = QStringLiteral("it is a folder");
  } else if (!QFileInfo(info.absolutePath()).isDir()) {
    problem = QStringLiteral("its folder does not exist");
  }
  if (problem.isEmpty()) return QString();
  return QStringLiteral("the screenshot %1 cannot be written: %2")
      .arg(PrintablePath(path), problem);
}

QString CheckRunFiles(const RunnerOptions& options, const RunFiles& files) {
  if (!files.page.isEmpty()) {
    const QFileInfo page(files.page);
    if (!page.exists()) {
      return QStringLiteral("page file %1 does not exist").arg(PrintablePath(page.filePath()));
    }
    if (!page.isFile()) {
      return QStringLiteral("page %1 is not a file").arg(PrintablePath(page.filePath()));
    }
  }
  // The scenario is only tested for existence here; its contents are read later, by
  // ReadRunScenario.
  if (!files.scenario.isEmpty() && !QFileInfo::exists(files.scenario)) {
    return QStringLiteral("scenario file %1 does not exist").arg(PrintablePath(files.scenario));
  }
  if (QString problem = CheckOutputs(files); !problem.isEmpty()) return problem;
  if (!files.screenshot.isEmpty()) {
    if (QString problem = CheckScreenshotPath(files.screenshot); !problem.isEmpty()) {
      return problem;
    }
  }
  // The plug-in folder is checked last, and not at all with --no-plugin.
  if (options.requirePlugin) return CheckPluginFolder(options.pluginDir);
  return QString();
}

QString PrintablePath(const QString& path) {
  QString out;
  for (const QChar c : path) {
    // C0 control characters and DEL become "\x" plus two uppercase hex digits, so a newline in a
    // path prints as \x0A and the message stays on one line. Every other character, non-ASCII
    // included, is kept as is.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      out += QStringLiteral("\\x") +
             QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace corvelle_runner
