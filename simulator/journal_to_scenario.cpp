#include "simulator/journal_to_scenario.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "simulator/base64.h"
#include "simulator/names.h"
#include "simulator/parse_errors.h"
#include "simulator/scenario.h"

namespace corvelle {
namespace sim {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kParamCount = 10;
// The longest delay of an event a scenario takes (of an answer: kMaxAnswerDelayMs).
constexpr long long kMaxEventDelayMs = 24LL * 60 * 60 * 1000;

// A problem of the journal at one line; the conversion stops at the first.
struct LineProblem {
  std::size_t line;
  std::string problem;
};

struct Event {
  long long type = 0;
  std::string param1;
  std::string param2;
  long long delayMs = 0;
  bool operator==(const Event& other) const {
    return type == other.type && param1 == other.param1 && param2 == other.param2 &&
           delayMs == other.delayMs;
  }
};

// One answer of a rule, with the events that followed it.
struct Step {
  std::string answer;
  long long delayMs = 0;
  std::vector<Event> events;
  bool operator==(const Step& other) const {
    return answer == other.answer && delayMs == other.delayMs && events == other.events;
  }
};

struct MadeRule {
  std::string command;
  std::map<int, std::string> match;  // parameter index (0-based) -> text
  std::vector<std::size_t> steps;
};

// A record of the journal that the scenario needs.
struct Record {
  std::size_t line = 0;
  std::optional<long long> seq;
  long long ms = 0;
  std::string kind;  // open, execute, event, close, dropped
  long long connection = 0;
  std::string command;
  std::vector<std::string> params;
  std::string answer;
  // How long the answer took (a capture's "took_ms"), or was delayed by the
  // scenario (a simulated service's "delay_ms").
  long long answerDelayMs = 0;
  // An open of a simulated service that refused the channel.
  bool refused = false;
  long long type = 0;
  std::string param1;
  std::string param2;
  // An execute of a capture: the seq of the last record before it was sent.
  std::optional<long long> sentAfterSeq;
  // A dropped record: the event's seq, and why.
  long long eventSeq = 0;
  std::string reason;
};

const Json* Member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

long long Integer(const Json& record, const char* key, std::size_t line) {
  const Json* value = Member(record, key);
  if (value == nullptr || !value->is_number_integer()) {
    throw LineProblem{line, std::string("\"") + key + "\" must be an integer"};
  }
  return value->get<long long>();
}

// The bytes of a text: its "<key>_b64" field when there is one (exact),
// else the readable field.
std::string Bytes(const Json* readable, const Json* exact, const std::string& key,
                  std::size_t line) {
  if (exact != nullptr) {
    std::optional<std::string> bytes;
    if (exact->is_string()) bytes = DecodeBase64(exact->get<std::string>());
    if (!bytes) throw LineProblem{line, "\"" + key + "_b64\" is not standard base64"};
    return *bytes;
  }
  if (readable == nullptr || !readable->is_string()) {
    throw LineProblem{line, "\"" + key + "\" must be a string"};
  }
  return readable->get<std::string>();
}

std::string Text(const Json& record, const char* key, std::size_t line) {
  return Bytes(Member(record, key), Member(record, (std::string(key) + "_b64").c_str()), key,
               line);
}

std::vector<std::string> Params(const Json& record, std::size_t line) {
  const Json* readable = Member(record, "params");
  const Json* exact = Member(record, "params_b64");
  const Json* list = exact != nullptr ? exact : readable;
  const std::string key = exact != nullptr ? "params_b64" : "params";
  if (list == nullptr || !list->is_array() || list->size() > kParamCount) {
    throw LineProblem{line, "\"" + key + "\" must be a list of at most 10 texts"};
  }
  std::vector<std::string> params;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    params.push_back(exact != nullptr ? Bytes(nullptr, &item, "params[" + std::to_string(i) + "]",
                                              line)
                                      : Bytes(&item, nullptr, "params[" + std::to_string(i) + "]",
                                              line));
  }
  return params;
}

std::optional<Record> ReadRecord(const Json& json, std::size_t line) {
  if (!json.is_object()) throw LineProblem{line, "a record must be a JSON object"};
  const Json* kind = Member(json, "kind");
  if (kind == nullptr || !kind->is_string()) throw LineProblem{line, "\"kind\" must be a text"};
  Record record;
  record.line = line;
  record.kind = kind->get<std::string>();
  if (record.kind != "open" && record.kind != "execute" && record.kind != "event" &&
      record.kind != "close" && record.kind != "dropped") {
    return std::nullopt;  // the first line, notes: nothing to answer or raise
  }
  if (Member(json, "seq") != nullptr) record.seq = Integer(json, "seq", line);
  record.ms = Integer(json, "ms", line);
  record.connection = Integer(json, "connection", line);
  if (record.kind == "open") {
    if (const Json* refused = Member(json, "refused")) {
      if (!refused->is_boolean()) throw LineProblem{line, "\"refused\" must be true or false"};
      record.refused = refused->get<bool>();
    }
  }
  if (record.kind == "dropped") {
    record.eventSeq = Integer(json, "event_seq", line);
    const Json* reason = Member(json, "reason");
    if (reason != nullptr && reason->is_string()) record.reason = reason->get<std::string>();
  }
  if (record.kind == "execute") {
    const Json* command = Member(json, "command");
    if (command == nullptr || !command->is_string()) {
      throw LineProblem{line, "\"command\" must be a text"};
    }
    record.command = command->get<std::string>();
    if (!IsKnownCommand(record.command)) {
      throw LineProblem{line, "\"" + Printable(record.command) + "\" is not a command of the service"};
    }
    record.params = Params(json, line);
    record.answer = Text(json, "answer", line);
    for (const char* key : {"took_ms", "delay_ms"}) {
      if (Member(json, key) != nullptr) {
        record.answerDelayMs = Integer(json, key, line);
        break;
      }
    }
    if (Member(json, "sent_after_seq") != nullptr) {
      record.sentAfterSeq = Integer(json, "sent_after_seq", line);
    }
  } else if (record.kind == "event") {
    record.type = Integer(json, "type", line);
    record.param1 = Text(json, "param1", line);
    record.param2 = Text(json, "param2", line);
  }
  return record;
}

// A text in the scenario: as it is when it is UTF-8, else its base64 under
// "<key>_b64".
void PutText(Json& object, const std::string& key, const std::string& bytes) {
  if (IsUtf8(bytes)) {
    object[key] = bytes;
  } else {
    object[key + "_b64"] = EncodeBase64(bytes);
  }
}

// The answer in the form one would write by hand where that form gives the
// same bytes back: "error", "integer", "text"; else "answer" (or
// "answer_b64").
void PutAnswer(Json& object, const std::string& answer) {
  if (!IsUtf8(answer) || answer.empty()) {
    PutText(object, "answer", answer);
    return;
  }
  const std::string rest = answer.substr(1);
  switch (answer[0]) {
    case 'E':
      if (rest.empty()) {
        object["error"] = true;
      } else {
        object["error"] = rest;
      }
      return;
    case 'I': {
      char* end = nullptr;
      const long long value = std::strtoll(rest.c_str(), &end, 10);
      if (!rest.empty() && end == rest.c_str() + rest.size() && value >= INT_MIN &&
          value <= INT_MAX && std::to_string(value) == rest) {
        object["integer"] = value;
        return;
      }
      break;
    }
    case 'A': {
      // A JSON text written compactly reads back as the same text.
      const Json parsed = Json::parse(rest, nullptr, false);
      if (!parsed.is_discarded() && !parsed.is_string() &&
          parsed.dump(-1, ' ', false, Json::error_handler_t::replace) == rest) {
        object["text"] = parsed;
      } else {
        object["text"] = rest;
      }
      return;
    }
    default:
      break;
  }
  object["answer"] = answer;
}

Json EventJson(const Event& event) {
  Json json = {{"type", EventTypeNames()[static_cast<std::size_t>(event.type)]}};
  if (!event.param1.empty()) PutText(json, "param1", event.param1);
  if (!event.param2.empty()) PutText(json, "param2", event.param2);
  if (event.delayMs > 0) json["delay_ms"] = event.delayMs;
  return json;
}

Json StepJson(const Step& step) {
  Json json = Json::object();
  PutAnswer(json, step.answer);
  if (step.delayMs > 0) json["delay_ms"] = step.delayMs;
  if (!step.events.empty()) {
    Json events = Json::array();
    for (const Event& event : step.events) events.push_back(EventJson(event));
    json["events"] = std::move(events);
  }
  return json;
}

// Something the scenario leaves out, said with its line of the journal.
struct Warning {
  std::size_t line;
  std::string text;
};

// The records the scenario needs, in the file's order, and whether the
// service refused the channels.
struct JournalRecords {
  std::vector<Record> records;
  bool refuseOpen = false;
};

// Reads the journal's lines into records.  A bad record throws its
// LineProblem; what is left out on the way is added to `warnings`.
JournalRecords ReadRecords(const std::string& text, std::vector<Warning>& warnings) {
  JournalRecords journal;
  // The first channel opened and the first refused: a scenario refuses every
  // channel or none, so a journal may not hold both.
  std::optional<std::size_t> acceptedLine;
  std::optional<std::size_t> refusedLine;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool lastUnended = end == std::string::npos;
    if (lastUnended) end = text.size();
    ++line;
    const std::string content = text.substr(start, end - start);
    start = end + 1;
    if (content.find_first_not_of(" \t\r") == std::string::npos) continue;
    const Json json = Json::parse(content, nullptr, false);
    if (json.is_discarded() && lastUnended) {
      // What a writer stopped in the middle of a line leaves (a full disk,
      // a killed process): the records before it are whole.
      warnings.push_back(
          {line, "the last line is cut off (no line break ends it) and is left out"});
      break;
    }
    if (json.is_discarded()) throw LineProblem{line, "not a JSON record"};
    if (json.is_object() && json.value("open_failed", false) == true) {
      warnings.push_back({line, "the library refused this channel; the scenario does not (add "
                                "{\"open\": {\"refuse\": true}} for that)"});
    }
    std::optional<Record> record = ReadRecord(json, line);
    if (!record) continue;
    if (record->kind == "open") {
      std::optional<std::size_t>& same = record->refused ? refusedLine : acceptedLine;
      const std::optional<std::size_t>& other = record->refused ? acceptedLine : refusedLine;
      if (other) {
        throw LineProblem{record->refused ? line : *other,
                          "\"refused\": the service refused this channel but not the one opened "
                          "on line " +
                              std::to_string(record->refused ? *other : line) +
                              "; a scenario refuses every channel or none"};
      }
      if (!same) same = line;
    }
    journal.records.push_back(std::move(*record));
  }
  journal.refuseOpen = refusedLine.has_value();
  return journal;
}

