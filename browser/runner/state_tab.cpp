/*
 * Shows the service's bookmark store in a table and its clock settings in a form, both filled from
 * the JSON state the control returns and sent back as a JSON change. Refresh always rewrites the
 * shown time, but it rewrites the clock fields and the table only when no edit in progress would
 * be lost. bookmarksEdited_ marks table edits not yet applied, and fillingBookmarks_ keeps the
 * table's own filling from setting that mark. ApplyBookmarks and ApplyClock build a change, and
 * ChangeState sends it, shows the outcome and refreshes. A short single-shot timer serves
 * RefreshSoon, and a one-second timer refreshes everything except the clock fields.
 */
#include "state_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "panel_text.h"

namespace corvelle_runner {
namespace {

// RefreshSoon restarts the single-shot timer, so records arriving within this delay of each other
// cause one refresh.
constexpr int kRefreshDelayMs = 100;
// The shown time is read from the service once a second.
constexpr int kClockIntervalMs = 1000;

}  // namespace

StateTab::StateTab(std::shared_ptr<qor::standin::ServiceControl> control, QWidget* parent)
    : QWidget(parent), control_(std::move(control)) {
  bookmarks_ = new QTableWidget(0, 2);
  bookmarks_->setObjectName(QStringLiteral("bookmarks"));
  bookmarks_->setHorizontalHeaderLabels({tr("id"), tr("Bookmark text")});
  bookmarks_->horizontalHeader()->setStretchLastSection(true);
  bookmarks_->verticalHeader()->hide();
  // Only the user's edits mark the table as changed; items set by Refresh or by Add arrive while
  // fillingBookmarks_ is true.
  connect(bookmarks_, &QTableWidget::itemChanged, this, [this] {
    if (!fillingBookmarks_) bookmarksEdited_ = true;
  });
  auto* add = new QPushButton(tr("Add"));
  connect(add, &QPushButton::clicked, this, [this] {
    // The new row's id text "new" does not parse as a number, so ApplyBookmarks sends that row
    // without an id; the row is marked as edited so the next Refresh keeps it.
    fillingBookmarks_ = true;
    const int row = bookmarks_->rowCount();
    bookmarks_->insertRow(row);
    auto* id = new QTableWidgetItem(tr("new"));
    id->setFlags(id->flags() & ~Qt::ItemIsEditable);
    bookmarks_->setItem(row, 0, id);
    bookmarks_->setItem(row, 1, new QTableWidgetItem(tr("New bookmark")));
    fillingBookmarks_ = false;
    bookmarksEdited_ = true;
    bookmarks_->editItem(bookmarks_->item(row, 1));
  });
  auto* remove = new QPushButton(tr("Remove"));
  connect(remove, &QPushButton::clicked, this, [this] {
    // Without a current row nothing is removed or marked.
    if (bookmarks_->currentRow() < 0) return;
    bookmarks_->removeRow(bookmarks_->currentRow());
    bookmarksEdited_ = true;
  });
  auto* apply = new QPushButton(tr("Apply bookmarks"));
  apply->setObjectName(QStringLiteral("applyBookmarks"));
  connect(apply, &QPushButton::clicked, this, &StateTab::ApplyBookmarks);
  auto* revert = new QPushButton(tr("Revert"));
  // The edit mark is cleared before Refresh, because otherwise Refresh would leave the table as it
  // is.
  connect(revert, &QPushButton::clicked, this, [this] {
    bookmarksEdited_ = false;
    Refresh();
  });
  auto* bookmarkButtons = new QHBoxLayout;
  for (QPushButton* button : {add, remove, apply, revert}) bookmarkButtons->addWidget(button);
  bookmarkButtons->addStretch();

  epoch_ = new QLineEdit;
  epoch_->setObjectName(QStringLiteral("epoch"));
  epoch_->setPlaceholderText(tr("empty: the real clock"));
  ticking_ = new QCheckBox(tr("runs on from the epoch"));
  utcOffset_ = new QLineEdit;
  utcOffset_->setPlaceholderText(tr("empty: this machine's time zone"));
  timeFormat_ = new QLineEdit;
  auto* applyClock = new QPushButton(tr("Apply clock"));
  applyClock->setObjectName(QStringLiteral("applyClock"));
  connect(applyClock, &QPushButton::clicked, this, &StateTab::ApplyClock);
  now_ = new QLabel;
  now_->setObjectName(QStringLiteral("now"));
  auto* clock = new QFormLayout;
  clock->addRow(tr("Epoch (s)"), epoch_);
  clock->addRow(QString(), ticking_);
  clock->addRow(tr("UTC offset (min)"), utcOffset_);
  clock->addRow(tr("Local time format"), timeFormat_);
  clock->addRow(tr("Now"), now_);
  clock->addRow(QString(), applyClock);

  stateStatus_ = new QLabel;
  stateStatus_->setObjectName(QStringLiteral("stateStatus"));
  stateStatus_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Bookmark store:")));
  layout->addWidget(bookmarks_, 1);
  layout->addLayout(bookmarkButtons);
  layout->addLayout(clock);
  layout->addWidget(stateStatus_);

  refreshSoon_.setSingleShot(true);
  refreshSoon_.setInterval(kRefreshDelayMs);
  connect(&refreshSoon_, &QTimer::timeout, this, [this] { Refresh(); });
  clockTimer_.setInterval(kClockIntervalMs);
  // Ticks keep the clock's fields as they are: the developer may be typing.
  connect(&clockTimer_, &QTimer::timeout, this, [this] { Refresh(/*clockFields=*/false); });
}

void StateTab::Refresh(bool clockFields) {
  if (!control_) return;
  const QJsonObject state = ParseObject(control_->State());
  now_->setText(QStringLiteral("%1  (%2)").arg(
      QString::number(state.value(QStringLiteral("epoch_time")).toDouble(), 'f', 0),
      state.value(QStringLiteral("local_time")).toString()));
  // A focused clock field may be in the middle of being typed in, so even a full refresh leaves
  // the clock fields alone then.
  const bool clockFocused = epoch_->hasFocus() || utcOffset_->hasFocus() ||
                            timeFormat_->hasFocus() || ticking_->hasFocus();
  if (clockFields && !clockFocused) {
    const QJsonObject clock = state.value(QStringLiteral("clock")).toObject();
    const QJsonValue epoch = clock.value(QStringLiteral("epoch"));
    // A null epoch or offset shows as an empty field, which ApplyClock then leaves out of the
    // change; an epoch of 12.6 is shown as "13".
    epoch_->setText(epoch.isNull() ? QString() : QString::number(epoch.toDouble(), 'f', 0));
    ticking_->setChecked(clock.value(QStringLiteral("ticking")).toBool());
    const QJsonValue offset = clock.value(QStringLiteral("utc_offset_minutes"));
    utcOffset_->setText(offset.isNull() ? QString() : QString::number(offset.toInt()));
    timeFormat_->setText(clock.value(QStringLiteral("local_time_format")).toString());
  }
  // An edit in progress (its editor is a child of the table) is not overwritten.
  if (bookmarksEdited_ || bookmarks_->isAncestorOf(QApplication::focusWidget())) return;
  const QJsonArray bookmarks = state.value(QStringLiteral("bookmarks")).toArray();
  fillingBookmarks_ = true;
  // setRowCount trims or extends the table to the store's size, then every row's items are
  // replaced, with the id cell made read-only.
  bookmarks_->setRowCount(bookmarks.size());
  for (int row = 0; row < bookmarks.size(); ++row) {
    const QJsonObject bookmark = bookmarks.at(row).toObject();
    // An id missing from the state reads as 0.
    auto* id = new QTableWidgetItem(QString::number(bookmark.value(QStringLiteral("id")).toInt()));
    id->setFlags(id->flags() & ~Qt::ItemIsEditable);
    bookmarks_->setItem(row, 0, id);
    bookmarks_->setItem(row, 1,
                        new QTableWidgetItem(bookmark.value(QStringLiteral("text")).toString()));
  }
  fillingBookmarks_ = false;
}

void StateTab::ChangeState(const QJsonObject& change) {
  // The change is sent as compact JSON; an empty answer means it was applied, and anything else is
  // the reason it was refused.
  const std::string refused = control_->ChangeState(
      Utf8(QString::fromUtf8(QJsonDocument(change).toJson(QJsonDocument::Compact))));
  stateStatus_->setText(refused.empty() ? tr("Applied.")
                                        : tr("Refused: %1").arg(QString::fromStdString(refused)));
  // Only an accepted change clears the edit mark, so a refused bookmark list stays in the table
  // for correcting, while the following Refresh still updates the time.
  if (refused.empty()) bookmarksEdited_ = false;
  Refresh();
}

void StateTab::ApplyBookmarks() {
  if (!control_) return;
  QJsonArray list;
  for (int row = 0; row < bookmarks_->rowCount(); ++row) {
    QJsonObject bookmark;
    bool isNumber = false;
    // An id that does not parse, such as "new" on an added row, is left out of that bookmark.
    const int id = bookmarks_->item(row, 0)->text().toInt(&isNumber);
    if (isNumber) bookmark.insert(QStringLiteral("id"), id);
    const QTableWidgetItem* text = bookmarks_->item(row, 1);
    // A row without a text item sends an empty text.
    bookmark.insert(QStringLiteral("text"), text ? text->text() : QString());
    list.append(bookmark);
  }
  ChangeState(QJsonObject{{QStringLiteral("bookmarks"), list}});
}

void StateTab::ApplyClock() {
  if (!control_) return;
  QJsonObject clock;
  // The epoch and ticking are sent together, and only when the epoch field has text; an empty
  // field leaves both out.
  const QString epoch = epoch_->text().trimmed();
  if (!epoch.isEmpty()) {
    bool ok = false;
    const qlonglong seconds = epoch.toLongLong(&ok);
    // A value that does not parse, such as "12.5", is refused here before anything is sent.
    if (!ok) {
      stateStatus_->setText(tr("Refused: the epoch must be a whole number of seconds"));
      return;
    }
    clock.insert(QStringLiteral("epoch"), static_cast<double>(seconds));
    clock.insert(QStringLiteral("ticking"), ticking_->isChecked());
  }
  const QString offset = utcOffset_->text().trimmed();
  if (!offset.isEmpty()) {
    bool ok = false;
    const int minutes = offset.toInt(&ok);
    if (!ok) {
      stateStatus_->setText(tr("Refused: the UTC offset must be a whole number of minutes"));
      return;
    }
    clock.insert(QStringLiteral("utc_offset_minutes"), minutes);
  }
  // The format is sent untrimmed, and only when it is not empty.
  if (!timeFormat_->text().isEmpty()) {
    clock.insert(QStringLiteral("local_time_format"), timeFormat_->text());
  }
  // A form with every field empty still sends an empty clock object.
  ChangeState(QJsonObject{{QStringLiteral("clock"), clock}});
}

}  // namespace corvelle_runner
