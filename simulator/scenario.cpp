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

// The text parsed and walked: its scenario, or its problems with their
// places in the order of the file.
ScenarioResult ParseText(const std::string& text, const std::string& source) {
  ScenarioResult result;
  try {
    json document;
    try {
      document = json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::exception& error) {
      result.error = Located(source, PositionOfOffset(text, ParserErrorOffset(text, error)),
                             ParserProblem(error));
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
      result.error = result.errors.front();
    }
  } catch (const std::exception& error) {
    result.error = source + ": cannot read the scenario: " + Printable(error.what());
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

Scenario DefaultScenario() {
  ScenarioResult result = ParseScenario(DefaultScenarioText(), "built-in default scenario");
  return result.scenario ? std::move(*result.scenario) : Scenario();
}

}  // namespace sim
}  // namespace corvelle
