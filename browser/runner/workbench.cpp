#include "workbench.h"

#include <QAction>
#include <QDockWidget>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QWebFrame>
#include <QWebInspector>
#include <QWebSettings>
#include <QWebView>
#include <utility>

#include "page_runner.h"
#include "plugin_folder.h"
#include "run_files.h"
#include "service_panel.h"

namespace corvelle_runner {
namespace {

constexpr int kCallbackPollMs = 500;
// Lets the page's first scripts and the panel settle before a screenshot.
constexpr int kScreenshotDelayMs = 2000;

// Reads, for every plug-in object of the Corvelle type on the page, what its
// callback properties hold (the plug-in answers a registered name, else the
// registered function) and which other "On..." properties the page set on it:
// a misspelt callback property lands there.  `%1` is the JSON list of the
// callback property names, `%2` the MIME type.
const char kCallbacksScript[] = R"JS((function (names, type) {
  function what(value) {
    if (value === undefined || value === null) return '';
    if (typeof value === 'function') return 'function ' + (value.name || '(anonymous)');
    if (typeof value === 'string') return 'global function name "' + value + '"';
    return typeof value;
  }
  var found = [];
  var embeds = document.querySelectorAll('embed, object');
  for (var i = 0; i < embeds.length; ++i) {
    var element = embeds[i];
    if (String(element.type).toLowerCase() !== type) continue;
    var entry = {id: element.id || element.name || ('#' + (found.length + 1)), callbacks: {},
                 strays: []};
    for (var n = 0; n < names.length; ++n) {
      try { entry.callbacks[names[n]] = what(element[names[n]]); }
      catch (e) { entry.callbacks[names[n]] = 'unreadable: ' + e; }
    }
    try {
      var own = Object.keys(element);
      for (var k = 0; k < own.length; ++k) {
        if (/^on/i.test(own[k]) && names.indexOf(own[k]) < 0) entry.strays.push(own[k]);
      }
    } catch (e) {}
    found.push(entry);
  }
  return found;
})(%1, '%2'))JS";

QString JsonList(const QStringList& names) {
  return QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

}  // namespace

Workbench::Workbench(const RunnerOptions& options, QWidget* parent)
    : QMainWindow(parent), page_(options.page), screenshotPath_(options.screenshotPath) {
  setWindowTitle(tr("Corvelle workbench - %1").arg(page_.fileName()));
  ConfigureEngine(options.pluginDir);

  view_ = new QWebView(this);
  webPage_ = new RunnerPage(view_);
  view_->setPage(webPage_);
  ConfigurePage(webPage_);
  webPage_->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
  view_->setMinimumSize(options.viewportSize / 2);
  setCentralWidget(view_);

  panel_ = new ServicePanel(qor::standin::GetServiceControl(), options.scenarioPath, this);
  auto* panelDock = new QDockWidget(tr("Simulated Corvelle service"), this);
  panelDock->setObjectName(QStringLiteral("serviceDock"));
  panelDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  panelDock->setWidget(panel_);
  addDockWidget(Qt::RightDockWidgetArea, panelDock);

  inspector_ = new QWebInspector;
  inspector_->setPage(webPage_);
  auto* inspectorDock = new QDockWidget(tr("Web Inspector"), this);
  inspectorDock->setObjectName(QStringLiteral("inspectorDock"));
  inspectorDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  inspectorDock->setWidget(inspector_);
  addDockWidget(Qt::BottomDockWidgetArea, inspectorDock);
  inspector_->setVisible(true);

  auto* toolbar = addToolBar(tr("Page"));
  toolbar->setObjectName(QStringLiteral("pageToolbar"));
  toolbar->setMovable(false);
  QAction* reload = toolbar->addAction(tr("Reload page (F5)"));
  reload->setObjectName(QStringLiteral("reloadPage"));
  reload->setShortcut(QKeySequence::Refresh);
  reload->setShortcutContext(Qt::ApplicationShortcut);
  connect(reload, &QAction::triggered, this, &Workbench::ReloadPage);
  toolbar->addSeparator();
  auto* address = new QLabel(page_.toDisplayString());
  address->setTextInteractionFlags(Qt::TextSelectableByMouse);
  toolbar->addWidget(address);

  status_ = new QLabel;
  statusBar()->addWidget(status_, 1);
  connect(webPage_, &QWebPage::loadFinished, this, &Workbench::OnLoadFinished);
  callbackTimer_.setInterval(kCallbackPollMs);
  connect(&callbackTimer_, &QTimer::timeout, this, &Workbench::ReadCallbacks);
  resize(options.viewportSize.width() + 560, options.viewportSize.height() + 360);
}

Workbench::~Workbench() {
  callbackTimer_.stop();
  // The page is deleted with the view, after this part of the object: a page
  // still loading then reports loadFinished, which must not reach a slot of
  // the Workbench any more.
  disconnect(webPage_, nullptr, this, nullptr);
  // The inspector belongs to no widget tree of ours until docked; the page
  // (and with it the plug-in instances) goes with the view.
  inspector_->setPage(nullptr);
}

void Workbench::Start() {
  status_->setText(tr("Loading %1").arg(page_.toDisplayString()));
  view_->load(page_);
  callbackTimer_.start();
}

void Workbench::ReloadPage() {
  panel_->Note(QStringLiteral("page reloaded: %1").arg(page_.toDisplayString()));
  status_->setText(tr("Reloading %1").arg(page_.toDisplayString()));
  view_->reload();
}

void Workbench::OnLoadFinished(bool ok) {
  if (!ok) {
    status_->setText(tr("Could not load %1").arg(page_.toDisplayString()));
    return;
  }
  const QVariant registered = webPage_->mainFrame()->evaluateJavaScript(
      QStringLiteral("!!(navigator.mimeTypes && navigator.mimeTypes['%1'])")
          .arg(QLatin1String(kCorvelleMimeType)));
  status_->setText(registered.toBool()
                       ? tr("Loaded %1").arg(page_.toDisplayString())
                       : tr("Loaded %1, but the Corvelle plug-in is not registered (see the "
                            "terminal)")
                             .arg(page_.toDisplayString()));
  ReadCallbacks();
  if (!screenshotPath_.isEmpty()) {
    const QString path = std::exchange(screenshotPath_, QString());
    QTimer::singleShot(kScreenshotDelayMs, this, [this, path] { SaveScreenshot(path); });
  }
}

bool Workbench::SaveScreenshot(const QString& path) {
  const QString problem = WritePng(grab().toImage(), path);
  if (!problem.isEmpty()) {
    Report(problem);
    return false;
  }
  Report(QStringLiteral("screenshot of the workbench saved to %1")
             .arg(PrintablePath(QFileInfo(path).absoluteFilePath())));
  return true;
}

void Workbench::ReadCallbacks() {
  if (panel_->EventProperties().isEmpty()) return;
  const QVariant embeds = webPage_->mainFrame()->evaluateJavaScript(
      QString::fromUtf8(kCallbacksScript)
          .arg(JsonList(panel_->EventProperties()), QLatin1String(kCorvelleMimeType)));
  panel_->ShowCallbacks(embeds);
}

}  // namespace corvelle_runner
