/*
 * Builds the Faults tab, which shows and edits the service's fault settings through the
 * ServiceControl as JSON. Every edit goes through Change, which sends {"faults": {...}} with
 * ChangeState, shows either "Applied." or the refusal text, and then calls Refresh. Refresh reads
 * State() and writes the service's limits and values back into the widgets with their signals
 * blocked, so that showing a value does not send it again. While the service is gone for a set
 * time, a timer keeps calling Refresh to update the countdown. With a null control nothing is read
 * or changed.
 */
#include "faults_tab.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <utility>

#include "panel_text.h"

namespace corvelle_runner {
namespace {

// How often the "back in" countdown is read again while the service is gone for a set time.
constexpr int kCountdownMs = 250;

// Its maximum is the service's limit, read by Refresh.
QSpinBox* MillisecondsBox(const char* name) {
  auto* box = new QSpinBox;
  box->setObjectName(QString::fromLatin1(name));
  // Until Refresh raises the maximum from the service's limits, the only allowed value is 0, which
  // shows the box's special text ("off" or "until Back").
  box->setRange(0, 0);
  box->setSingleStep(100);
  box->setSuffix(QObject::tr(" ms"));
  return box;
}

}  // namespace

FaultsTab::FaultsTab(std::shared_ptr<qor::standin::ServiceControl> control, QWidget* parent)
    : QWidget(parent), control_(std::move(control)) {
  answerDelayMs_ = MillisecondsBox("answerDelayMs");
  answerDelayMs_->setSpecialValueText(tr("off"));
  answerDelayMs_->setToolTip(tr("Added to the delay of every answer; the page's call blocks "
                                "that much longer"));
  // Applied when editing ends, not at every digit typed.
  answerDelayMs_->setKeyboardTracking(false);
  connect(answerDelayMs_, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int ms) { Change({{QStringLiteral("answer_delay_ms"), ms}}); });

  refuseOpen_ = new QCheckBox(tr("Refuse the channels opened from now on (reload the page)"));
  refuseOpen_->setObjectName(QStringLiteral("refuseOpen"));
  connect(refuseOpen_, &QCheckBox::toggled, this,
          [this](bool on) { Change({{QStringLiteral("refuse_open"), on}}); });

  goneForMs_ = MillisecondsBox("goneForMs");
  goneForMs_->setSpecialValueText(tr("until Back"));
  gone_ = new QPushButton(tr("Gone"));
  gone_->setObjectName(QStringLiteral("gone"));
  gone_->setToolTip(tr("Every command is answered with an error and no event comes"));
  connect(gone_, &QPushButton::clicked, this, [this] {
    // Gone and its duration go in one change, so a duration of 0 means gone until Back.
    Change({{QStringLiteral("gone"), true}, {QStringLiteral("gone_ms"), goneForMs_->value()}});
  });
  back_ = new QPushButton(tr("Back"));
  back_->setObjectName(QStringLiteral("back"));
  connect(back_, &QPushButton::clicked, this,
          [this] { Change({{QStringLiteral("gone"), false}}); });
  auto* goneRow = new QHBoxLayout;
  goneRow->addWidget(goneForMs_);
  goneRow->addWidget(gone_);
  goneRow->addWidget(back_);
  goneRow->addStretch();

  auto* form = new QFormLayout;
  form->addRow(tr("Delay every answer by"), answerDelayMs_);
  form->addRow(tr("Open"), refuseOpen_);
  form->addRow(tr("Service gone for"), goneRow);
  faultsNow_ = new QLabel;
  faultsNow_->setObjectName(QStringLiteral("faultsNow"));
  faultsStatus_ = new QLabel;
  faultsStatus_->setObjectName(QStringLiteral("faultsStatus"));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(faultsNow_);
  layout->addWidget(faultsStatus_);
  layout->addWidget(new QLabel(tr("A burst of events: the Events tab.  In a scenario file: "
                                  "\"delay_ms\", \"open\", \"gone_ms\" and \"burst\".")));
  layout->addStretch();

  countdown_.setInterval(kCountdownMs);
  connect(&countdown_, &QTimer::timeout, this, &FaultsTab::Refresh);
}

void FaultsTab::Refresh() {
  if (!control_) return;
  const QJsonObject state = ParseObject(control_->State());
  const QJsonObject faults = state.value(QStringLiteral("faults")).toObject();
  const QJsonObject limits = state.value(QStringLiteral("limits")).toObject();
  {
    // Showing the service's values is not a change of them.
    const QSignalBlocker delayBlocker(answerDelayMs_);
    const QSignalBlocker refuseBlocker(refuseOpen_);
    // setMaximum clamps a larger current value down, and because signals are blocked that clamp is
    // not sent to the service.
    answerDelayMs_->setMaximum(limits.value(QStringLiteral("answer_delay_ms")).toInt());
    goneForMs_->setMaximum(limits.value(QStringLiteral("gone_ms")).toInt());
    // The service's value does not replace one being typed, because keyboard tracking is off and
    // the typed value is sent only when editing ends.
    if (!answerDelayMs_->hasFocus()) {
      answerDelayMs_->setValue(faults.value(QStringLiteral("answer_delay_ms")).toInt());
    }
    refuseOpen_->setChecked(faults.value(QStringLiteral("refuse_open")).toBool());
  }
  const bool gone = faults.value(QStringLiteral("gone")).toBool();
  const QJsonValue remaining = faults.value(QStringLiteral("gone_remaining_ms"));
  back_->setEnabled(gone);
  if (!gone) {
    faultsNow_->setText(tr("The service is there."));
  } else if (remaining.isDouble()) {
    faultsNow_->setText(tr("The service is gone, back in %1 s.")
                            .arg(remaining.toDouble() / 1000.0, 0, 'f', 1));
  } else {
    faultsNow_->setText(tr("The service is gone until Back."));
  }
  // The countdown runs only while a timed absence lasts; an absence until Back or the service's
  // return stops it.
  if (gone && remaining.isDouble()) {
    countdown_.start();
  } else {
    countdown_.stop();
  }
}

void FaultsTab::Change(const QJsonObject& faults) {
  if (!control_) return;
  // The caller's fields are wrapped under "faults" and sent as compact JSON; an empty answer means
  // the change was applied.
  const QJsonObject change{{QStringLiteral("faults"), faults}};
  const std::string refused =
      control_->ChangeState(QJsonDocument(change).toJson(QJsonDocument::Compact).toStdString());
  faultsStatus_->setText(refused.empty() ? tr("Applied.")
                                         : tr("Refused: %1").arg(QString::fromStdString(refused)));
  // Refresh runs whether the change was applied or refused, so the widgets end up showing what the
  // service actually holds.
  Refresh();
}

}  // namespace corvelle_runner
