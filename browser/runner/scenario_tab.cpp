/*
 * Shows which scenario file the service follows, lists its problems and reloads it, either by hand
 * or when the file changes on disk. Reload asks the control to load the file, shows the result
 * through ShowErrors, renews the watch and emits reloaded whatever the outcome. The watcher's
 * signals only start a single-shot timer, so a burst of changes ends in one Reload. With no
 * scenario path, or no control, nothing is watched and Reload does nothing.
 */
#include "scenario_tab.h"

#include <QBrush>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "panel_text.h"

namespace corvelle_runner {
namespace {

// Scenario files are re-read this long after the last change on disk, so that
// an editor's several writes make one reload.
constexpr int kReloadDelayMs = 200;

}  // namespace

ScenarioTab::ScenarioTab(std::shared_ptr<qor::standin::ServiceControl> control,
                         QString scenarioPath, QWidget* parent)
    : QWidget(parent), control_(std::move(control)), scenarioPath_(std::move(scenarioPath)) {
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
  // With the built-in scenario there is no file to reload or watch, so both controls stay
  // disabled.
  reload->setEnabled(!scenarioPath_.isEmpty());
  connect(reload, &QPushButton::clicked, this, &ScenarioTab::Reload);
  autoReload_ = new QCheckBox(tr("Reload when the file changes"));
  autoReload_->setObjectName(QStringLiteral("autoReload"));
  autoReload_->setChecked(true);
  autoReload_->setEnabled(!scenarioPath_.isEmpty());
  scenarioErrors_ = new QListWidget;
  scenarioErrors_->setObjectName(QStringLiteral("scenarioErrors"));
  // A problem line is long (path, place, the keys expected): it wraps at the
  // list's width, taller as the panel gets narrower, and is never cut.
  scenarioErrors_->setWordWrap(true);
  scenarioErrors_->setTextElideMode(Qt::ElideNone);
  scenarioErrors_->setResizeMode(QListView::Adjust);
  scenarioErrors_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* row = new QHBoxLayout;
  row->addWidget(reload);
  row->addWidget(autoReload_);
  row->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scenarioFile_);
  layout->addLayout(row);
  layout->addWidget(new QLabel(tr("Problems (file:line:column):")));
  layout->addWidget(scenarioErrors_, 1);

  // Every change restarts the single-shot timer, so Reload runs once the file has been quiet for
  // kReloadDelayMs: three writes 50 ms apart give one reload 200 ms after the last.
  reloadSoon_.setSingleShot(true);
  reloadSoon_.setInterval(kReloadDelayMs);
  connect(&reloadSoon_, &QTimer::timeout, this, &ScenarioTab::Reload);
  // Without a control the label is replaced and no watch is set up, so the watcher never fires;
  // the Reload button stays connected, but Reload returns at once.
  if (!control_) {
    scenarioFile_->setText(tr("the installed service backend offers no control"));
    return;
  }
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    if (autoReload_->isChecked()) reloadSoon_.start();
  });
  // The folder is watched as well, so a file that is replaced, or that was missing at start and
  // then appears, is watched again and reloaded once it exists outside the watched files.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    // An editor that saves by replacing the file drops it from the watch.
    if (!watcher_.files().contains(scenarioPath_) && QFileInfo::exists(scenarioPath_)) {
      Watch();
      if (autoReload_->isChecked()) reloadSoon_.start();
    }
  });
  Watch();
}

void ScenarioTab::Watch() {
  if (scenarioPath_.isEmpty()) return;
  // Every watched file is dropped before the scenario is added again, so calling this after each
  // load never watches the path twice; a missing file stays unwatched until the folder reports it.
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (QFileInfo::exists(scenarioPath_)) watcher_.addPath(scenarioPath_);
  const QString folder = QFileInfo(scenarioPath_).absolutePath();
  if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
}

void ScenarioTab::Reload() {
  if (!control_ || scenarioPath_.isEmpty()) return;
  QStringList errors;
  // Each string is one problem; an empty list is shown as the service following the file.
  for (const std::string& error : control_->LoadConfiguration(Utf8(scenarioPath_))) {
    errors << QString::fromStdString(error);
  }
  ShowErrors(errors);
  // Renewed after every load, because a replaced file may have dropped out of the watch.
  Watch();
  emit reloaded();
}

void ScenarioTab::ShowErrors(const QStringList& errors) {
  scenarioErrors_->clear();
  if (errors.isEmpty()) {
    scenarioErrors_->addItem(
        tr("none: the service follows %1").arg(QFileInfo(scenarioPath_).fileName()));
    return;
  }
  for (const QString& error : errors) {
    auto* item = new QListWidgetItem(error, scenarioErrors_);
    item->setForeground(QBrush(Qt::darkRed));
  }
  // The fallback note is added only when a file is followed; for the built-in scenario the listed
  // errors stand alone.
  if (!scenarioPath_.isEmpty()) {
    scenarioErrors_->addItem(tr("(the service goes on with the scenario it had)"));
  }
}

}  // namespace corvelle_runner
