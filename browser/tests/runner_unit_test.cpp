// The runner's pure parts: reading its command line and judging a page's
// results.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

#include "page_results.h"
#include "runner_options.h"

namespace corvelle_runner {
namespace {

// --------------------------------------------------------------- verdicts

struct VerdictCase {
  // The JSON text the page reported; the cases show that an empty string and "null" both count as
  // no results at all.
  const char* results;
  bool passed;
  // Only a fragment the summary must contain, so the wording around it may change without breaking
  // these cases.
  const char* summaryPart;
  // Defaults to 0 so most cases give three fields; only the script-error cases set it, to show
  // when uncaught errors change the verdict.
  int scriptErrors = 0;
};

class JudgeResultsTest : public testing::TestWithParam<VerdictCase> {};

TEST_P(JudgeResultsTest, Judges) {
  // JudgeResults gets the page's text and the count of uncaught script errors, and answers a pass
  // flag plus a one-line summary.
  const Verdict verdict =
      JudgeResults(QString::fromUtf8(GetParam().results), GetParam().scriptErrors);
  // The summary is streamed on failure so the actual text shows next to the expected fragment.
  EXPECT_EQ(verdict.passed, GetParam().passed) << verdict.summary.toStdString();
  EXPECT_TRUE(verdict.summary.contains(QString::fromUtf8(GetParam().summaryPart)))
      << verdict.summary.toStdString();
}

// The cases run in the order the decision is made: a boolean "ok" first, then "failures", then
// neither. Worked example: {"failures": ["a","b","c","d","e"]} lists the first three and counts
// the rest, giving "a; b; c; and 2 more". An object entry shows its "name" or "check" value; an
// object with neither is shown as compact JSON, e.g. [{"x":1}]. A number in "failures" is a count:
// 0 passes and 3 fails.
INSTANTIATE_TEST_SUITE_P(
    Results, JudgeResultsTest,
    testing::Values(
        // "ok" decides when it is a boolean, whatever "failures" says.
        VerdictCase{R"({"ok": true, "failures": ["stale"]})", true, "page reported ok"},
        VerdictCase{R"({"ok": false})", false, "ok: false"},
        VerdictCase{R"({"ok": false, "failures": []})", false, "ok: false"},
        VerdictCase{R"({"ok": false, "failures": [{"name": "a"}, "b"]})", false,
                    "2 failure(s): a; b"},
        VerdictCase{R"({"ok": "yes"})", false, "not a boolean"},
        // Without "ok", "failures" decides.
        VerdictCase{R"({"failures": []})", true, "no failures"},
        VerdictCase{R"({"failures": 0})", true, "no failures"},
        VerdictCase{R"({"failures": 3})", false, "3 failure(s)"},
        VerdictCase{R"({"failures": ["a", "b", "c", "d", "e"]})", false, "a; b; c; and 2 more"},
        VerdictCase{R"({"failures": [{"check": "c1"}, {"x": 1}]})", false, R"(c1; [{"x":1}])"},
        VerdictCase{R"({"failures": "many"})", false, "neither an array nor a number"},
        // Neither: nothing failed.
        VerdictCase{R"({"notes": {}})", true, "no failures"}, VerdictCase{"", true, "no results"},
        VerdictCase{"null", true, "no results"},
        // Anything else is not what a passing page reports.
        VerdictCase{"42", false, "not an object"}, VerdictCase{R"(["ok"])", false, "not an object"},
        VerdictCase{"{not json", false, "not valid JSON"},
        VerdictCase{R"({"ok": true} {"ok": false})", false, "not valid JSON"},
        // Uncaught script errors fail a page that gives no verdict of its
        // own; a verdict ("ok" or "failures") stands.
        VerdictCase{"", false, "1 uncaught script error(s)", 1},
        VerdictCase{"null", false, "2 uncaught script error(s)", 2},
        VerdictCase{R"({"notes": {}})", false, "uncaught script error", 1},
        VerdictCase{R"({"ok": true})", true, "page reported ok", 3},
        VerdictCase{R"({"failures": []})", true, "no failures", 1}));

// ------------------------------------------------------------ command line

const QString kEnvDir = QStringLiteral("/env/plugins");
// The folder used when neither the flag nor the environment names one.
const QString kBuiltInDir = QStringLiteral("/build/plugins");
const QString kPageForOptions = QStringLiteral("/a.html");

// An empty envDir stands for an unset environment variable; the precedence test passes kEnvDir to
// show the environment taking effect.
ParseResult Parse(const QStringList& args, const QString& envDir = QString()) {
  return ParseRunnerOptions(args, envDir, kBuiltInDir);
}

TEST(RunnerOptionsTest, DefaultsForAPagePath) {
  // A relative page path with no scheme becomes a file URL resolved against the current folder.
  const ParseResult parsed = Parse({QStringLiteral("pages/smoke.html")});
  ASSERT_EQ(parsed.action, ParseResult::Action::kRun) << parsed.error.toStdString();
  const RunnerOptions& options = parsed.options;
  // The expected URL is built the same way, so this holds whatever folder the test runs in.
  EXPECT_EQ(
      options.page,
      QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("pages/smoke.html"))));
  EXPECT_EQ(options.pluginDir, kBuiltInDir);
  EXPECT_TRUE(options.requirePlugin);
  EXPECT_EQ(options.timeoutSeconds, kDefaultTimeoutSeconds);
  EXPECT_EQ(options.viewportSize, QSize(kDefaultWidth, kDefaultHeight));
  EXPECT_EQ(options.waitFor, QString::fromLatin1(kDefaultWaitFor));
  EXPECT_TRUE(options.screenshotPath.isEmpty());
}

