// The runner's messages: one line each on stderr, "corvelle-page-runner: ...",
// and, when the runner was given one, on its progress channel
// (progress_channel.h).
#ifndef CORVELLE_BROWSER_REPORT_H
#define CORVELLE_BROWSER_REPORT_H

#include <QByteArray>
#include <QString>

namespace corvelle_runner {

// The bytes Report writes for `line`, newline included: for code that must
// write them itself (a watchdog, when nothing else can run).
QByteArray ReportLine(const QString& line);

// One of the runner's own messages: writes "corvelle-page-runner: <line>" to
// stderr, and the line as a "runner" record to the progress channel.
void Report(const QString& line);

// What the page itself shows (its console, a script error, a dialog): on
// stderr like Report, never on the progress channel.
void ReportPageOutput(const QString& line);

// Takes `fd` (open for writing) as the progress channel for the rest of the
// run and writes its "open" record; "" or the one line that says why not.
QString OpenProgressChannel(int fd);

// Writes `text`, which the page gave, as a "page" record; false when the
// runner has no progress channel.
bool ReportProgress(const QString& text);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_REPORT_H
