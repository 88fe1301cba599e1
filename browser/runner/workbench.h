// The page developer's workbench: one window with the page in QtWebKit (the
// plug-in loaded against the simulated service), the service panel beside it
// and QtWebKit's Web Inspector below.
#ifndef CORVELLE_BROWSER_WORKBENCH_H
#define CORVELLE_BROWSER_WORKBENCH_H

#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include "runner_options.h"

class QLabel;
class QWebInspector;
class QWebView;

namespace corvelle_runner {

class RunnerPage;
class ServicePanel;

class Workbench : public QMainWindow {
  Q_OBJECT

 public:
  // The service must be configured (CORVELLE_SCENARIO) before this is made:
  // the panel reads it at once.
  explicit Workbench(const RunnerOptions& options, QWidget* parent = nullptr);
  ~Workbench() override;

  // Starts loading the page.
  void Start();
  // Loads the page again; the window, the inspector and the service (its
  // bookmarks, clock, scenario) stay as they are.  The journal marks it.
  void ReloadPage();
  // Reads the callbacks the page's plug-in objects hold and shows them.
  void ReadCallbacks();
  // Saves a PNG of the whole window; false after reporting why not.
  bool SaveScreenshot(const QString& path);

  QWebView* view() const { return view_; }
  ServicePanel* panel() const { return panel_; }
  QWebInspector* inspector() const { return inspector_; }

 private:
  void OnLoadFinished(bool ok);

  QUrl page_;
  QString screenshotPath_;  // saved once, a moment after the first load
  QWebView* view_ = nullptr;
  RunnerPage* webPage_ = nullptr;
  ServicePanel* panel_ = nullptr;
  QWebInspector* inspector_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer callbackTimer_;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_WORKBENCH_H
