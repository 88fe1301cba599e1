// The page runner's refusals: a bad command line ends with the setup error
// status and one line, before any page runs, and leaves every file it named
// as it was; outputs that fail during a run fail the run.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <string>

namespace {

// Generous: the runner, the engine and Xvfb share a busy machine.
constexpr int kRunMs = 120000;

struct Outcome {
  int status = -1;
  QString out;
  QString err;
};

// Runs the runner through run-page.sh, under Xvfb: a command line that is not
// refused runs its page for real, and what it does to the files shows.
Outcome RunRunner(const QStringList& args, const QMap<QString, QString>& environment = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"CORVELLE_SCENARIO", "CORVELLE_JOURNAL", "CORVELLE_CAPTURE", "CORVELLE_PLUGIN_DIR"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("CORVELLE_PAGE_RUNNER"), QStringLiteral(CORVELLE_TEST_RUNNER));
  for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(CORVELLE_TEST_RUN_PAGE), args);
  Outcome run;
  if (!process.waitForFinished(kRunMs)) {
    process.kill();
    process.waitForFinished();
    run.err = QStringLiteral("(the runner did not end)");
    return run;
  }
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

// What a folder holds, recursively: each entry's kind and, for a file, its
// contents' digest; a symbolic link by its target.
std::map<std::string, std::string> Snapshot(const QString& folder) {
  std::map<std::string, std::string> entries;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat status {};
    QString what;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
      what = QStringLiteral("unreadable");
    } else if (S_ISLNK(status.st_mode)) {
      what = QStringLiteral("link to ") + QFile::symLinkTarget(path);
    } else if (S_ISREG(status.st_mode)) {
      QFile file(path);
      what = file.open(QIODevice::ReadOnly)
                 ? QStringLiteral("file ") + QString::fromLatin1(QCryptographicHash::hash(
                                                   file.readAll(), QCryptographicHash::Sha256)
                                                   .toHex())
                 : QStringLiteral("unreadable file");
    } else {
      what = QStringLiteral("mode %1").arg(status.st_mode & S_IFMT, 0, 8);
    }
    entries[QDir(folder).relativeFilePath(path).toStdString()] = what.toStdString();
  }
  return entries;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A folder of inputs and would-be outputs, the same for every case.
class RunnerCommandLineTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    ASSERT_TRUE(dir_->isValid());
    const QDir dir(dir_->path());
    // A page that passes at once, should a command line not be refused.
    WriteFile(dir.filePath(QStringLiteral("page.html")),
              "<!DOCTYPE html><p>passes</p>"
              "<script>window.corvelleTestResults = {ok: true}; "
              "window.corvelleTestDone = true;</script>\n");
    WriteFile(dir.filePath(QStringLiteral("scenario.json")),
              R"({"commands": {"Initialize": "I0"}})");
    WriteFile(dir.filePath(QStringLiteral("syntax.json")), "{\n  \"commands\": {,}\n}\n");
    WriteFile(dir.filePath(QStringLiteral("utf8.json")), "{\"description\": \"\xff\"}");
    WriteFile(dir.filePath(QStringLiteral("large.json")),
              "{}" + QByteArray(1024 * 1024, ' '));
    WriteFile(dir.filePath(QStringLiteral("nul.json")), QByteArray("{}\0 \"x\": 1", 11));
    WriteFile(dir.filePath(QStringLiteral("limit.json")),
              "{\"bookmarks\": [\"a\", \"b\"], \"bookmark_limit\": 1}");
    WriteFile(dir.filePath(QStringLiteral("new\nline.json")), "{");
    ASSERT_TRUE(dir.mkdir(QStringLiteral("folder.json")));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("journals")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.json"))).constData(),
                       0600),
              0);
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath(QStringLiteral("scenario.json"))).constData(),
                     QFile::encodeName(dir.filePath(QStringLiteral("hard-link.jsonl"))).constData()),
              0);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("page.html")),
                            dir.filePath(QStringLiteral("page-link.png"))));
    // A port taken: something else listens on it, on the loopback address.
    busyPort_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(busyPort_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(busyPort_, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(busyPort_, 1), 0);
    ASSERT_EQ(::getsockname(busyPort_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    busyPortNumber_ = QString::number(ntohs(address.sin_port));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    if (busyPort_ >= 0) ::close(busyPort_);
    busyPort_ = -1;
  }
  // `text` with every "@" replaced by the folder's path, "{busy}" by the
  // taken port.
  static QString In(QString text) {
    return text.replace(QLatin1Char('@'), dir_->path())
        .replace(QStringLiteral("{busy}"), busyPortNumber_);
  }

  static QTemporaryDir* dir_;
  static int busyPort_;
  static QString busyPortNumber_;
};
QTemporaryDir* RunnerCommandLineTest::dir_ = nullptr;
int RunnerCommandLineTest::busyPort_ = -1;
QString RunnerCommandLineTest::busyPortNumber_;

struct Refusal {
  const char* what;
  QStringList args;                  // "@": the folder
  QMap<QString, QString> environment;  // likewise
  const char* line;                  // the one line, a regular expression ("@" likewise)
};

TEST_F(RunnerCommandLineTest, RefusesWithOneLineAndTouchesNothing) {
  const QString page = QStringLiteral("@/page.html");
  const QString noPlugin = QStringLiteral("--no-plugin");
  const Refusal refusals[] = {
      // An output is never an input, compared as files, given by option or
      // by the environment.
      {"journal is the scenario",
       {noPlugin, "--scenario", "@/scenario.json", "--journal", "@/scenario.json", page},
       {},
       "the journal @/scenario.json is the same file as the scenario @/scenario.json"},
      {"journal is the scenario, spelt otherwise",
       {noPlugin, "--scenario", "@/scenario.json", "--journal", "@/journals/../scenario.json", page},
       {},
       "the journal @/scenario.json is the same file as the scenario"},
      {"journal is a hard link to the scenario",
       {noPlugin, "--scenario", "@/scenario.json", "--journal", "@/hard-link.jsonl", page},
       {},
       "the journal @/hard-link.jsonl is the same file as the scenario"},
      {"journal and scenario from the environment",
       {noPlugin, page},
       {{"CORVELLE_SCENARIO", "@/scenario.json"}, {"CORVELLE_JOURNAL", "@/scenario.json"}},
       "the journal @/scenario.json is the same file as the scenario"},
      {"journal is the page", {noPlugin, "--journal", "@/page.html", page}, {},
       "the journal @/page.html is the same file as the page"},
      {"journal from the environment is the page", {noPlugin, page},
       {{"CORVELLE_JOURNAL", "@/page.html"}}, "the journal @/page.html is the same file as the page"},
      {"screenshot is the page by a link", {noPlugin, "--screenshot", "@/page-link.png", page}, {},
       "the screenshot @/page-link.png is the same file as the page"},
      {"screenshot is the scenario",
       {noPlugin, "--scenario", "@/scenario.json", "--screenshot", "@/scenario.json", page},
       {},
       "the screenshot @/scenario.json is the same file as the scenario"},
      {"screenshot is the journal",
       {noPlugin, "--journal", "@/journals/run.jsonl", "--screenshot", "@/journals/run.jsonl", page},
       {},
       "the screenshot @/journals/run.jsonl is the same file as the journal"},
      // The plug-in's capture is an output of the run too.
      {"capture is the journal", {noPlugin, "--journal", "@/journals/run.jsonl", page},
       {{"CORVELLE_CAPTURE", "@/journals/run.jsonl"}},
       "the capture @/journals/run.jsonl is the same file as the journal"},
      {"capture is a hard link to the scenario", {noPlugin, page},
       {{"CORVELLE_SCENARIO", "@/scenario.json"}, {"CORVELLE_CAPTURE", "@/hard-link.jsonl"}},
       "the capture @/hard-link.jsonl is the same file as the scenario @/scenario.json"},
      {"capture is the page", {noPlugin, page}, {{"CORVELLE_CAPTURE", "@/page.html"}},
       "the capture @/page.html is the same file as the page"},
      // A scenario that cannot be used, before the page runs: file, line,
      // column, problem.
      {"syntax error", {noPlugin, "--scenario", "@/syntax.json", page}, {},
       "@/syntax.json:2:16: syntax error"},
      {"syntax error, scenario from the environment", {noPlugin, page},
       {{"CORVELLE_SCENARIO", "@/syntax.json"}}, "@/syntax.json:2:16: syntax error"},
      {"bad UTF-8", {noPlugin, "--scenario", "@/utf8.json", page}, {},
       "@/utf8.json:1:18: .*UTF-8"},
      {"past the size limit", {noPlugin, "--scenario", "@/large.json", page}, {},
       "@/large.json: the scenario file is larger than the limit of 1048576 bytes"},
      {"NUL byte", {noPlugin, "--scenario", "@/nul.json", page}, {},
       "@/nul.json:1:3: a NUL byte"},
      {"more bookmarks than the limit", {noPlugin, "--scenario", "@/limit.json", page}, {},
       "@/limit.json:1:.*more bookmarks \\(2\\) than the limit of 1"},
      {"scenario is a folder", {noPlugin, "--scenario", "@/folder.json", page}, {},
       "@/folder.json: .*it is a directory"},
      {"scenario is a FIFO", {noPlugin, "--scenario", "@/fifo.json", page}, {},
       "@/fifo.json: .*it is a FIFO"},
      {"scenario path with a line break", {noPlugin, "--scenario", "@/new\nline.json", page}, {},
       "@/new\\\\x0Aline.json:1:2: "},
      // Outputs that cannot be written.
      {"journal is a folder", {noPlugin, "--journal", "@/journals", page}, {},
       "@/journals: cannot write the journal: Is a directory"},
      {"journal in a missing folder", {noPlugin, "--journal", "@/missing/run.jsonl", page}, {},
       "@/missing/run.jsonl: cannot write the journal: No such file or directory"},
      {"screenshot in a missing folder", {noPlugin, "--screenshot", "@/missing/page.png", page},
       {},
       "the screenshot @/missing/page.png cannot be written: its folder does not exist"},
      {"screenshot is a folder", {noPlugin, "--screenshot", "@/journals", page}, {},
       "the screenshot @/journals cannot be written: it is a folder"},
      // The Web Inspector: a port that is no port, or one that is taken, is
      // refused before the page runs, not served silently by nothing.
      {"inspector port out of range", {noPlugin, "--inspector", "65536", page}, {},
       "--inspector wants a port number from 1 to 65535, got \"65536\" \\(see --help\\)"},
      {"inspector port taken", {noPlugin, "--inspector", "{busy}", page}, {},
       "cannot serve the Web Inspector on 127\\.0\\.0\\.1:{busy}: Address already in use"},
      {"inspector port taken, every address",
       {noPlugin, "--inspector", "{busy}", "--inspector-any-address", page}, {},
       "cannot serve the Web Inspector on every address, port {busy}: Address already in use"},
      {"inspector port taken, workbench", {noPlugin, "--workbench", "--inspector", "{busy}", page},
       {}, "cannot serve the Web Inspector on 127\\.0\\.0\\.1:{busy}: Address already in use"},
  };
  const std::map<std::string, std::string> before = Snapshot(dir_->path());
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    QStringList args;
    // Bounded, should a command line not be refused and its page wait.
    args << QStringLiteral("--timeout") << QStringLiteral("5");
    for (const QString& arg : refusal.args) args << In(arg);
    QMap<QString, QString> environment;
    for (auto it = refusal.environment.begin(); it != refusal.environment.end(); ++it) {
      environment.insert(it.key(), In(it.value()));
    }
    const Outcome run = RunRunner(args, environment);
    EXPECT_EQ(Snapshot(dir_->path()), before);
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), "");
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1) << run.err.toStdString();
    if (lines.size() != 1) continue;
    const QRegularExpression expected(
        QStringLiteral("^corvelle-page-runner: ") +
        In(QString::fromUtf8(refusal.line)).replace(dir_->path(),
                                                    QRegularExpression::escape(dir_->path())));
    EXPECT_TRUE(expected.match(lines.front()).hasMatch())
        << lines.front().toStdString() << "\n  expected: " << expected.pattern().toStdString();
  }
}

