/*
 * Implements a scripted service backend for tests. Open, Execute and Close each append a
 * RecordedCall to calls_ under mutex_. Open and Close also keep open_, the list of connection
 * pointers that the event methods walk. Execute takes its answer from the responder when one is
 * set, otherwise from AnswerLocked, which tries the command's queue, then its sticky answer, then
 * the default. The query methods return copies of the record taken under the lock, so tests can
 * read them while other threads keep calling. ScopedRecordingBackend installs one instance with
 * SetBackend when it is built and passes nullptr when it is destroyed.
 */
#include "support/recording_backend.h"

#include <algorithm>
#include <utility>

namespace corvelle {
namespace test {

namespace {

// Gives the label that operator<< prints for a call kind; the trailing "?" covers an enum value
// outside the three listed.
const char* KindName(RecordedCall::Kind kind) {
  switch (kind) {
    case RecordedCall::Kind::kOpen:
      return "Open";
    case RecordedCall::Kind::kExecute:
      return "Execute";
    case RecordedCall::Kind::kClose:
      return "Close";
  }
  return "?";
}

// Quoted, with bytes outside printable ASCII escaped, so NULs show up.
void PrintText(std::ostream& out, const std::string& text) {
  // Each byte that is not printable ASCII is written as \x and two lowercase hex digits, high
  // nibble first, and so is each quote or backslash; a NUL prints as \x00 and a quote as \x22.
  static const char kHex[] = "0123456789abcdef";
  out << '"';
  // Iterating as unsigned char keeps bytes 0x80 and above non-negative, so c >> 4 stays within the
  // 16-entry table.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out << c;
    } else {
      out << "\\x" << kHex[c >> 4] << kHex[c & 15];
    }
  }
  out << '"';
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const RecordedCall& call) {
  // An Execute prints as Execute#3("GetCategory", "1", "2") -> "Anews\x00x". Open and Close print
  // no command, so each of their parameters is still preceded by ", ".
  out << KindName(call.kind) << "#" << call.connection << "(";
  if (call.kind == RecordedCall::Kind::kExecute) PrintText(out, call.command);
  for (const std::string& param : call.params) {
    out << ", ";
    PrintText(out, param);
  }
  out << ")";
  if (call.kind == RecordedCall::Kind::kExecute) {
    out << " -> ";
    PrintText(out, call.answer);
  }
  return out;
}

// Appends to the command's FIFO, and AnswerLocked consumes one entry per Execute. Queuing A and
// then B answers the next two Executes of that command with A and B; after that the sticky or
// default answer applies.
void RecordingBackend::QueueAnswer(const std::string& command, std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_[command].push_back(std::move(answer));
}

// Replaces any earlier sticky answer for the command; unlike a queued answer, it is never
// consumed.
void RecordingBackend::SetAnswer(const std::string& command, std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  sticky_[command] = std::move(answer);
}

void RecordingBackend::SetDefaultAnswer(std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultAnswer_ = std::move(answer);
}

// Storing an empty function brings scripted answers back, because Execute tests its copy of the
// responder with operator bool.
void RecordingBackend::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void RecordingBackend::SetOpenResult(bool result) {
  std::lock_guard<std::mutex> lock(mutex_);
  openResult_ = result;
}

std::vector<RecordedCall> RecordingBackend::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// An empty name means "every command" in ExecutesOf, so this returns every Execute call.
std::vector<RecordedCall> RecordingBackend::Executes() const {
  return ExecutesOf(std::string());
}

std::vector<RecordedCall> RecordingBackend::ExecutesOf(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RecordedCall> executes;
  for (const RecordedCall& call : calls_) {
    if (call.kind == RecordedCall::Kind::kExecute && (command.empty() || call.command == command)) {
      executes.push_back(call);
    }
  }
  return executes;
}

// Copies the names out of one snapshot taken by Executes; this method takes no lock of its own.
std::vector<std::string> RecordingBackend::Commands() const {
  std::vector<std::string> commands;
  for (const RecordedCall& call : Executes()) commands.push_back(call.command);
  return commands;
}

// Clears only the record; the answers, the responder and the list of open connections are kept.
void RecordingBackend::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::vector<int> RecordingBackend::OpenConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> ids;
  for (const qor::standin::Connection* connection : open_) ids.push_back(connection->Id());
  return ids;
}

