// The device check's verdict: the records of the runner's progress channel
// and the runner's ending into a line per check, JUnit XML and the exit
// status.  Above all, nothing that did not pass is reported as passed.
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

// The runner's first record on the channel.
const char kOpen[] = "open corvelle-page-runner";

// A record of the page's progress as the runner writes it.
QString Line(const QString& json) {
  // The kind word "page" and a space make this a page record, and only page records carry
  // progress, as OnlyPageRecordsCarryProgress expects.
  return QStringLiteral("page ") + json;
}

// A record of the runner's own.
QString RunnerLine(const char* text) {
  // The kind word "runner" marks the runner's own messages. These never count as progress; the
  // last one is kept and quoted in the ending's detail.
  return QStringLiteral("runner ") + QString::fromUtf8(text);
}

// Announces three checks with ids 0 to 2. A report line names a check as "group: name", e.g. "PASS
// methods: GetEpochTime result".
const char kAnnounce[] =
    R"({"checks":[{"id":0,"group":"methods","name":"GetEpochTime result"},)"
    R"({"id":1,"group":"callbacks","name":"OnNotifyClosecaption receives an event"},)"
    R"({"id":2,"group":"lifecycle","name":"reload"}]})";

// The channel of a runner that opened it and passed on `jsons`.
ProgressReader Read(const std::vector<QString>& jsons) {
  // The open record comes first, because records read before it are ignored (see
  // ARunnerWithoutTheChannelIsRefused). Each JSON text is then wrapped as a page record.
  ProgressReader progress;
  progress.Read(QLatin1String(kOpen));
  for (const QString& json : jsons) progress.Read(Line(json));
  return progress;
}

// Only the exit code is set; every other field keeps the value RunEnd is constructed with.
RunEnd Exited(int code) {
  RunEnd end;
  end.exitCode = code;
  return end;
}

// A "running" record followed by "pass" leaves one PASS line. The failure's newline is written as
// backslash-n so each check stays on one line, and the summary counts 1 passed, 1 failed and 1
// skipped of 3. Exit 1 with a failed check gives kExitFailed.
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
  // Exit 0 against a failed page adds a fourth entry, the run's own ending, whose detail names the
  // status.
  ASSERT_EQ(disagreeing.entries.size(), 4u);
  EXPECT_EQ(disagreeing.entries.back().detail, QStringLiteral("the page runner ended with status 0"));
}

// All three passed with exit 0 gives kExitPassed. One skip with no failure gives kExitSkipped
// instead, so a partly checked run is not reported as fully passed.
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
  // A crash carries its own reason in `what`. The time-out case sets no `what`, and its expected
  // reason is a fixed sentence.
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
  // In every case check 0 keeps its pass. Check 1 was running, so it fails as "did not finish";
  // check 2 never started, so it fails as "not run". The added entry "the check page ends
  // normally" also fails, giving 1 passed and 3 failed.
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
  // The runner's message comes after the page's done record: the page said all passed, but exit 1
  // adds a failed ending that quotes the message in brackets after the status.
  progress.Read(RunnerLine("FAILED: 1 uncaught script error(s)"));
  const Report report = BuildReport(progress, Exited(1));
  EXPECT_EQ(report.status, kExitFailed);
  ASSERT_EQ(report.entries.size(), 4u);
  EXPECT_EQ(report.entries[3].detail,
            QStringLiteral("the page runner ended with status 1 (FAILED: 1 uncaught script error(s))"));
}

