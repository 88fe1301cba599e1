// The workbench driven as a page developer drives it: events raised with the
// panel's button carry exactly the typed texts to the page's callback, the
// journal shows what the page's buttons sent, the scenario is reloaded (by
// the button and when the file changes) with every error listed, the
// service's state is edited, and a page reload keeps window, inspector and
// service.  Runs under Xvfb with the real plug-in and the simulated service.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTreeWidget>
#include <QWebElement>
#include <QWebFrame>
#include <QWebInspector>
#include <QJsonArray>
#include <QJsonObject>
#include <QWebView>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "page_runner.h"
#include "qor/standin.h"
#include "panel_text.h"
#include "runner_options.h"
#include "runner_service.h"
#include "service_panel.h"
#include "workbench.h"

#include <unistd.h>

namespace {

using corvelle_runner::ServicePanel;
using corvelle_runner::Workbench;

// Generous: the plug-in, the engine and Xvfb share a busy machine.
constexpr int kWaitMs = 20000;

const char kScenario[] = R"({
  "description": "workbench test",
  "bookmarks": ["Morning show"],
  "commands": {"GetCategory": {"text": "first version"}}
})";

// Two mistakes, so that both must be listed.
const char kBrokenScenario[] = R"({
  "commands": {
    "GetCategroy": "A1",
    "StartCorvelle": {"answr": "I0"}
  }
})";

const char kChangedScenario[] = R"({
  "commands": {"GetCategory": {"text": "second version"}}
})";

const char kEditedBookmarks[] =
    "[{\"id\":1,\"text\":\"Morning show, \\\"extended\\\"\"},"
    "{\"id\":2,\"text\":\"Evening news\"}]";

void WriteFile(const QString& path, const char* text) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  QVERIFY(file.write(text) == static_cast<qint64>(qstrlen(text)));
}

template <typename T>
T* Find(QObject* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) qFatal("no widget named %s", name);
  return found;
}

// What the process writes to stderr while it lives, from a file put in the
// place of descriptor 2; the text is passed on to the real stderr at the end.
class CapturedStderr {
 public:
  CapturedStderr() {
    if (!file_.open()) return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (saved_ >= 0 && dup2(file_.handle(), STDERR_FILENO) < 0) {
      close(saved_);
      saved_ = -1;
    }
  }
  ~CapturedStderr() { Text(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  bool capturing() const { return saved_ >= 0; }

  // Ends the capture (once) and answers what was written.
  QString Text() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
      file_.seek(0);
      text_ = QString::fromLocal8Bit(file_.readAll());
      std::fputs(qPrintable(text_), stderr);
    }
    return text_;
  }

 private:
  QTemporaryFile file_;
  int saved_ = -1;
  QString text_;
};

QStringList Lines(const QListWidget* list, bool visibleOnly = false) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) {
    if (!visibleOnly || !list->item(i)->isHidden()) lines << list->item(i)->text();
  }
  return lines;
}

}  // namespace

class WorkbenchTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void raisedEventsCarryTheTypedTexts_data();
  void raisedEventsCarryTheTypedTexts();
  void repeatsAtTheGivenRate();
  void printsEveryConsoleArgument();
  void journalShowsWhatThePageSent();
  void showsTheRegisteredCallbacks();
  void reloadsTheScenarioAndListsEveryError();
  void editsTheServiceState();
  void makesTheServiceSlowGoneOrRefusingAndRaisesBursts();
  void pageReloadKeepsWindowInspectorAndService();
  void startsWithABrokenScenarioAndFollowsItOnceFixed();

 private:
  QVariant Evaluate(const QString& script) {
    return workbench_->view()->page()->mainFrame()->evaluateJavaScript(script);
  }
  int ReceivedCount() { return Evaluate(QStringLiteral("window.received.length")).toInt(); }
  void ClickPageButton(const QString& id);
  void LoadAndWait(const std::function<void()>& load);

  QTemporaryDir dir_;
  QString scenarioPath_;
  QString screenshotPage_;  // the page's copy for the screenshot, if one is asked for
  std::shared_ptr<corvelle::sim::Service> service_;
  std::unique_ptr<Workbench> workbench_;
  ServicePanel* panel_ = nullptr;
};

