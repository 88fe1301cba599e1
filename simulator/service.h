// The simulated Corvelle service: a libQor service backend that answers
// commands and raises events as its scenario says, keeps a bookmark store and
// a clock, and writes a journal of everything it receives and raises.
//
// Its parts: answers.h (how a command is answered), bookmark_store.h,
// service_clock.h, event_schedule.h and timer_thread.h (the events still to
// raise and the thread that raises them), recorder.h (the journal and the
// record listener); service_control.cpp and state_change.h implement the
// control interface.
#ifndef CORVELLE_SIMULATOR_SERVICE_H
#define CORVELLE_SIMULATOR_SERVICE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/standin.h"
#include "simulator/bookmark_store.h"
#include "simulator/event_schedule.h"
#include "simulator/journal.h"
#include "simulator/recorder.h"
#include "simulator/scenario.h"
#include "simulator/service_clock.h"
#include "simulator/timer_thread.h"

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

  // Waits out an answer's delay; the service calls it without its lock, on
  // the thread of the command.  The default waits on the steady clock and
  // ends early when the service shuts down.  Tests install one that only
  // notes the delay.
  using Sleeper = std::function<void(std::chrono::milliseconds delay)>;
  void SetSleeper(Sleeper sleeper);

  // Why the journal lost records (one line, reported on stderr when it
  // happened); empty while it lost none.
  std::string JournalError();

  // The control interface (see simulator/README.md, "Controlling the
  // service").  State: {"scenario", "errors", "description", "channels",
  // "event_types", "bookmarks": [{"id", "text"}], "bookmark_limit",
  // "clock": {"epoch", "ticking", "utc_offset_minutes",
  // "local_time_format"}, "faults": {"refuse_open", "answer_delay_ms",
  // "gone", "gone_remaining_ms"}, "limits", "epoch_time", "local_time"}.
  // Changes: {"bookmarks": [{"id"?, "text"}]} replaces the store (entries
  // without an id get new ids), {"clock": {...}} replaces the clock as a
  // scenario's "clock" would, {"faults": {...}} sets the failures.  LoadConfiguration reads a scenario file; the bookmark
  // store is kept, everything else is the file's, and the events the old
  // scenario scheduled are dropped, and its sequences start again.
  // RaiseEvent refuses (-1) a type outside 0 to 3; RaiseEvents also a count
  // outside 1 to kMaxBurst.
  int RaiseEvent(int type, const std::string& param1, const std::string& param2) override;
  int RaiseEvents(int type, const std::string& param1, const std::string& param2,
                  int count) override;
  void SetRecordListener(RecordListener listener) override;
  void Note(const std::string& text) override;
  std::string State() override;
  std::string ChangeState(const std::string& change) override;
  std::vector<std::string> LoadConfiguration(const std::string& path) override;

 private:
  Service(Scenario scenario, std::unique_ptr<Journal> journal, std::string failure);

  // The rule's own response, or the step of its sequence that this command
  // gets (counting it).  Caller holds mutex_.
  const Response& NextResponse(const Rule& rule);
  // Waits `delay` unless the service shuts down first.
  void WaitOut(std::chrono::milliseconds delay);

  // Raises now what is due now and schedules the rest.  Caller holds mutex_.
  void Trigger(qor::standin::Connection& connection, const std::vector<EventSpec>& events);
  // Raises the event (its burst of copies), or drops it while the service
  // is gone.  Caller holds mutex_.
  void Raise(qor::standin::Connection& connection, const EventSpec& eventSpec,
             bool byHand = false);
  // The service goes away for `time` (0: until set back), after answering
  // `afterCommand` (empty: by hand), or comes back; both are noted in the
  // journal.  Caller holds mutex_.
  void GoAway(std::chrono::milliseconds time, const std::string& afterCommand);
  void ComeBack(bool byHand);
  // Whether the service is gone at `now`; a time that has run out brings it
  // back.  Caller holds mutex_.
  bool GoneAt(EventSchedule::Clock::time_point now);
  // Raises what is due at `now`; answers when the next event falls due.
  // Runs on the timer thread, which holds mutex_.
  std::optional<EventSchedule::Clock::time_point> RaiseDue(EventSchedule::Clock::time_point now);

  // All guarded by mutex_.  The scenario and its failure change only through
  // LoadConfiguration; the clock and the store also through ChangeState.
  std::mutex mutex_;
  Scenario scenario_;
  std::string failure_;  // non-empty: the scenario did not load
  ServiceClock clock_;
  BookmarkStore bookmarks_;
  Recorder recorder_;
  std::map<int, qor::standin::Connection*> open_;  // open connections by id
  EventSchedule schedule_;
  // How many commands each rule with a sequence has answered in this run,
  // over every channel: a captured run counts the answers of a command
  // across the whole run, whichever page instance sent them.  Emptied when
  // a scenario is loaded (the rules it points to go with the old one).
  std::map<const Rule*, std::size_t> stepsTaken_;
  Sleeper sleeper_;
  // The failures: channels refused at Open (the scenario's "open", or by
  // hand), a delay added to every answer (by hand), and the service gone
  // (after a rule's "gone_ms", or by hand) until `goneUntil_`, or without
  // one until set back.
  bool refuseOpen_ = false;
  std::chrono::milliseconds answerDelay_{0};
  bool gone_ = false;
  std::optional<EventSchedule::Clock::time_point> goneUntil_;
  std::condition_variable shutDownSignal_;  // wakes WaitOut at Shutdown
  bool shutDown_ = false;
  TimerThread timerThread_;  // last: it runs RaiseDue until it is stopped
};

// The service the libQor stand-in uses by default.  CORVELLE_SCENARIO names a
// scenario file (unset: the built-in scenario); CORVELLE_JOURNAL names a file
// for the journal (unset: none).  A scenario that cannot be loaded is
// reported once on stderr and gives a service that answers every command
// with "E".
std::shared_ptr<Service> CreateServiceFromEnvironment();

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_SERVICE_H
