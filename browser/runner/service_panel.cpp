/*
 * Builds the panel's four tabs above the journal pane and wires them to one another and to the
 * service control. A scenario reload refreshes the state and fault tabs; an execute record in the
 * journal refreshes the state tab after a short delay, and a note record refreshes the fault tab.
 * After the wiring, the constructor reads the service's state once to fill in the event types, the
 * burst limit and any scenario errors, then starts the state tab's clock. A null control leaves
 * the panel built but disabled and unwired.
 */
#include "service_panel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "events_tab.h"
#include "faults_tab.h"
#include "journal_pane.h"
#include "panel_text.h"
#include "scenario_tab.h"
#include "state_tab.h"

namespace corvelle_runner {

ServicePanel::ServicePanel(std::shared_ptr<qor::standin::ServiceControl> control,
                           QString scenarioPath, QWidget* parent)
    : QWidget(parent), control_(std::move(control)) {
  events_ = new EventsTab(control_);
  scenario_ = new ScenarioTab(control_, scenarioPath);
  state_ = new StateTab(control_);
  faults_ = new FaultsTab(control_);
  journal_ = new JournalPane;
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("panelTabs"));
  tabs->addTab(events_, tr("Events"));
  tabs->addTab(scenario_, tr("Scenario"));
  tabs->addTab(state_, tr("Service state"));
  tabs->addTab(faults_, tr("Faults"));
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(tabs);
  split->addWidget(journal_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);

  // The tabs are still built with the null control so the layout stays the same; the whole panel
  // is disabled and no signal is connected.
  if (!control_) {
    setEnabled(false);
    return;
  }
  connect(scenario_, &ScenarioTab::reloaded, state_, [this] {
    state_->Refresh();
    faults_->Refresh();
  });
  connect(journal_, &JournalPane::recordAdded, state_, [this](const QString& kind) {
    if (kind == QLatin1String("execute")) state_->RefreshSoon();
    // The service went or came back by itself (a rule, its time run out).
    if (kind == QLatin1String("note")) faults_->Refresh();
  });
  // Records arrive on the service's threads; they are shown on this one.
  QPointer<JournalPane> journal(journal_);
  control_->SetRecordListener([journal](const std::string& record) {
    const QString text = QString::fromStdString(record);
    // The listener holds only a guarded pointer: a record queued just before the pane is destroyed
    // finds it null and is dropped instead of reaching a deleted widget.
    QMetaObject::invokeMethod(
        journal.data(), [journal, text] { if (journal) journal->AddRecord(text); },
        Qt::QueuedConnection);
  });

  const QJsonObject state = ParseObject(control_->State());
  QStringList eventTypes;
  for (const QJsonValue& name : state.value(QStringLiteral("event_types")).toArray()) {
    eventTypes << name.toString();
  }
  events_->SetEventTypes(eventTypes);
  // A state without a burst limit falls back to 1.
  events_->SetBurstLimit(state.value(QStringLiteral("limits"))
                             .toObject()
                             .value(QStringLiteral("burst"))
                             .toInt(1));
  state_->Refresh();
  faults_->Refresh();
  const QJsonArray errors = state.value(QStringLiteral("errors")).toArray();
  if (!errors.isEmpty()) {
    // With the built-in scenario there is no file to read again, so the errors held in the state
    // are listed directly.
    if (scenarioPath.isEmpty()) {
      QStringList lines;
      for (const QJsonValue& error : errors) lines << error.toString();
      scenario_->ShowErrors(lines);
    } else {
      scenario_->Reload();  // lists every error of the file, not only the first
    }
  }
  state_->StartClock();
}

ServicePanel::~ServicePanel() {
  // No record may be handed to a panel that is going.
  if (control_) control_->SetRecordListener(nullptr);
}

void ServicePanel::ShowCallbacks(const QVariant& embeds) {
  events_->ShowCallbacks(embeds);
}

const QStringList& ServicePanel::EventProperties() const {
  return events_->EventProperties();
}

void ServicePanel::Note(const QString& text) {
  // Without a control the note is dropped.
  if (control_) control_->Note(Utf8(text));
}

}  // namespace corvelle_runner
