// A minimal libQor.  It reaches no service.  Without an answer file every
// command is answered "I0" and no event is raised.  MINIMAL_QOR_ANSWERS names
// an answer file (README.md): the answers to commands, in order, and the
// events raised with them, which this library raises on a thread of its own
// as the platform's library does.  When MINIMAL_QOR_RECORD names a file, each
// call is appended to it as one line ("Open <name> <version>", "Execute
// <command>", "Close", "Event <type>" for an event handed to OnEvent; the
// credential is never written), so a test can see which library the plug-in
// talked to.  Log text goes to stderr, each piece prefixed "minimal-qor: "
// unless MINIMAL_QOR_LOG is "plain".
#include "qor/qor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qor {
namespace {

using Clock = std::chrono::steady_clock;

// An answer file larger than this is refused unread.
constexpr long kMaxFileBytes = 1L << 20;
constexpr long kMaxMilliseconds = 86400000;  // a day
constexpr long kMaxCount = 1000000;

void Record(const std::string& line) {
  const char* path = std::getenv("MINIMAL_QOR_RECORD");
  if (path == nullptr || *path == '\0') return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

void Complain(const std::string& line) {
  std::fprintf(stderr, "minimal-qor: %s\n", line.c_str());
}

// ------------------------------------------------------------ answer file

struct EventRule {
  int type = 0;
  std::string param1;
  std::string param2;
  long delayMs = 0;
  long count = 1;  // 0: until the channel closes
  long everyMs = 1000;
};

struct AnswerRule {
  std::string answer;
  std::vector<EventRule> events;
};

struct AnswerFile {
  std::vector<EventRule> onOpen;
  std::map<std::string, std::vector<AnswerRule>> answers;
};

// Decodes \\ \t \n \r and \xHH; false for any other backslash sequence.
bool Unescape(const std::string& field, std::string* out, std::string* problem) {
  out->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out->push_back(field[i]);
      continue;
    }
    if (i + 1 >= field.size()) {
      *problem = "a backslash ends the field (write \\\\ for a backslash)";
      return false;
    }
    const char next = field[++i];
    switch (next) {
      case '\\': out->push_back('\\'); break;
      case 't': out->push_back('\t'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 'x': {
        auto hex = [](char c) -> int {
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'a' && c <= 'f') return c - 'a' + 10;
          if (c >= 'A' && c <= 'F') return c - 'A' + 10;
          return -1;
        };
        const int high = i + 1 < field.size() ? hex(field[i + 1]) : -1;
        const int low = i + 2 < field.size() ? hex(field[i + 2]) : -1;
        if (high < 0 || low < 0) {
          *problem = "\\x wants two hexadecimal digits";
          return false;
        }
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default:
        *problem = std::string("unknown escape \\") + next +
                   " (known: \\\\ \\t \\n \\r \\xHH)";
        return false;
    }
  }
  return true;
}

// A decimal integer in [low, high], all of `text`.
bool ReadInteger(const std::string& text, long low, long high, long* value) {
  if (text.empty() || text.size() > 12) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long long result = 0;  // twelve characters fit, also where long has 32 bits
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  if (text[0] == '-') result = -result;
  if (result < low || result > high) return false;
  *value = static_cast<long>(result);
  return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// One "event" line's fields after the keyword; "" or the problem.
std::string ParseEvent(const std::vector<std::string>& fields, EventRule* event) {
  if (fields.size() < 4) {
    return "an event line is: event, TYPE, PARAM1, PARAM2 and options, separated by tabs";
  }
  long type = 0;
  if (!ReadInteger(fields[1], -2147483647L - 1, 2147483647L, &type)) {
    return "event type \"" + fields[1] + "\" is not a 32-bit integer";
  }
  event->type = static_cast<int>(type);
  std::string problem;
  if (!Unescape(fields[2], &event->param1, &problem) ||
      !Unescape(fields[3], &event->param2, &problem)) {
    return problem;
  }
  std::vector<std::string> seen;
  for (size_t i = 4; i < fields.size(); ++i) {
    const std::string& option = fields[i];
    const size_t equals = option.find('=');
    const std::string key = option.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      return "option " + key + " given twice";
    }
    seen.push_back(key);
    bool ok = false;
    if (key == "delay") {
      ok = ReadInteger(value, 0, kMaxMilliseconds, &event->delayMs);
    } else if (key == "count") {
      ok = ReadInteger(value, 0, kMaxCount, &event->count);
    } else if (key == "every") {
      ok = ReadInteger(value, 1, kMaxMilliseconds, &event->everyMs);
    } else {
      return "unknown event option \"" + option + "\" (known: delay=MS, count=N, every=MS)";
    }
    if (!ok || equals == std::string::npos) {
      return "bad event option \"" + option + "\" (delay=0.." + std::to_string(kMaxMilliseconds) +
             ", count=0.." + std::to_string(kMaxCount) + ", every=1.." +
             std::to_string(kMaxMilliseconds) + ")";
    }
  }
  return "";
}

// Reads the answer file at `path`; "" or one line "path:line: problem".
std::string ReadAnswerFile(const std::string& path, AnswerFile* file) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return path + ": " + std::strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) return path + ": not a regular file";
  if (info.st_size > kMaxFileBytes) {
    return path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return path + ": " + std::strerror(errno);
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return path + ": read error";

  AnswerRule* last = nullptr;
  size_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto where = [&](const std::string& problem) {
      return path + ":" + std::to_string(number) + ": " + problem;
    };
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields[0] == "answer") {
      if (fields.size() != 3) {
        return where("an answer line is: answer, COMMAND, ANSWER, separated by tabs");
      }
      std::string command;
      std::string problem;
      AnswerRule rule;
      if (!Unescape(fields[1], &command, &problem) ||
          !Unescape(fields[2], &rule.answer, &problem)) {
        return where(problem);
      }
      if (command.empty()) return where("the command is empty");
      std::vector<AnswerRule>& rules = file->answers[command];
      rules.push_back(std::move(rule));
      last = &rules.back();
    } else if (fields[0] == "event") {
      EventRule event;
      const std::string problem = ParseEvent(fields, &event);
      if (!problem.empty()) return where(problem);
      (last != nullptr ? last->events : file->onOpen).push_back(std::move(event));
    } else {
      return where("unknown line \"" + fields[0] + "\" (expected answer, event or # comment)");
    }
  }
  return "";
}