void WorkbenchTest::LoadAndWait(const std::function<void()>& load) {
  QSignalSpy loaded(workbench_->view()->page(), &QWebPage::loadFinished);
  load();
  QVERIFY(loaded.wait(kWaitMs));
  QCOMPARE(loaded.front().front().toBool(), true);
}

void WorkbenchTest::initTestCase() {
  QVERIFY(dir_.isValid());
  scenarioPath_ = dir_.filePath(QStringLiteral("scenario.json"));
  WriteFile(scenarioPath_, kScenario);
  qor::standin::SetLogSink([](unsigned, unsigned, const std::string&) {});
  // The service as the runner makes it for the workbench.
  service_ = corvelle_runner::CreateRunService(scenarioPath_, QString(),
                                               corvelle_runner::ServiceUse::kWorkbench);
  QVERIFY(service_);
  qor::standin::SetBackend(service_);

  corvelle_runner::RunnerOptions options;
  options.page = QUrl::fromLocalFile(QStringLiteral(CORVELLE_WORKBENCH_TEST_PAGE));
  if (!qEnvironmentVariableIsEmpty("CORVELLE_WORKBENCH_SCREENSHOT")) {
    // The screenshot is for the documentation: the address bar shows a path
    // any reader's machine has, not where this checkout happens to be.
    const QString folder = QDir::temp().filePath(QStringLiteral("corvelle-workbench"));
    QVERIFY(QDir().mkpath(folder));
    screenshotPage_ = QDir(folder).filePath(QStringLiteral("my-page.html"));
    QFile::remove(screenshotPage_);
    QVERIFY(QFile::copy(QStringLiteral(CORVELLE_WORKBENCH_TEST_PAGE), screenshotPage_));
    options.page = QUrl::fromLocalFile(screenshotPage_);
  }
  options.pluginDir = QStringLiteral(CORVELLE_TEST_PLUGIN_DIR);
  options.scenarioPath = scenarioPath_;
  options.viewportSize = QSize(760, 560);
  workbench_ = std::make_unique<Workbench>(options);
  panel_ = workbench_->panel();
  workbench_->show();
  QVERIFY(QTest::qWaitForWindowExposed(workbench_.get(), kWaitMs));
  // Keyboard shortcuts (F5) go to the active window only.
  workbench_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(workbench_.get(), kWaitMs));
  LoadAndWait([this] { workbench_->Start(); });
  QCOMPARE(Evaluate(QStringLiteral("typeof document.getElementById('corvelle').StartCorvelle"))
               .toString(),
           QStringLiteral("function"));
}

