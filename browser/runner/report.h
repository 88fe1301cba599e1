// The runner's messages: one line each on stderr, "<program>: ..." (by default
// "corvelle-page-runner: ..."),
// and, when the runner was given one, on its progress channel
// (progress_channel.h).
#ifndef CORVELLE_BROWSER_REPORT_H
#define CORVELLE_BROWSER_REPORT_H

#include <QByteArray>
#include <QString>

namespace corvelle_runner {

// Names the program in front of each of Report's lines from now on; `program`
// must outlive the process's reports (a literal).  Called before the first.
void SetReportProgram(const char* program);

// The bytes Report writes for `line`, newline included: for code that must
// write them itself (a watchdog, when nothing else can run).
QByteArray ReportLine(const QString& line);

// One of the runner's own messages: writes "corvelle-page-runner: <line>" to
// stderr, and the line as a "runner" record to the progress channel.
void Report(const QString& line);

// What the page itself shows (its console, a script error, a dialog): on
// stderr like Report, never on the progress channel.
void ReportPageOutput(const QString& line);

// The one line for what the page showed: "<kind>: <file>:<line>: <text>",
// the file named by the last part of `sourceID` (a URL or a path), without
// the place when there is none.
QString PageOutputLine(const QString& kind, const QString& sourceID, int line, const QString& text);

// The kind of a console call's line: "console.<level>".
QString ConsoleKind(const QString& level);

// Takes `fd` (open for writing) as the progress channel for the rest of the
// run and writes its "open" record; "" or the one line that says why not.
QString OpenProgressChannel(int fd);

// Writes `text`, which the page gave, as a "page" record; false when the
// runner has no progress channel.
bool ReportProgress(const QString& text);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_REPORT_H
