// A journal (a capture of the real service, or the simulated service's own)
// turned into a scenario that answers and raises what the journal shows:
// one rule per command and parameters, its answers in turn ("sequence")
// where they differed, each answer delayed as long as it took and followed
// by the events that came after it, at their times.
#ifndef CORVELLE_SIMULATOR_JOURNAL_TO_SCENARIO_H
#define CORVELLE_SIMULATOR_JOURNAL_TO_SCENARIO_H

#include <optional>
#include <string>
#include <vector>

namespace corvelle {
namespace sim {

struct ConversionOptions {
  // The parameters (1 to 10) a rule matches on; nothing: all of them.  An
  // empty list matches on the command alone.
  std::optional<std::vector<int>> matchParams;
  // Whether answers are delayed as long as they took.
  bool delays = true;
};

// Reads the text of `--match`: "all", "none" or a list such as "p1,p3".
// Nothing when it is none of those.
std::optional<ConversionOptions> ParseMatchOption(const std::string& text,
                                                  ConversionOptions options);

struct ConversionResult {
  std::string scenario;               // the scenario's JSON text, when `error` is empty
  std::string error;                  // one line: "<source>:<line>: problem"
  std::vector<std::string> warnings;  // what the scenario leaves out, one line each
};

// Converts the journal `text`, read from `source` (named in messages and in
// the scenario's description).
ConversionResult JournalToScenario(const std::string& text, const std::string& source,
                                   const ConversionOptions& options);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_JOURNAL_TO_SCENARIO_H