TEST(RunnerOptionsTest, EveryOptionTakesEffect) {
  // Both forms are mixed here, "--flag value" and "--flag=value", to show that each is accepted;
  // the --wait-for text is given with spaces around it.
  const ParseResult parsed =
      Parse({QStringLiteral("--plugin-dir"), QStringLiteral("/p"), QStringLiteral("--timeout=2.5"),
             QStringLiteral("--screenshot"), QStringLiteral("out.png"), QStringLiteral("--size"),
             QStringLiteral("640x480"), QStringLiteral("--wait-for"),
             QStringLiteral("  window.done  "), QStringLiteral("file:///tmp/a.html?journal=/j")});
  ASSERT_EQ(parsed.action, ParseResult::Action::kRun) << parsed.error.toStdString();
  const RunnerOptions& options = parsed.options;
  // A file URL given as the page argument is kept as written, query included.
  EXPECT_EQ(options.page.toString(), QStringLiteral("file:///tmp/a.html?journal=/j"));
  EXPECT_EQ(options.pluginDir, QStringLiteral("/p"));
  EXPECT_EQ(options.timeoutSeconds, 2.5);
  EXPECT_EQ(options.screenshotPath, QStringLiteral("out.png"));
  EXPECT_EQ(options.viewportSize, QSize(640, 480));
  // The surrounding spaces of the --wait-for expression are trimmed.
  EXPECT_EQ(options.waitFor, QStringLiteral("window.done"));
}