TEST(DeviceCheckReport, NothingCheckedIsASetupErrorOrAFailureNeverAPass) {
  // Without an announce, exit 3 with a runner message is a setup error: the message becomes
  // setupError with "the page runner: " in front, and no entries are made.
  ProgressReader refused = Read({});
  refused.Read(RunnerLine("no X display (DISPLAY is not set): run it under Xvfb"));
  Report report = BuildReport(refused, Exited(3));
  EXPECT_EQ(report.status, kExitSetupError);
  EXPECT_EQ(report.setupError,
            QStringLiteral("the page runner: no X display (DISPLAY is not set): run it under Xvfb"));
  EXPECT_TRUE(report.entries.empty());

  // A page "problem" record becomes setupError word for word, even after the checks were
  // announced.
  const ProgressReader planProblem =
      Read({kAnnounce, R"({"problem":"plan.json: events: not an object"})", R"({"done":true})"});
  report = BuildReport(planProblem, Exited(1));
  EXPECT_EQ(report.status, kExitSetupError);
  EXPECT_EQ(report.setupError, QStringLiteral("plan.json: events: not an object"));

  RunEnd notStarted;
  notStarted.kind = RunEnd::Kind::kNotStarted;
  notStarted.what = QStringLiteral("could not start xvfb-run: No such file or directory");
  // A runner that never started leaves an unopened reader, and that too is a setup error rather
  // than a failure.
  EXPECT_EQ(BuildReport(ProgressReader(), notStarted).status, kExitSetupError);

  // A runner that passed a page that never announced its checks.
  report = BuildReport(Read({}), Exited(0));
  // Exit 0 without an announce is not a setup error: it fails with the single entry "the check
  // page runs".
  EXPECT_EQ(report.status, kExitFailed);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].name, QStringLiteral("the check page runs"));
  EXPECT_EQ(report.entries[0].status, Status::kFail);
}

// A page that reports out of turn cannot turn a failure into a pass.
TEST(DeviceCheckReport, ProgressLinesOutOfTurnAreNotBelieved) {
  // `first` is the expected outcome of check 0. Each case is followed by passes for checks 1 and 2
  // and a done record, yet the run must still fail, and the ending must mention the unreadable
  // line. A second outcome or a second list cannot undo check 0's failure. An unknown status
  // leaves it failed. An unknown id or a broken object does not touch check 0's pass.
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
    // The announce goes first so that every case's lines refer to announced checks.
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

// A runner that does not open the channel is not used, whatever it did.
TEST(DeviceCheckReport, ARunnerWithoutTheChannelIsRefused) {
  // The runner's path goes into the reason, together with the option it was expected to honour and
  // its exit status.
  RunEnd unknownOption = Exited(3);
  unknownOption.runner = QStringLiteral("/opt/old/corvelle-page-runner");
  RunEnd passed = Exited(0);
  passed.runner = QStringLiteral("/bin/true");
  struct Case {
    const char* name;
    std::vector<QString> records;
    RunEnd end;
    const char* why;
  } const cases[] = {
      {"nothing on the channel", {}, unknownOption,
       "the page runner /opt/old/corvelle-page-runner gave no progress channel (--progress-fd): "
       "the page runner ended with status 3"},
      // Records of a whole passing run, but not opened first: none counts.
      {"a run without the open record",
       {Line(kAnnounce), Line(R"({"id":0,"status":"pass"})"), Line(R"({"id":1,"status":"pass"})"),
        Line(R"({"id":2,"status":"pass"})"), Line(R"({"done":true})"), QLatin1String(kOpen)},
       passed,
       "the page runner /bin/true gave no progress channel (--progress-fd): the page runner "
       "ended with status 0"},
  };
  // The records are fed straight to a new reader, not through Read, so the open record is either
  // missing or comes last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressReader progress;
    for (const QString& record : c.records) progress.Read(record);
    const Report report = BuildReport(progress, c.end);
    EXPECT_EQ(report.status, kExitSetupError);
    EXPECT_TRUE(report.entries.empty());
    EXPECT_EQ(report.setupError, QString::fromUtf8(c.why));
    // When nothing was checked, the summary line is the fixed prefix followed by the setup error.
    EXPECT_EQ(SummaryLine(report), QStringLiteral("corvelle-device-check: nothing checked: ") +
                                       QString::fromUtf8(c.why));
  }
}