// What the scenario answers and raises: the rules with their steps, and the
// events raised when a channel opens.
struct Replay {
  std::vector<Step> steps;
  std::vector<MadeRule> rules;
  std::vector<Event> onOpen;
};

// Takes out the "dropped" records and the events they name (a capture notes
// the events the plug-in did not deliver, by their seq): the page never saw
// them, so the scenario does not raise them.
void LeaveOutDroppedEvents(std::vector<Record>& records, std::vector<Warning>& warnings) {
  std::map<long long, std::string> droppedEvents;
  for (const Record& record : records) {
    if (record.kind == "dropped") droppedEvents[record.eventSeq] = record.reason;
  }
  records.erase(std::remove_if(records.begin(), records.end(),
                               [&](const Record& record) {
                                 if (record.kind == "dropped") return true;
                                 if (record.kind != "event" || !record.seq) return false;
                                 const auto found = droppedEvents.find(*record.seq);
                                 if (found == droppedEvents.end()) return false;
                                 warnings.push_back({record.line,
                                                     "an event the plug-in did not deliver (" +
                                                         Printable(found->second) +
                                                         ") is left out"});
                                 return true;
                               }),
                records.end());
}

// Puts the records in the order things happened.  A capture says where each
// command was sent among the records (the seq of the last record before it):
// an event written after that came after the command, also one written
// before the answer came back.  A journal without that (the simulated
// service's, an older capture) is put in time order, an execute before the
// events of its millisecond.
void PutInOrderSent(std::vector<Record>& records) {
  const bool sentOrderKnown =
      std::all_of(records.begin(), records.end(), [](const Record& record) {
        return record.seq && (record.kind != "execute" || record.sentAfterSeq);
      });
  if (sentOrderKnown) {
    const auto place = [](const Record& record) {
      return record.kind == "execute" ? 2 * *record.sentAfterSeq + 1 : 2 * *record.seq;
    };
    std::stable_sort(records.begin(), records.end(),
                     [&](const Record& a, const Record& b) { return place(a) < place(b); });
  } else {
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
      if (a.ms != b.ms) return a.ms < b.ms;
      return (a.kind == "execute") > (b.kind == "execute");
    });
  }
}

