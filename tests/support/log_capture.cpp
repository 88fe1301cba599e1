#include "support/log_capture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <utility>

#include "qor/standin.h"

namespace corvelle {
namespace test {

namespace {

bool ParseNumber(const std::string& text, int* number) {
  // Allows at most nine digits, so atoi cannot overflow an int. "123" gives 123, while "", "-1"
  // and "1234567890" are rejected.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *number = std::atoi(text.c_str());
  return true;
}

// "[<short>(<n>)] "
bool ParseLocation(const std::string& text, LogGroup* group) {
  // Traced with "[Foo(12)] ": open is 4, the digits between are "12", and shortName is "Foo".
  const std::string tail = ")] ";
  if (text.size() < 2 + tail.size() || text[0] != '[' ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::size_t open = text.rfind('(');
  // The last '(' is used, so parentheses earlier in the name stay in shortName.
  if (open == std::string::npos || open == 0) return false;
  if (!ParseNumber(text.substr(open + 1, text.size() - tail.size() - open - 1),
                   &group->locationNumber)) {
    return false;
  }
  group->shortName = text.substr(1, open - 1);
  return true;
}

// "[<signature>][<n>]<body>"
bool ParseMessage(const std::string& text, LogGroup* group) {
  // The whole text is stored even when parsing fails.
  group->message = text;
  if (text.empty() || text[0] != '[') return false;
  // A signature can contain "][" itself, so each occurrence is tried in turn, and the first whose
  // next bracket holds only digits wins. "[void f()][7]hi" gives signature "void f()", number 7
  // and body "hi".
  for (std::size_t at = text.find("]["); at != std::string::npos; at = text.find("][", at + 1)) {
    const std::size_t close = text.find(']', at + 2);
    // If no later "]" exists, no later candidate can succeed either, so parsing stops here.
    if (close == std::string::npos) return false;
    if (ParseNumber(text.substr(at + 2, close - at - 2), &group->messageNumber)) {
      group->signature = text.substr(1, at - 1);
      group->body = text.substr(close + 1);
      return true;
    }
  }
  return false;
}

LogGroup MakeGroup(const std::vector<LogLine>& calls) {
  LogGroup group;
  if (calls.empty()) return group;
  const bool located = ParseLocation(calls[0].text, &group);
  // Without a location line the first call is taken as the message.
  const LogLine* message = !located ? &calls[0] : calls.size() >= 2 ? &calls[1] : nullptr;
  bool parsed = false;
  if (message != nullptr) {
    parsed = ParseMessage(message->text, &group);
    group.module = message->module;
    group.level = message->level;
  }
  bool sameArguments = true;
  for (const LogLine& call : calls) {
    sameArguments = sameArguments && call.module == group.module && call.level == group.level;
  }
  group.wellFormed = calls.size() == 3 && located && parsed && calls[2].text == "\n" &&
                     group.locationNumber == group.messageNumber && sameArguments;
  return group;
}

}  // namespace

bool IsSignatureOf(const std::string& signature, const std::string& qualifiedName,
                   size_t parameters) {
  const std::string named = qualifiedName + "(";
  const size_t at = signature.find(named);
  // A return type in front ("int f(", "char *f(", "int& f("), the name whole
  // (not "Outer::" or "X" before it), and no parameter list before its own.
  if (at == std::string::npos || at == 0 || signature.find('(') != at + named.size() - 1) {
    return false;
  }
  const unsigned char before = static_cast<unsigned char>(signature[at - 1]);
  // A letter, digit, '_' or ':' before the name means it is only the tail of a longer name, such
  // as "Xf" or "Outer::f".
  if (std::isalnum(before) || before == '_' || before == ':') return false;
  // The parameter list: its top-level commas, and its end, which must be the
  // signature's.
  size_t depth = 0;
  size_t commas = 0;
  bool empty = true;
  for (size_t i = at + named.size(); i < signature.size(); ++i) {
    const char c = signature[i];
    // Brackets raise the depth, so commas inside <>, () or [] are not counted. In the example
    // above, only the comma after "int" counts, and the ')' at depth 0 gives 2 parameters.
    if (c == '(' || c == '<' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == '>' || c == ']') && depth > 0) {
      --depth;
    } else if (c == ')') {
      // "()" and "( )" both count as zero, since spaces do not clear `empty`. The ')' must be the
      // last character, so a trailing " const" fails.
      const size_t count = empty ? 0 : commas + 1;
      return i + 1 == signature.size() && count == parameters;
    } else if (c == ',' && depth == 0) {
      ++commas;
    }
    if (c != ' ') empty = false;
  }
  // A list that never closes does not match.
  return false;
}

std::ostream& operator<<(std::ostream& out, const LogGroup& group) {
  return out << "{[" << group.shortName << "(" << group.locationNumber << ")] [" << group.signature
             << "][" << group.messageNumber << "]" << testing::PrintToString(group.body)
             << " module " << group.module << " level " << group.level
             << (group.wellFormed ? "" : " MALFORMED") << "}";
}

namespace {

// The live captures.  Every one receives every line; the sink is installed
// while at least one exists.
struct Captures {
  std::mutex installing;  // taken before `mutex`, never while logging
  std::mutex mutex;
  std::vector<std::shared_ptr<LogCapture::Store>> live;
};

Captures& LiveCaptures() {
  // Heap-allocated and never deleted, so the list stays usable for logging until the process
  // exits.
  static Captures* const captures = new Captures();
  return *captures;
}

void Dispatch(unsigned module, unsigned level, const std::string& text) {
  Captures& captures = LiveCaptures();
  // Lock order is the list mutex, then each store's mutex. Lines takes only its store's mutex.
  std::lock_guard<std::mutex> lock(captures.mutex);
  for (const std::shared_ptr<LogCapture::Store>& store : captures.live) {
    std::lock_guard<std::mutex> storeLock(store->mutex);
    store->lines.push_back(LogLine{module, level, text, std::this_thread::get_id()});
  }
}

}  // namespace

LogCapture::LogCapture() : store_(std::make_shared<Store>()) {
  Captures& captures = LiveCaptures();
  // `installing` is held across both the list update and SetLogSink. A concurrent constructor and
  // destructor therefore cannot install and clear the sink out of order.
  std::lock_guard<std::mutex> installing(captures.installing);
  bool first;
  {
    std::lock_guard<std::mutex> lock(captures.mutex);
    captures.live.push_back(store_);
    first = captures.live.size() == 1;
  }
  if (first) qor::standin::SetLogSink(Dispatch);
}

LogCapture::~LogCapture() {
  Captures& captures = LiveCaptures();
  std::lock_guard<std::mutex> installing(captures.installing);
  bool last;
  {
    std::lock_guard<std::mutex> lock(captures.mutex);
    // The constructor added store_, so find always locates it, and erase removes this capture's
    // entry only.
    captures.live.erase(std::find(captures.live.begin(), captures.live.end(), store_));
    last = captures.live.empty();
  }
  if (last) qor::standin::SetLogSink(nullptr);
}

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(store_->mutex);
  return store_->lines;
}

std::string LogCapture::Text() const {
  std::string text;
  for (const LogLine& line : Lines()) text += line.text;
  return text;
}

std::vector<LogGroup> LogCapture::Groups() const {
  // Each thread's calls form its own groups; a group ends with "\n" or after
  // three calls.  Groups are ordered by their first call.
  std::map<std::thread::id, std::pair<std::size_t, std::vector<LogLine>>> pending;
  std::map<std::size_t, LogGroup> groups;
  const std::vector<LogLine> lines = Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Keyed by thread, so interleaved messages from different threads stay apart. `first` is the
    // index of a pending group's first line.
    auto& [first, calls] = pending[lines[i].thread];
    if (calls.empty()) first = i;
    calls.push_back(lines[i]);
    // A "\n" closes a group early. The two calls "[f][1]x" and "\n" form a two-call group that is
    // not well formed.
    if (lines[i].text == "\n" || calls.size() == 3) {
      // Groups are keyed by their first line's index, which is unique, so ordering the map gives
      // the order the groups started in.
      groups.emplace(first, MakeGroup(calls));
      calls.clear();
    }
  }
  for (const auto& [thread, open] : pending) {
    // Groups still open at the end are kept, placed by their first line.
    if (!open.second.empty()) groups.emplace(open.first, MakeGroup(open.second));
  }
  std::vector<LogGroup> ordered;
  for (auto& [first, group] : groups) ordered.push_back(std::move(group));
  return ordered;
}

std::vector<LogGroup> LogCapture::GroupsWith(const std::string& signature,
                                             const std::string& body) const {
  std::vector<LogGroup> found;
  for (LogGroup& group : Groups()) {
    if (group.signature == signature && group.body == body) found.push_back(std::move(group));
  }
  return found;
}

std::vector<LogGroup> LogCapture::GroupsWithBody(const std::string& body) const {
  std::vector<LogGroup> found;
  for (LogGroup& group : Groups()) {
    if (group.body == body) found.push_back(std::move(group));
  }
  return found;
}

int LogCapture::Count(const std::string& signature, const std::string& body) const {
  return static_cast<int>(GroupsWith(signature, body).size());
}

// Empties only this capture's lines. Other live captures keep theirs.
void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(store_->mutex);
  store_->lines.clear();
}

}  // namespace test
}  // namespace corvelle
