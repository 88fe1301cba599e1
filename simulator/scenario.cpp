#include "simulator/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

#include "simulator/json_positions.h"

namespace corvelle {
namespace sim {

using json = nlohmann::ordered_json;

const std::vector<std::string>& KnownCommands() {
  static const std::vector<std::string> commands = {"SetAppInfo",
                                                    "Initialize",
                                                    "Finalize",
                                                    "SetOption",
                                                    "SetUserPreference",
                                                    "StartCorvelle",
                                                    "StopCorvelle",
                                                    "GetCategory",
                                                    "SyncDB",
                                                    "RemoveDB",
                                                    "GetEntityInfo",
                                                    "AddBookmark",
                                                    "DeleteBookmark",
                                                    "UpdateBookmark",
                                                    "GetBookmarkNum",
                                                    "GetBookmarkInfo",
                                                    "SearchBookmarkInfo",
                                                    "GetEpochTime",
                                                    "GetLocalTime",
                                                    "GetProgramInfo",
                                                    "GetUPnPDeviceInfo",
                                                    "StartUPnP",
                                                    "StopUPnP"};
  return commands;
}

const std::vector<std::string>& EventTypeNames() {
  static const std::vector<std::string> names = {"OnNotifyNamedEntity",
                                                 "OnNotifyInvalidNamedEntity",
                                                 "OnNotifyClosecaption", "OnNotifySyncComplete"};
  return names;
}

namespace {

// A problem found in a parsed scenario, at the value named by `pointer`.
struct Problem {
  std::string pointer;
  std::string message;
};

constexpr std::int64_t kMaxDelayMs = 24LL * 60 * 60 * 1000;
constexpr std::int64_t kMinEveryMs = 10;
constexpr int kParamCount = 10;

std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
  return joined;
}

// Walks the parsed document, filling the model and noting every Problem: a
// problem ends the reading of the part it is in (a command, a rule, an event,
// a section), and the reading goes on with the next part.
class Reader {
 public:
  const std::vector<Problem>& problems() const { return problems_; }

  Scenario Read(const json& document) {
    Scenario scenario;
    RequireType(document, "", json::value_t::object, "the scenario must be a JSON object");
    CheckKeys(document, "",
              {"description", "clock", "bookmarks", "bookmark_limit", "on_open", "commands"});
    if (const json* value = Member(document, "description")) {
      Collect([&] { scenario.description = String(*value, "/description", "\"description\""); });
    }
    if (const json* value = Member(document, "clock")) {
      Collect([&] { scenario.clock = Clock(*value, "/clock"); });
    }
    if (const json* value = Member(document, "bookmarks")) {
      Collect([&] {
        Array(*value, "/bookmarks", "\"bookmarks\"", [&](const json& item, const std::string&) {
          scenario.bookmarks.push_back(Text(item));
        });
      });
    }
    if (const json* value = Member(document, "bookmark_limit")) {
      Collect([&] {
        scenario.bookmarkLimit = static_cast<std::size_t>(
            Integer(*value, "/bookmark_limit", "\"bookmark_limit\"", 0, INT_MAX));
      });
    }
    if (const json* value = Member(document, "on_open")) {
      Collect([&] { scenario.onOpen = Events(*value, "/on_open"); });
    }
    if (const json* value = Member(document, "commands")) {
      Collect([&] {
        RequireType(*value, "/commands", json::value_t::object,
                    "\"commands\" must be an object of command names");
        for (const auto& item : value->items()) {
          const std::string at = "/commands/" + PointerSegment(item.key());
          Collect([&] {
            if (!IsKnownCommand(item.key())) {
              throw Problem{at, "unknown command \"" + item.key() + "\""};
            }
            scenario.commands[item.key()] = Rules(item.value(), at);
          });
        }
      });
    }
    return scenario;
  }

 private:
  // Runs `read`, noting the Problem it throws.
  template <typename Read>
  void Collect(Read read) {
    try {
      read();
    } catch (const Problem& problem) {
      problems_.push_back(problem);
    }
  }

  static bool IsKnownCommand(const std::string& name) {
    for (const std::string& known : KnownCommands()) {
      if (known == name) return true;
    }
    return false;
  }

  static const json* Member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }

  static void RequireType(const json& value, const std::string& at, json::value_t type,
                          const std::string& message) {
    if (value.type() != type) throw Problem{at, message + ", not " + value.type_name()};
  }

