// The service panel's Events tab: an event raised by hand on every open
// channel, once, repeating or in a burst of copies at once, and the
// callbacks the page has registered.
#ifndef CORVELLE_BROWSER_EVENTS_TAB_H
#define CORVELLE_BROWSER_EVENTS_TAB_H

#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <memory>

#include "qor/standin.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace corvelle_runner {

class EventsTab : public QWidget {
  Q_OBJECT

 public:
  // `control` may be null (nothing is raised then).
  explicit EventsTab(std::shared_ptr<qor::standin::ServiceControl> control,
                     QWidget* parent = nullptr);

  // The callback property of each event type, as the service names them;
  // set once, from the service's state.
  void SetEventTypes(const QStringList& properties);
  const QStringList& EventProperties() const { return eventProperties_; }
  // The most copies of an event the service raises at once.
  void SetBurstLimit(int most);
  // The callbacks the page's plug-in embeds have registered: a list of
  // {"id", "callbacks": {property: what}, "strays": [names]}.
  void ShowCallbacks(const QVariant& embeds);
  void RaiseOnce();
  void RaiseBurst();

 private:
  void SetRepeating(bool on);

  std::shared_ptr<qor::standin::ServiceControl> control_;
  QStringList eventProperties_;
  QComboBox* eventType_ = nullptr;
  QPlainTextEdit* param1_ = nullptr;
  QPlainTextEdit* param2_ = nullptr;
  QPushButton* raise_ = nullptr;
  QPushButton* repeat_ = nullptr;
  QSpinBox* everyMs_ = nullptr;
  QPushButton* burst_ = nullptr;
  QSpinBox* burstCount_ = nullptr;
  QLabel* raiseStatus_ = nullptr;
  QTreeWidget* callbacks_ = nullptr;
  QTimer repeatTimer_;

  // Says what a raise did: `channels` as the control answered it.
  void ShowRaised(int type, int channels);
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_EVENTS_TAB_H
