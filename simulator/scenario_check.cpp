// corvelle-scenario-check <file>: checks a scenario file of the simulated
// Corvelle service.  Exits 0 when it is valid; otherwise prints every error,
// one line each (file, line, column, problem), and exits 1.
#include <cstdio>

#include "simulator/scenario.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <scenario.json>\n",
                 argc > 0 ? argv[0] : "corvelle-scenario-check");
    return 2;
  }
  const corvelle::sim::ScenarioResult result = corvelle::sim::LoadScenarioFile(argv[1]);
  if (!result.scenario) {
    for (const std::string& error : result.errors) std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%s: valid scenario\n", argv[1]);
  return 0;
}
