// What a page reports, and how the runner judges it.
#ifndef CORVELLE_BROWSER_PAGE_RESULTS_H
#define CORVELLE_BROWSER_PAGE_RESULTS_H

#include <QString>

namespace corvelle_runner {

struct Verdict {
  bool passed = false;
  // One line saying why, for the runner's closing message.
  QString summary;
};

// Judges the page's results, given as the JSON text of
// window.corvelleTestResults (empty when the page left it undefined):
//   - "ok": true or false decides when present;
//   - otherwise "failures" decides: an empty array or 0 passes;
//   - otherwise there are no failures and the page passes.
// A results value that is not a JSON object passes only when it is absent or
// null; any other value (a number, a text, malformed JSON) fails, since a
// page that means to pass reports an object or nothing.  A page whose results
// have neither "ok" nor "failures" (or that reports none) fails when
// `scriptErrors` uncaught script errors occurred.
Verdict JudgeResults(const QString& resultsJson, int scriptErrors = 0);

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_PAGE_RESULTS_H
