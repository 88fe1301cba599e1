// The service panel's journal: every record of the simulated service as one
// line, newest first, with a filter.
#ifndef CORVELLE_BROWSER_JOURNAL_PANE_H
#define CORVELLE_BROWSER_JOURNAL_PANE_H

#include <QJsonObject>
#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;

namespace corvelle_runner {

// One journal record as the panel shows it: "12.345 s  execute #1 ...".
QString JournalLine(const QJsonObject& record);

class JournalPane : public QWidget {
  Q_OBJECT

 public:
  explicit JournalPane(QWidget* parent = nullptr);

  // Shows one record (a JSON object text) on top.
  void AddRecord(const QString& recordText);

 signals:
  // A record of this kind ("execute", "event", ...) was added.
  void recordAdded(const QString& kind);

 private:
  void ApplyFilter();

  QLineEdit* filter_ = nullptr;
  QListWidget* journal_ = nullptr;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_JOURNAL_PANE_H