TEST(RunnerOptionsTest, WorkbenchAndServiceOptions) {
  const ParseResult parsed =
      Parse({QStringLiteral("--workbench"), QStringLiteral("--scenario"), QStringLiteral("s/../my.json"),
             QStringLiteral("--journal=j.jsonl"), QStringLiteral("--plugin-log"), kPageForOptions});
  ASSERT_EQ(parsed.action, ParseResult::Action::kRun) << parsed.error.toStdString();
  EXPECT_TRUE(parsed.options.workbench);
  EXPECT_TRUE(parsed.options.pluginLog);
  // Absolute, since the service reads them after the runner started.
  EXPECT_EQ(parsed.options.scenarioPath, QDir::current().absoluteFilePath(QStringLiteral("my.json")));
  // "s/../my.json" is cleaned as well as made absolute, so it comes out as my.json directly in the
  // current folder.
  EXPECT_EQ(parsed.options.journalPath, QDir::current().absoluteFilePath(QStringLiteral("j.jsonl")));
  const ParseResult plain = Parse({kPageForOptions});
  EXPECT_FALSE(plain.options.workbench);
  EXPECT_FALSE(plain.options.pluginLog);
  EXPECT_TRUE(plain.options.scenarioPath.isEmpty());
  // runForSeconds of 0 means no --run-for was given.
  EXPECT_EQ(plain.options.runForSeconds, 0);
}

TEST(RunnerOptionsTest, RunForOutlastsTheDefaultTimeout) {
  const ParseResult longRun = Parse({QStringLiteral("--run-for=100"), kPageForOptions});
  ASSERT_EQ(longRun.action, ParseResult::Action::kRun);
  EXPECT_EQ(longRun.options.runForSeconds, 100);
  // A --run-for of 100 seconds lifts the timeout above 100, so that the default timeout cannot end
  // the run first.
  EXPECT_GT(longRun.options.timeoutSeconds, 100);
  // An explicit --timeout stands.
  EXPECT_EQ(Parse({QStringLiteral("--run-for=100"), QStringLiteral("--timeout=5"), kPageForOptions})
                .options.timeoutSeconds,
            5);
}

TEST(RunnerOptionsTest, PluginFolderPrecedence) {
  const QString page = QStringLiteral("/a.html");
  // The flag over the environment over the built-in folder.
  EXPECT_EQ(Parse({QStringLiteral("--plugin-dir=/flag"), page}, kEnvDir).options.pluginDir,
            QStringLiteral("/flag"));
  // With no flag, the folder passed as the environment value wins over the built-in one.
  EXPECT_EQ(Parse({page}, kEnvDir).options.pluginDir, kEnvDir);
  EXPECT_EQ(Parse({page}).options.pluginDir, kBuiltInDir);
  // A relative folder is taken from the current folder, cleaned.
  EXPECT_EQ(Parse({QStringLiteral("--plugin-dir=x/../plugins"), page}).options.pluginDir,
            QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("plugins"))));
  // --no-plugin: no folder unless one is named.
  const ParseResult noPlugin = Parse({QStringLiteral("--no-plugin"), page});
  // --no-plugin only drops the requirement for the plug-in; a folder from the flag or the
  // environment is still used.
  EXPECT_FALSE(noPlugin.options.requirePlugin);
  EXPECT_TRUE(noPlugin.options.pluginDir.isEmpty());
  EXPECT_EQ(Parse({QStringLiteral("--no-plugin"), page}, kEnvDir).options.pluginDir, kEnvDir);
}

TEST(RunnerOptionsTest, Help) {
  // --help alone gives kHelp instead of a "no page given" error.
  EXPECT_EQ(Parse({QStringLiteral("--help")}).action, ParseResult::Action::kHelp);
  // -h wins even when a page is also given.
  EXPECT_EQ(Parse({QStringLiteral("-h"), QStringLiteral("/a.html")}).action,
            ParseResult::Action::kHelp);
  EXPECT_TRUE(UsageText().startsWith(QStringLiteral("Usage: corvelle-page-runner")));
}

struct BadArgumentsCase {
  QStringList args;
  const char* errorPart;
};

class RunnerOptionsErrorTest : public testing::TestWithParam<BadArgumentsCase> {};

// Every bad command line must give kError with a reason that names the problem.
TEST_P(RunnerOptionsErrorTest, RefusesWithAReason) {
  const ParseResult parsed = Parse(GetParam().args);
  EXPECT_EQ(parsed.action, ParseResult::Action::kError);
  EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(GetParam().errorPart)))
      << parsed.error.toStdString();
  // The reason must fit on one line.
  EXPECT_FALSE(parsed.error.contains(QLatin1Char('\n')));
}