void WorkbenchTest::cleanupTestCase() {
  // The screenshot of the whole window for the documentation, on request.
  const QString screenshot = qEnvironmentVariable("CORVELLE_WORKBENCH_SCREENSHOT");
  if (!screenshot.isEmpty() && workbench_) {
    // A caption raised by hand, and the inspector's console showing what the
    // page's callback logged.
    workbench_->resize(1400, 1000);
    Find<QPlainTextEdit>(panel_, "param1")
        ->setPlainText(QStringLiteral("Good evening, and welcome to the news."));
    Find<QPlainTextEdit>(panel_, "param2")->setPlainText(QStringLiteral("en"));
    const int before = ReceivedCount();
    QTest::mouseClick(Find<QPushButton>(panel_, "raise"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ReceivedCount(), before + 1, kWaitMs);
    if (auto* frontend = workbench_->inspector()->findChild<QWebView*>()) {
      frontend->page()->mainFrame()->evaluateJavaScript(
          QStringLiteral("WebInspector.showConsoleTab && WebInspector.showConsoleTab()"));
    }
    Find<QTabWidget>(panel_, "panelTabs")->setCurrentIndex(0);
    QTest::qWait(1000);  // lets the inspector draw; nothing is checked after it
    QVERIFY(workbench_->SaveScreenshot(screenshot));
  }
  workbench_.reset();
  if (!screenshotPage_.isEmpty()) QFile::remove(screenshotPage_);
  if (service_) service_->Shutdown();
}

void WorkbenchTest::ClickPageButton(const QString& id) {
  const QWebElement button =
      workbench_->view()->page()->mainFrame()->findFirstElement(QLatin1Char('#') + id);
  QVERIFY2(!button.isNull(), qPrintable(id));
  QTest::mouseClick(workbench_->view(), Qt::LeftButton, Qt::NoModifier,
                    button.geometry().center());
}

// Typed with the keyboard: what a developer types in the form, line breaks
// included, is what the callback gets.
void WorkbenchTest::raisedEventsCarryTheTypedTexts_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("property");
  QTest::addColumn<QString>("text1");
  QTest::addColumn<QString>("text2");
  QTest::newRow("caption") << 2 << "OnNotifyClosecaption" << "Good evening." << "en";
  QTest::newRow("quotes and backslashes")
      << 2 << "OnNotifyClosecaption" << "He said \"no\" and 'yes' \\ done" << "\\\"";
  QTest::newRow("line breaks") << 2 << "OnNotifyClosecaption" << "line one\nline two\n"
                               << "\n";
  QTest::newRow("markup") << 2 << "OnNotifyClosecaption" << "</script><b>bold</b>"
                          << "&amp; <!--";
  QTest::newRow("empty texts") << 2 << "OnNotifyClosecaption" << "" << "";
  QTest::newRow("by name, non-ASCII")
      << 0 << "OnNotifyNamedEntity" << QString::fromUtf8("Zoë Ångström \u2028 \U0001F600")
      << QString::fromUtf8("Person\u00A0\u4E2D");
}

