/*
 * Sends each record to as many as two places. The listener receives a copy stamped with the
 * milliseconds since construction, as one JSON line, and the original, without the stamp, is moved
 * into the journal.
 */
#include "simulator/recorder.h"

#include <utility>

namespace corvelle {
namespace sim {

using Json = nlohmann::ordered_json;

Recorder::Recorder(std::unique_ptr<Journal> journal)
    : journal_(std::move(journal)), started_(std::chrono::steady_clock::now()) {}

void Recorder::Record(Json record) {
  if (listener_) {
    Json copy = record;
    copy["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started_)
                     .count();
    try {
      // A compact dump; invalid UTF-8 is replaced instead of making dump throw.
      listener_(copy.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (...) {
      // A listener that fails loses its record; the service goes on.
    }
  }
  if (journal_) journal_->Write(std::move(record));
}

Recorder::Listener Recorder::SetListener(Listener listener) {
  return std::exchange(listener_, std::move(listener));
}

std::string RedactCredential(const std::string& credential) {
  const std::size_t first = credential.find('|');
  const std::size_t last = credential.rfind('|');
  // "a|b" gives "<redacted>"; "id|secret|x" gives "id|********|x".
  if (first == std::string::npos || first == last) return "<redacted>";
  return credential.substr(0, first + 1) + "********" + credential.substr(last);
}

}  // namespace sim
}  // namespace corvelle
