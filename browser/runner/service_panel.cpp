#include "service_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>

namespace corvelle_runner {
namespace {

// The journal keeps this many lines; older ones are dropped from the panel
// (the journal file, when there is one, keeps everything).
constexpr int kMaxJournalLines = 5000;
// Scenario files are re-read this long after the last change on disk, so that
// an editor's several writes make one reload.
constexpr int kReloadDelayMs = 200;
constexpr int kRefreshDelayMs = 100;
constexpr int kClockIntervalMs = 1000;
constexpr int kPreselectedEventType = 2;

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// What the form holds, exactly: toPlainText() would turn no-break spaces
// into spaces.  Paragraph breaks are line breaks.
QString FormText(const QPlainTextEdit* edit) {
  QString text = edit->document()->toRawText();
  text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
  return text;
}

QJsonObject ParseObject(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A text as the journal line shows it: quoted, line breaks and quotes escaped.
QString Quoted(const QString& text) {
  QString out = QStringLiteral("\"");
  for (const QChar c : text) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      out += QLatin1Char('\\');
      out += c;
    } else if (c == QLatin1Char('\n')) {
      out += QLatin1String("\\n");
    } else if (c == QLatin1Char('\r')) {
      out += QLatin1String("\\r");
    } else if (c.unicode() < 0x20) {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out + QLatin1Char('"');
}

QString Params(const QJsonArray& params) {
  QStringList texts;
  for (const QJsonValue& param : params) texts << Quoted(param.toString());
  return texts.join(QStringLiteral(", "));
}

}  // namespace

QString JournalLine(const QJsonObject& record) {
  const QString kind = record.value(QStringLiteral("kind")).toString();
  const QString when =
      QString::number(record.value(QStringLiteral("ms")).toDouble() / 1000.0, 'f', 3);
  const QString channel = record.contains(QStringLiteral("connection"))
                              ? QStringLiteral(" #%1").arg(
                                    record.value(QStringLiteral("connection")).toInt())
                              : QString();
  QString what;
  if (kind == QLatin1String("execute")) {
    what = QStringLiteral("%1(%2) -> %3")
               .arg(record.value(QStringLiteral("command")).toString(),
                    Params(record.value(QStringLiteral("params")).toArray()),
                    Quoted(record.value(QStringLiteral("answer")).toString()));
  } else if (kind == QLatin1String("event")) {
    what = QStringLiteral("type %1 (%2, %3)%4")
               .arg(record.value(QStringLiteral("type")).toInt())
               .arg(Quoted(record.value(QStringLiteral("param1")).toString()),
                    Quoted(record.value(QStringLiteral("param2")).toString()),
                    record.value(QStringLiteral("by_hand")).toBool() ? QStringLiteral(" by hand")
                                                                     : QString());
  } else if (kind == QLatin1String("open")) {
    what = QStringLiteral("%1 %2").arg(record.value(QStringLiteral("name")).toString(),
                                       record.value(QStringLiteral("version")).toString());
  } else if (kind == QLatin1String("note")) {
    what = record.value(QStringLiteral("text")).toString();
  } else if (kind == QLatin1String("service")) {
    what = QStringLiteral("scenario %1").arg(record.value(QStringLiteral("scenario")).toString());
    if (record.contains(QStringLiteral("error"))) {
      what += QStringLiteral(": ") + record.value(QStringLiteral("error")).toString();
    }
  }
  return QStringLiteral("%1 s  %2%3  %4").arg(when, kind, channel, what).trimmed();
}

ServicePanel::ServicePanel(std::shared_ptr<qor::standin::ServiceControl> control,
                           QString scenarioPath, QWidget* parent)
    : QWidget(parent), control_(std::move(control)), scenarioPath_(std::move(scenarioPath)) {
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("panelTabs"));
  tabs->addTab(BuildEventsTab(), tr("Events"));
  tabs->addTab(BuildScenarioTab(), tr("Scenario"));
  tabs->addTab(BuildStateTab(), tr("Service state"));
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(tabs);
  split->addWidget(BuildJournal());
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);