// A journal that loses records fails the run, whatever the page reported;
// the simulated service says so once.
TEST_F(RunnerCommandLineTest, AJournalThatFailsFailsTheRun) {
  const Outcome run = RunRunner({QStringLiteral("--journal"), QStringLiteral("/dev/full"),
                             QStringLiteral(CORVELLE_TEST_PAGES "/service-call.html")});
  EXPECT_EQ(run.status, 1) << run.err.toStdString();
  EXPECT_EQ(run.err.count(QStringLiteral("/dev/full: cannot write the journal")), 2)
      << run.err.toStdString();  // the service's line and the verdict
  const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.back().startsWith(QStringLiteral("corvelle-page-runner: FAILED: ")))
      << lines.back().toStdString();
  EXPECT_FALSE(run.err.contains(QStringLiteral("passed:"))) << run.err.toStdString();
}

// A screenshot that cannot be written is said so, and the run does not pass.
TEST_F(RunnerCommandLineTest, AScreenshotThatFailsIsNotAPass) {
  const Outcome run = RunRunner({QStringLiteral("--no-plugin"), QStringLiteral("--screenshot"),
                             QStringLiteral("/dev/full"), QStringLiteral(CORVELLE_TEST_PAGES "/pass.html")});
  EXPECT_EQ(run.status, 3) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(
      QStringLiteral("could not write the screenshot /dev/full: No space left on device")))
      << run.err.toStdString();
  EXPECT_FALSE(run.err.contains(QStringLiteral("passed:"))) << run.err.toStdString();
  EXPECT_FALSE(run.err.contains(QStringLiteral("screenshot saved"))) << run.err.toStdString();
}

}  // namespace
