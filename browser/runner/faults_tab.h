// The service panel's Faults tab: the simulated service made slow or made to
// fail while the page runs.  A delay added to every answer, channels refused
// at open (those opened from then on), and the service gone for a time or
// until "Back"; the tab shows the faults as the service holds them.
#ifndef CORVELLE_BROWSER_FAULTS_TAB_H
#define CORVELLE_BROWSER_FAULTS_TAB_H

#include <QJsonObject>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "qor/standin.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace corvelle_runner {

class FaultsTab : public QWidget {
  Q_OBJECT

 public:
  // `control` may be null (the tab changes nothing then).
  explicit FaultsTab(std::shared_ptr<qor::standin::ServiceControl> control,
                     QWidget* parent = nullptr);

  // Reads the service's faults again (the journal's notes say when the
  // service went or came back by itself; a reload changes the refusal).
  void Refresh();

 private:
  // Sends {"faults": faults}; shows what the service said.
  void Change(const QJsonObject& faults);

  std::shared_ptr<qor::standin::ServiceControl> control_;
  QSpinBox* answerDelayMs_ = nullptr;
  QCheckBox* refuseOpen_ = nullptr;
  QSpinBox* goneForMs_ = nullptr;
  QPushButton* gone_ = nullptr;
  QPushButton* back_ = nullptr;
  QLabel* faultsNow_ = nullptr;
  QLabel* faultsStatus_ = nullptr;
  // While the service is gone for a time, the time still to go is shown.
  QTimer countdown_;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_FAULTS_TAB_H
