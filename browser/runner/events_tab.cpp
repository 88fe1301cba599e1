/*
 * Builds the Events tab, where an event type and two texts are raised by hand through the
 * ServiceControl: once, on a repeating timer, or as a burst of copies. SetEventTypes fills the
 * type list, and each item's data is the property's index, used as the event type. ShowCallbacks
 * walks that same property list, so it must be set first or no property rows appear. Every raise
 * reports the control's answer through ShowRaised, and with a null control the raise methods
 * return at once.
 */
#include "events_tab.h"

#include <QBrush>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "panel_text.h"

namespace corvelle_runner {
namespace {

// Closed captions (type 2), the events most pages are written for.
constexpr int kPreselectedEventType = 2;

// What the form holds, exactly: toPlainText() would turn no-break spaces
// into spaces.  Paragraph breaks are line breaks.
QString FormText(const QPlainTextEdit* edit) {
  QString text = edit->document()->toRawText();
  text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
  return text;
}

}  // namespace

EventsTab::EventsTab(std::shared_ptr<qor::standin::ServiceControl> control, QWidget* parent)
    : QWidget(parent), control_(std::move(control)) {
  auto* form = new QFormLayout;
  eventType_ = new QComboBox;
  eventType_->setObjectName(QStringLiteral("eventType"));
  param1_ = new QPlainTextEdit;
  param1_->setObjectName(QStringLiteral("param1"));
  param2_ = new QPlainTextEdit;
  param2_->setObjectName(QStringLiteral("param2"));
  // Tab moves the focus to the next field instead of typing a tab into the event text.
  for (QPlainTextEdit* edit : {param1_, param2_}) {
    edit->setTabChangesFocus(true);
    edit->setMaximumHeight(56);
  }
  form->addRow(tr("Event"), eventType_);
  form->addRow(tr("Text 1"), param1_);
  form->addRow(tr("Text 2"), param2_);

  raise_ = new QPushButton(tr("Raise"));
  raise_->setObjectName(QStringLiteral("raise"));
  connect(raise_, &QPushButton::clicked, this, &EventsTab::RaiseOnce);
  repeat_ = new QPushButton(tr("Repeat"));
  repeat_->setObjectName(QStringLiteral("repeat"));
  repeat_->setCheckable(true);
  connect(repeat_, &QPushButton::toggled, this, &EventsTab::SetRepeating);
  everyMs_ = new QSpinBox;
  everyMs_->setObjectName(QStringLiteral("everyMs"));
  // The repeat period runs from 10 ms to one hour.
  everyMs_->setRange(10, 3600 * 1000);
  everyMs_->setValue(1000);
  everyMs_->setSuffix(tr(" ms"));
  everyMs_->setPrefix(tr("every "));
  // Changing the period while repeating takes effect at once, because QTimer::setInterval restarts
  // a running timer.
  connect(everyMs_, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int ms) { repeatTimer_.setInterval(ms); });
  burst_ = new QPushButton(tr("Burst"));
  burst_->setObjectName(QStringLiteral("burst"));
  burst_->setToolTip(tr("Raise this many copies of the event at once"));
  connect(burst_, &QPushButton::clicked, this, &EventsTab::RaiseBurst);
  burstCount_ = new QSpinBox;
  burstCount_->setObjectName(QStringLiteral("burstCount"));
  burstCount_->setRange(1, 1);  // up to the service's limit, SetBurstLimit
  burstCount_->setValue(100);
  burstCount_->setPrefix(tr("of "));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(raise_);
  buttons->addWidget(repeat_);
  buttons->addWidget(everyMs_);
  buttons->addWidget(burst_);
  buttons->addWidget(burstCount_);
  buttons->addStretch();
  raiseStatus_ = new QLabel;
  raiseStatus_->setObjectName(QStringLiteral("raiseStatus"));

  callbacks_ = new QTreeWidget;
  callbacks_->setObjectName(QStringLiteral("callbacks"));
  callbacks_->setHeaderLabels({tr("Callback property"), tr("Registered by the page")});
  callbacks_->setRootIsDecorated(false);
  callbacks_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(raiseStatus_);
  layout->addWidget(new QLabel(tr("Callbacks of the page's plug-in objects:")));
  layout->addWidget(callbacks_, 1);

  repeatTimer_.setObjectName(QStringLiteral("repeatTimer"));
  // Each tick calls RaiseOnce, which reads the form again, so edits made while repeating apply to
  // the next raise.
  connect(&repeatTimer_, &QTimer::timeout, this, &EventsTab::RaiseOnce);
}

