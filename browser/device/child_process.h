// A child process of corvelle-device-check (the page runner, under Xvfb and
// an emulator): its stdout and stderr read through pipes, and one more pipe
// of its own, the channel, whose write end the child inherits under a number
// it is told on its command line.  It runs in a process group of its own so
// that a runner that must be stopped goes with its X server.  Started with
// fork and exec rather than QProcess, whose pidfd-based start the device's
// programs do not survive under qemu-user (which the device kit's CI runs
// them with).
#ifndef CORVELLE_BROWSER_DEVICE_CHILD_PROCESS_H
#define CORVELLE_BROWSER_DEVICE_CHILD_PROCESS_H

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvelle_device {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the pipes and stops the child if it still runs.
  ~ChildProcess();

  // Makes the channel: answers the descriptor number under which the child
  // will have its write end (to name on the command line), or -1 after
  // setting *problem.
  int OpenChannel(QString* problem);

  // "" or why it did not start.
  QString Start(const QStringList& command);

  // Waits up to `ms` for output; appends stderr to `errors` and the
  // channel's bytes to `channel` (stdout is drained and dropped).  False once
  // every pipe is closed.
  bool Read(int ms, QByteArray* errors, QByteArray* channel);

  // True once the child has ended (then *status is waitpid's).
  bool Ended(int* status);

  // Ends the child's whole process group: TERM, and KILL if it lingers.
  void Stop();

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int channel_ = -1;       // the read end
  int channelWrite_ = -1;  // the child's end, closed here once it started
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace corvelle_device

#endif  // CORVELLE_BROWSER_DEVICE_CHILD_PROCESS_H
