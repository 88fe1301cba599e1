// The workbench's service panel: the simulated service's journal live
// (journal_pane.h), events raised by hand and the callbacks the page has
// registered (events_tab.h), the scenario file and its errors
// (scenario_tab.h), the service's state (state_tab.h) and its faults
// (faults_tab.h).  It drives the
// service through the libQor stand-in's control interface, in the same
// process as the plug-in.
#ifndef CORVELLE_BROWSER_SERVICE_PANEL_H
#define CORVELLE_BROWSER_SERVICE_PANEL_H

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>

#include "qor/standin.h"

namespace corvelle_runner {

class EventsTab;
class FaultsTab;
class JournalPane;
class ScenarioTab;
class StateTab;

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
  const QStringList& EventProperties() const;
  // Writes a note into the journal (the workbench marks page reloads).
  void Note(const QString& text);

 private:
  std::shared_ptr<qor::standin::ServiceControl> control_;
  EventsTab* events_ = nullptr;
  ScenarioTab* scenario_ = nullptr;
  StateTab* state_ = nullptr;
  FaultsTab* faults_ = nullptr;
  JournalPane* journal_ = nullptr;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_SERVICE_PANEL_H