void EventsTab::SetEventTypes(const QStringList& properties) {
  eventProperties_ = properties;
  eventType_->clear();
  for (int type = 0; type < properties.size(); ++type) {
    // The label shows the property with its type in brackets, and the item's data is that type,
    // e.g. the third property is shown with "(2)" and raises type 2.
    eventType_->addItem(QStringLiteral("%1 (%2)").arg(properties.at(type)).arg(type), type);
  }
  // findData gives -1 when no item has type 2, which leaves nothing selected.
  eventType_->setCurrentIndex(eventType_->findData(kPreselectedEventType));
}

void EventsTab::SetBurstLimit(int most) {
  // A limit below 2, including zero or a negative one, leaves the range at 1 to 1.
  burstCount_->setRange(1, most > 1 ? most : 1);
}

void EventsTab::RaiseOnce() {
  if (!control_) return;
  const int type = eventType_->currentData().toInt();
  // The control's answer is passed on unchanged: negative for a refused type, zero when no plug-in
  // object is open, otherwise the number of objects reached.
  ShowRaised(type, control_->RaiseEvent(type, Utf8(FormText(param1_)), Utf8(FormText(param2_))));
}

void EventsTab::RaiseBurst() {
  if (!control_) return;
  const int type = eventType_->currentData().toInt();
  // The copies requested are the burst box's value, which SetBurstLimit keeps within the service's
  // limit.
  ShowRaised(type, control_->RaiseEvents(type, Utf8(FormText(param1_)), Utf8(FormText(param2_)),
                                         burstCount_->value()));
}

void EventsTab::ShowRaised(int type, int channels) {
  if (channels < 0) {
    raiseStatus_->setText(tr("The service refused event type %1: nothing was raised.").arg(type));
  } else if (channels == 0) {
    raiseStatus_->setText(tr("No plug-in object is open: nothing was raised."));
  } else {
    // %n takes `channels` as its number, so the plural form can follow the count.
    raiseStatus_->setText(tr("Raised on %n plug-in object(s).", "", channels));
  }
}

void EventsTab::SetRepeating(bool on) {
  if (on) {
    // Starts with the box's current period; later changes reach the running timer through the
    // valueChanged connection.
    repeatTimer_.start(everyMs_->value());
  } else {
    repeatTimer_.stop();
  }
}

void EventsTab::ShowCallbacks(const QVariant& embeds) {
  const QVariantList list = embeds.toList();
  callbacks_->clear();
  // A variant that is not a list converts to an empty list too, so it gets the same placeholder
  // row.
  if (list.isEmpty()) {
    callbacks_->addTopLevelItem(
        new QTreeWidgetItem(QStringList{tr("(no plug-in object on the page)"), QString()}));
    return;
  }
  // Every embed gets a heading row and then one row per known event property in the service's
  // order, whether registered or not. A missing callback shows "- none -" in dark red. All rows
  // are top-level, and the two leading spaces stand in for indentation because the tree draws no
  // root decoration.
  for (const QVariant& entry : list) {
    const QVariantMap embed = entry.toMap();
    auto* top = new QTreeWidgetItem(
        QStringList{tr("<embed> %1").arg(embed.value(QStringLiteral("id")).toString()), QString()});
    callbacks_->addTopLevelItem(top);
    for (const QString& property : eventProperties_) {
      const QString what =
          embed.value(QStringLiteral("callbacks")).toMap().value(property).toString();
      auto* row = new QTreeWidgetItem(
          QStringList{QStringLiteral("  ") + property, what.isEmpty() ? tr("- none -") : what});
      if (what.isEmpty()) row->setForeground(1, QBrush(Qt::darkRed));
      callbacks_->addTopLevelItem(row);
    }
    // Strays are the names listed under "strays" that are not event properties, and both their
    // columns are marked dark red.
    for (const QVariant& stray : embed.value(QStringLiteral("strays")).toList()) {
      auto* row = new QTreeWidgetItem(QStringList{
          QStringLiteral("  ") + stray.toString(), tr("not an event property (misspelt?)")});
      row->setForeground(0, QBrush(Qt::darkRed));
      row->setForeground(1, QBrush(Qt::darkRed));
      callbacks_->addTopLevelItem(row);
    }
  }
}

}  // namespace corvelle_runner
