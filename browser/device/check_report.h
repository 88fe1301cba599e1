// The report of corvelle-device-check: what the check page said about each
// check (its progress records on the runner's progress channel), how the page runner
// ended, and from both the verdict: a line per check, JUnit XML and the exit
// status.  A check counts as passed only when the page said so and the run
// ended normally; whatever did not finish is a failure.
#ifndef CORVELLE_BROWSER_DEVICE_CHECK_REPORT_H
#define CORVELLE_BROWSER_DEVICE_CHECK_REPORT_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace corvelle_device {

// Exit statuses of corvelle-device-check.
enum ExitStatus : int {
  kExitPassed = 0,      // every check ran and passed
  kExitFailed = 1,      // a check failed or did not finish
  kExitSetupError = 3,  // nothing was checked: bad options, unusable plan, runner refused
  kExitSkipped = 4,     // nothing failed, but checks were skipped (no event plan for them)
};

enum class Status { kPending, kRunning, kPass, kFail, kSkip };

struct Check {
  int id = 0;
  QString group;
  QString name;
  Status status = Status::kPending;
  QString detail;
};

// Reads the runner's progress channel (browser/runner/progress_channel.h)
// record by record: what the check page's progress calls
// (browser/device/pages/check-harness.js) said, and the runner's own last
// message.  Nothing else reaches the channel; the runner's stderr, where the
// page's console and the plug-in's and the library's log go, is not read.
class ProgressReader {
 public:
  // One record, without its line feed.
  void Read(const QString& line);

  // Whether the runner opened the channel (its first record).
  bool opened() const { return opened_; }
  const std::vector<Check>& checks() const { return checks_; }
  bool announced() const { return announced_; }
  bool done() const { return done_; }
  // Why the page could not run its checks (an unusable event plan); empty
  // when it could.
  const QString& problem() const { return problem_; }
  // Records that could not be read (a fault of the page or the runner):
  // noted, and nothing of them counted.
  const QStringList& garbled() const { return garbled_; }
  // The runner's last message of its own (a refusal, a verdict, a time-out).
  const QString& lastRunnerLine() const { return lastRunnerLine_; }

 private:
  // A "page" record: one JSON object of the harness's.
  void ReadPage(const QString& line, const QString& text);

  bool started_ = false;  // a record was read
  bool opened_ = false;
  std::vector<Check> checks_;
  bool announced_ = false;
  bool done_ = false;
  QString problem_;
  QStringList garbled_;
  QString lastRunnerLine_;
};

// How the page runner ended.
struct RunEnd {
  enum class Kind { kExited, kCrashed, kTimedOut, kNotStarted };
  Kind kind = Kind::kExited;
  int exitCode = 0;     // kExited: the runner's (0 passed, 1 failed, 2 time-out, 3 setup error)
  QString what;         // kCrashed / kNotStarted: what happened
  QString runner;       // the page runner, as named to the user
};

struct ReportEntry {
  QString group;
  QString name;
  Status status = Status::kFail;  // kPass, kFail or kSkip
  QString detail;
};

struct Report {
  std::vector<ReportEntry> entries;
  // Set when nothing could be checked: the one line saying why.
  QString setupError;
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  ExitStatus status = kExitFailed;
};

Report BuildReport(const ProgressReader& progress, const RunEnd& end);

// "PASS group: name", "FAIL group: name: detail", "SKIP group: name: reason",
// one line each, then the summary line.
QString ReportLines(const Report& report);
QString SummaryLine(const Report& report);

// The report as JUnit XML: a test suite per group, a test case per check.
QByteArray JUnitXml(const Report& report);

// `text` on one line: line breaks, tabs and other control characters
// written as escapes.
QString OneLine(const QString& text);

// Checks that `path` holds a JSON object; "" or one line "path:line:column:
// problem" (what is in the object is the check page's to judge).
QString CheckPlanSyntax(const QString& path);

}  // namespace corvelle_device

#endif  // CORVELLE_BROWSER_DEVICE_CHECK_REPORT_H
