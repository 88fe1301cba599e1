// The files a run of the page runner reads (the page, the scenario) and
// writes (the journal, the screenshot, the plug-in's capture), and the checks
// that keep an output from overwriting an input or another output.
#ifndef CORVELLE_BROWSER_RUN_FILES_H
#define CORVELLE_BROWSER_RUN_FILES_H

#include <QString>

#include "runner_options.h"

namespace corvelle_runner {

struct RunFiles {
  QString page;        // the page's file; empty for a page that is no local file
  QString scenario;    // empty: the built-in scenario
  QString journal;     // empty: none
  QString screenshot;  // empty: none
  QString capture;     // the plug-in's capture (CORVELLE_CAPTURE); empty: none
};

// The files of a run: the options', else the environment's scenario and
// journal (CORVELLE_SCENARIO, CORVELLE_JOURNAL), and the capture the plug-in
// writes (CORVELLE_CAPTURE), spelt as given.
RunFiles RunFilesOf(const RunnerOptions& options, const QString& environmentScenario,
                    const QString& environmentJournal, const QString& environmentCapture);

// Whether two paths name one file: the same file on disk when both exist,
// else the same place once the folders are resolved (links and other
// spellings of one file are that file).
bool SameFile(const QString& a, const QString& b);

// One line when an output is an input or the other output (compared as
// files: links and other spellings of one file are that file); empty when
// none is.
QString CheckOutputs(const RunFiles& files);

// One line when the screenshot cannot be written where it is asked for (a
// folder, or a folder that does not exist); empty otherwise.
QString CheckScreenshotPath(const QString& path);

// The checks of a run that need no engine, in order: the page file and the
// scenario file exist, no output would overwrite an input, the screenshot can
// be written, and (unless the page needs no plug-in) the plug-in folder holds
// a plug-in.  Empty when all pass, else the one line for the first that fails.
QString CheckRunFiles(const RunnerOptions& options, const RunFiles& files);

// A path as a one-line message shows it: control characters escaped (\xNN).
QString PrintablePath(const QString& path);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_RUN_FILES_H
