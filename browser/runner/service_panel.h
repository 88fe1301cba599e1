// The workbench's service panel: the simulated service's journal live, events
// raised by hand, the scenario file and its errors, the service's state, and
// the callbacks the page has registered.  It drives the service through the
// libQor stand-in's control interface, in the same process as the plug-in.
#ifndef CORVELLE_BROWSER_SERVICE_PANEL_H
#define CORVELLE_BROWSER_SERVICE_PANEL_H

#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <memory>

#include "qor/standin.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;

namespace corvelle_runner {

// One journal record as the panel shows it: "12.345 s  execute #1 ...".
QString JournalLine(const QJsonObject& record);

class ServicePanel : public QWidget {
  Q_OBJECT

 public:
  // `scenarioPath` is the scenario file the service follows ("" for the
  // built-in one).  A null control shows the panel disabled.
  ServicePanel(std::shared_ptr<qor::standin::ServiceControl> control, QString scenarioPath,
               QWidget* parent = nullptr);
  ~ServicePanel() override;

  // The callbacks the page's plug-in embeds have registered, as read from
  // the page (see Workbench): a list of {"id", "callbacks": {property: what},
  // "strays": [names]}.
  void ShowCallbacks(const QVariant& embeds);
  // The callback property of each event type, as the service names them.
  const QStringList& EventProperties() const { return eventProperties_; }
  // Writes a note into the journal (the workbench marks page reloads).
  void Note(const QString& text);
  // Reads the scenario file again; its errors are shown, one line each.
  void ReloadScenario();
  void RaiseOnce();
  // Reads the service's state again (unless a bookmark edit is unsaved).
  void RefreshState();

 private:
  QWidget* BuildEventsTab();
  QWidget* BuildScenarioTab();
  QWidget* BuildStateTab();
  QWidget* BuildJournal();
  void AddRecord(const QString& recordText);
  void ApplyFilter();
  void SetRepeating(bool on);
  void ApplyBookmarks();
  void ApplyClock();
  void ChangeState(const QJsonObject& change);
  void WatchScenario();
  void ShowScenarioErrors(const QStringList& errors);

  std::shared_ptr<qor::standin::ServiceControl> control_;
  QString scenarioPath_;
  QStringList eventProperties_;

  QComboBox* eventType_ = nullptr;
  QPlainTextEdit* param1_ = nullptr;
  QPlainTextEdit* param2_ = nullptr;
  QPushButton* raise_ = nullptr;
  QPushButton* repeat_ = nullptr;
  QSpinBox* everyMs_ = nullptr;
  QLabel* raiseStatus_ = nullptr;
  QTreeWidget* callbacks_ = nullptr;
  QTimer repeatTimer_;

  QLabel* scenarioFile_ = nullptr;
  QCheckBox* autoReload_ = nullptr;
  QListWidget* scenarioErrors_ = nullptr;
  QFileSystemWatcher watcher_;
  QTimer reloadSoon_;

  QTableWidget* bookmarks_ = nullptr;
  bool bookmarksEdited_ = false;
  bool fillingBookmarks_ = false;
  QLineEdit* epoch_ = nullptr;
  QCheckBox* ticking_ = nullptr;
  QLineEdit* utcOffset_ = nullptr;
  QLineEdit* timeFormat_ = nullptr;
  QLabel* now_ = nullptr;
  QLabel* stateStatus_ = nullptr;
  QTimer refreshSoon_;
  QTimer clockTimer_;

  QLineEdit* filter_ = nullptr;
  QListWidget* journal_ = nullptr;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_SERVICE_PANEL_H
