// The simulated service's journal: one JSON object per line for every call
// it receives and every event it raises, for tests and page developers.
#ifndef CORVELLE_SIMULATOR_JOURNAL_H
#define CORVELLE_SIMULATOR_JOURNAL_H

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace corvelle {
namespace sim {

class Journal {
 public:
  // Creates (or empties) the file at `path`; null with `error` set (one
  // line) when it cannot be written, or when it is the file `input` (the
  // scenario, say; compared as files, not as spellings), which it would
  // overwrite.
  static std::unique_ptr<Journal> Create(const std::string& path, std::string* error,
                                         const std::string& input = std::string());
  ~Journal();

  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Writes `record` as one line, adding "seq" (from 1) and "ms" (milliseconds
  // since the journal was created), and flushes it.  Texts that are not
  // UTF-8 have their bad bytes replaced by U+FFFD.  The first write that
  // fails is reported on stderr; nothing more is written after it.
  // Thread-safe.
  void Write(nlohmann::ordered_json record);

  // Why records were lost (one line), empty while none was.  Thread-safe.
  std::string Error() const;

 private:
  Journal(std::FILE* file, std::string path);

  mutable std::mutex mutex_;
  std::FILE* const file_;
  const std::string path_;
  const std::chrono::steady_clock::time_point created_;
  long long sequence_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Writes "corvelle simulator: <line>" to stderr: how the simulated service
// reports what goes wrong outside any command.
void ReportOnStderr(const std::string& line);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_JOURNAL_H