void WorkbenchTest::raisedEventsCarryTheTypedTexts() {
  QFETCH(int, type);
  QFETCH(QString, property);
  QFETCH(QString, text1);
  QFETCH(QString, text2);
  auto* eventType = Find<QComboBox>(panel_, "eventType");
  eventType->setCurrentIndex(eventType->findData(type));
  QCOMPARE(eventType->currentData().toInt(), type);
  for (const auto& [name, text] : {std::pair{"param1", text1}, std::pair{"param2", text2}}) {
    auto* edit = Find<QPlainTextEdit>(panel_, name);
    edit->clear();
    edit->setFocus();
    for (const QChar c : text) {
      if (c == QLatin1Char('\n')) {
        QTest::keyClick(edit, Qt::Key_Return);
      } else if (c.unicode() < 0x80) {
        QTest::keyClick(edit, c.toLatin1());
      } else {
        // Beyond what the test keyboard types: as an input method enters it.
        edit->insertPlainText(QString(c));
      }
    }

  }
  const int before = ReceivedCount();
  QTest::mouseClick(Find<QPushButton>(panel_, "raise"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(ReceivedCount(), before + 1, kWaitMs);
  const QVariantList last = Evaluate(QStringLiteral("window.received[window.received.length - 1]"))
                                .toList();
  QCOMPARE(last, (QVariantList{property, text1, text2}));
  QVERIFY(Find<QLabel>(panel_, "raiseStatus")->text().contains(QLatin1String("1 plug-in")));
}

void WorkbenchTest::repeatsAtTheGivenRate() {
  auto* eventType = Find<QComboBox>(panel_, "eventType");
  eventType->setCurrentIndex(eventType->findData(2));
  Find<QPlainTextEdit>(panel_, "param1")->setPlainText(QStringLiteral("again"));
  Find<QSpinBox>(panel_, "everyMs")->setValue(20);
  const int before = ReceivedCount();
  auto* repeat = Find<QPushButton>(panel_, "repeat");
  QTest::mouseClick(repeat, Qt::LeftButton);
  QVERIFY(repeat->isChecked());
  QTRY_VERIFY_WITH_TIMEOUT(ReceivedCount() >= before + 3, kWaitMs);
  QTest::mouseClick(repeat, Qt::LeftButton);
  QVERIFY(!repeat->isChecked());
}

// The page's callback logs what it got with three arguments: all of them
// reach the terminal, as the page runner prints them.
void WorkbenchTest::printsEveryConsoleArgument() {
  auto* eventType = Find<QComboBox>(panel_, "eventType");
  eventType->setCurrentIndex(eventType->findData(2));
  Find<QPlainTextEdit>(panel_, "param1")->setPlainText(QStringLiteral("to the console"));
  Find<QPlainTextEdit>(panel_, "param2")->setPlainText(QStringLiteral("en"));
  CapturedStderr captured;
  QVERIFY(captured.capturing());
  QTest::mouseClick(Find<QPushButton>(panel_, "raise"), Qt::LeftButton);
  // The last event the page received is this one (a repeat stopped just
  // before may still deliver one of its own first).
  QTRY_COMPARE_WITH_TIMEOUT(
      Evaluate(QStringLiteral("window.received[window.received.length - 1][1]")).toString(),
      QStringLiteral("to the console"), kWaitMs);
  const QString text = captured.Text();
  const QRegularExpression whole(
      QStringLiteral("^corvelle-page-runner: console\\.log: [-\\w]+\\.html:[0-9]+: caption to the "
                     "console en$"),
      QRegularExpression::MultilineOption);
  QVERIFY2(whole.match(text).hasMatch(), qPrintable(text));
}

void WorkbenchTest::journalShowsWhatThePageSent() {
  auto* journal = Find<QListWidget>(panel_, "journal");
  ClickPageButton(QStringLiteral("start"));
  QTRY_VERIFY_WITH_TIMEOUT(
      Lines(journal).filter(QStringLiteral("StartCorvelle(\"from the button\"")).size() == 1,
      kWaitMs);
  // Newest first: the page's command is above the events raised before it.
  QVERIFY(journal->item(0)->text().contains(QLatin1String("StartCorvelle")));
  QVERIFY(journal->item(0)->text().contains(QLatin1String("-> \"I0\"")));
  // Events raised by hand are in it too, marked so.
  QVERIFY(!Lines(journal).filter(QStringLiteral("by hand")).isEmpty());

  auto* filter = Find<QLineEdit>(panel_, "journalFilter");
  QTest::keyClicks(filter, QStringLiteral("startcorvelle"));
  const QStringList shown = Lines(journal, /*visibleOnly=*/true);
  QCOMPARE(shown.size(), 1);
  QVERIFY(shown.front().contains(QLatin1String("from the button")));
  filter->clear();
  QCOMPARE(Lines(journal, true).size(), journal->count());
}

void WorkbenchTest::showsTheRegisteredCallbacks() {
  auto* callbacks = Find<QTreeWidget>(panel_, "callbacks");
  const auto row = [callbacks](const QString& property) {
    const QList<QTreeWidgetItem*> found =
        callbacks->findItems(QStringLiteral("  ") + property, Qt::MatchExactly, 0);
    return found.isEmpty() ? QString() : found.front()->text(1);
  };
  QTRY_COMPARE_WITH_TIMEOUT(row(QStringLiteral("OnNotifyNamedEntity")),
                            QStringLiteral("global function name \"onNamedEntity\""), kWaitMs);
  QVERIFY(row(QStringLiteral("OnNotifyClosecaption")).startsWith(QLatin1String("function")));
  QCOMPARE(row(QStringLiteral("OnNotifySyncComplete")), QStringLiteral("- none -"));
  QCOMPARE(row(QStringLiteral("OnNotifySyncCompleted")),
           QStringLiteral("not an event property (misspelt?)"));
  // Registered later by the page: the panel follows.
  Evaluate(QStringLiteral(
      "document.getElementById('corvelle').OnNotifySyncComplete = function synced() {};"));
  QTRY_COMPARE_WITH_TIMEOUT(row(QStringLiteral("OnNotifySyncComplete")),
                            QStringLiteral("function synced"), kWaitMs);
}

void WorkbenchTest::reloadsTheScenarioAndListsEveryError() {
  const QString category = QStringLiteral("document.getElementById('corvelle').GetCategory(1, 0, 0, 0)");
  QCOMPARE(Evaluate(category).toString(), QStringLiteral("first version"));
  auto* errors = Find<QListWidget>(panel_, "scenarioErrors");
  auto* autoReload = Find<QCheckBox>(panel_, "autoReload");

  // By the button: both mistakes, each with its place; the service keeps the
  // scenario it had.
  autoReload->setChecked(false);
  WriteFile(scenarioPath_, kBrokenScenario);
  QTest::mouseClick(Find<QPushButton>(panel_, "reloadScenario"), Qt::LeftButton);
  const QStringList problems = Lines(errors).filter(scenarioPath_ + QLatin1Char(':'));
  QCOMPARE(problems.size(), 2);
  QVERIFY2(problems.at(0).startsWith(scenarioPath_ + QStringLiteral(":3:")), qPrintable(problems.at(0)));
  QVERIFY(problems.at(0).contains(QLatin1String("unknown command \"GetCategroy\"")));
  QVERIFY2(problems.at(1).startsWith(scenarioPath_ + QStringLiteral(":4:")), qPrintable(problems.at(1)));
  QVERIFY(problems.at(1).contains(QLatin1String("unknown key \"answr\"")));
  QCOMPARE(Evaluate(category).toString(), QStringLiteral("first version"));

  // When the file changes on disk.
  autoReload->setChecked(true);
  WriteFile(scenarioPath_, kChangedScenario);
  QTRY_COMPARE_WITH_TIMEOUT(Evaluate(category).toString(), QStringLiteral("second version"),
                            kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(Lines(errors).filter(scenarioPath_ + QLatin1Char(':')).isEmpty(),
                           kWaitMs);
}

void WorkbenchTest::editsTheServiceState() {
  const QString plugin = QStringLiteral("document.getElementById('corvelle')");
  auto* bookmarks = Find<QTableWidget>(panel_, "bookmarks");
  QTRY_COMPARE_WITH_TIMEOUT(bookmarks->rowCount(), 1, kWaitMs);
  QCOMPARE(bookmarks->item(0, 1)->text(), QStringLiteral("Morning show"));
  // Added by the page: the panel shows it.
  ClickPageButton(QStringLiteral("bookmark"));
  QTRY_COMPARE_WITH_TIMEOUT(bookmarks->rowCount(), 2, kWaitMs);
  QCOMPARE(bookmarks->item(1, 1)->text(), QStringLiteral("Evening news"));

  // Edited in the panel: the page reads the new text under the same id.
  bookmarks->item(0, 1)->setText(QStringLiteral("Morning show, \"extended\""));
  QTest::mouseClick(Find<QPushButton>(panel_, "applyBookmarks"), Qt::LeftButton);
  QCOMPARE(Find<QLabel>(panel_, "stateStatus")->text(), QStringLiteral("Applied."));
  const QString expected = QString::fromUtf8(kEditedBookmarks);
  QCOMPARE(Evaluate(plugin + QStringLiteral(".GetBookmarkInfo()")).toString(), expected);
  // An empty text is refused and changes nothing.
  bookmarks->item(1, 1)->setText(QString());
  QTest::mouseClick(Find<QPushButton>(panel_, "applyBookmarks"), Qt::LeftButton);
  QVERIFY(Find<QLabel>(panel_, "stateStatus")->text().startsWith(QLatin1String("Refused:")));
  QCOMPARE(Evaluate(plugin + QStringLiteral(".GetBookmarkNum()")).toString(), QStringLiteral("2"));

  // The clock stands still where it is set.
  auto* epoch = Find<QLineEdit>(panel_, "epoch");
  epoch->clear();
  QTest::keyClicks(epoch, QStringLiteral("1714587300"));
  QTest::mouseClick(Find<QPushButton>(panel_, "applyClock"), Qt::LeftButton);
  QCOMPARE(Find<QLabel>(panel_, "stateStatus")->text(), QStringLiteral("Applied."));
  QCOMPARE(Evaluate(plugin + QStringLiteral(".GetEpochTime()")).toString(),
           QStringLiteral("1714587300"));
}

// The Faults tab and the Events tab's burst, as the page sees them.
void WorkbenchTest::makesTheServiceSlowGoneOrRefusingAndRaisesBursts() {
  const QString plugin = QStringLiteral("document.getElementById('corvelle')");
  auto* journal = Find<QListWidget>(panel_, "journal");
  auto* status = Find<QLabel>(panel_, "faultsStatus");
  auto* now = Find<QLabel>(panel_, "faultsNow");
  const auto faults = [this] {
    return corvelle_runner::ParseObject(service_->State()).value(QStringLiteral("faults")).toObject();
  };

  // Gone until Back: the page's calls fail; Back brings the answers back.
  Find<QSpinBox>(panel_, "goneForMs")->setValue(0);
  QTest::mouseClick(Find<QPushButton>(panel_, "gone"), Qt::LeftButton);
  QCOMPARE(status->text(), QStringLiteral("Applied."));
  QCOMPARE(now->text(), QStringLiteral("The service is gone until Back."));
  QCOMPARE(Evaluate(plugin + QStringLiteral(".Initialize('a', 'b')")).toInt(), 0);
  QTest::mouseClick(Find<QPushButton>(panel_, "back"), Qt::LeftButton);
  QCOMPARE(now->text(), QStringLiteral("The service is there."));
  QCOMPARE(Evaluate(plugin + QStringLiteral(".Initialize('a', 'b')")).toInt(), 1);
  // Records reach the panel through its event loop.
  QTRY_VERIFY_WITH_TIMEOUT(!Lines(journal).filter(QStringLiteral("(service gone)")).isEmpty(),
                           kWaitMs);

  // A delay for every answer: the journal shows it on the page's command.
  auto* delay = Find<QSpinBox>(panel_, "answerDelayMs");
  delay->setValue(40);
  QCOMPARE(faults().value(QStringLiteral("answer_delay_ms")).toInt(), 40);
  QCOMPARE(Evaluate(plugin + QStringLiteral(".GetEpochTime().length > 0")).toBool(), true);
  QTRY_VERIFY_WITH_TIMEOUT(journal->item(0)->text().contains(QLatin1String("GetEpochTime")),
                           kWaitMs);
  QVERIFY(journal->item(0)->text().contains(QLatin1String("after 40 ms")));
  delay->setValue(0);
  QCOMPARE(faults().value(QStringLiteral("answer_delay_ms")).toInt(), 0);

  // Refusing holds for channels opened later; this page's stays open.
  auto* refuse = Find<QCheckBox>(panel_, "refuseOpen");
  refuse->setChecked(true);
  QCOMPARE(faults().value(QStringLiteral("refuse_open")).toBool(), true);
  QCOMPARE(Evaluate(plugin + QStringLiteral(".Initialize('a', 'b')")).toInt(), 1);
  refuse->setChecked(false);
  QCOMPARE(faults().value(QStringLiteral("refuse_open")).toBool(), false);

  // A burst: exactly that many callbacks.
  auto* eventType = Find<QComboBox>(panel_, "eventType");
  eventType->setCurrentIndex(eventType->findData(2));
  Find<QPlainTextEdit>(panel_, "param1")->setPlainText(QStringLiteral("burst"));
  Find<QSpinBox>(panel_, "burstCount")->setValue(25);
  const int before = ReceivedCount();
  QTest::mouseClick(Find<QPushButton>(panel_, "burst"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(ReceivedCount(), before + 25, kWaitMs);
}

void WorkbenchTest::pageReloadKeepsWindowInspectorAndService() {
  QWebInspector* inspector = workbench_->inspector();
  QWebPage* page = workbench_->view()->page();
  Evaluate(QStringLiteral("window.beforeReload = true"));
  LoadAndWait([this] { QTest::keyClick(workbench_.get(), Qt::Key_F5); });
  QVERIFY(Evaluate(QStringLiteral("window.beforeReload")).isNull());
  QCOMPARE(workbench_->inspector(), inspector);
  QCOMPARE(inspector->page(), page);
  QVERIFY(inspector->isVisible());
  QVERIFY(workbench_->isVisible());
  // The service kept its state: the bookmarks and the clock set before.
  QCOMPARE(Evaluate(QStringLiteral("document.getElementById('corvelle').GetBookmarkNum()"))
               .toString(),
           QStringLiteral("2"));
  QCOMPARE(Evaluate(QStringLiteral("document.getElementById('corvelle').GetEpochTime()"))
               .toString(),
           QStringLiteral("1714587300"));
  auto* journal = Find<QListWidget>(panel_, "journal");
  QTRY_VERIFY_WITH_TIMEOUT(!Lines(journal).filter(QStringLiteral("note  page reloaded")).isEmpty(),
                           kWaitMs);
  // The reloaded page's plug-in object receives events again.
  Find<QPlainTextEdit>(panel_, "param1")->setPlainText(QStringLiteral("after the reload"));
  auto* eventType = Find<QComboBox>(panel_, "eventType");
  eventType->setCurrentIndex(eventType->findData(2));
  QTest::mouseClick(Find<QPushButton>(panel_, "raise"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(ReceivedCount(), 1, kWaitMs);
  QCOMPARE(Evaluate(QStringLiteral("window.received[0][1]")).toString(),
           QStringLiteral("after the reload"));
}

// A page run refuses a scenario with problems; the workbench, made for
// fixing files, opens with it, lists its problems and follows the file once
// it is fixed, and a reload of a broken file keeps what the service has.
void WorkbenchTest::startsWithABrokenScenarioAndFollowsItOnceFixed() {
  const QString path = dir_.filePath(QStringLiteral("broken-at-start.json"));
  WriteFile(path, kBrokenScenario);
  QVERIFY(!corvelle_runner::CreateRunService(path, QString(),
                                             corvelle_runner::ServiceUse::kPageRun));
  const std::shared_ptr<corvelle::sim::Service> service = corvelle_runner::CreateRunService(
      path, QString(), corvelle_runner::ServiceUse::kWorkbench);
  QVERIFY(service);
  const auto scenarioOf = [&service] {
    const QJsonObject state = corvelle_runner::ParseObject(service->State());
    return state.value(QStringLiteral("errors")).toArray().isEmpty()
               ? state.value(QStringLiteral("scenario")).toString()
               : QStringLiteral("(errors)");
  };
  {
    ServicePanel panel(service, path);
    auto* errors = Find<QListWidget>(&panel, "scenarioErrors");
    QCOMPARE(Lines(errors).filter(path + QLatin1Char(':')).size(), 2);
    // Shown narrower than its lines: each wraps within the list, none is cut
    // at its edge.
    panel.resize(360, 700);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel, kWaitMs));
    const int width = errors->viewport()->width();
    const int lineHeight = errors->fontMetrics().height();
    int wider = 0;  // lines that cannot fit on one line of the list
    for (int i = 0; i < errors->count(); ++i) {
      const QListWidgetItem* item = errors->item(i);
      const QRect shown = errors->visualItemRect(item);
      const QString what = QStringLiteral("%1: %2 x %3 in a list %4 wide")
                               .arg(item->text())
                               .arg(shown.width())
                               .arg(shown.height())
                               .arg(width);
      QVERIFY2(shown.right() < width, qPrintable(what));
      if (errors->fontMetrics().horizontalAdvance(item->text()) > width) {
        QVERIFY2(shown.height() >= 2 * lineHeight, qPrintable(what));
        ++wider;
      }
    }
    QVERIFY(wider > 0);
    panel.hide();
    QCOMPARE(scenarioOf(), QStringLiteral("(errors)"));
    WriteFile(path, kChangedScenario);
    QTRY_COMPARE_WITH_TIMEOUT(scenarioOf(), path, kWaitMs);
    QVERIFY(Lines(errors).filter(path + QLatin1Char(':')).isEmpty());
    WriteFile(path, kBrokenScenario);
    QTRY_COMPARE_WITH_TIMEOUT(Lines(errors).filter(path + QLatin1Char(':')).size(), 2, kWaitMs);
    QCOMPARE(scenarioOf(), path);
  }
  service->Shutdown();
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  WorkbenchTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "workbench_test.moc"
