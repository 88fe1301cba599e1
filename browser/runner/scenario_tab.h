// The service panel's Scenario tab: the scenario file the service follows,
// its problems one line each, and its reload (by hand, or when the file
// changes on disk).
#ifndef CORVELLE_BROWSER_SCENARIO_TAB_H
#define CORVELLE_BROWSER_SCENARIO_TAB_H

#include <QFileSystemWatcher>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "qor/standin.h"

class QCheckBox;
class QLabel;
class QListWidget;

namespace corvelle_runner {

class ScenarioTab : public QWidget {
  Q_OBJECT

 public:
  // `scenarioPath` is the file the service follows ("" for the built-in
  // scenario); `control` may be null (the tab then says so and does nothing).
  ScenarioTab(std::shared_ptr<qor::standin::ServiceControl> control, QString scenarioPath,
              QWidget* parent = nullptr);

  // Reads the file again: the service follows it, or its errors are shown
  // and the service keeps the scenario it had.
  void Reload();
  void ShowErrors(const QStringList& errors);

 signals:
  // The service was asked to load the file (whatever the outcome).
  void reloaded();

 private:
  void Watch();

  std::shared_ptr<qor::standin::ServiceControl> control_;
  QString scenarioPath_;
  QLabel* scenarioFile_ = nullptr;
  QCheckBox* autoReload_ = nullptr;
  QListWidget* scenarioErrors_ = nullptr;
  QFileSystemWatcher watcher_;
  QTimer reloadSoon_;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_SCENARIO_TAB_H
