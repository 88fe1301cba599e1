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
  // Creates (or empties) the file at `path`; null with `error` set when it
  // cannot be written.
  static std::unique_ptr<Journal> Create(const std::string& path, std::string* error);
  ~Journal();

  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Writes `record` as one line, adding "seq" (from 1) and "ms" (milliseconds
  // since the journal was created), and flushes it.  Texts that are not
  // UTF-8 have their bad bytes replaced by U+FFFD.  Thread-safe.
  void Write(nlohmann::ordered_json record);

 private:
  explicit Journal(std::FILE* file);

  std::mutex mutex_;
  std::FILE* const file_;
  const std::chrono::steady_clock::time_point created_;
  long long sequence_ = 0;
};

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_JOURNAL_H
