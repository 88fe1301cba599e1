/*
 * Checks a parsed scenario JSON document against the scenario format and reads it into a Scenario,
 * gathering every problem instead of stopping at the first. ReadScenarioDocument builds a Reader
 * over the caller's problem list, and Read walks the top-level keys. Helpers for the clock,
 * events, matches, responses and rules walk deeper, and each names the value it reads by a JSON
 * pointer such as "/commands/x/0/match/p1". A helper reports a fault by throwing a
 * ScenarioProblem; Collect wraps each separate read so that the throw drops only that value, while
 * unknown keys are noted without throwing.
 */
#include "simulator/scenario_reader.h"

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "simulator/base64.h"
#include "simulator/json_positions.h"
#include "simulator/names.h"

namespace corvelle {
namespace sim {
namespace {

using json = nlohmann::ordered_json;
using Problem = ScenarioProblem;

// 24 h × 60 × 60 × 1000 = 86,400,000 ms, the upper bound for both an event's "delay_ms" and its
// "every_ms".
constexpr std::int64_t kMaxDelayMs = 24LL * 60 * 60 * 1000;
// Lowest "every_ms" an event may take.
constexpr std::int64_t kMinEveryMs = 10;
// Number of parameter keys a "match" accepts, p1 through p10.
constexpr int kParamCount = 10;

// Joins with ", ", e.g. {"a", "b", "c"} gives "a, b, c"; an empty list gives "".
std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
  return joined;
}

// Walks the parsed document, filling the model and noting every Problem: a
// problem ends the reading of the value it is in (a key's value, a step, an
// event), and the reading goes on with the next one.  Only a value of the
// wrong kind (a rule that is not an object) ends the reading of what it holds.
class Reader {
 public:
  // Keeps a reference to the caller's vector, so that vector must outlive the Reader.
  explicit Reader(std::vector<Problem>* problems) : problems_(*problems) {}