  repeatTimer_.setObjectName(QStringLiteral("repeatTimer"));
  connect(&repeatTimer_, &QTimer::timeout, this, &ServicePanel::RaiseOnce);
  reloadSoon_.setSingleShot(true);
  reloadSoon_.setInterval(kReloadDelayMs);
  connect(&reloadSoon_, &QTimer::timeout, this, &ServicePanel::ReloadScenario);
  refreshSoon_.setSingleShot(true);
  refreshSoon_.setInterval(kRefreshDelayMs);
  connect(&refreshSoon_, &QTimer::timeout, this, &ServicePanel::RefreshState);
  clockTimer_.setInterval(kClockIntervalMs);
  connect(&clockTimer_, &QTimer::timeout, this, &ServicePanel::RefreshState);

  if (!control_) {
    setEnabled(false);
    scenarioFile_->setText(tr("the installed service backend offers no control"));
    return;
  }
  // Records arrive on the service's threads; they are shown on this one.
  QPointer<ServicePanel> self(this);
  control_->SetRecordListener([self](const std::string& record) {
    const QString text = QString::fromStdString(record);
    QMetaObject::invokeMethod(
        self.data(), [self, text] { if (self) self->AddRecord(text); }, Qt::QueuedConnection);
  });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    if (autoReload_->isChecked()) reloadSoon_.start();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    // An editor that saves by replacing the file drops it from the watch.
    if (!watcher_.files().contains(scenarioPath_) && QFileInfo::exists(scenarioPath_)) {
      WatchScenario();
      if (autoReload_->isChecked()) reloadSoon_.start();
    }
  });
  WatchScenario();
  RefreshState();
  const QJsonObject state = ParseObject(control_->State());
  if (!state.value(QStringLiteral("errors")).toArray().isEmpty()) {
    if (scenarioPath_.isEmpty()) {
      QStringList errors;
      for (const QJsonValue& error : state.value(QStringLiteral("errors")).toArray()) {
        errors << error.toString();
      }
      ShowScenarioErrors(errors);
    } else {
      ReloadScenario();  // lists every error of the file, not only the first
    }
  }
  clockTimer_.start();
}

ServicePanel::~ServicePanel() {
  // No record may be handed to a panel that is going.
  if (control_) control_->SetRecordListener(nullptr);
}

// ------------------------------------------------------------------- events

QWidget* ServicePanel::BuildEventsTab() {
  auto* tab = new QWidget;
  auto* form = new QFormLayout;
  eventType_ = new QComboBox;
  eventType_->setObjectName(QStringLiteral("eventType"));
  param1_ = new QPlainTextEdit;
  param1_->setObjectName(QStringLiteral("param1"));
  param2_ = new QPlainTextEdit;
  param2_->setObjectName(QStringLiteral("param2"));
  for (QPlainTextEdit* edit : {param1_, param2_}) {
    edit->setTabChangesFocus(true);
    edit->setMaximumHeight(56);
  }
  form->addRow(tr("Event"), eventType_);
  form->addRow(tr("Text 1"), param1_);
  form->addRow(tr("Text 2"), param2_);

  raise_ = new QPushButton(tr("Raise"));
  raise_->setObjectName(QStringLiteral("raise"));
  connect(raise_, &QPushButton::clicked, this, &ServicePanel::RaiseOnce);
  repeat_ = new QPushButton(tr("Repeat"));
  repeat_->setObjectName(QStringLiteral("repeat"));
  repeat_->setCheckable(true);
  connect(repeat_, &QPushButton::toggled, this, &ServicePanel::SetRepeating);
  everyMs_ = new QSpinBox;
  everyMs_->setObjectName(QStringLiteral("everyMs"));
  everyMs_->setRange(10, 3600 * 1000);
  everyMs_->setValue(1000);
  everyMs_->setSuffix(tr(" ms"));
  everyMs_->setPrefix(tr("every "));
  connect(everyMs_, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int ms) { repeatTimer_.setInterval(ms); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(raise_);
  buttons->addWidget(repeat_);
  buttons->addWidget(everyMs_);
  buttons->addStretch();
  raiseStatus_ = new QLabel;
  raiseStatus_->setObjectName(QStringLiteral("raiseStatus"));

  callbacks_ = new QTreeWidget;
  callbacks_->setObjectName(QStringLiteral("callbacks"));
  callbacks_->setHeaderLabels({tr("Callback property"), tr("Registered by the page")});
  callbacks_->setRootIsDecorated(false);
  callbacks_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

  auto* layout = new QVBoxLayout(tab);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(raiseStatus_);
  layout->addWidget(new QLabel(tr("Callbacks of the page's plug-in objects:")));
  layout->addWidget(callbacks_, 1);
  return tab;
}

void ServicePanel::RaiseOnce() {
  if (!control_) return;
  const int type = eventType_->currentData().toInt();
  const int channels =
      control_->RaiseEvent(type, Utf8(FormText(param1_)), Utf8(FormText(param2_)));
  raiseStatus_->setText(channels == 0 ? tr("No plug-in object is open: nothing was raised.")
                                      : tr("Raised on %n plug-in object(s).", "", channels));
}

void ServicePanel::SetRepeating(bool on) {
  if (on) {
    repeatTimer_.start(everyMs_->value());
  } else {
    repeatTimer_.stop();
  }
}

void ServicePanel::ShowCallbacks(const QVariant& embeds) {
  const QVariantList list = embeds.toList();
  callbacks_->clear();
  if (list.isEmpty()) {
    callbacks_->addTopLevelItem(
        new QTreeWidgetItem(QStringList{tr("(no plug-in object on the page)"), QString()}));
    return;
  }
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
    for (const QVariant& stray : embed.value(QStringLiteral("strays")).toList()) {
      auto* row = new QTreeWidgetItem(QStringList{
          QStringLiteral("  ") + stray.toString(), tr("not an event property (misspelt?)")});
      row->setForeground(0, QBrush(Qt::darkRed));
      row->setForeground(1, QBrush(Qt::darkRed));
      callbacks_->addTopLevelItem(row);
    }
  }
}

