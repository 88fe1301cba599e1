/*
 * Turns scenario text into a Scenario or into located error lines. ParseText checks in order: JSON
 * syntax, a NUL byte, the position table, then the walk done by ReadScenarioDocument. The walk's
 * problems are placed at the positions of their JSON pointers and sorted by place. ParseScenario
 * then makes sure every failure has at least one entry in errors, and DefaultScenario parses the
 * built-in text the same way.
 */
#include "simulator/scenario.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "simulator/json_positions.h"
#include "simulator/parse_errors.h"
#include "simulator/scenario_reader.h"

namespace corvelle {
namespace sim {
namespace {

using json = nlohmann::ordered_json;

constexpr char kNulByte[] = "a NUL byte (a scenario is a text without them)";

// The text parsed and walked: its scenario, or its problems with their
// places in the order of the file.
ScenarioResult ParseText(const std::string& text, const std::string& source) {
  ScenarioResult result;
  try {
    // The parser takes a NUL byte for the end of the text: what follows it
    // would go unread.
    const std::size_t nul = text.find('\0');
    const auto nulError = [&] {
      return Located(source, PositionOfOffset(text, nul), kNulByte);
    };
    json document;
    try {
      document = json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::exception& error) {
      const std::size_t offset = ParserErrorOffset(text, error);
      // nul is npos when there is no NUL byte, so this holds only when a NUL comes at or before
      // where the parser stopped. In that case the NUL is the error reported.
      result.error = nul <= offset
                         ? nulError()
                         : Located(source, PositionOfOffset(text, offset), ParserProblem(error));
      return result;
    }
    // The parse succeeded, but the NUL byte would have hidden the text after it.
    if (nul != std::string::npos) {
      result.error = nulError();
      return result;
    }
    const JsonPositions positions(text);
    if (!positions.problem().empty()) {
      result.error = Located(source, positions.problem_position(), Printable(positions.problem()));
      return result;
    }
    std::vector<ScenarioProblem> problems;
    Scenario scenario = ReadScenarioDocument(document, &problems);
    std::vector<std::pair<TextPosition, std::string>> located;
    for (const ScenarioProblem& problem : problems) {
      located.emplace_back(positions.Find(problem.pointer), Printable(problem.message));
    }
    // The sort is stable, so problems at the same place keep the walk's order.
    std::stable_sort(located.begin(), located.end(), [](const auto& a, const auto& b) {
      return a.first.line != b.first.line ? a.first.line < b.first.line
                                          : a.first.column < b.first.column;
    });
    for (const auto& [position, message] : located) {
      result.errors.push_back(Located(source, position, message));
    }
    if (result.errors.empty()) {
      scenario.source = source;
      result.scenario = std::move(scenario);
    } else {
      // error is the earliest problem by place, not the first one the walk found.
      result.error = result.errors.front();
    }
  } catch (const std::exception& error) {
    // Any other exception ends in one line that carries the path but no position.
    result.error = PrintablePath(source) + ": cannot read the scenario: " + Printable(error.what());
  }
  return result;
}

}  // namespace

ScenarioResult ParseScenario(const std::string& text, const std::string& source) {
  ScenarioResult result = ParseText(text, source);
  // A failure found before the document could be walked has one error.
  if (result.errors.empty() && !result.error.empty()) result.errors.push_back(result.error);
  return result;
}

std::string BookmarkLimitProblem(std::size_t count, std::size_t limit) {
  // A count equal to the limit passes; 1001 with a limit of 1000 gives "more bookmarks (1001) than
  // the limit of 1000".
  if (count <= limit) return std::string();
  return "more bookmarks (" + std::to_string(count) + ") than the limit of " +
         std::to_string(limit);
}

Scenario DefaultScenario() {
  ScenarioResult result = ParseScenario(DefaultScenarioText(), "built-in default scenario");
  // If the built-in text fails, the errors are dropped and a Scenario with its defaults is
  // returned.
  return result.scenario ? std::move(*result.scenario) : Scenario();
}

}  // namespace sim
}  // namespace corvelle