  // Only the root-type check can throw out of Read; every later read sits inside Collect or only
  // appends problems.
  Scenario Read(const json& document) {
    Scenario scenario;
    // For the root, the pointer is "", so a key under it gets the pointer "/" plus its name.
    RequireType(document, "", json::value_t::object, "the scenario must be a JSON object");
    CheckKeys(document, "",
              {"description", "clock", "bookmarks", "bookmark_limit", "open", "on_open",
               "commands"});
    // Each top-level key is read in its own Collect, so a bad "clock" still leaves "commands" to
    // be read and checked.
    if (const json* value = Member(document, "description")) {
      Collect([&] { scenario.description = String(*value, "/description", "\"description\""); });
    }
    if (const json* value = Member(document, "clock")) {
      Collect([&] { scenario.clock = Clock(*value, "/clock"); });
    }
    if (const json* value = Member(document, "bookmarks")) {
      Collect([&] {
        // Bookmarks are never rejected one by one: Text turns a non-string item into its compact
        // JSON.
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
    // Checked after both keys are read, so if "bookmark_limit" failed to read, the scenario's
    // default limit is compared against the bookmark count instead.
    if (std::string problem =
            BookmarkLimitProblem(scenario.bookmarks.size(), scenario.bookmarkLimit);
        !problem.empty()) {
      // The problem is reported at the key that was actually given: the limit when present, else
      // the bookmarks.
      const bool limitGiven = Member(document, "bookmark_limit") != nullptr;
      problems_.push_back(
          Problem{limitGiven ? "/bookmark_limit" : "/bookmarks", std::move(problem)});
    }
    if (const json* value = Member(document, "open")) {
      Collect([&] {
        RequireType(*value, "/open", json::value_t::object,
                    "\"open\" must be an object such as {\"refuse\": true}");
        CheckKeys(*value, "/open", {"refuse"});
        if (const json* refuse = Member(*value, "refuse")) {
          scenario.refuseOpen = Bool(*refuse, "/open/refuse", "\"refuse\"");
        }
      });
    }
    if (const json* value = Member(document, "on_open")) {
      Collect([&] { scenario.onOpen = Events(*value, "/on_open"); });
    }
    if (const json* value = Member(document, "commands")) {
      Collect([&] {
        RequireType(*value, "/commands", json::value_t::object,
                    "\"commands\" must be an object of command names");
        // Each command name is read separately, so a faulty command leaves its neighbours in the
        // result.
        for (const auto& item : value->items()) {
          const std::string at = "/commands/" + PointerSegment(item.key());
          // The rules of an unknown command are checked all the same: their
          // problems are listed with it.
          const bool known = IsKnownCommand(item.key());
          if (!known) problems_.push_back(Problem{at, UnknownCommand(item.key())});
          Collect([&] {
            std::vector<Rule> rules = Rules(item.value(), at);
            // An unknown command's rules are read only for their problems and are then discarded.
            if (known) scenario.commands[item.key()] = std::move(rules);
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

  static std::string UnknownCommand(const std::string& name) {
    std::string message = "unknown command \"" + name + "\"";
    // The hint is added only when NearestKnownCommand returns a non-empty name.
    const std::string nearest = NearestKnownCommand(name);
    if (!nearest.empty()) message += " (did you mean \"" + nearest + "\"?)";
    return message;
  }

  // Returns a pointer into `object` that stays valid as long as the document does, or null when
  // the key is absent.
  static const json* Member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }

  static void RequireType(const json& value, const std::string& at, json::value_t type,
                          const std::string& message) {
    // The message ends with the actual type, e.g. "\"clock\" must be an object, not array".
    if (value.type() != type) throw Problem{at, message + ", not " + value.type_name()};
  }

  // Notes every unknown key; the known ones are read on.
  void CheckKeys(const json& object, const std::string& at,
                 std::initializer_list<const char*> allowed) {
    // Copies the list into a vector so that braced lists and the static key tables share one
    // check.
    CheckKeys(object, at, std::vector<const char*>(allowed.begin(), allowed.end()));
  }
  void CheckKeys(const json& object, const std::string& at, const std::vector<const char*>& allowed) {
    std::vector<std::string> names(allowed.begin(), allowed.end());
    for (const auto& item : object.items()) {
      bool known = false;
      for (const std::string& name : names) known = known || name == item.key();
      // An unknown key is noted at its own pointer, e.g. "/clok" at the root, and no exception is
      // thrown, so the known keys beside it are still read.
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
    // Uses compact output with no indent; the replace handler substitutes invalid UTF-8 in strings
    // rather than throwing, so 42 gives "42" and {"a":1} gives {"a":1}.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  // The bytes of a "..._b64" value: standard base64 with padding.
  static std::string Base64Bytes(const json& value, const std::string& at, const std::string& key) {
    const std::string what = "\"" + key + "\" must be standard base64 (RFC 4648, with padding)";
    RequireType(value, at, json::value_t::string, what);
    // An empty optional means the text is not valid padded base64, and both that and a non-string
    // give the same message.
    std::optional<std::string> bytes = DecodeBase64(value.get<std::string>());
    if (!bytes) throw Problem{at, what};
    return *bytes;
  }

  // A text of an event: "<key>" as Text reads it, or "<key>_b64" exactly.
  static void EventText(const json& event, const std::string& at, const std::string& key,
                        std::string* text) {
    const json* readable = Member(event, key.c_str());
    const json* exact = Member(event, (key + "_b64").c_str());
    // Both forms at once are reported at the "_b64" key; when neither is present, `text` keeps
    // whatever value it had.
    if (readable != nullptr && exact != nullptr) {
      throw Problem{at + "/" + key + "_b64",
                    "an event takes only one of \"" + key + "\" and \"" + key + "_b64\""};
    }
    if (readable != nullptr) *text = Text(*readable);
    if (exact != nullptr) *text = Base64Bytes(*exact, at + "/" + key + "_b64", key + "_b64");
  }

  static bool Bool(const json& value, const std::string& at, const std::string& what) {
    RequireType(value, at, json::value_t::boolean, what + " must be true or false");
    return value.get<bool>();
  }

  static std::int64_t Integer(const json& value, const std::string& at, const std::string& what,
                              std::int64_t low, std::int64_t high) {
    const std::string range =
        what + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high);
    // Floats and non-numbers are rejected here, with their type in the message.
    if (!value.is_number_integer()) throw Problem{at, range + ", not " + value.type_name()};
    // An unsigned value above INT64_MAX would wrap when read as int64_t, so it is compared as
    // unsigned first; e.g. 18446744073709551615 is rejected here and never converted.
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
    // Each item gets its index as a pointer, e.g. "/bookmarks/2", and an item that throws ends the
    // whole walk unless `each` catches it itself.
    for (std::size_t i = 0; i < value.size(); ++i) each(value[i], at + "/" + std::to_string(i));
  }

  ClockSpec Clock(const json& value, const std::string& at) {
    RequireType(value, at, json::value_t::object, "\"clock\" must be an object");
    CheckKeys(value, at, {"epoch", "ticking", "utc_offset_minutes", "local_time_format"});
    ClockSpec clock;
    // Each clock key has its own Collect, so a bad epoch still leaves "ticking" and the others to
    // be read.
    if (const json* epoch = Member(value, "epoch")) {
      Collect([&] {
        clock.epoch = Integer(*epoch, at + "/epoch", "\"epoch\"", 0, 253402300799);  // to 9999
      });
    }
    if (const json* ticking = Member(value, "ticking")) {
      Collect([&] { clock.ticking = Bool(*ticking, at + "/ticking", "\"ticking\""); });
    }
    if (const json* offset = Member(value, "utc_offset_minutes")) {
      Collect([&] {
        // ±1440 minutes is ±24 hours, and both bounds fit an int.
        clock.utcOffsetMinutes = static_cast<int>(
            Integer(*offset, at + "/utc_offset_minutes", "\"utc_offset_minutes\"", -1440, 1440));
      });
    }
    if (const json* format = Member(value, "local_time_format")) {
      Collect([&] {
        clock.localTimeFormat =
            String(*format, at + "/local_time_format", "\"local_time_format\"");
        // The length is counted in bytes, not characters, by std::string::size.
        if (clock.localTimeFormat.empty() || clock.localTimeFormat.size() > 100) {
          throw Problem{at + "/local_time_format",
                        "\"local_time_format\" must be a strftime format of 1 to 100 bytes"};
        }
      });
    }
    return clock;
  }

  // Accepts either the number 0 to 3 or a name from EventTypeNames, whose index in that list is
  // the type's number.
  static int EventType(const json& value, const std::string& at) {
    const std::string expected = "(expected 0 to 3 or one of: " + Join(EventTypeNames()) + ")";
    if (value.is_number_integer()) {
      // An unsigned value is compared as uint64_t so a huge one is not narrowed first; e.g. -1
      // fails the signed branch, giving "unknown event type -1 (expected …)".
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
    // Floats, booleans, objects and null all end here, e.g. 2.5 gives "...not number".
    throw Problem{
        at, std::string("the event type must be a number or a name, not ") + value.type_name()};
  }

  EventSpec Event(const json& value, const std::string& at) {
    RequireType(value, at, json::value_t::object, "an event must be an object");
    CheckKeys(value, at,
              {"type", "param1", "param2", "param1_b64", "param2_b64", "delay_ms", "repeat",
               "every_ms", "burst"});
    EventSpec event;
    if (const json* type = Member(value, "type")) {
      Collect([&] { event.type = EventType(*type, at + "/type"); });
    } else {
      problems_.push_back(Problem{at, "an event needs a \"type\""});
    }
    // Each param is read in its own Collect, so a bad "param1_b64" still lets "param2" be read.
    Collect([&] { EventText(value, at, "param1", &event.param1); });
    Collect([&] { EventText(value, at, "param2", &event.param2); });
    if (const json* delay = Member(value, "delay_ms")) {
      Collect([&] {
        event.delay = std::chrono::milliseconds(
            Integer(*delay, at + "/delay_ms", "\"delay_ms\"", 0, kMaxDelayMs));
      });
    }
    if (const json* repeat = Member(value, "repeat")) {
      Collect([&] {
        event.repeat =
            static_cast<int>(Integer(*repeat, at + "/repeat", "\"repeat\"", 0, INT_MAX));
      });
    }
    if (const json* every = Member(value, "every_ms")) {
      Collect([&] {
        event.every = std::chrono::milliseconds(
            Integer(*every, at + "/every_ms", "\"every_ms\"", kMinEveryMs, kMaxDelayMs));
      });
    }
    if (const json* burst = Member(value, "burst")) {
      Collect([&] {
        event.burst =
            static_cast<int>(Integer(*burst, at + "/burst", "\"burst\"", 1, kMaxBurst));
      });
    }
    return event;
  }

  std::vector<EventSpec> Events(const json& value, const std::string& at) {
    std::vector<EventSpec> events;
    Array(value, at, "the events", [&](const json& item, const std::string& itemAt) {
      // An event that throws is left out while the rest of the list is kept.
      Collect([&] { events.push_back(Event(item, itemAt)); });
    });
    return events;
  }

  std::map<int, std::string> Match(const json& value, const std::string& at) {
    RequireType(value, at, json::value_t::object,
                "\"match\" must be an object such as {\"p1\": \"x\"}");
    std::map<int, std::string> match;
    for (const auto& item : value.items()) {
      Collect([&] {
        // Keys map to zero-based indices: "p1" becomes 0 and "p10" becomes 9; anything else, such
        // as "p0" or "p11", is rejected.
        const std::string itemAt = at + "/" + PointerSegment(item.key());
        int index = 0;
        // The loop stops at the first matching name, because index is no longer 0.
        for (int i = 1; i <= kParamCount && index == 0; ++i) {
          if (item.key() == "p" + std::to_string(i)) index = i;
        }
        if (index == 0) {
          throw Problem{itemAt, "unknown parameter \"" + item.key() + "\" (expected p1 to p10)"};
        }
        if (item.value().is_number_integer()) {
          // An integer is matched by its JSON text, e.g. 7 is stored as "7"; any other non-string
          // is rejected by String.
          match[index - 1] = item.value().dump();
        } else {
          match[index - 1] = String(item.value(), itemAt, "a parameter to match");
        }
      });
    }
    return match;
  }

  // The keys of a rule that say how it answers; a step of a sequence takes
  // them too.
  static const std::vector<const char*>& ResponseKeys() {
    // A function-local static is built once on first use and then shared by OneRule, CheckKeys and
    // ReadResponse.
    static const std::vector<const char*> keys = {
        "answer", "answer_b64", "text", "integer", "error", "events", "cancel_events",
        "delay_ms", "gone_ms"};
    return keys;
  }
  // A rule's keys: what it matches, how it answers, or its steps.
  static const std::vector<const char*>& RuleKeys() {
    // Holds "match", then every response key, then "sequence", which is the full set of keys a
    // plain rule may carry.
    static const std::vector<const char*> keys = [] {
      std::vector<const char*> all;
      all.reserve(ResponseKeys().size() + 2);
      all.push_back("match");
      for (const char* key : ResponseKeys()) all.push_back(key);
      all.push_back("sequence");
      return all;
    }();
    return keys;
  }

  // Reads the answer keys of a rule or a step into `response`.
  void ReadResponse(const json& value, const std::string& at, Response* response) {
    const char* answerKey = nullptr;
    // The first pass only reports clashes between answer keys; each clash is reported at the later
    // key, and the earlier key found is the one named.
    for (const char* key : {"answer", "answer_b64", "text", "integer", "error"}) {
      if (Member(value, key) == nullptr) continue;
      if (answerKey != nullptr) {
        problems_.push_back(Problem{at + "/" + key,
                                    std::string("a rule takes only one of \"answer\", "
                                                "\"answer_b64\", \"text\", \"integer\" and "
                                                "\"error\" (it has \"") +
                                        answerKey + "\" and \"" + key + "\")"});
        continue;
      }
      answerKey = key;
    }
    // Every answer key present is still read in order, so when several clash the last one read
    // wins, but a problem is already on the list.
    if (const json* answer = Member(value, "answer")) {
      Collect([&] {
        // "answer" is taken as an already tagged answer text, while the keys below add a tag: "A"
        // for text, "I" for an integer and "E" for an error.
        response->answer = String(*answer, at + "/answer", "\"answer\" (a tagged answer text)");
      });
    }
    if (const json* answer = Member(value, "answer_b64")) {
      Collect([&] { response->answer = Base64Bytes(*answer, at + "/answer_b64", "answer_b64"); });
    }
    // Text never throws, so this needs no Collect; e.g. {"text": 5} gives "A5".
    if (const json* text = Member(value, "text")) response->answer = "A" + Text(*text);
    if (const json* integer = Member(value, "integer")) {
      Collect([&] {
        // The integer 5 becomes "I5".
        response->answer = "I" + std::to_string(Integer(*integer, at + "/integer", "\"integer\"",
                                                        INT_MIN, INT_MAX));
      });
    }
    if (const json* error = Member(value, "error")) {
      Collect([&] {
        if (error->is_string()) {
          response->answer = "E" + error->get<std::string>();
        } else if (!Bool(*error, at + "/error", "\"error\" (true or a text)")) {
          throw Problem{at + "/error", "\"error\" must be true or a text"};
        } else {
          response->answer = "E";
        }
      });
    }
    if (const json* events = Member(value, "events")) {
      Collect([&] { response->events = Events(*events, at + "/events"); });
    }
    if (const json* cancel = Member(value, "cancel_events")) {
      Collect([&] {
        response->cancelEvents = Bool(*cancel, at + "/cancel_events", "\"cancel_events\"");
      });
    }
    if (const json* delay = Member(value, "delay_ms")) {
      Collect([&] {
        response->delay = std::chrono::milliseconds(
            Integer(*delay, at + "/delay_ms", "\"delay_ms\"", 0, kMaxAnswerDelayMs));
      });
    }
    if (const json* gone = Member(value, "gone_ms")) {
      Collect([&] {
        response->goneAfter = std::chrono::milliseconds(
            Integer(*gone, at + "/gone_ms", "\"gone_ms\"", 0, kMaxGoneMs));
      });
    }
  }

  Rule OneRule(const json& value, const std::string& at) {
    Rule rule;
    // The string shorthand is the rule's tagged answer text as it stands, matching everything,
    // with no events and no delay.
    if (value.is_string()) {
      rule.answer = value.get<std::string>();
      return rule;
    }
    RequireType(value, at, json::value_t::object,
                "a command's rule must be an answer text or an object");
    CheckKeys(value, at, RuleKeys());
    if (const json* match = Member(value, "match")) {
      Collect([&] { rule.match = Match(*match, at + "/match"); });
    }
    const json* sequence = Member(value, "sequence");
    if (sequence == nullptr) {
      // A Rule is passed as a Response here, so a plain rule's answer keys land in the rule
      // itself.
      ReadResponse(value, at, &rule);
      return rule;
    }
    // The steps say how the rule answers; the rule itself says only what it
    // matches.
    for (const char* key : ResponseKeys()) {
      if (Member(value, key) != nullptr) {
        problems_.push_back(Problem{at + "/" + key, std::string("a rule with a \"sequence\" takes \"") +
                                                        key + "\" in its steps, not beside them"});
      }
    }
    Array(*sequence, at + "/sequence", "\"sequence\"", [&](const json& item, const std::string& itemAt) {
      // A bad step is dropped while the steps after it are still read.
      Collect([&] {
        RequireType(item, itemAt, json::value_t::object, "a step of a sequence must be an object");
        CheckKeys(item, itemAt, ResponseKeys());
        Response step;
        ReadResponse(item, itemAt, &step);
        rule.sequence.push_back(std::move(step));
      });
    });
    // Checked after the walk; a non-array "sequence" has already thrown inside Array, so only an
    // empty array gets this message.
    if (sequence->empty()) {
      throw Problem{at + "/sequence", "\"sequence\" must have at least one step"};
    }
    return rule;
  }

  std::vector<Rule> Rules(const json& value, const std::string& at) {
    std::vector<Rule> rules;
    // A command's value may be one rule or an array of rules, and a non-array counts as a single
    // rule.
    if (!value.is_array()) {
      rules.push_back(OneRule(value, at));
      return rules;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Each rule has its own Collect, so a faulty rule is dropped and the rest keep their order.
      Collect([&] { rules.push_back(OneRule(value[i], at + "/" + std::to_string(i))); });
    }
    return rules;
  }

  std::vector<Problem>& problems_;
};

}  // namespace

// Problems are appended, never cleared, so the caller must start with an empty list to tell
// whether this document had any.
Scenario ReadScenarioDocument(const json& document, std::vector<ScenarioProblem>* problems) {
  Reader reader(problems);
  try {
    return reader.Read(document);
  } catch (const Problem& problem) {
    problems->push_back(problem);  // the document is not an object
    // A document that is not an object gives an empty default Scenario.
    return Scenario();
  }
}

}  // namespace sim
}  // namespace corvelle
