/*
 * Turns the simulated service's journal records, each a JSON object text, into one-line entries of
 * a list shown newest first, with a case-insensitive text filter. AddRecord parses the text and
 * formats it through JournalLine. It makes notes bold and events dark blue, inserts the line at
 * the top, applies the current filter to it, drops the oldest lines beyond the cap, then emits
 * recordAdded. ApplyFilter runs on every edit of the filter and hides or shows every line. Each
 * line keeps its raw record text as its tooltip and under Qt::UserRole.
 */
#include "journal_pane.h"

#include <QFont>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace corvelle_runner {
namespace {

// The journal keeps this many lines; older ones are dropped from the panel
// (the journal file, when there is one, keeps everything).
constexpr int kMaxJournalLines = 5000;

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
  // QJsonValue::toString gives an empty text for a non-string value, so a number or boolean
  // parameter shows as "".
  for (const QJsonValue& param : params) texts << Quoted(param.toString());
  return texts.join(QStringLiteral(", "));
}

}  // namespace

QString JournalLine(const QJsonObject& record) {
  const QString kind = record.value(QStringLiteral("kind")).toString();
  // Milliseconds become seconds with three decimals: 12345 gives "12.345". A record without "ms"
  // shows "0.000".
  const QString when =
      QString::number(record.value(QStringLiteral("ms")).toDouble() / 1000.0, 'f', 3);
  // Only a record with "connection" gets a channel suffix: connection 1 gives " #1".
  const QString channel = record.contains(QStringLiteral("connection"))
                              ? QStringLiteral(" #%1").arg(
                                    record.value(QStringLiteral("connection")).toInt())
                              : QString();
  // What a fault added to the record.
  QString fault;
  // The fault suffixes are appended in a fixed order (delay, gone, burst, refused): delay_ms 200
  // with refused gives " after 200 ms refused".
  if (record.contains(QStringLiteral("delay_ms"))) {
    fault += QStringLiteral(" after %1 ms").arg(record.value(QStringLiteral("delay_ms")).toInt());
  }
  if (record.value(QStringLiteral("gone")).toBool()) fault += QStringLiteral(" (service gone)");
  if (record.contains(QStringLiteral("burst"))) {
    fault += QStringLiteral(" in a burst of %1").arg(record.value(QStringLiteral("burst")).toInt());
  }
  if (record.value(QStringLiteral("refused")).toBool()) fault += QStringLiteral(" refused");
  QString what;
  if (kind == QLatin1String("execute")) {
    what = QStringLiteral("%1(%2) -> %3%4")
               .arg(record.value(QStringLiteral("command")).toString(),
                    Params(record.value(QStringLiteral("params")).toArray()),
                    Quoted(record.value(QStringLiteral("answer")).toString()), fault);
  } else if (kind == QLatin1String("event")) {
    // The int type fills %1 in its own arg call; the multi-argument call then fills the remaining
    // %2 to %5 in order.
    what = QStringLiteral("type %1 (%2, %3)%4%5")
               .arg(record.value(QStringLiteral("type")).toInt())
               .arg(Quoted(record.value(QStringLiteral("param1")).toString()),
                    Quoted(record.value(QStringLiteral("param2")).toString()),
                    record.value(QStringLiteral("by_hand")).toBool() ? QStringLiteral(" by hand")
                                                                     : QString(),
                    fault);
  } else if (kind == QLatin1String("open")) {
    what = QStringLiteral("%1 %2%3").arg(record.value(QStringLiteral("name")).toString(),
                                         record.value(QStringLiteral("version")).toString(),
                                         fault);
  } else if (kind == QLatin1String("note")) {
    // A note's text is shown as it stands, not quoted, and gets no fault suffix.
    what = record.value(QStringLiteral("text")).toString();
  } else if (kind == QLatin1String("service")) {
    what = QStringLiteral("scenario %1").arg(record.value(QStringLiteral("scenario")).toString());
    if (record.contains(QStringLiteral("error"))) {
      what += QStringLiteral(": ") + record.value(QStringLiteral("error")).toString();
    }
  }
  // An unknown kind leaves `what` empty, and trimmed() drops the trailing spaces the fixed layout
  // then leaves.
  return QStringLiteral("%1 s  %2%3  %4").arg(when, kind, channel, what).trimmed();
}

JournalPane::JournalPane(QWidget* parent) : QWidget(parent) {
  filter_ = new QLineEdit;
  filter_->setObjectName(QStringLiteral("journalFilter"));
  filter_->setPlaceholderText(tr("Filter the journal (e.g. execute, event, StartCorvelle)"));
  filter_->setClearButtonEnabled(true);
  connect(filter_, &QLineEdit::textChanged, this, &JournalPane::ApplyFilter);
  journal_ = new QListWidget;
  journal_->setObjectName(QStringLiteral("journal"));
  // Uniform item sizes spare the list from measuring each of up to kMaxJournalLines rows, which
  // the fixed-width font keeps equal.
  journal_->setUniformItemSizes(true);
  QFont fixed(QStringLiteral("monospace"));
  fixed.setStyleHint(QFont::TypeWriter);
  journal_->setFont(fixed);
  auto* clear = new QPushButton(tr("Clear"));
  // Clear empties only this list; the filter text stays and applies to the records that come
  // after.
  connect(clear, &QPushButton::clicked, journal_, &QListWidget::clear);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Journal, newest first:")));
  row->addWidget(filter_, 1);
  row->addWidget(clear);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 4);
  layout->addLayout(row);
  layout->addWidget(journal_, 1);
}

void JournalPane::AddRecord(const QString& recordText) {
  // Text that is not a JSON object yields an empty object, which still gets a line: all fields
  // missing gives "0.000 s".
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
  // Row 0 keeps the newest record on top.
  journal_->insertItem(0, item);
  // ApplyFilter only runs when the filter changes, so a new item must be matched against the
  // current filter here.
  item->setHidden(!filter_->text().isEmpty() &&
                  !item->text().contains(filter_->text(), Qt::CaseInsensitive));
  while (journal_->count() > kMaxJournalLines) delete journal_->takeItem(journal_->count() - 1);
  // Emitted even when the filter hides the new line.
  emit recordAdded(kind);
}

void JournalPane::ApplyFilter() {
  const QString filter = filter_->text();
  for (int i = 0; i < journal_->count(); ++i) {
    QListWidgetItem* item = journal_->item(i);
    // An empty filter shows every line.
    item->setHidden(!filter.isEmpty() && !item->text().contains(filter, Qt::CaseInsensitive));
  }
}

}  // namespace corvelle_runner
