// corvelle-journal-to-scenario JOURNAL [-o SCENARIO] [--match PARAMS] [--no-delays]
// Makes a scenario of the simulated service from a journal: a capture of the
// platform's service (CORVELLE_CAPTURE), or the simulated service's own.
// Writes it to SCENARIO, or to stdout.  Exit status: 0 written; 1 the journal
// cannot be read or converted, or the scenario cannot be written; 2 usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "simulator/journal_to_scenario.h"
#include "simulator/parse_errors.h"

namespace {

constexpr char kProgram[] = "corvelle-journal-to-scenario";
constexpr char kUsage[] =
    "usage: corvelle-journal-to-scenario JOURNAL [-o SCENARIO] [--match all|none|p1,p2,...] "
    "[--no-delays]\n";

int Fail(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  return 1;
}

// Writes `text` to `path`, which must not be the file `input` (compared as
// files, so no spelling or link gets past); that is checked before anything
// in it is changed.
std::string WriteOutput(const std::string& path, const std::string& input,
                        const std::string& text) {
  using corvelle::sim::PrintablePath;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return PrintablePath(path) + ": cannot write the scenario: " + std::strerror(errno);
  struct stat out {};
  struct stat in {};
  std::string problem;
  if (::fstat(fd, &out) != 0 || ::stat(input.c_str(), &in) != 0) {
    problem = std::strerror(errno);
  } else if (out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
    problem = "it is the journal " + PrintablePath(input) + " (the journal is left as it is)";
  } else if (S_ISREG(out.st_mode) && ::ftruncate(fd, 0) != 0) {
    problem = std::strerror(errno);
  } else {
    std::size_t written = 0;
    while (written < text.size() && problem.empty()) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) problem = n < 0 ? std::strerror(errno) : "the write failed";
      if (n > 0) written += static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
  return problem.empty() ? std::string()
                         : PrintablePath(path) + ": cannot write the scenario: " + problem;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvelle::sim;
  std::string input;
  std::string output;
  ConversionOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-o" || arg == "--match") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "-o") {
        output = value;
      } else if (std::optional<ConversionOptions> parsed = ParseMatchOption(value, options)) {
        options = *parsed;
      } else {
        std::fprintf(stderr, "%s: --match takes all, none or parameters such as p1,p3, not %s\n",
                     kProgram, Printable(value).c_str());
        return 2;
      }
    } else if (arg == "--no-delays") {
      options.delays = false;
    } else if (input.empty() && !arg.empty() && arg[0] != '-') {
      input = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (input.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(input, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) {
    return Fail(PrintablePath(input) + ": cannot read the journal: " + std::strerror(errno));
  }
  if (!in.is_open()) {
    return Fail(PrintablePath(input) + ": cannot read the journal: " + std::strerror(errno));
  }
  const ConversionResult result = JournalToScenario(text.str(), input, options);
  for (const std::string& warning : result.warnings) {
    std::fprintf(stderr, "%s: %s\n", kProgram, warning.c_str());
  }
  if (!result.error.empty()) return Fail(result.error);
  if (output.empty() || output == "-") {
    std::fwrite(result.scenario.data(), 1, result.scenario.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : Fail(std::string("cannot write the scenario: ") +
                                                   std::strerror(errno));
  }
  const std::string problem = WriteOutput(output, input, result.scenario);
  return problem.empty() ? 0 : Fail(problem);
}