// ----------------------------------------------------------------- scenario

QWidget* ServicePanel::BuildScenarioTab() {
  auto* tab = new QWidget;
  scenarioFile_ = new QLabel;
  scenarioFile_->setObjectName(QStringLiteral("scenarioFile"));
  scenarioFile_->setWordWrap(true);
  scenarioFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  scenarioFile_->setText(scenarioPath_.isEmpty()
                             ? tr("Built-in default scenario (start with --scenario FILE to use "
                                  "your own)")
                             : QDir::toNativeSeparators(scenarioPath_));
  auto* reload = new QPushButton(tr("Reload scenario"));
  reload->setObjectName(QStringLiteral("reloadScenario"));
  reload->setEnabled(!scenarioPath_.isEmpty());
  connect(reload, &QPushButton::clicked, this, &ServicePanel::ReloadScenario);
  autoReload_ = new QCheckBox(tr("Reload when the file changes"));
  autoReload_->setObjectName(QStringLiteral("autoReload"));
  autoReload_->setChecked(true);
  autoReload_->setEnabled(!scenarioPath_.isEmpty());
  scenarioErrors_ = new QListWidget;
  scenarioErrors_->setObjectName(QStringLiteral("scenarioErrors"));
  auto* row = new QHBoxLayout;
  row->addWidget(reload);
  row->addWidget(autoReload_);
  row->addStretch();
  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(scenarioFile_);
  layout->addLayout(row);
  layout->addWidget(new QLabel(tr("Problems (file:line:column):")));
  layout->addWidget(scenarioErrors_, 1);
  return tab;
}

void ServicePanel::WatchScenario() {
  if (scenarioPath_.isEmpty()) return;
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (QFileInfo::exists(scenarioPath_)) watcher_.addPath(scenarioPath_);
  const QString folder = QFileInfo(scenarioPath_).absolutePath();
  if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
}

void ServicePanel::ReloadScenario() {
  if (!control_ || scenarioPath_.isEmpty()) return;
  QStringList errors;
  for (const std::string& error : control_->LoadConfiguration(Utf8(scenarioPath_))) {
    errors << QString::fromStdString(error);
  }
  ShowScenarioErrors(errors);
  WatchScenario();
  RefreshState();
}