const QString kPage = QStringLiteral("/a.html");
// Every --progress-fd mistake gives the same message, whatever is wrong with the value.
const char kProgressFdWanted[] = "--progress-fd wants a file descriptor";

// These cases set the accepted ranges. A timeout must be positive and finite, written without a
// unit, and 86401 is already too long. Each side of a size must be at least 1 and 16385 is too
// wide. An inspector port must be 1 to 65535, written in plain digits with no sign, spaces, hex or
// fraction. A progress descriptor must be above 2. A missing value is refused whether the flag
// comes before the page or after it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RunnerOptionsErrorTest,
    testing::Values(
        BadArgumentsCase{{}, "no page given"},
        BadArgumentsCase{{kPage, QStringLiteral("/b.html")}, "one page only, got 2"},
        BadArgumentsCase{{QString()}, "page argument is empty"},
        BadArgumentsCase{{QStringLiteral("--bogus"), kPage}, "bogus"},
        BadArgumentsCase{{QStringLiteral("--timeout")}, "timeout"},
        BadArgumentsCase{{QStringLiteral("--timeout=0"), kPage}, "--timeout wants"},
        BadArgumentsCase{{QStringLiteral("--timeout=-1"), kPage}, "--timeout wants"},
        BadArgumentsCase{{QStringLiteral("--timeout=nan"), kPage}, "--timeout wants"},
        BadArgumentsCase{{QStringLiteral("--timeout=inf"), kPage}, "--timeout wants"},
        BadArgumentsCase{{QStringLiteral("--timeout=86401"), kPage}, "--timeout wants"},
        BadArgumentsCase{{QStringLiteral("--timeout=2s"), kPage}, "--timeout wants"},
        BadArgumentsCase{{QStringLiteral("--size=0x10"), kPage}, "--size wants"},
        BadArgumentsCase{{QStringLiteral("--size=16385x10"), kPage}, "--size wants"},
        BadArgumentsCase{{QStringLiteral("--size=640*480"), kPage}, "--size wants"},
        BadArgumentsCase{{QStringLiteral("--size=640x"), kPage}, "--size wants"},
        BadArgumentsCase{{QStringLiteral("--plugin-dir="), kPage}, "--plugin-dir is empty"},
        BadArgumentsCase{{QStringLiteral("--screenshot="), kPage}, "--screenshot is empty"},
        BadArgumentsCase{{QStringLiteral("--wait-for= "), kPage}, "--wait-for is empty"},
        BadArgumentsCase{{QStringLiteral("--run-for=0"), kPage}, "--run-for wants"},
        BadArgumentsCase{{QStringLiteral("--run-for=x"), kPage}, "--run-for wants"},
        BadArgumentsCase{{QStringLiteral("--scenario="), kPage}, "--scenario is empty"},
        BadArgumentsCase{{QStringLiteral("--journal="), kPage}, "--journal is empty"},
        BadArgumentsCase{{QStringLiteral("--workbench"), QStringLiteral("--run-for=1"), kPage},
                         "--workbench runs until"},
        BadArgumentsCase{{QStringLiteral("--workbench"), QStringLiteral("--wait-for=x"), kPage},
                         "--workbench runs until"},
        // The inspector's port: 1 to 65535, written in decimal digits.
        BadArgumentsCase{{kPage, QStringLiteral("--inspector")}, "Missing value after '--inspector'"},
        BadArgumentsCase{{QStringLiteral("--inspector=0"), kPage}, "--inspector wants a port"},
        BadArgumentsCase{{QStringLiteral("--inspector=65536"), kPage}, "--inspector wants a port"},
        BadArgumentsCase{{QStringLiteral("--inspector=99999999999"), kPage},
                         "--inspector wants a port"},
        BadArgumentsCase{{QStringLiteral("--inspector=-1"), kPage}, "--inspector wants a port"},
        BadArgumentsCase{{QStringLiteral("--inspector=+80"), kPage}, "--inspector wants a port"},
        BadArgumentsCase{{QStringLiteral("--inspector=0x50"), kPage}, "--inspector wants a port"},
        BadArgumentsCase{{QStringLiteral("--inspector= 80"), kPage}, "--inspector wants a port"},
        BadArgumentsCase{{QStringLiteral("--inspector=80.0"), kPage}, "--inspector wants a port"},
        BadArgumentsCase{{QStringLiteral("--inspector="), kPage}, "--inspector wants a port"},
        // Every address only on request, and only with a port.
        BadArgumentsCase{{QStringLiteral("--inspector-any-address"), kPage},
                         "it needs --inspector PORT"},
        BadArgumentsCase{{QStringLiteral("--inspector=9222"), QStringLiteral("--wait-for=x"), kPage},
                         "takes no --wait-for"},
        // The progress channel: a descriptor beyond the standard streams.
        BadArgumentsCase{{QStringLiteral("--progress-fd=2"), kPage}, kProgressFdWanted},
        BadArgumentsCase{{QStringLiteral("--progress-fd=-3"), kPage}, kProgressFdWanted},
        BadArgumentsCase{{QStringLiteral("--progress-fd=3x"), kPage}, kProgressFdWanted},
        BadArgumentsCase{{QStringLiteral("--progress-fd="), kPage}, kProgressFdWanted},
        BadArgumentsCase{{QStringLiteral("--progress-fd=99999999999"), kPage},
                         kProgressFdWanted}));

