// The service panel's Service state tab: the bookmark store and the clock,
// shown as the service holds them and edited by hand.
#ifndef CORVELLE_BROWSER_STATE_TAB_H
#define CORVELLE_BROWSER_STATE_TAB_H

#include <QJsonObject>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "qor/standin.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace corvelle_runner {

class StateTab : public QWidget {
  Q_OBJECT

 public:
  // `control` may be null (the tab shows nothing then).
  explicit StateTab(std::shared_ptr<qor::standin::ServiceControl> control,
                    QWidget* parent = nullptr);

  // Reads the service's state again: the current time always, the clock's
  // settings when `clockFields` and no clock field is being edited, the
  // bookmarks unless an edit of them is unsaved.
  void Refresh(bool clockFields = true);
  // Refresh() a moment from now: what the page just did may have changed
  // the store (AddBookmark, say).
  void RefreshSoon() { refreshSoon_.start(); }
  // Keeps the current time shown up to date.
  void StartClock() { clockTimer_.start(); }

 private:
  void ApplyBookmarks();
  void ApplyClock();
  void ChangeState(const QJsonObject& change);

  std::shared_ptr<qor::standin::ServiceControl> control_;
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
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_STATE_TAB_H