// The rule that answers the command of `record`: the one made for its
// command and matched parameters, or a new one.
MadeRule& RuleFor(std::vector<MadeRule>& rules, const Record& record,
                  const ConversionOptions& options) {
  std::map<int, std::string> match;
  for (int i = 0; i < static_cast<int>(record.params.size()); ++i) {
    const bool matched =
        !options.matchParams || std::find(options.matchParams->begin(),
                                          options.matchParams->end(),
                                          i + 1) != options.matchParams->end();
    if (matched) match[i] = record.params[static_cast<std::size_t>(i)];
  }
  auto rule = std::find_if(rules.begin(), rules.end(), [&](const MadeRule& r) {
    return r.command == record.command && r.match == match;
  });
  if (rule == rules.end()) rule = rules.insert(rules.end(), MadeRule{record.command, match, {}});
  return *rule;
}

// Makes a step of every command and gives each event to what it came after
// on its channel: the channel's last command, or its opening.
Replay AttributeEvents(std::vector<Record> records, const ConversionOptions& options,
                       std::vector<Warning>& warnings) {
  LeaveOutDroppedEvents(records, warnings);
  PutInOrderSent(records);

  // The events each channel got before its first command, with their lines,
  // in the order the channels opened.
  struct Opening {
    long long connection = 0;
    std::vector<std::pair<std::size_t, Event>> events;
  };
  std::vector<Opening> openings;
  // Per open channel, what its next events follow: its opening (no step) or
  // the step of its last command, and that record's time.
  struct Trigger {
    std::optional<std::size_t> step;
    long long ms = 0;
    std::size_t opening = 0;
  };
  std::map<long long, Trigger> triggers;
  Replay replay;
  for (const Record& record : records) {
    if (record.kind == "open") {
      triggers[record.connection] = Trigger{std::nullopt, record.ms, openings.size()};
      openings.push_back(Opening{record.connection, {}});
    } else if (record.kind == "close") {
      triggers.erase(record.connection);
    } else if (record.kind == "execute") {
      Step step;
      step.answer = record.answer;
      if (options.delays) {
        step.delayMs = std::min<long long>(record.answerDelayMs, kMaxAnswerDelayMs);
      }
      replay.steps.push_back(std::move(step));
      RuleFor(replay.rules, record, options).steps.push_back(replay.steps.size() - 1);
      Trigger& trigger = triggers[record.connection];
      trigger.step = replay.steps.size() - 1;
      trigger.ms = record.ms;
    } else {  // event
      if (!IsEventType(record.type)) {
        warnings.push_back({record.line, "an event of type " + std::to_string(record.type) +
                                             " reaches no callback and is left out"});
        continue;
      }
      const auto trigger = triggers.find(record.connection);
      if (trigger == triggers.end()) {
        warnings.push_back({record.line, "an event of a channel that is not open is left out"});
        continue;
      }
      Event event{record.type, record.param1, record.param2,
                  std::min(std::max(record.ms - trigger->second.ms, 0LL), kMaxEventDelayMs)};
      if (trigger->second.step) {
        replay.steps[*trigger->second.step].events.push_back(std::move(event));
      } else {
        openings[trigger->second.opening].events.emplace_back(record.line, std::move(event));
      }
    }
  }

  // "on_open" is the same for every channel: the first one's.  Another
  // channel's opening event is raised only where the first channel had the
  // same one in its place.
  if (openings.empty()) return replay;
  for (const auto& lineAndEvent : openings.front().events) {
    replay.onOpen.push_back(lineAndEvent.second);
  }
  for (std::size_t channel = 1; channel < openings.size(); ++channel) {
    const auto& events = openings[channel].events;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (i < replay.onOpen.size() && events[i].second == replay.onOpen[i]) continue;
      warnings.push_back({events[i].first,
                          "an event of channel " + std::to_string(openings[channel].connection) +
                              " before its first command is left out (the scenario raises the "
                              "first channel's opening events, \"on_open\", on every channel)"});
    }
  }
  return replay;
}

