/*
 * Implements ChildProcess with fork and exec: Start makes stdout, stderr and a close-on-exec
 * "failed" pipe, then forks a child that moves to its own process group, takes over the two output
 * pipes and execs the command. OpenChannel must come before Start, because the child inherits the
 * channel's write end only if it is open at fork; the parent then closes its own copy. Read polls
 * whichever pipes are still open and closes each one when it ends. Ended, Reap and Stop share
 * pid_, status_ and reaped_, so the child is waited for only once.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <vector>

namespace corvelle_device {
namespace {

QString ErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
  for (int* fd : {&out_, &err_, &channel_, &channelWrite_}) CloseIfOpen(fd);
  if (pid_ > 0 && !reaped_) Stop();
}

int ChildProcess::OpenChannel(QString* problem) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *problem = QStringLiteral("no pipe: %1").arg(ErrorText(errno));
    return -1;
  }
  // Calling OpenChannel again drops the earlier pair, so no stale descriptor reaches the child.
  CloseIfOpen(&channel_);
  CloseIfOpen(&channelWrite_);
  channel_ = ends[0];
  channelWrite_ = ends[1];
  return channelWrite_;
}

QString ChildProcess::Start(const QStringList& command) {
  std::vector<QByteArray> bytes;
  for (const QString& word : command) bytes.push_back(QFile::encodeName(word));
  std::vector<char*> argv;
  for (QByteArray& word : bytes) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out[2], err[2], failed[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(failed, O_CLOEXEC) != 0) {
    return QStringLiteral("no pipe: %1").arg(ErrorText(errno));
  }
  pid_ = fork();
  if (pid_ < 0) return QStringLiteral("fork failed: %1").arg(ErrorText(errno));
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The one descriptor beyond the standard ones that the child keeps.
    if (channelWrite_ >= 0) fcntl(channelWrite_, F_SETFD, 0);
    execvp(argv[0], argv.data());
    const int error = errno;
    // Only reached if exec failed: the errno goes to the parent through the "failed" pipe.
    const ssize_t written = write(failed[1], &error, sizeof error);
    static_cast<void>(written);
    _exit(127);
  }
  setpgid(pid_, pid_);  // (also here: whichever runs first)
  close(out[1]);
  close(err[1]);
  close(failed[1]);
  // Only the child (and what it starts) writes to the channel: it ends
  // when they have all gone.
  CloseIfOpen(&channelWrite_);
  out_ = out[0];
  err_ = err[0];
  int error = 0;
  // Blocks until exec closes the write end through close-on-exec, which gives 0 bytes and means a
  // successful start, or until the child writes a whole errno, such as ENOENT for a missing
  // program.
  const ssize_t got = read(failed[0], &error, sizeof error);
  close(failed[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    Reap(true);
    return QStringLiteral("could not start %1: %2").arg(command.front(), ErrorText(error));
  }
  return QString();
}

bool ChildProcess::Read(int ms, QByteArray* errors, QByteArray* channel) {
  struct Pipe {
    int* fd;
    QByteArray* sink;  // null: dropped
  } const pipes[] = {{&out_, nullptr}, {&err_, errors}, {&channel_, channel}};
  std::vector<pollfd> fds;
  for (const Pipe& p : pipes) {
    if (*p.fd >= 0) fds.push_back({*p.fd, POLLIN, 0});
  }
  if (fds.empty()) return false;
  // A time-out or a poll error returns true, so the caller simply polls again.
  if (poll(fds.data(), fds.size(), ms) <= 0) return true;
  for (const pollfd& ready : fds) {
    if (ready.revents == 0) continue;
    for (const Pipe& p : pipes) {
      if (*p.fd != ready.fd) continue;
      char buffer[8192];
      const ssize_t got = read(ready.fd, buffer, sizeof buffer);
      if (got > 0) {
        if (p.sink != nullptr) p.sink->append(buffer, static_cast<int>(got));
      } else if (got == 0 || errno != EINTR) {
        CloseIfOpen(p.fd);
      }
    }
  }
  return out_ >= 0 || err_ >= 0 || channel_ >= 0;
}

bool ChildProcess::Ended(int* status) {
  if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  *status = status_;
  return reaped_;
}

void ChildProcess::Stop() {
  // The negative pid signals the whole group, the X server included.
  kill(-pid_, SIGTERM);
  // Up to 100 tries 0.1 s apart, about 10 s, before KILL.
  for (int i = 0; i < 100 && !Reap(false); ++i) usleep(100000);
  if (!reaped_) {
    kill(-pid_, SIGKILL);
    Reap(true);
  }
}

bool ChildProcess::Reap(bool block) {
  if (reaped_) return true;
  if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

}  // namespace corvelle_device