  // Notes every unknown key; the known ones are read on.
  void CheckKeys(const json& object, const std::string& at,
                 std::initializer_list<const char*> allowed) {
    std::vector<std::string> names(allowed.begin(), allowed.end());
    for (const auto& item : object.items()) {
      bool known = false;
      for (const std::string& name : names) known = known || name == item.key();
      if (!known) {
        problems_.push_back(
            Problem{at + "/" + PointerSegment(item.key()),
                    "unknown key \"" + item.key() + "\" (expected one of: " + Join(names) + ")"});
      }
    }
  }

  static std::string String(const json& value, const std::string& at, const std::string& what) {
    RequireType(value, at, json::value_t::string, what + " must be a string");
    return value.get<std::string>();
  }

  // A text: a string as it is, any other JSON value written compactly.
  static std::string Text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  static bool Bool(const json& value, const std::string& at, const std::string& what) {
    RequireType(value, at, json::value_t::boolean, what + " must be true or false");
    return value.get<bool>();
  }

  static std::int64_t Integer(const json& value, const std::string& at, const std::string& what,
                              std::int64_t low, std::int64_t high) {
    const std::string range =
        what + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high);
    if (!value.is_number_integer()) throw Problem{at, range + ", not " + value.type_name()};
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
      throw Problem{at, range};
    }
    const std::int64_t number = value.get<std::int64_t>();
    if (number < low || number > high) throw Problem{at, range};
    return number;
  }

  template <typename Each>
  static void Array(const json& value, const std::string& at, const std::string& what, Each each) {
    RequireType(value, at, json::value_t::array, what + " must be an array");
    for (std::size_t i = 0; i < value.size(); ++i) each(value[i], at + "/" + std::to_string(i));
  }

  ClockSpec Clock(const json& value, const std::string& at) {
    RequireType(value, at, json::value_t::object, "\"clock\" must be an object");
    CheckKeys(value, at, {"epoch", "ticking", "utc_offset_minutes", "local_time_format"});
    ClockSpec clock;
    if (const json* epoch = Member(value, "epoch")) {
      clock.epoch = Integer(*epoch, at + "/epoch", "\"epoch\"", 0, 253402300799);  // to 9999
    }
    if (const json* ticking = Member(value, "ticking")) {
      clock.ticking = Bool(*ticking, at + "/ticking", "\"ticking\"");
    }
    if (const json* offset = Member(value, "utc_offset_minutes")) {
      clock.utcOffsetMinutes = static_cast<int>(
          Integer(*offset, at + "/utc_offset_minutes", "\"utc_offset_minutes\"", -1440, 1440));
    }
    if (const json* format = Member(value, "local_time_format")) {
      clock.localTimeFormat = String(*format, at + "/local_time_format", "\"local_time_format\"");
      if (clock.localTimeFormat.empty() || clock.localTimeFormat.size() > 100) {
        throw Problem{at + "/local_time_format",
                      "\"local_time_format\" must be a strftime format of 1 to 100 bytes"};
      }
    }
    return clock;
  }

  static int EventType(const json& value, const std::string& at) {
    const std::string expected = "(expected 0 to 3 or one of: " + Join(EventTypeNames()) + ")";
    if (value.is_number_integer()) {
      const bool inRange = value.is_number_unsigned()
                               ? value.get<std::uint64_t>() <= 3
                               : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 3;
      if (inRange) return value.get<int>();
      throw Problem{at, "unknown event type " + value.dump() + " " + expected};
    }
    if (value.is_string()) {
      const std::vector<std::string>& names = EventTypeNames();
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == value.get<std::string>()) return static_cast<int>(i);
      }
      throw Problem{at, "unknown event type \"" + value.get<std::string>() + "\" " + expected};
    }
    throw Problem{
        at, std::string("the event type must be a number or a name, not ") + value.type_name()};
  }

  EventSpec Event(const json& value, const std::string& at) {
    RequireType(value, at, json::value_t::object, "an event must be an object");
    CheckKeys(value, at, {"type", "param1", "param2", "delay_ms", "repeat", "every_ms"});
    const json* type = Member(value, "type");
    if (type == nullptr) throw Problem{at, "an event needs a \"type\""};
    EventSpec event;
    event.type = EventType(*type, at + "/type");
    if (const json* text = Member(value, "param1")) event.param1 = Text(*text);
    if (const json* text = Member(value, "param2")) event.param2 = Text(*text);
    if (const json* delay = Member(value, "delay_ms")) {
      event.delay = std::chrono::milliseconds(
          Integer(*delay, at + "/delay_ms", "\"delay_ms\"", 0, kMaxDelayMs));
    }
    if (const json* repeat = Member(value, "repeat")) {
      event.repeat = static_cast<int>(Integer(*repeat, at + "/repeat", "\"repeat\"", 0, INT_MAX));
    }
    if (const json* every = Member(value, "every_ms")) {
      event.every = std::chrono::milliseconds(
          Integer(*every, at + "/every_ms", "\"every_ms\"", kMinEveryMs, kMaxDelayMs));
    }
    return event;
  }

  std::vector<EventSpec> Events(const json& value, const std::string& at) {
    std::vector<EventSpec> events;
    Array(value, at, "the events", [&](const json& item, const std::string& itemAt) {
      Collect([&] { events.push_back(Event(item, itemAt)); });
    });
    return events;
  }

  static std::map<int, std::string> Match(const json& value, const std::string& at) {
    RequireType(value, at, json::value_t::object,
                "\"match\" must be an object such as {\"p1\": \"x\"}");
    std::map<int, std::string> match;
    for (const auto& item : value.items()) {
      const std::string itemAt = at + "/" + PointerSegment(item.key());
      int index = 0;
      for (int i = 1; i <= kParamCount && index == 0; ++i) {
        if (item.key() == "p" + std::to_string(i)) index = i;
      }
      if (index == 0) {
        throw Problem{itemAt, "unknown parameter \"" + item.key() + "\" (expected p1 to p10)"};
      }
      if (item.value().is_number_integer()) {
        match[index - 1] = item.value().dump();
      } else {
        match[index - 1] = String(item.value(), itemAt, "a parameter to match");
      }
    }
    return match;
  }

  Rule OneRule(const json& value, const std::string& at) {
    Rule rule;
    if (value.is_string()) {
      rule.answer = value.get<std::string>();
      return rule;
    }
    RequireType(value, at, json::value_t::object,
                "a command's rule must be an answer text or an object");
    CheckKeys(value, at,
              {"match", "answer", "text", "integer", "error", "events", "cancel_events"});
    const char* answerKey = nullptr;
    for (const char* key : {"answer", "text", "integer", "error"}) {
      if (Member(value, key) == nullptr) continue;
      if (answerKey != nullptr) {
        throw Problem{at + "/" + key, std::string("a rule takes only one of \"answer\", \"text\", "
                                                  "\"integer\" and \"error\" (it has \"") +
                                          answerKey + "\" and \"" + key + "\")"};
      }
      answerKey = key;
    }
    if (const json* match = Member(value, "match")) rule.match = Match(*match, at + "/match");
    if (const json* answer = Member(value, "answer")) {
      rule.answer = String(*answer, at + "/answer", "\"answer\" (a tagged answer text)");
    }
    if (const json* text = Member(value, "text")) rule.answer = "A" + Text(*text);
    if (const json* integer = Member(value, "integer")) {
      rule.answer =
          "I" + std::to_string(Integer(*integer, at + "/integer", "\"integer\"", INT_MIN, INT_MAX));
    }
    if (const json* error = Member(value, "error")) {
      if (error->is_string()) {
        rule.answer = "E" + error->get<std::string>();
      } else if (!Bool(*error, at + "/error", "\"error\" (true or a text)")) {
        throw Problem{at + "/error", "\"error\" must be true or a text"};
      } else {
        rule.answer = "E";
      }
    }
    if (const json* events = Member(value, "events")) rule.events = Events(*events, at + "/events");
    if (const json* cancel = Member(value, "cancel_events")) {
      rule.cancelEvents = Bool(*cancel, at + "/cancel_events", "\"cancel_events\"");
    }
    return rule;
  }

  std::vector<Rule> Rules(const json& value, const std::string& at) {
    std::vector<Rule> rules;
    if (!value.is_array()) {
      rules.push_back(OneRule(value, at));
      return rules;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      Collect([&] { rules.push_back(OneRule(value[i], at + "/" + std::to_string(i))); });
    }
    return rules;
  }

  std::vector<Problem> problems_;
};