int RecordingBackend::RaiseEvent(int type, const std::string& param1, const std::string& param2) {
  // The lock keeps each connection registered, and so alive, while raising.
  std::lock_guard<std::mutex> lock(mutex_);
  for (qor::standin::Connection* connection : open_) connection->RaiseEvent(type, param1, param2);
  // The count is the number of connections registered while the lock was held.
  return static_cast<int>(open_.size());
}

bool RecordingBackend::RaiseEventOn(int connection, int type, const std::string& param1,
                                    const std::string& param2) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (qor::standin::Connection* open : open_) {
    if (open->Id() == connection) {
      open->RaiseEvent(type, param1, param2);
      return true;
    }
  }
  return false;
}

// RaiseEvent has already released mutex_ when FlushEvents runs, so an OnEvent handler that calls
// back into this backend during the flush does not wait on the lock.
int RecordingBackend::RaiseEventAndFlush(int type, const std::string& param1,
                                         const std::string& param2) {
  const int raised = RaiseEvent(type, param1, param2);
  qor::standin::FlushEvents();
  return raised;
}

bool RecordingBackend::Open(qor::standin::Connection& connection, const std::string& name,
                            const std::string& version, const std::string& credential) {
  std::lock_guard<std::mutex> lock(mutex_);
  RecordedCall call;
  call.kind = RecordedCall::Kind::kOpen;
  call.connection = connection.Id();
  call.params = {name, version, credential};
  calls_.push_back(std::move(call));
  // A connection opened twice is registered once, so a single Close removes it. The call is
  // recorded either way, and the connection is registered even when openResult_ is false.
  if (std::find(open_.begin(), open_.end(), &connection) == open_.end()) {
    open_.push_back(&connection);
  }
  return openResult_;
}

std::string RecordingBackend::Execute(qor::standin::Connection& connection,
                                      const std::string& command,
                                      const std::vector<std::string>& params) {
  // The record is built before the lock is taken because it touches only locals and the
  // connection's id.
  RecordedCall call;
  call.kind = RecordedCall::Kind::kExecute;
  call.connection = connection.Id();
  call.command = command;
  call.params = params;
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The responder is copied under the lock, so a SetResponder call on another thread cannot
    // replace it while it runs.
    responder = responder_;
    if (!responder) call.answer = AnswerLocked(call);
  }
  // Called without the lock: a responder may raise events on this backend.
  if (responder) call.answer = responder(call);
  // The answer is copied before call is moved into calls_. The call is recorded only after it has
  // been answered, so a responder that reads Calls() does not see its own Execute.
  const std::string answer = call.answer;
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
  return answer;
}

// Runs with mutex_ held. An emptied queue stays in the map and falls through to the next source.
// After QueueAnswer("X","a") and SetAnswer("X","b"), the Executes of X answer a, then b, b and so
// on.
std::string RecordingBackend::AnswerLocked(const RecordedCall& call) {
  auto queued = queued_.find(call.command);
  if (queued != queued_.end() && !queued->second.empty()) {
    std::string answer = std::move(queued->second.front());
    queued->second.pop_front();
    return answer;
  }
  auto sticky = sticky_.find(call.command);
  if (sticky != sticky_.end()) return sticky->second;
  return defaultAnswer_;
}

void RecordingBackend::Close(qor::standin::Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  RecordedCall call;
  call.kind = RecordedCall::Kind::kClose;
  call.connection = connection.Id();
  calls_.push_back(std::move(call));
  // Erase-remove drops every entry for this pointer. A Close of a connection that is not open is
  // still recorded.
  open_.erase(std::remove(open_.begin(), open_.end(), &connection), open_.end());
}

// The backend is created and installed in the constructor, so it is in place before the rest of
// the test body runs.
ScopedRecordingBackend::ScopedRecordingBackend() : backend_(std::make_shared<RecordingBackend>()) {
  qor::standin::SetBackend(backend_);
}

ScopedRecordingBackend::~ScopedRecordingBackend() {
  qor::standin::SetBackend(nullptr);
}

}  // namespace test
}  // namespace corvelle
