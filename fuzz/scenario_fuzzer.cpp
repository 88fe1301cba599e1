// Scenario texts, and the simulated service they drive: any text is either
// a scenario or one line "<source>:<line>:<column>: <problem>"; a scenario's
// service answers every command with a tagged text (a valid clock format is
// always answered) and raises only events of types 0 to 3.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "qor/standin.h"
#include "simulator/names.h"
#include "simulator/scenario.h"
#include "simulator/service.h"

namespace {

using corvelle::sim::ParseScenario;
using corvelle::sim::ScenarioResult;

class Connection : public qor::standin::Connection {
 public:
  int Id() const override { return 1; }
  void RaiseEvent(int type, std::string, std::string) override {
    FUZZ_CHECK(type >= 0 && type <= 3, "event type " + std::to_string(type));
  }
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of "<source>:<line>:<column>: " at the start of `error` (both
// numbers from 1), or 0 when it does not start so.
size_t PositionLength(const std::string& error, const std::string& source) {
  if (error.compare(0, source.size() + 1, source + ":") != 0) return 0;
  size_t at = source.size() + 1;
  for (int number = 0; number < 2; ++number) {
    const size_t start = at;
    while (at < error.size() && IsDigit(error[at])) ++at;
    if (at == start || error[start] == '0' || at >= error.size() || error[at] != ':') return 0;
    ++at;
  }
  return error.compare(at, 1, " ") == 0 ? at + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  corvelle::fuzz::FuzzInput input(data, size);
  // The first bytes choose the commands' parameters; the rest is the scenario.
  std::vector<std::string> params;
  for (int i = 0; i < 4; ++i) params.push_back(input.Text(8));
  const std::string text = input.Rest();

  const ScenarioResult result = ParseScenario(text, "fuzz.json");
  if (!result.scenario) {
    const size_t problem = PositionLength(result.error, "fuzz.json");
    FUZZ_CHECK(problem > 0, result.error);
    FUZZ_CHECK(result.error.find('\n') == std::string::npos, result.error);
    // The problem in words, not the JSON library's tag.
    FUZZ_CHECK(result.error.compare(problem, 6, "[json.") != 0, result.error);
    return 0;
  }
  FUZZ_CHECK(result.error.empty(), result.error);

  auto service = std::make_shared<corvelle::sim::Service>(*result.scenario, nullptr);
  // A scenario may delay its answers by up to ten minutes: the run does not
  // wait for them, it only goes through the same path.
  service->SetSleeper([](std::chrono::milliseconds) {});
  Connection connection;
  service->Open(connection, "Corvelle", "1.0", "Corvelle|key|/fuzz");
  for (const std::string& command : corvelle::sim::KnownCommands()) {
    const std::string answer = service->Execute(connection, command, params);
    FUZZ_CHECK(!answer.empty(), command + " answered nothing");
  }
  // A format the checker accepts can always be answered.
  const std::string time = service->Execute(connection, "GetLocalTime", params);
  if (!result.scenario->commands.count("GetLocalTime")) {
    FUZZ_CHECK(time[0] == 'A', "GetLocalTime answered " + time);
  }
  service->Close(connection);
  service->Shutdown();
  return 0;
}