// Printable form of a parser message: control and non-ASCII bytes escaped,
// so that the error stays on one line.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::string Located(const std::string& source, TextPosition position, const std::string& problem) {
  return source + ":" + std::to_string(position.line) + ":" + std::to_string(position.column) +
         ": " + problem;
}

// The library's explanation without its "[json.exception.<kind>.<id>] "
// tag and, for syntax errors, its own "parse error at line L, column C: "
// prefix (the position is reported separately).
std::string ParserProblem(const nlohmann::json::exception& error) {
  std::string message = error.what();
  if (message.compare(0, 1, "[") == 0) {
    const std::size_t tagEnd = message.find("] ");
    if (tagEnd != std::string::npos) message.erase(0, tagEnd + 2);
  }
  if (message.compare(0, 11, "parse error") == 0) {
    const std::size_t colon = message.find(": ");
    if (colon != std::string::npos) message.erase(0, colon + 2);
  }
  return Printable(message);
}

// Finds where a parse stops for the errors that the parser reports without a
// position (a number too large for a double): the same parse, event by event.
class ErrorLocator : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception&) override {
    // `position` counts the characters read, up to the end of the token.
    offset = position >= lastToken.size() ? position - lastToken.size() : 0;
    found = true;
    return false;
  }

  bool found = false;
  std::size_t offset = 0;
};