// Only the page's own records carry progress: what looks like progress in
// a runner record, a record of another kind or a page record that is not one
// JSON object is noted as unreadable and counts for nothing.
TEST(DeviceCheckReport, OnlyPageRecordsCarryProgress) {
  // Each odd record goes between check 0's pass and check 2's pass. Check 1 then never passes and
  // fails as "not run", and the record is kept exactly once in garbled(). The kind word must match
  // in case, and a second open record is unreadable too.
  struct Case {
    const char* name;
    QString record;
  } const cases[] = {
      {"a record of no kind", QStringLiteral(R"({"id":1,"status":"pass"})")},
      {"the old console line",
       QStringLiteral("corvelle-page-runner: console.log: "
                      R"(corvelle-device-check {"id":1,"status":"pass"})")},
      {"a page record with text around the object", Line(R"(x {"id":1,"status":"pass"})")},
      {"a page record with text after the object",
       Line(R"({"id":1,"status":"pass"}, param2 : en)")},
      {"a kind in other case", QStringLiteral(R"(Page {"id":1,"status":"pass"})")},
      {"a second open", QLatin1String(kOpen)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressReader progress = Read({kAnnounce, R"({"id":0,"status":"pass"})"});
    progress.Read(c.record);
    for (const char* rest : {R"({"id":2,"status":"pass"})", R"({"done":true})"}) {
      progress.Read(Line(QString::fromUtf8(rest)));
    }
    const Report report = BuildReport(progress, Exited(0));
    EXPECT_EQ(report.status, kExitFailed);
    ASSERT_EQ(report.entries.size(), 4u);
    EXPECT_EQ(report.entries[1].status, Status::kFail);
    EXPECT_EQ(report.entries[1].detail,
              QStringLiteral("not run: the page runner ended with status 0"));
    EXPECT_EQ(progress.garbled(), QStringList{c.record});
    // The ending entry counts the unreadable records; here there is one.
    EXPECT_TRUE(report.entries[3].detail.contains(QStringLiteral("1 unreadable progress line(s)")))
        << report.entries[3].detail.toStdString();
  }
  // The runner's own last message explains how a run ended, nothing more.
  ProgressReader progress = Read({kAnnounce});
  // Progress-looking text inside runner records changes nothing: check 1 stays pending, there is
  // no problem, the run is not done and nothing is garbled. Only lastRunnerLine moves, to the
  // later record.
  progress.Read(RunnerLine(R"(console.log: corvelle-device-check {"id":1,"status":"pass"})"));
  progress.Read(RunnerLine(R"(console.log: corvelle-device-check {"problem":"x"})"));
  EXPECT_EQ(progress.checks()[1].status, Status::kPending);
  EXPECT_TRUE(progress.problem().isEmpty());
  EXPECT_FALSE(progress.done());
  EXPECT_TRUE(progress.garbled().isEmpty());
  EXPECT_EQ(progress.lastRunnerLine(),
            QStringLiteral(R"(console.log: corvelle-device-check {"problem":"x"})"));
}

// The failure detail holds XML special characters, two control characters, a lone surrogate and a
// surrogate pair, and the XML must still parse.
TEST(DeviceCheckReport, JUnitXmlIsWellFormedWhateverTheDetailsHold) {
  const ProgressReader progress =
      Read({kAnnounce, R"({"id":0,"status":"pass","detail":"ok"})",
            R"({"id":1,"status":"fail","detail":"<a> & \"b\" \u0001 \u0000 \ud800 \ud83d\ude00"})",
            R"({"id":2,"status":"skip","detail":"no plan"})", R"({"done":true})"});
  const QByteArray xml = JUnitXml(BuildReport(progress, Exited(1)));
  QXmlStreamReader reader(xml);
  int cases = 0, failures = 0, skipped = 0;
  QString failureText;
  // Counts testcase, skipped and failure elements, and checks the totals on the testsuites
  // element.
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement()) continue;
    if (reader.name() == QLatin1String("testcase")) ++cases;
    if (reader.name() == QLatin1String("skipped")) ++skipped;
    // The post-increment is compared to 0, so only the first failure's text is read.
    if (reader.name() == QLatin1String("failure") && failures++ == 0) {
      failureText = reader.readElementText();
    }
    if (reader.name() == QLatin1String("testsuites")) {
      EXPECT_EQ(reader.attributes().value(QLatin1String("tests")).toString(), QStringLiteral("3"));
      EXPECT_EQ(reader.attributes().value(QLatin1String("failures")).toString(), QStringLiteral("1"));
      EXPECT_EQ(reader.attributes().value(QLatin1String("skipped")).toString(), QStringLiteral("1"));
    }
  }
  // The error check after the loop confirms the reader reached the end of a well-formed document.
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << xml.toStdString();
  EXPECT_EQ(cases, 3);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(failureText, QString::fromUtf8("<a> & \"b\" \\u0001 \\u0000 \\ud800 \xf0\x9f\x98\x80"));

  // A report that holds only a setup error becomes an error element carrying the message, counted
  // in errors="1".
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
  // EXPECT is used here, not ASSERT, because gtest's ASSERT macros only work in functions that
  // return void, and this lambda returns the path.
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
  // A directory and a missing path are reported without a line or column.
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
