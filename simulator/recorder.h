// Where the simulated service's records go: the journal file, when there is
// one, and the listener a tool has set (see qor/standin.h).  Not
// thread-safe: the service guards it.
#ifndef CORVELLE_SIMULATOR_RECORDER_H
#define CORVELLE_SIMULATOR_RECORDER_H

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "qor/standin.h"
#include "simulator/journal.h"

namespace corvelle {
namespace sim {

class Recorder {
 public:
  using Listener = qor::standin::ServiceControl::RecordListener;

  // `journal` may be null.
  explicit Recorder(std::unique_ptr<Journal> journal);

  // Whether a journal or a listener takes records: the hot paths (commands,
  // events) build theirs only then.
  bool Recording() const { return journal_ != nullptr || static_cast<bool>(listener_); }
  // Writes `record` to the journal and hands it, with its "ms" since the
  // recorder was made, to the listener.
  void Record(nlohmann::ordered_json record);
  // Why the journal lost records (one line); empty while it lost none, or
  // when there is no journal.
  std::string JournalError() const { return journal_ ? journal_->Error() : std::string(); }
  // Sets the listener; answers the previous one, to be released by the
  // caller outside its lock.
  Listener SetListener(Listener listener);

 private:
  const std::unique_ptr<Journal> journal_;
  const std::chrono::steady_clock::time_point started_;
  Listener listener_;
};

// The credential as it may be written down, as the plug-in's log and capture
// write it: the secret between its first and last '|' masked, the whole of it
// ("<redacted>") when it has fewer than two '|'.
std::string RedactCredential(const std::string& credential);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_RECORDER_H