TEST(RunnerOptionsTest, ProgressChannel) {
  // -1 is the default, meaning no progress channel.
  EXPECT_EQ(Parse({kPage}).options.progressFd, -1);
  const ParseResult parsed = Parse({QStringLiteral("--progress-fd"), QStringLiteral("7"), kPage});
  ASSERT_EQ(parsed.action, ParseResult::Action::kRun) << parsed.error.toStdString();
  EXPECT_EQ(parsed.options.progressFd, 7);
}

// A port of 0 means no inspector. A leading zero is accepted, and --workbench may be combined with
// an inspector even though it refuses --wait-for and --run-for.
TEST(RunnerOptionsTest, Inspector) {
  struct Case {
    QStringList args;
    int port;
    bool anyAddress;
  };
  const Case cases[] = {
      {{kPage}, 0, false},
      {{QStringLiteral("--inspector"), QStringLiteral("9222"), kPage}, 9222, false},
      {{QStringLiteral("--inspector=1"), kPage}, 1, false},
      {{QStringLiteral("--inspector=65535"), kPage}, 65535, false},
      {{QStringLiteral("--inspector=09222"), kPage}, 9222, false},
      {{QStringLiteral("--inspector-any-address"), QStringLiteral("--inspector=9222"), kPage},
       9222, true},
      {{QStringLiteral("--workbench"), QStringLiteral("--inspector=9222"), kPage}, 9222, false},
  };
  // Each case prints its own arguments on failure, since one loop covers them all.
  for (const Case& c : cases) {
    const ParseResult parsed = Parse(c.args);
    ASSERT_EQ(parsed.action, ParseResult::Action::kRun) << c.args.join(' ').toStdString();
    EXPECT_EQ(parsed.options.inspectorPort, c.port) << c.args.join(' ').toStdString();
    EXPECT_EQ(parsed.options.inspectorAnyAddress, c.anyAddress) << c.args.join(' ').toStdString();
  }
}

