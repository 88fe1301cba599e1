// The device check's verdict: progress lines and the runner's ending into a
// line per check, JUnit XML and the exit status.  Above all, nothing that did
// not pass is reported as passed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <vector>

#include "check_report.h"

// gtest shows a QString as its text.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace corvelle_device {
namespace {

// A progress line as the runner prints the page's console call.
QString Line(const QString& json) {
  return QStringLiteral("corvelle-page-runner: console.log: check-harness.js:40: corvelle-device-check ") +
         json;
}

const char kAnnounce[] =
    R"({"checks":[{"id":0,"group":"methods","name":"GetEpochTime result"},)"
    R"({"id":1,"group":"callbacks","name":"OnNotifyClosecaption receives an event"},)"
    R"({"id":2,"group":"lifecycle","name":"reload"}]})";

ProgressReader Read(const std::vector<QString>& jsons) {
  ProgressReader progress;
  for (const QString& json : jsons) progress.Read(Line(json));
  return progress;
}

RunEnd Exited(int code) {
  RunEnd end;
  end.exitCode = code;
  return end;
}

TEST(DeviceCheckReport, AWholeRunGivesALinePerCheckAndTheStatus) {
  const ProgressReader progress = Read({kAnnounce, R"({"id":0,"status":"running"})",
                                        R"({"id":0,"status":"pass","detail":"A1714587300"})",
                                        R"({"id":1,"status":"skip","detail":"no event plan given"})",
                                        R"({"id":2,"status":"fail","detail":"line\nbreak"})",
                                        R"({"done":true})"});
  const Report report = BuildReport(progress, Exited(1));
  EXPECT_EQ(report.status, kExitFailed);
  EXPECT_EQ(ReportLines(report).toStdString(),
            "PASS methods: GetEpochTime result\n"
            "SKIP callbacks: OnNotifyClosecaption receives an event: no event plan given\n"
            "FAIL lifecycle: reload: line\\nbreak\n"
            "corvelle-device-check: 3 checks: 1 passed, 1 failed, 1 skipped\n");
  // A runner that passed what the page failed does not agree with it.
  const Report disagreeing = BuildReport(progress, Exited(0));
  ASSERT_EQ(disagreeing.entries.size(), 4u);
  EXPECT_EQ(disagreeing.entries.back().detail, QStringLiteral("the page runner ended with status 0"));
}

TEST(DeviceCheckReport, TheStatusSaysWhetherAnythingWasSkipped) {
  const std::vector<QString> start = {kAnnounce, R"({"id":0,"status":"pass"})",
                                      R"({"id":1,"status":"pass"})"};
  std::vector<QString> passed = start;
  passed.push_back(R"({"id":2,"status":"pass"})");
  passed.push_back(R"({"done":true})");
  EXPECT_EQ(BuildReport(Read(passed), Exited(0)).status, kExitPassed);
  std::vector<QString> skipped = start;
  skipped.push_back(R"({"id":2,"status":"skip","detail":"no plan"})");
  skipped.push_back(R"({"done":true})");
  const Report report = BuildReport(Read(skipped), Exited(0));
  EXPECT_EQ(report.status, kExitSkipped);
  EXPECT_EQ(report.passed, 2);
  EXPECT_EQ(report.skipped, 1);
}

// However the run ends early, the checks it did not finish fail, and say so.
TEST(DeviceCheckReport, ChecksARunDidNotFinishFail) {
  RunEnd crashed;
  crashed.kind = RunEnd::Kind::kCrashed;
  crashed.what = QStringLiteral("the page runner was ended by signal 11");
  RunEnd stopped;
  stopped.kind = RunEnd::Kind::kTimedOut;
  struct Case {
    RunEnd end;
    QString why;
  } const cases[] = {
      {crashed, QStringLiteral("the page runner was ended by signal 11")},
      {stopped, QStringLiteral("the page runner did not end in time and was stopped")},
      {Exited(2), QStringLiteral("time-out")},
      {Exited(0), QStringLiteral("the page runner ended with status 0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why.toStdString());
    const Report report = BuildReport(
        Read({kAnnounce, R"({"id":0,"status":"pass"})", R"({"id":1,"status":"running"})"}), c.end);
    EXPECT_EQ(report.status, kExitFailed);
    ASSERT_EQ(report.entries.size(), 4u);
    EXPECT_EQ(report.entries[0].status, Status::kPass);
    EXPECT_EQ(report.entries[1].status, Status::kFail);
    EXPECT_EQ(report.entries[1].detail, QStringLiteral("did not finish: ") + c.why);
    EXPECT_EQ(report.entries[2].status, Status::kFail);
    EXPECT_EQ(report.entries[2].detail, QStringLiteral("not run: ") + c.why);
    EXPECT_EQ(report.entries[3].name, QStringLiteral("the check page ends normally"));
    EXPECT_EQ(report.entries[3].status, Status::kFail);
    EXPECT_EQ(report.passed, 1);
    EXPECT_EQ(report.failed, 3);
  }
}

TEST(DeviceCheckReport, ARunnerThatFailedThePageFailsTheRunWhateverThePageSaid) {
  ProgressReader progress = Read({kAnnounce, R"({"id":0,"status":"pass"})", R"({"id":1,"status":"pass"})",
                                  R"({"id":2,"status":"pass"})", R"({"done":true})"});
  progress.Read(QStringLiteral("corvelle-page-runner: FAILED: 1 uncaught script error(s)"));
  const Report report = BuildReport(progress, Exited(1));
  EXPECT_EQ(report.status, kExitFailed);
  ASSERT_EQ(report.entries.size(), 4u);
  EXPECT_EQ(report.entries[3].detail,
            QStringLiteral("the page runner ended with status 1 (FAILED: 1 uncaught script error(s))"));
}

TEST(DeviceCheckReport, NothingCheckedIsASetupErrorOrAFailureNeverAPass) {
  ProgressReader refused;
  refused.Read(QStringLiteral("corvelle-page-runner: no X display (DISPLAY is not set): run it under Xvfb"));
  Report report = BuildReport(refused, Exited(3));
  EXPECT_EQ(report.status, kExitSetupError);
  EXPECT_EQ(report.setupError,
            QStringLiteral("the page runner: no X display (DISPLAY is not set): run it under Xvfb"));
  EXPECT_TRUE(report.entries.empty());

  const ProgressReader planProblem =
      Read({kAnnounce, R"({"problem":"plan.json: events: not an object"})", R"({"done":true})"});
  report = BuildReport(planProblem, Exited(1));
  EXPECT_EQ(report.status, kExitSetupError);
  EXPECT_EQ(report.setupError, QStringLiteral("plan.json: events: not an object"));

  RunEnd notStarted;
  notStarted.kind = RunEnd::Kind::kNotStarted;
  notStarted.what = QStringLiteral("could not start xvfb-run: No such file or directory");
  EXPECT_EQ(BuildReport(ProgressReader(), notStarted).status, kExitSetupError);

  // A runner that passed a page that never announced its checks.
  report = BuildReport(ProgressReader(), Exited(0));
  EXPECT_EQ(report.status, kExitFailed);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].name, QStringLiteral("the check page runs"));
  EXPECT_EQ(report.entries[0].status, Status::kFail);
}

// A page that reports out of turn cannot turn a failure into a pass.
TEST(DeviceCheckReport, ProgressLinesOutOfTurnAreNotBelieved) {
  struct Case {
    const char* name;
    std::vector<QString> lines;
    Status first;
  } const cases[] = {
      {"a second outcome", {R"({"id":0,"status":"fail","detail":"x"})", R"({"id":0,"status":"pass"})"},
       Status::kFail},
      {"a second list", {R"({"id":0,"status":"fail"})", kAnnounce}, Status::kFail},
      {"an unknown status", {R"({"id":0,"status":"passed"})"}, Status::kFail},
      {"an unknown check", {R"({"id":0,"status":"pass"})", R"({"id":7,"status":"pass"})"}, Status::kPass},
      {"not JSON", {R"({"id":0,"status":"pass"})", R"({"id":1,"status":"pass")"}, Status::kPass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> lines = {kAnnounce};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    for (const char* rest : {R"({"id":1,"status":"pass"})", R"({"id":2,"status":"pass"})", R"({"done":true})"}) {
      lines.push_back(rest);
    }
    const Report report = BuildReport(Read(lines), Exited(0));
    EXPECT_EQ(report.status, kExitFailed);
    EXPECT_EQ(report.entries.front().status, c.first);
    EXPECT_EQ(report.entries.back().name, QStringLiteral("the check page ends normally"));
    EXPECT_TRUE(report.entries.back().detail.contains(QStringLiteral("unreadable progress line")))
        << report.entries.back().detail.toStdString();
  }
}

TEST(DeviceCheckReport, OnlyTheRunnersConsoleLinesCarryProgress) {
  ProgressReader progress;
  EXPECT_TRUE(progress.Read(Line(kAnnounce)));
  // The runner's own lines and other console lines are the user's to see;
  // the marker elsewhere is not progress.
  EXPECT_FALSE(progress.Read(QStringLiteral("corvelle-page-runner: console.log: page.js:3: hello")));
  EXPECT_FALSE(progress.Read(
      QStringLiteral(R"(corvelle-page-runner: script error: x.js:1: corvelle-device-check {"done":true})")));
  EXPECT_FALSE(progress.Read(QStringLiteral(R"(corvelle-device-check {"done":true})")));
  EXPECT_FALSE(progress.done());
  // Another writer's unfinished line in front of it does not hide a line.
  EXPECT_TRUE(progress.Read(QStringLiteral("minimal-qor: [AsyncEvent(40)] minimal-qor: ") +
                            Line(QStringLiteral(R"({"done":true})"))));
  EXPECT_TRUE(progress.done());
  EXPECT_EQ(progress.lastRunnerLine(),
            QStringLiteral(R"(script error: x.js:1: corvelle-device-check {"done":true})"));
}

TEST(DeviceCheckReport, JUnitXmlIsWellFormedWhateverTheDetailsHold) {
  const ProgressReader progress =
      Read({kAnnounce, R"({"id":0,"status":"pass","detail":"ok"})",
            R"({"id":1,"status":"fail","detail":"<a> & \"b\" \u0001 \u0000 \ud800 \ud83d\ude00"})",
            R"({"id":2,"status":"skip","detail":"no plan"})", R"({"done":true})"});
  const QByteArray xml = JUnitXml(BuildReport(progress, Exited(1)));
  QXmlStreamReader reader(xml);
  int cases = 0, failures = 0, skipped = 0;
  QString failureText;
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement()) continue;
    if (reader.name() == QLatin1String("testcase")) ++cases;
    if (reader.name() == QLatin1String("skipped")) ++skipped;
    if (reader.name() == QLatin1String("failure") && failures++ == 0) {
      failureText = reader.readElementText();
    }
    if (reader.name() == QLatin1String("testsuites")) {
      EXPECT_EQ(reader.attributes().value(QLatin1String("tests")).toString(), QStringLiteral("3"));
      EXPECT_EQ(reader.attributes().value(QLatin1String("failures")).toString(), QStringLiteral("1"));
      EXPECT_EQ(reader.attributes().value(QLatin1String("skipped")).toString(), QStringLiteral("1"));
    }
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << xml.toStdString();
  EXPECT_EQ(cases, 3);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(failureText, QString::fromUtf8("<a> & \"b\" \\u0001 \\u0000 \\ud800 \xf0\x9f\x98\x80"));

  Report setup;
  setup.setupError = QStringLiteral("no page runner at /x");
  setup.status = kExitSetupError;
  const QByteArray setupXml = JUnitXml(setup);
  EXPECT_TRUE(setupXml.contains("<error message=\"no page runner at /x\""));
  EXPECT_TRUE(setupXml.contains("errors=\"1\""));
}

