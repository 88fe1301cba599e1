#include "report.h"

#include <fcntl.h>
#include <unistd.h>

#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "progress_channel.h"

namespace corvelle_runner {
namespace {

// Set before the first report, and so before any thread reports.
const char* reportProgram = "corvelle-page-runner";

void WriteStderr(const QString& line) {
  const QByteArray text = ReportLine(line);
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  std::fflush(stderr);
}

// The progress channel's descriptor (-1: none), and the lock that keeps each
// record whole when more than one thread reports.
struct Channel {
  std::mutex lock;
  int fd = -1;
};

Channel& TheChannel() {
  static Channel channel;
  return channel;
}

// Writes "<kind> <text>\n" in full; a channel that cannot be written is
// given up (said once on stderr) and not written to again.
bool WriteRecord(const char* kind, const QString& text) {
  QByteArray record(kind);
  record += ' ';
  QByteArray bytes = text.toUtf8();
  bytes.replace('\n', "\\n").replace('\r', "\\r");
  record += bytes;
  record += '\n';
  Channel& channel = TheChannel();
  std::lock_guard<std::mutex> hold(channel.lock);
  if (channel.fd < 0) return false;
  const char* next = record.constData();
  size_t left = static_cast<size_t>(record.size());
  while (left > 0) {
    const ssize_t written = write(channel.fd, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const char* why = written < 0 ? std::strerror(errno) : "nothing written";
      WriteStderr(
          QStringLiteral("the progress channel cannot be written (%1); nothing more goes to it")
              .arg(QString::fromLocal8Bit(why)));
      channel.fd = -1;
      return false;
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

void SetReportProgram(const char* name) {
  reportProgram = name;
}

QByteArray ReportLine(const QString& line) {
  return QStringLiteral("%1: %2\n").arg(QLatin1String(reportProgram), line).toLocal8Bit();
}

void Report(const QString& line) {
  WriteStderr(line);
  WriteRecord(progress::kRunnerKind, line);
}

void ReportPageOutput(const QString& line) {
  WriteStderr(line);
}

QString PageOutputLine(const QString& kind, const QString& sourceID, int line,
                       const QString& text) {
  QString name = QUrl(sourceID).fileName();
  if (name.isEmpty()) name = sourceID;
  // In one pass, so that a "%" in a file name or a text is written as it is.
  if (name.isEmpty()) return QStringLiteral("%1: %2").arg(kind, text);
  return QStringLiteral("%1: %2:%3: %4").arg(kind, name, QString::number(line), text);
}

QString ConsoleKind(const QString& level) {
  return QStringLiteral("console.") + level;
}

QString OpenProgressChannel(int fd) {
  const auto refused = [fd](const char* why) {
    return QStringLiteral("--%1 %2 %3")
        .arg(QLatin1String(progress::kOption))
        .arg(fd)
        .arg(QLatin1String(why));
  };
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return refused("is not an open file descriptor");
  if ((flags & O_ACCMODE) != O_WRONLY && (flags & O_ACCMODE) != O_RDWR) {
    return refused("is not open for writing");
  }
  // Nothing the runner starts inherits it.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  {
    Channel& channel = TheChannel();
    std::lock_guard<std::mutex> hold(channel.lock);
    channel.fd = fd;
  }
  if (!WriteRecord(progress::kOpenKind, QLatin1String(progress::kOpenText))) {
    return refused("cannot be written");
  }
  return QString();
}

bool ReportProgress(const QString& text) {
  return WriteRecord(progress::kPageKind, text);
}

}  // namespace corvelle_runner
