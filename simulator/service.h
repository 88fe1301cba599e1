// The simulated Corvelle service: a libQor service backend that answers
// commands and raises events as its scenario says, keeps a bookmark store and
// a clock, and writes a journal of everything it receives and raises.
#ifndef CORVELLE_SIMULATOR_SERVICE_H
#define CORVELLE_SIMULATOR_SERVICE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "qor/standin.h"
#include "simulator/journal.h"
#include "simulator/scenario.h"

namespace corvelle {
namespace sim {

class Service final : public qor::standin::ServiceBackend, public qor::standin::ServiceControl {
 public:
  // Follows `scenario`; `journal` may be null.
  Service(Scenario scenario, std::unique_ptr<Journal> journal);
  // A service whose scenario could not be loaded (`error` says why): it
  // answers every command with the error answer "E" and raises no events.
  static std::shared_ptr<Service> Failed(std::string error, std::unique_ptr<Journal> journal);
  ~Service() override;

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool Open(qor::standin::Connection& connection, const std::string& name,
            const std::string& version, const std::string& credential) override;
  std::string Execute(qor::standin::Connection& connection, const std::string& command,
                      const std::vector<std::string>& params) override;
  void Close(qor::standin::Connection& connection) override;

  // Stops the timer thread and drops every scheduled event; commands are
  // still answered.  Called at the latest by the destructor.
  void Shutdown();

  // The control interface (see simulator/README.md, "Controlling the
  // service").  State: {"scenario", "errors", "description", "channels",
  // "bookmarks": [{"id", "text"}], "bookmark_limit", "clock": {"epoch",
  // "ticking", "utc_offset_minutes", "local_time_format"}, "epoch_time",
  // "local_time"}.  Changes: {"bookmarks": [{"id"?, "text"}]} replaces the
  // store (entries without an id get new ids), {"clock": {...}} replaces the
  // clock as a scenario's "clock" would.  LoadConfiguration reads a scenario
  // file; the bookmark store is kept, everything else is the file's.
  int RaiseEvent(int type, const std::string& param1, const std::string& param2) override;
  void SetRecordListener(RecordListener listener) override;
  void Note(const std::string& text) override;
  std::string State() override;
  std::string ChangeState(const std::string& change) override;
  std::vector<std::string> LoadConfiguration(const std::string& path) override;

 private:
  struct Bookmark {
    int id;
    std::string text;
  };
  // A scheduled event: `eventSpec` is raised on connection `connection` at `due`.
  struct Timer {
    int connection;
    EventSpec eventSpec;
    int remaining;  // raises still to come; 0: without end
  };

  Service(Scenario scenario, std::unique_ptr<Journal> journal, std::string failure);

  using Params = std::vector<std::string>;
  // The answer of a command that no scenario rule answers.
  std::string BuiltInAnswer(const std::string& command, const Params& params);
  std::string AddBookmark(const Params& params);
  std::string DeleteBookmark(const Params& params);
  std::string UpdateBookmark(const Params& params);
  std::string BookmarkCount(const Params& params);
  std::string AllBookmarks(const Params& params);
  std::string SearchBookmarks(const Params& params);
  std::string BookmarkList(const std::string& query) const;
  std::string EpochTime(const Params& params);
  std::string LocalTime(const Params& params);
  std::int64_t EpochSeconds() const;

  // Raises now what is due now and schedules the rest.  Caller holds mutex_.
  void Trigger(qor::standin::Connection& connection, const std::vector<EventSpec>& events);
  void Raise(qor::standin::Connection& connection, const EventSpec& eventSpec,
             bool byHand = false);
  void CancelTimers(int connection);
  void TimerLoop();
  // Writes `record` to the journal and hands it to the record listener.
  // Caller holds mutex_.
  void Record(nlohmann::ordered_json record);
  // Whether a journal or a listener takes records: the hot paths (commands,
  // events) build theirs only then.  Caller holds mutex_.
  bool Recording() const { return journal_ != nullptr || static_cast<bool>(listener_); }

  // The scenario and its failure change only through LoadConfiguration and
  // ChangeState; all guarded by mutex_.
  Scenario scenario_;
  std::string failure_;  // non-empty: the scenario did not load
  const std::unique_ptr<Journal> journal_;
  const std::chrono::steady_clock::time_point started_;
  // Where a ticking clock started from its epoch.
  std::chrono::steady_clock::time_point clockStarted_;
  RecordListener listener_;

  std::mutex mutex_;
  std::condition_variable timersChanged_;
  std::vector<Bookmark> bookmarks_;
  int lastBookmarkId_ = 0;
  std::map<int, qor::standin::Connection*> open_;  // open connections by id
  std::multimap<std::chrono::steady_clock::time_point, Timer> timers_;
  std::thread timerThread_;
  bool shutDown_ = false;
};

// The service the libQor stand-in uses by default.  CORVELLE_SCENARIO names a
// scenario file (unset: the built-in scenario); CORVELLE_JOURNAL names a file
// for the journal (unset: none).  A scenario that cannot be loaded is
// reported once on stderr and gives a service that answers every command
// with "E".
std::shared_ptr<Service> CreateServiceFromEnvironment();

// The credential as it may be written down: the secret between its first and
// last '|' masked (all of it when it has fewer than two '|').
std::string RedactCredential(const std::string& credential);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_SERVICE_H