// ------------------------------------------------------------ connections

struct Connection {
  CQorPluginWrapper* wrapper = nullptr;
  bool open = false;  // guarded by the library's mutex
  std::optional<AnswerFile> file;
  std::map<std::string, size_t> nextAnswer;  // per command: the next rule's index
  bool refused = false;  // the answer file was unusable at Open
};

struct Pending {
  Clock::time_point due;
  unsigned long long order;  // raising order among events due at once
  std::shared_ptr<Connection> connection;
  EventRule event;
  long remaining;  // 0: until the channel closes
};

struct LaterFirst {
  bool operator()(const Pending& a, const Pending& b) const {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
};

// The library's event thread and what it delivers.  Started with the first
// event, stopped when the library is unloaded or the process ends.
class EventThread {
 public:
  ~EventThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::mutex& mutex() { return mutex_; }

  // Queues the events of `rules` for `connection`, due `delay` from now.
  // Called with the mutex held.
  void Queue(const std::shared_ptr<Connection>& connection, const std::vector<EventRule>& rules) {
    const Clock::time_point now = Clock::now();
    for (const EventRule& rule : rules) {
      queue_.push(Pending{now + std::chrono::milliseconds(rule.delayMs), order_++, connection, rule,
                          rule.count});
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
  }

  // After it returns no OnEvent of the connection runs or will start (but an
  // OnEvent that closes its own channel is not waited for).  Called with the
  // mutex held through `lock`.
  void Close(Connection& connection, std::unique_lock<std::mutex>& lock) {
    connection.open = false;
    if (std::this_thread::get_id() == thread_.get_id()) return;
    done_.wait(lock, [&] { return delivering_ != &connection; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      if (queue_.top().due > Clock::now()) {
        const Clock::time_point due = queue_.top().due;
        wake_.wait_until(lock, due);
        continue;
      }
      Pending next = queue_.top();
      queue_.pop();
      if (!next.connection->open) continue;  // closed: its events are dropped
      if (next.remaining != 1) {
        Pending again = next;
        again.due += std::chrono::milliseconds(next.event.everyMs);
        again.order = order_++;
        if (again.remaining > 1) --again.remaining;
        queue_.push(std::move(again));
      }
      delivering_ = next.connection.get();
      CQorPluginWrapper* wrapper = next.connection->wrapper;
      lock.unlock();
      Record("Event " + std::to_string(next.event.type));
      wrapper->OnEvent(next.event.type, next.event.param1, next.event.param2);
      lock.lock();
      delivering_ = nullptr;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::priority_queue<Pending, std::vector<Pending>, LaterFirst> queue_;
  unsigned long long order_ = 0;
  const Connection* delivering_ = nullptr;
  bool stop_ = false;
  std::thread thread_;
};

EventThread& Events() {
  static EventThread events;
  return events;
}

// The wrapper's state, kept behind m_state (the header's only member).
struct State {
  std::shared_ptr<Connection> connection = std::make_shared<Connection>();
};

}  // namespace

CQorPluginWrapper::CQorPluginWrapper(CClientAppFactory::QOR_CLIENT_TYPE)
    : m_state(new State) {
  static_cast<State*>(m_state)->connection->wrapper = this;
}

CQorPluginWrapper::~CQorPluginWrapper() {
  State* state = static_cast<State*>(m_state);
  {
    std::unique_lock<std::mutex> lock(Events().mutex());
    if (state->connection->open) Events().Close(*state->connection, lock);
  }
  delete state;
}

bool CQorPluginWrapper::Open(std::string name, std::string version, std::string) {
  Record("Open " + name + " " + version);
  const std::shared_ptr<Connection>& connection = static_cast<State*>(m_state)->connection;
  const char* path = std::getenv("MINIMAL_QOR_ANSWERS");
  std::optional<AnswerFile> file;
  if (path != nullptr && *path != '\0') {
    AnswerFile read;
    const std::string problem = ReadAnswerFile(path, &read);
    if (!problem.empty()) {
      Complain(problem + " (the channel is refused)");
      std::lock_guard<std::mutex> lock(Events().mutex());
      connection->refused = true;
      return false;
    }
    file = std::move(read);
  }
  std::lock_guard<std::mutex> lock(Events().mutex());
  connection->file = std::move(file);
  connection->nextAnswer.clear();
  connection->refused = false;
  connection->open = true;
  if (connection->file && !connection->file->onOpen.empty()) {
    Events().Queue(connection, connection->file->onOpen);
  }
  return true;
}

namespace {

// The answer to `command` on `connection`, its events queued.
std::string Answer(const std::shared_ptr<Connection>& connection, const std::string& command) {
  Record("Execute " + command);
  std::lock_guard<std::mutex> lock(Events().mutex());
  if (connection->refused) return "E";
  if (!connection->file) return "I0";
  const auto found = connection->file->answers.find(command);
  if (found == connection->file->answers.end()) return "I0";
  size_t& next = connection->nextAnswer[command];
  const AnswerRule& rule = found->second[std::min(next, found->second.size() - 1)];
  if (next < found->second.size()) ++next;
  if (connection->open && !rule.events.empty()) Events().Queue(connection, rule.events);
  return rule.answer;
}

}  // namespace

std::string CQorPluginWrapper::Execute(std::string command, std::string, std::string,
                                       std::string, std::string) {
  return Answer(static_cast<State*>(m_state)->connection, command);
}

std::string CQorPluginWrapper::Execute(std::string command, std::string, std::string,
                                       std::string, std::string, std::string, std::string,
                                       std::string, std::string, std::string, std::string) {
  return Answer(static_cast<State*>(m_state)->connection, command);
}

bool CQorPluginWrapper::Close() {
  Record("Close");
  std::unique_lock<std::mutex> lock(Events().mutex());
  Events().Close(*static_cast<State*>(m_state)->connection, lock);
  return true;
}

bool CQorPluginWrapper::OnEvent(int, std::string, std::string) {
  return false;
}

void CQORDebug::PrintLog(unsigned int, unsigned int, const char* format, ...) {
  if (format == nullptr) return;
  // MINIMAL_QOR_LOG=plain: each piece as it is given, as a library does
  // whose log is the process's stderr, so that the pieces of one line make
  // one line there.
  const char* log = std::getenv("MINIMAL_QOR_LOG");
  if (log == nullptr || std::strcmp(log, "plain") != 0) std::fputs("minimal-qor: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace qor
