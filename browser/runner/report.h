// The runner's messages: one line each on stderr, "corvelle-page-runner: ...".
#ifndef CORVELLE_BROWSER_REPORT_H
#define CORVELLE_BROWSER_REPORT_H

#include <QByteArray>
#include <QString>

namespace corvelle_runner {

// The bytes Report writes for `line`, newline included: for code that must
// write them itself (a watchdog, when nothing else can run).
QByteArray ReportLine(const QString& line);

// Writes "corvelle-page-runner: <line>" to stderr.
void Report(const QString& line);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_REPORT_H
