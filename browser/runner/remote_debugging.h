// QtWebKit's remote Web Inspector for the page a runner shows, and the
// end of such a run on Ctrl-C.
#ifndef CORVELLE_BROWSER_REMOTE_DEBUGGING_H
#define CORVELLE_BROWSER_REMOTE_DEBUGGING_H

#include <QObject>
#include <QString>

#include "runner_options.h"

class QSocketNotifier;
class QWebPage;

namespace corvelle_runner {

// Starts the engine's inspector server for `page` on options.inspectorPort,
// held to the loopback address unless options.inspectorAnyAddress, and says
// on stderr where it listens (with a warning when on every address).
// Answers "" when it listens, else the one line that says why not.  Once per
// process: the engine has one inspector server.
QString ServeInspector(QWebPage* page, const RunnerOptions& options);

// Turns SIGINT and SIGTERM into the signal interrupted() on the thread that
// made it, so that a run that waits for a person ends in order.  The
// handlers are reset at the first such signal: a second one ends the process
// at once.  One at a time.
class InterruptNotifier : public QObject {
  Q_OBJECT

 public:
  explicit InterruptNotifier(QObject* parent = nullptr);
  ~InterruptNotifier() override;

 signals:
  // `name`: "SIGINT" or "SIGTERM".
  void interrupted(const QString& name);

 private:
  void OnReadable();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_REMOTE_DEBUGGING_H
