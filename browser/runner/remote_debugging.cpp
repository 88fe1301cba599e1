/*
 * Starts QtWebKit's inspector server by setting a dynamic property on the page while a scoped
 * loopback bind records the engine's binds, then decides from that record whether it listens.
 * SIGINT and SIGTERM become the Qt signal interrupted() through a self-pipe: the handler only
 * writes one byte, and a QSocketNotifier on the read end emits the signal from the event loop. The
 * pipe is a single file-scope array, so only one InterruptNotifier may exist at a time.
 */
#include "remote_debugging.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QVariant>
#include <QWebPage>
#include <QWebSettings>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "loopback_bind.h"
#include "report.h"

namespace corvelle_runner {
namespace {

// The dynamic property of a QWebPage that makes QtWebKit 5.212 start its
// inspector server on the port it holds.
constexpr char kInspectorPortProperty[] = "_q_webInspectorServerPort";

}  // namespace

QString ServeInspector(QWebPage* page, const RunnerOptions& options) {
  const auto port = static_cast<std::uint16_t>(options.inspectorPort);
  // The developer extras on, as for the workbench's own inspector: the
  // remote front-end drives the same inspector of the page.
  page->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
  // The record is copied out inside the block because the bind record is only taken while the
  // loopback scope is alive.
  BindRecord record;
  {
    // The engine binds and listens while the property is being set.
    const ScopedLoopbackBind loopback(port, !options.inspectorAnyAddress);
    page->setProperty(kInspectorPortProperty, QVariant(static_cast<int>(port)));
    record = loopback.record();
  }
  const QString where = options.inspectorAnyAddress
                            ? QStringLiteral("every address, port %1").arg(port)
                            : QStringLiteral("127.0.0.1:%1").arg(port);
  // A record with no bind is taken to mean the inspector server never started, and this is checked
  // before any error.
  if (record.anyAddressBinds == 0) {
    return QStringLiteral("cannot serve the Web Inspector on %1: the engine's inspector server "
                          "did not start")
        .arg(where);
  }
  // record.error holds an errno value; for example, a port already in use gives strerror's text
  // for EADDRINUSE.
  if (record.error != 0) {
    return QStringLiteral("cannot serve the Web Inspector on %1: %2")
        .arg(where, QString::fromLocal8Bit(std::strerror(record.error)));
  }
  const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
  if (options.inspectorAnyAddress) {
    Report(QStringLiteral("warning: the Web Inspector listens on every address of this machine, "
                          "port %1 (--inspector-any-address): whoever reaches it can run script "
                          "in the page; here at %2")
               .arg(port)
               .arg(url));
  } else {
    Report(QStringLiteral("Web Inspector at %1 (this machine only; from another, through an SSH "
                          "tunnel); Ctrl-C ends the run")
               .arg(url));
  }
  return QString();
}

// --------------------------------------------------------- InterruptNotifier

namespace {

// The pipe the signal handler writes the signal's number to.
int g_interruptPipe[2] = {-1, -1};

// Does only async-signal-safe work: one write of the signal number as a byte, with errno restored
// so the interrupted code sees its own value. The write end is non-blocking, so a full pipe drops
// the byte rather than stall the handler.
extern "C" void OnInterruptSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(g_interruptPipe[1], &byte, 1);
  errno = saved;
}

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};

}  // namespace

InterruptNotifier::InterruptNotifier(QObject* parent) : QObject(parent) {
  // When the pipe cannot be made, no handler is installed, so both signals keep their default
  // action and end the process at once.
  if (::pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    Report(QStringLiteral("warning: Ctrl-C will end the runner at once (no pipe: %1)")
               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return;
  }
  // The notifier is made before the handlers are installed, so a signal arriving right after
  // installation already has a reader.
  notifier_ = new QSocketNotifier(g_interruptPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &InterruptNotifier::OnReadable);
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND restores the default action after the first delivery, so a second Ctrl-C ends the
  // process; SA_RESTART lets system calls the signal interrupted resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (const int signal : kInterruptSignals) sigaction(signal, &action, nullptr);
}

InterruptNotifier::~InterruptNotifier() {
  // A null notifier means the constructor installed nothing, so there is nothing to undo.
  if (notifier_ == nullptr) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The default actions come back before the pipe is closed, so a late signal never writes to a
  // closed descriptor.
  for (const int signal : kInterruptSignals) sigaction(signal, &action, nullptr);
  delete notifier_;
  for (int& fd : g_interruptPipe) {
    ::close(fd);
    fd = -1;
  }
}

void InterruptNotifier::OnReadable() {
  unsigned char byte = 0;
  // The read end is non-blocking, so an activation with nothing to read returns without emitting.
  // Any byte other than SIGINT is named SIGTERM, the only other signal installed.
  if (::read(g_interruptPipe[0], &byte, 1) != 1) return;
  emit interrupted(byte == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
}

}  // namespace corvelle_runner
