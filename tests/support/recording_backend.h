// A programmable libQor service backend for tests: records every call
// byte-exact, answers commands from a script, and raises events on the
// library's event thread through the open connections.
//
//   corvelle::test::ScopedRecordingBackend service;   // installed until scope end
//   service->QueueAnswer("GetCategory", std::string("Anews\0x", 7));
//   ... code under test calls Open/Execute ...
//   EXPECT_EQ(service->ExecutesOf("GetCategory").at(0).params,
//             (std::vector<std::string>{"1", "2", "x", "-3"}));
//   service->RaiseEventAndFlush(2, "caption", "");   // OnEvent has run when this returns
#ifndef CORVELLE_TESTS_SUPPORT_RECORDING_BACKEND_H
#define CORVELLE_TESTS_SUPPORT_RECORDING_BACKEND_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "qor/standin.h"

namespace corvelle {
namespace test {

// One call the backend received.
struct RecordedCall {
  enum class Kind { kOpen, kExecute, kClose };
  Kind kind = Kind::kExecute;
  int connection = 0;
  std::string command;              // kExecute: the command name
  std::vector<std::string> params;  // kExecute: 4 or 10 texts; kOpen: name, version, credential
  std::string answer;               // kExecute: what the backend answered
};
std::ostream& operator<<(std::ostream& out, const RecordedCall& call);

class RecordingBackend : public qor::standin::ServiceBackend {
 public:
  // Decides the answer of an Execute (`answer` still empty).  Called without
  // the backend's lock, so it may raise events (RaiseEventOn).
  using Responder = std::function<std::string(const RecordedCall& call)>;

  // --- Answers.  Tried in this order: responder, queued, sticky, default.
  // Answers the next Execute of `command` (first in, first out).
  void QueueAnswer(const std::string& command, std::string answer);
  // Answers every Execute of `command` without a queued answer.
  void SetAnswer(const std::string& command, std::string answer);
  // Answers everything else; "I0" unless set.
  void SetDefaultAnswer(std::string answer);
  // Takes over all answers (an empty function removes it).
  void SetResponder(Responder responder);
  // What Open returns; true unless set.
  void SetOpenResult(bool result);

  // --- Records.
  std::vector<RecordedCall> Calls() const;
  std::vector<RecordedCall> Executes() const;
  std::vector<RecordedCall> ExecutesOf(const std::string& command) const;
  std::vector<std::string> Commands() const;  // command names of all Executes, in order
  void ClearCalls();

  // --- Events.
  // Ids of the connections opened and not yet closed, in opening order.
  std::vector<int> OpenConnections() const;
  // Raises an event on every open connection; returns how many there were.
  // OnEvent runs later, on the library's event thread.
  int RaiseEvent(int type, const std::string& param1, const std::string& param2);
  // Raises an event on one connection; false when it is not open.
  bool RaiseEventOn(int connection, int type, const std::string& param1, const std::string& param2);
  // RaiseEvent, then waits until the library has delivered (or dropped) it.
  int RaiseEventAndFlush(int type, const std::string& param1, const std::string& param2);

  // qor::standin::ServiceBackend
  bool Open(qor::standin::Connection& connection, const std::string& name,
            const std::string& version, const std::string& credential) override;
  std::string Execute(qor::standin::Connection& connection, const std::string& command,
                      const std::vector<std::string>& params) override;
  void Close(qor::standin::Connection& connection) override;

 private:
  std::string AnswerLocked(const RecordedCall& call);

  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
  std::map<std::string, std::deque<std::string>> queued_;
  std::map<std::string, std::string> sticky_;
  std::string defaultAnswer_ = "I0";
  Responder responder_;
  bool openResult_ = true;
  std::vector<qor::standin::Connection*> open_;
};

// Installs a fresh RecordingBackend for the life of the object and restores
// the default backend afterwards.  Destroy every wrapper opened on it first.
class ScopedRecordingBackend {
 public:
  ScopedRecordingBackend();
  ~ScopedRecordingBackend();
  ScopedRecordingBackend(const ScopedRecordingBackend&) = delete;
  ScopedRecordingBackend& operator=(const ScopedRecordingBackend&) = delete;

  RecordingBackend* operator->() const { return backend_.get(); }
  RecordingBackend& operator*() const { return *backend_; }
  const std::shared_ptr<RecordingBackend>& get() const { return backend_; }

 private:
  std::shared_ptr<RecordingBackend> backend_;
};

}  // namespace test
}  // namespace corvelle

#endif  // CORVELLE_TESTS_SUPPORT_RECORDING_BACKEND_H