// The scenario's JSON text, checked; or the error that keeps it from being
// made.
ConversionResult WriteScenario(const Replay& replay, bool refuseOpen, const std::string& source) {
  ConversionResult result;
  Json commands = Json::object();
  for (const MadeRule& rule : replay.rules) {
    std::vector<Step> ruleSteps;
    for (std::size_t index : rule.steps) ruleSteps.push_back(replay.steps[index]);
    // After the last step the last answers again: repeats at the end go.
    while (ruleSteps.size() > 1 &&
           ruleSteps[ruleSteps.size() - 1] == ruleSteps[ruleSteps.size() - 2]) {
      ruleSteps.pop_back();
    }
    Json json = Json::object();
    if (!rule.match.empty()) {
      Json match = Json::object();
      for (const auto& [index, param] : rule.match) {
        if (!IsUtf8(param)) {
          result.error = PrintablePath(source) + ": a parameter of \"" + rule.command +
                         "\" is not UTF-8 and cannot be matched (try --match without p" +
                         std::to_string(index + 1) + ")";
          return result;
        }
        match["p" + std::to_string(index + 1)] = param;
      }
      json["match"] = std::move(match);
    }
    if (ruleSteps.size() == 1) {
      json.update(StepJson(ruleSteps[0]));
    } else {
      Json sequence = Json::array();
      for (const Step& step : ruleSteps) sequence.push_back(StepJson(step));
      json["sequence"] = std::move(sequence);
    }
    Json& entry = commands[rule.command];
    if (entry.is_null()) {
      entry = std::move(json);
    } else {
      if (!entry.is_array()) entry = Json::array({std::move(entry)});
      entry.push_back(std::move(json));
    }
  }

  Json scenario = {{"description", "made by corvelle-journal-to-scenario from " +
                                       PrintablePath(source)}};
  if (refuseOpen) scenario["open"] = {{"refuse", true}};
  if (!replay.onOpen.empty()) {
    Json events = Json::array();
    for (const Event& event : replay.onOpen) events.push_back(EventJson(event));
    scenario["on_open"] = std::move(events);
  }
  scenario["commands"] = std::move(commands);
  result.scenario = scenario.dump(2) + "\n";

  // What is made must be a scenario the service takes: a failure here is
  // never handed out as a scenario.
  const ScenarioResult check = ParseScenario(result.scenario, source);
  if (!check.scenario) {
    result.error = PrintablePath(source) + ": the scenario made from it is not valid: " +
                   (check.errors.empty() ? check.error : check.errors.front());
    result.scenario.clear();
  }
  return result;
}

}  // namespace