TEST(DeviceCheckReport, PlanSyntaxErrorsSayWhere) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto write = [&](const char* name, const QByteArray& text) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  };
  const QString good = write("good.json", "{\"events\": {}}\n");
  EXPECT_EQ(CheckPlanSyntax(good), QString());
  const QString comma = write("comma.json", "{\n  \"events\": {\n    \"a\": 1,\n  }\n}\n");
  EXPECT_TRUE(CheckPlanSyntax(comma).startsWith(comma + QStringLiteral(":4:")))
      << CheckPlanSyntax(comma).toStdString();
  const QString list = write("list.json", "[]");
  EXPECT_EQ(CheckPlanSyntax(list), list + QStringLiteral(":1:1: not a JSON object"));
  EXPECT_EQ(CheckPlanSyntax(folder.path()), folder.path() + QStringLiteral(": not a regular file"));
  EXPECT_EQ(CheckPlanSyntax(folder.filePath(QStringLiteral("missing.json"))),
            folder.filePath(QStringLiteral("missing.json")) + QStringLiteral(": no such file"));
}

TEST(DeviceCheckReport, OneLineEscapesWhatWouldBreakALine) {
  EXPECT_EQ(OneLine(QString::fromUtf8("a\nb\rc\td\x01" "e\xe2\x80\xa8" "f")),
            QStringLiteral("a\\nb\\rc\\td\\u0001e\\u2028f"));
}

}  // namespace
}  // namespace corvelle_device