TEST(PageUrlTest, PathsAndUrls) {
  // An absolute path turns directly into a file URL.
  EXPECT_EQ(PageUrlFromArgument(QStringLiteral("/x/page.html")),
            QUrl::fromLocalFile(QStringLiteral("/x/page.html")));
  // A path with a colon in it is still a path, not a URL.
  EXPECT_EQ(PageUrlFromArgument(QStringLiteral("ab:c.html")),
            QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("ab:c.html"))));
  // A scheme the argument starts with, such as data, file or http, is kept, so the argument stays
  // a URL.
  EXPECT_EQ(PageUrlFromArgument(QStringLiteral("data:text/html,<p>x")).scheme(),
            QStringLiteral("data"));
  EXPECT_EQ(PageUrlFromArgument(QStringLiteral("file:///x/page.html?a=1")).query(),
            QStringLiteral("a=1"));
  EXPECT_EQ(PageUrlFromArgument(QStringLiteral("http://localhost/p")).scheme(),
            QStringLiteral("http"));
}

// A relative path with a query string or fragment: the file is the part
// before it, when only that exists; a file whose name holds a "?" wins.
TEST(PageUrlTest, RelativePathWithQuery) {
  // The cases depend on files existing relative to the current folder, so the test moves into a
  // fresh temporary folder first.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("pages")));
  // The files' contents do not matter, only that they exist; each QFile closes when its loop pass
  // ends.
  for (const char* name : {"pages/page.html", "odd?name.html"}) {
    QFile file(QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString page = QDir::current().absoluteFilePath(QStringLiteral("pages/page.html"));
  struct Case {
    const char* arg;
    QString path;
    const char* query;
    const char* fragment;
  };
  // Worked case: "pages/page.html?x=1" names no file as a whole, but "pages/page.html" exists, so
  // the text after "?" becomes the query "x=1". "odd?name.html" exists as a whole name, so it
  // keeps its "?" and has no query.
  const Case cases[] = {
      {"pages/page.html?x=1", page, "x=1", ""},
      {"pages/page.html?journal=/tmp/j.jsonl&b=%20", page, "journal=/tmp/j.jsonl&b=%20", ""},
      {"pages/page.html#part", page, "", "part"},
      {"pages/page.html?x=1#part", page, "x=1", "part"},
      {"odd?name.html", QDir::current().absoluteFilePath(QStringLiteral("odd?name.html")), "", ""},
      // Neither exists: a plain path, so that the runner says which file is missing.
      {"pages/none.html?x=1",
       QDir::current().absoluteFilePath(QStringLiteral("pages/none.html?x=1")), "", ""},
  };
  for (const Case& c : cases) {
    const QUrl url = PageUrlFromArgument(QString::fromLatin1(c.arg));
    EXPECT_EQ(url.toLocalFile(), c.path) << c.arg;
    // FullyEncoded keeps "%20" as written, so the comparison sees the query exactly as the
    // argument gave it.
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QString::fromLatin1(c.query)) << c.arg;
    EXPECT_EQ(url.fragment(), QString::fromLatin1(c.fragment)) << c.arg;
  }
  // Restores the folder the other tests expect to find.
  QDir::setCurrent(previous);
}

TEST(ParseSizeTest, BoundsAndForms) {
  QSize size;
  // The smallest size, 1 by 1, is accepted.
  EXPECT_TRUE(ParseSize(QStringLiteral("1x1"), &size));
  EXPECT_EQ(size, QSize(1, 1));
  // An upper-case X is accepted, and 16384 is the widest size allowed.
  EXPECT_TRUE(ParseSize(QStringLiteral("16384X200"), &size));
  EXPECT_EQ(size, QSize(16384, 200));
  // Refused: a missing side, a third part, a sign, leading space, and a side beyond 16384 such as
  // 99999.
  for (const char* bad : {"", "x", "10", "10x", "x10", "-1x10", "10x10x10", " 10x10", "99999x1"}) {
    EXPECT_FALSE(ParseSize(QString::fromLatin1(bad), &size)) << bad;
  }
}

}  // namespace
}  // namespace corvelle_runner