std::optional<ConversionOptions> ParseMatchOption(const std::string& text,
                                                  ConversionOptions options) {
  if (text == "all") {
    options.matchParams.reset();
    return options;
  }
  std::vector<int> params;
  if (text != "none") {
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
      int index = 0;
      for (int i = 1; i <= kParamCount; ++i) {
        if (item == "p" + std::to_string(i)) index = i;
      }
      if (index == 0 || std::find(params.begin(), params.end(), index) != params.end()) {
        return std::nullopt;
      }
      params.push_back(index);
    }
    if (params.empty()) return std::nullopt;
  }
  options.matchParams = std::move(params);
  return options;
}

ConversionResult JournalToScenario(const std::string& text, const std::string& source,
                                   const ConversionOptions& options) {
  ConversionResult result;
  std::vector<Warning> warnings;
  try {
    JournalRecords journal = ReadRecords(text, warnings);
    const Replay replay = AttributeEvents(std::move(journal.records), options, warnings);
    result = WriteScenario(replay, journal.refuseOpen, source);
  } catch (const LineProblem& problem) {
    result.error = PrintablePath(source) + ":" + std::to_string(problem.line) + ": " +
                   problem.problem;
  }
  // In the journal's order, each with its line.
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  for (const Warning& warning : warnings) {
    result.warnings.push_back(PrintablePath(source) + ":" + std::to_string(warning.line) + ": " +
                              warning.text);
  }
  return result;
}

}  // namespace sim
}  // namespace corvelle