void ServicePanel::ShowScenarioErrors(const QStringList& errors) {
  scenarioErrors_->clear();
  if (errors.isEmpty()) {
    scenarioErrors_->addItem(tr("none: the service follows %1").arg(QFileInfo(scenarioPath_).fileName()));
    return;
  }
  for (const QString& error : errors) {
    auto* item = new QListWidgetItem(error, scenarioErrors_);
    item->setForeground(QBrush(Qt::darkRed));
  }
  if (!scenarioPath_.isEmpty()) {
    scenarioErrors_->addItem(tr("(the service goes on with the scenario it had)"));
  }
}

// -------------------------------------------------------------------- state

QWidget* ServicePanel::BuildStateTab() {
  auto* tab = new QWidget;
  bookmarks_ = new QTableWidget(0, 2);
  bookmarks_->setObjectName(QStringLiteral("bookmarks"));
  bookmarks_->setHorizontalHeaderLabels({tr("id"), tr("Bookmark text")});
  bookmarks_->horizontalHeader()->setStretchLastSection(true);
  bookmarks_->verticalHeader()->hide();
  connect(bookmarks_, &QTableWidget::itemChanged, this, [this] {
    if (!fillingBookmarks_) bookmarksEdited_ = true;
  });
  auto* add = new QPushButton(tr("Add"));
  connect(add, &QPushButton::clicked, this, [this] {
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
    if (bookmarks_->currentRow() < 0) return;
    bookmarks_->removeRow(bookmarks_->currentRow());
    bookmarksEdited_ = true;
  });
  auto* apply = new QPushButton(tr("Apply bookmarks"));
  apply->setObjectName(QStringLiteral("applyBookmarks"));
  connect(apply, &QPushButton::clicked, this, &ServicePanel::ApplyBookmarks);
  auto* revert = new QPushButton(tr("Revert"));
  connect(revert, &QPushButton::clicked, this, [this] {
    bookmarksEdited_ = false;
    RefreshState();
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
  connect(applyClock, &QPushButton::clicked, this, &ServicePanel::ApplyClock);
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
  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(new QLabel(tr("Bookmark store:")));
  layout->addWidget(bookmarks_, 1);
  layout->addLayout(bookmarkButtons);
  layout->addLayout(clock);
  layout->addWidget(stateStatus_);
  return tab;
}

void ServicePanel::RefreshState() {
  if (!control_) return;
  const QJsonObject state = ParseObject(control_->State());
  if (eventType_->count() == 0) {
    const QJsonArray names = state.value(QStringLiteral("event_types")).toArray();
    for (int type = 0; type < names.size(); ++type) {
      eventProperties_ << names.at(type).toString();
      eventType_->addItem(QStringLiteral("%1 (%2)").arg(names.at(type).toString()).arg(type), type);
    }
    // Closed captions (type 2), the events most pages are written for.
    eventType_->setCurrentIndex(eventType_->findData(kPreselectedEventType));
  }
  now_->setText(QStringLiteral("%1  (%2)").arg(
      QString::number(state.value(QStringLiteral("epoch_time")).toDouble(), 'f', 0),
      state.value(QStringLiteral("local_time")).toString()));
  const bool clockFocused = epoch_->hasFocus() || utcOffset_->hasFocus() ||
                            timeFormat_->hasFocus() || ticking_->hasFocus();
  if (!clockFocused && sender() != &clockTimer_) {
    const QJsonObject clock = state.value(QStringLiteral("clock")).toObject();
    const QJsonValue epoch = clock.value(QStringLiteral("epoch"));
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
  bookmarks_->setRowCount(bookmarks.size());
  for (int row = 0; row < bookmarks.size(); ++row) {
    const QJsonObject bookmark = bookmarks.at(row).toObject();
    auto* id = new QTableWidgetItem(QString::number(bookmark.value(QStringLiteral("id")).toInt()));
    id->setFlags(id->flags() & ~Qt::ItemIsEditable);
    bookmarks_->setItem(row, 0, id);
    bookmarks_->setItem(row, 1, new QTableWidgetItem(bookmark.value(QStringLiteral("text")).toString()));
  }
  fillingBookmarks_ = false;
}

void ServicePanel::ChangeState(const QJsonObject& change) {
  const std::string refused =
      control_->ChangeState(Utf8(QString::fromUtf8(QJsonDocument(change).toJson(QJsonDocument::Compact))));
  stateStatus_->setText(refused.empty() ? tr("Applied.")
                                        : tr("Refused: %1").arg(QString::fromStdString(refused)));
  if (refused.empty()) bookmarksEdited_ = false;
  RefreshState();
}

void ServicePanel::ApplyBookmarks() {
  if (!control_) return;
  QJsonArray list;
  for (int row = 0; row < bookmarks_->rowCount(); ++row) {
    QJsonObject bookmark;
    bool isNumber = false;
    const int id = bookmarks_->item(row, 0)->text().toInt(&isNumber);
    if (isNumber) bookmark.insert(QStringLiteral("id"), id);
    const QTableWidgetItem* text = bookmarks_->item(row, 1);
    bookmark.insert(QStringLiteral("text"), text ? text->text() : QString());
    list.append(bookmark);
  }
  ChangeState(QJsonObject{{QStringLiteral("bookmarks"), list}});
}

void ServicePanel::ApplyClock() {
  if (!control_) return;
  QJsonObject clock;
  const QString epoch = epoch_->text().trimmed();
  if (!epoch.isEmpty()) {
    bool ok = false;
    const qlonglong seconds = epoch.toLongLong(&ok);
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
  if (!timeFormat_->text().isEmpty()) {
    clock.insert(QStringLiteral("local_time_format"), timeFormat_->text());
  }
  ChangeState(QJsonObject{{QStringLiteral("clock"), clock}});
}

// ------------------------------------------------------------------ journal

QWidget* ServicePanel::BuildJournal() {
  auto* box = new QWidget;
  filter_ = new QLineEdit;
  filter_->setObjectName(QStringLiteral("journalFilter"));
  filter_->setPlaceholderText(tr("Filter the journal (e.g. execute, event, StartCorvelle)"));
  filter_->setClearButtonEnabled(true);
  connect(filter_, &QLineEdit::textChanged, this, &ServicePanel::ApplyFilter);
  journal_ = new QListWidget;
  journal_->setObjectName(QStringLiteral("journal"));
  journal_->setUniformItemSizes(true);
  QFont fixed(QStringLiteral("monospace"));
  fixed.setStyleHint(QFont::TypeWriter);
  journal_->setFont(fixed);
  auto* clear = new QPushButton(tr("Clear"));
  connect(clear, &QPushButton::clicked, journal_, &QListWidget::clear);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Journal, newest first:")));
  row->addWidget(filter_, 1);
  row->addWidget(clear);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 0, 4, 4);
  layout->addLayout(row);
  layout->addWidget(journal_, 1);
  return box;
}

void ServicePanel::AddRecord(const QString& recordText) {
  const QJsonObject record = QJsonDocument::fromJson(recordText.toUtf8()).object();
  auto* item = new QListWidgetItem(JournalLine(record));
  item->setToolTip(recordText);
  item->setData(Qt::UserRole, recordText);
  const QString kind = record.value(QStringLiteral("kind")).toString();
  if (kind == QLatin1String("note")) {
    QFont bold = item->font();
    bold.setBold(true);
    item->setFont(bold);
  } else if (kind == QLatin1String("event")) {
    item->setForeground(QBrush(Qt::darkBlue));
  }
  journal_->insertItem(0, item);
  item->setHidden(!filter_->text().isEmpty() &&
                  !item->text().contains(filter_->text(), Qt::CaseInsensitive));
  while (journal_->count() > kMaxJournalLines) delete journal_->takeItem(journal_->count() - 1);
  // What the page did may have changed the store (AddBookmark, say).
  if (kind == QLatin1String("execute")) refreshSoon_.start();
}

void ServicePanel::ApplyFilter() {
  const QString filter = filter_->text();
  for (int i = 0; i < journal_->count(); ++i) {
    QListWidgetItem* item = journal_->item(i);
    item->setHidden(!filter.isEmpty() && !item->text().contains(filter, Qt::CaseInsensitive));
  }
}

void ServicePanel::Note(const QString& text) {
  if (control_) control_->Note(Utf8(text));
}

}  // namespace corvelle_runner