// Where in `text` the parser gave up with `error`.
std::size_t ErrorOffset(const std::string& text, const nlohmann::json::exception& error) {
  if (const auto* parseError = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
    // `byte` counts the characters read, the offending one included.
    return parseError->byte > 0 ? parseError->byte - 1 : 0;
  }
  ErrorLocator locator;
  json::sax_parse(text, &locator, json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/true);
  return locator.found ? locator.offset : 0;
}

}  // namespace

namespace {

// A failure found before the document could be walked has one error.
ScenarioResult WithErrorList(ScenarioResult result) {
  if (result.errors.empty() && !result.error.empty()) result.errors.push_back(result.error);
  return result;
}

ScenarioResult ParseText(const std::string& text, const std::string& source) {
  ScenarioResult result;
  try {
    json document;
    try {
      document = json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::exception& error) {
      result.error =
          Located(source, PositionOfOffset(text, ErrorOffset(text, error)), ParserProblem(error));
      return result;
    }
    const JsonPositions positions(text);
    if (!positions.problem().empty()) {
      result.error = Located(source, positions.problem_position(), Printable(positions.problem()));
      return result;
    }
    Reader reader;
    Scenario scenario;
    std::vector<Problem> problems;
    try {
      scenario = reader.Read(document);
    } catch (const Problem& problem) {
      problems.push_back(problem);
    }
    problems.insert(problems.end(), reader.problems().begin(), reader.problems().end());
    // In the order of the file.
    std::vector<std::pair<TextPosition, std::string>> located;
    for (const Problem& problem : problems) {
      located.emplace_back(positions.Find(problem.pointer), Printable(problem.message));
    }
    std::stable_sort(located.begin(), located.end(), [](const auto& a, const auto& b) {
      return a.first.line != b.first.line ? a.first.line < b.first.line
                                          : a.first.column < b.first.column;
    });
    for (const auto& [position, message] : located) {
      result.errors.push_back(Located(source, position, message));
    }
    if (result.errors.empty()) {
      scenario.source = source;
      result.scenario = std::move(scenario);
    } else {
      result.error = result.errors.front();
    }
  } catch (const std::exception& error) {
    result.error = source + ": cannot read the scenario: " + Printable(error.what());
  }
  return result;
}

ScenarioResult FileError(const std::string& path, const std::string& problem) {
  ScenarioResult result;
  result.error = path + ": " + problem;
  return result;
}

// Closes a file descriptor at the end of its scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

ScenarioResult ReadFile(const std::string& path) {
  const std::string tooLarge = "the scenario file is larger than the limit of " +
                               std::to_string(kMaxScenarioFileBytes) + " bytes";
  // Opened without blocking, so that a FIFO without a writer is refused below
  // instead of waiting for one.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    const int error = errno;
    if (error == EISDIR) return FileError(path, "cannot open the scenario file: it is a directory");
    return FileError(path, std::string("cannot open the scenario file: ") + std::strerror(error));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return FileError(path, std::string("cannot read the scenario file: ") + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    return FileError(path, "cannot open the scenario file: it is a directory");
  }
  if (!S_ISREG(status.st_mode)) {
    return FileError(path, "cannot read the scenario file: it is not a regular file");
  }
  if (static_cast<std::uint64_t>(status.st_size) > kMaxScenarioFileBytes) {
    return FileError(path, tooLarge);
  }
  // The file may grow while it is read: one byte more than the limit is
  // enough to tell.
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t count = ::read(file.get(), chunk, sizeof(chunk));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      return FileError(path, std::string("cannot read the scenario file: ") + std::strerror(errno));
    }
    if (count == 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
    if (text.size() > kMaxScenarioFileBytes) return FileError(path, tooLarge);
  }
  return ParseText(text, path);
}

}  // namespace

ScenarioResult ParseScenario(const std::string& text, const std::string& source) {
  return WithErrorList(ParseText(text, source));
}

ScenarioResult LoadScenarioFile(const std::string& path) {
  return WithErrorList(ReadFile(path));
}

Scenario DefaultScenario() {
  ScenarioResult result = ParseScenario(DefaultScenarioText(), "built-in default scenario");
  return result.scenario ? std::move(*result.scenario) : Scenario();
}

}  // namespace sim
}  // namespace corvelle
