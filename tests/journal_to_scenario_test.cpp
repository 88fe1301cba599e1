// corvelle-journal-to-scenario's conversion: journals (captures and the
// simulated service's own) into scenarios, and the scenario answering as the
// journal shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "simulator/base64.h"
#include "simulator/journal_to_scenario.h"
#include "simulator/scenario.h"

namespace corvelle::test {
namespace {

using Json = nlohmann::ordered_json;
using sim::ConversionOptions;
using sim::JournalToScenario;

// Starts from default options with only `delays` set and lets ParseMatchOption apply `text` on
// top. A rejected text fails the calling test, and the unparsed options come back so the test can
// still run and report further mismatches.
ConversionOptions Matching(const std::string& text, bool delays = true) {
  ConversionOptions options;
  options.delays = delays;
  std::optional<ConversionOptions> parsed = sim::ParseMatchOption(text, options);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(options);
}

// The "commands" and "on_open" of the scenario made from `journal`.
Json Converted(const std::string& journal, const ConversionOptions& options = {}) {
  // Every conversion here names its journal "j.jsonl", so expected errors, warnings and the
  // description all use that name. The description is checked and then removed, so each case's
  // expected JSON holds only what the journal decides.
  const sim::ConversionResult result = JournalToScenario(journal, "j.jsonl", options);
  EXPECT_EQ(result.error, "");
  // Returning null JSON avoids parsing an empty scenario text. The caller's comparison then fails
  // visibly instead of the parse throwing.
  if (!result.error.empty()) return Json();
  Json scenario = Json::parse(result.scenario);
  EXPECT_EQ(scenario["description"], "made by corvelle-journal-to-scenario from j.jsonl");
  scenario.erase("description");
  return scenario;
}

const char kOpen[] =
    R"({"seq":1,"ms":0,"kind":"service","capture":true})"
    "\n"
    R"({"seq":2,"ms":0,"kind":"open","connection":1,"name":"Corvelle","version":"1.0","credential":"Corvelle|********|"})"
    "\n";

// The header of a simulated service's own journal. It names its scenario, and its channel opens at
// 3 ms.
const char kSimulatorOpen[] =
    R"({"seq":1,"ms":0,"kind":"service","scenario":"slow.json"})"
    "\n"
    R"({"seq":2,"ms":3,"kind":"open","connection":1,"name":"Corvelle","version":"1.0","credential":"<redacted>"})"
    "\n";

// `params` and `answer` are spliced in as raw JSON text, so callers pass arrays and quoted
// strings. For example, Execute(3, "SetAppInfo", R"(["","","",""])", R"("I0")") yields
// {"ms":3,"kind":"execute","connection":1,"command":"SetAppInfo","params":["","","",""],"answer":"I0","took_ms":0}.
// No "seq" is written.
std::string Execute(long long ms, const std::string& command, const std::string& params,
                    const std::string& answer, long long took = 0) {
  return R"({"ms":)" + std::to_string(ms) + R"(,"kind":"execute","connection":1,"command":")" +
         command + R"(","params":)" + params + R"(,"answer":)" + answer + R"(,"took_ms":)" +
         std::to_string(took) + "}\n";
}

// `param1` goes between quotes unescaped, so it must be plain text with no quote or backslash.
// `param2` is always empty.
std::string Event(long long ms, int type, const std::string& param1, int connection = 1) {
  return R"({"ms":)" + std::to_string(ms) + R"(,"kind":"event","connection":)" +
         std::to_string(connection) + R"(,"type":)" + std::to_string(type) + R"(,"param1":")" +
         param1 + R"(","param2":""})" + "\n";
}

// One row of a table test: a journal and options in, the scenario JSON out.
struct ConversionCase {
  const char* what;
  std::string journal;
  ConversionOptions options;
  const char* expected;  // the scenario without its description
};

TEST(JournalToScenario, MakesOneRulePerCommandAndParametersWithItsAnswersInTurn) {
  // The parameters most cases share, so their rules match on p1 "1" and p2 "2".
  const std::string four = R"(["1","2","",""])";
  const std::vector<ConversionCase> cases = {
      {"each answer in the form one would write: integer, text as JSON, text, error",
       std::string(kOpen) + Execute(3, "SetAppInfo", R"(["","","",""])", R"("I0")") +
           Execute(5, "GetCategory", four, R"("A[\"News\",\"Sports\"]")") +
           Execute(6, "GetLocalTime", R"(["0","0","0","0"])", R"("A2026-12-13 15:00")") +
           Execute(7, "SyncDB", R"(["1","0","0","0","0","","","","",""])", R"("E")") +
           Execute(8, "Initialize", R"(["a","1.0","",""])", R"("I+1")"),
       {},
       R"({"commands":{
         "SetAppInfo":{"match":{"p1":"","p2":"","p3":"","p4":""},"integer":0},
         "GetCategory":{"match":{"p1":"1","p2":"2","p3":"","p4":""},"text":["News","Sports"]},
         "GetLocalTime":{"match":{"p1":"0","p2":"0","p3":"0","p4":"0"},"text":"2026-12-13 15:00"},
         "SyncDB":{"match":{"p1":"1","p2":"0","p3":"0","p4":"0","p5":"0","p6":"","p7":"","p8":"","p9":"","p10":""},"error":true},
         "Initialize":{"match":{"p1":"a","p2":"1.0","p3":"","p4":""},"answer":"I+1"}}})"},
      {"different answers to the same call in turn; repeats at the end collapse; other "
       "parameters their own rule",
       std::string(kOpen) + Execute(1, "SyncDB", four, R"("I0")") +
           Execute(2, "SyncDB", four, R"("I0")") + Execute(3, "SyncDB", four, R"("E")") +
           Execute(4, "SyncDB", four, R"("E")") + Execute(5, "SyncDB", four, R"("E")") +
           Execute(6, "SyncDB", R"(["9","2","",""])", R"("I1")"),
       {},
       R"({"commands":{"SyncDB":[
         {"match":{"p1":"1","p2":"2","p3":"","p4":""},
          "sequence":[{"integer":0},{"integer":0},{"error":true}]},
         {"match":{"p1":"9","p2":"2","p3":"","p4":""},"integer":1}]}})"},
      {"matched on fewer parameters, the answers of all calls in turn",
       std::string(kOpen) + Execute(1, "GetCategory", four, R"("A1")") +
           Execute(2, "GetCategory", R"(["1","7","",""])", R"("A2")") +
           Execute(3, "GetCategory", R"(["3","7","",""])", R"("A3")"),
       Matching("p1"),
       R"({"commands":{"GetCategory":[
         {"match":{"p1":"1"},"sequence":[{"text":1},{"text":2}]},
         {"match":{"p1":"3"},"text":3}]}})"},
      {"matched on the command alone", std::string(kOpen) + Execute(1, "GetCategory", four, R"("A1")"),
       Matching("none"), R"({"commands":{"GetCategory":{"text":1}}})"},
      {"answers delayed as long as they took, events at their time after the command; "
       "events before any command on the first channel's opening",
       std::string(kOpen) + Event(40, 2, "welcome") +
           Execute(100, "StartCorvelle", four, R"("I0")", 35) + Event(100, 2, "during") +
           Event(350, 0, "later") + Execute(400, "StopCorvelle", four, R"("I0")"),
       {},
       R"({"on_open":[{"type":"OnNotifyClosecaption","param1":"welcome","delay_ms":40}],
         "commands":{
         "StartCorvelle":{"match":{"p1":"1","p2":"2","p3":"","p4":""},"integer":0,"delay_ms":35,
           "events":[{"type":"OnNotifyClosecaption","param1":"during"},
                     {"type":"OnNotifyNamedEntity","param1":"later","delay_ms":250}]},
         "StopCorvelle":{"match":{"p1":"1","p2":"2","p3":"","p4":""},"integer":0}}})"},
      {"without delays; the same answer with other events is another step",
       std::string(kOpen) + Execute(10, "SyncDB", four, R"("I0")", 20) + Event(30, 3, "0") +
           Execute(50, "SyncDB", four, R"("I0")", 20),
       Matching("all", false),
       R"({"commands":{"SyncDB":{"match":{"p1":"1","p2":"2","p3":"","p4":""},"sequence":[
         {"integer":0,"events":[{"type":"OnNotifySyncComplete","param1":"0","delay_ms":20}]},
         {"integer":0}]}}})"},
      {"an event written before the answer it followed (a capture) still follows it",
       std::string(kOpen) + Event(21, 3, "done") + Execute(20, "SyncDB", four, R"("I0")", 5),
       {},
       R"({"commands":{"SyncDB":{"match":{"p1":"1","p2":"2","p3":"","p4":""},"integer":0,
         "delay_ms":5,"events":[{"type":"OnNotifySyncComplete","param1":"done","delay_ms":1}]}}})"},
      {"a simulated service's own journal, with its notes; events after a close left out",
       R"({"seq":1,"ms":0,"kind":"service","scenario":"built-in default scenario"})"
       "\n"
       R"({"seq":2,"ms":3,"kind":"open","connection":1,"name":"Corvelle","version":"1.0","credential":"Corvelle|********|"})"
       "\n"
       R"({"seq":3,"ms":5,"kind":"execute","connection":1,"command":"SetAppInfo","params":["","","",""],"answer":"I0"})"
       "\n"
       R"({"seq":4,"ms":9,"kind":"note","text":"page reloaded"})"
       "\n"
       R"({"seq":5,"ms":10,"kind":"close","connection":1})"
       "\n",
       Matching("none"), R"({"commands":{"SetAppInfo":{"integer":0}}})"},
      {"a simulated service's journal: its scripted delays are the answers' delays",
       std::string(kSimulatorOpen) +
           R"({"seq":3,"ms":5,"kind":"execute","connection":1,"command":"SyncDB","params":[],"answer":"I0","delay_ms":250})"
           "\n"
           R"({"seq":4,"ms":300,"kind":"execute","connection":1,"command":"SyncDB","params":[],"answer":"E","delay_ms":700000,"gone":true})"
           "\n",
       Matching("none"),
       R"({"commands":{"SyncDB":{"sequence":[{"integer":0,"delay_ms":250},
         {"error":true,"delay_ms":600000}]}}})"},
      {"a simulated service's journal without delays",
       std::string(kSimulatorOpen) +
           R"({"seq":3,"ms":5,"kind":"execute","connection":1,"command":"SyncDB","params":[],"answer":"I0","delay_ms":250})"
           "\n",
       Matching("none", false), R"({"commands":{"SyncDB":{"integer":0}}})"},
      {"a simulated service that refused every channel refuses them in the scenario",
       R"({"seq":1,"ms":0,"kind":"service","scenario":"refusing.json"})"
       "\n"
       R"({"seq":2,"ms":3,"kind":"open","connection":1,"name":"Corvelle","version":"1.0","credential":"<redacted>","refused":true})"
       "\n"
       R"({"seq":3,"ms":9,"kind":"open","connection":2,"name":"Corvelle","version":"1.0","credential":"<redacted>","refused":true})"
       "\n",
       {}, R"({"open":{"refuse":true},"commands":{}})"},
  };
  // Both sides are dumped from ordered JSON, so key order counts as well as content. The trace
  // names the failing row.
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Converted(c.journal, c.options).dump(), Json::parse(c.expected).dump());
  }
}

TEST(JournalToScenario, TextsPassThroughByteExactWhateverTheyHold) {
  // The explicit length keeps the embedded NUL; a plain C string would stop at it.
  const std::string answer("A\xFF\x00\xC3\xA9", 5);
  // Twelve bytes: the two-byte overlong sequence followed by ten bytes of text.
  const std::string param1("\xC0\x80 not UTF-8", 12);
  const std::string journal =
      std::string(kOpen) +
      R"({"ms":5,"kind":"execute","connection":1,"command":"GetCategory","params":["1","2","\ufffd",""],)"
      R"("answer":"A\ufffd\u0000\u00e9","took_ms":0,"params_b64":["MQ==","Mg==","/w==",""],)"
      R"("answer_b64":")" +
      sim::EncodeBase64(answer) +
      R"("})"
      "\n"
      R"({"ms":6,"kind":"event","connection":1,"type":2,"param1":"\ufffd\ufffd not UTF-8","param2":"x\u0000y",)"
      R"("param1_b64":")" +
      sim::EncodeBase64(param1) + R"(","param2_b64":"eAB5"})" + "\n";
  // Matching on p1 and p2 only keeps p3, whose byte is not UTF-8, out of the rule. The output
  // therefore shows only the answer's and events' byte handling.
  const sim::ConversionResult result = JournalToScenario(journal, "j.jsonl", Matching("p1,p2"));
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(Json::parse(result.scenario)["commands"].dump(),
            Json::parse(R"({"GetCategory":{"match":{"p1":"1","p2":"2"},"answer_b64":"Qf8Aw6k=",)"
                        R"("events":[{"type":"OnNotifyClosecaption","param1_b64":"wIAgbm90IFVURi04",)"
                        R"("param2":"x\u0000y","delay_ms":1}]}})")
                .dump());
  // Read back, the scenario holds the very bytes.
  const sim::ScenarioResult read = sim::ParseScenario(result.scenario, "made.json");
  // A parse failure may fill either `errors` or `error`; the first available message is shown.
  ASSERT_TRUE(read.scenario) << (read.errors.empty() ? read.error : read.errors[0]);
  const std::vector<sim::Rule>& rules = read.scenario->commands.at("GetCategory");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].answer, answer);
  ASSERT_EQ(rules[0].events.size(), 1u);
  EXPECT_EQ(rules[0].events[0].param1, param1);
  EXPECT_EQ(rules[0].events[0].param2, std::string("x\0y", 3));
}

TEST(JournalToScenario, ABadRecordIsNamedByItsLine) {
  const struct {
    std::string journal;
    const char* error;
  } cases[] = {
      {std::string(kOpen) + "\nnot json\n", "j.jsonl:4: not a JSON record"},
      {std::string(kOpen) + "[1]\n", "j.jsonl:3: a record must be a JSON object"},
      {std::string(kOpen) + R"({"ms":1,"kind":"execute","connection":1,"command":"Nope","params":[],"answer":"I0"})",
       "j.jsonl:3: \"Nope\" is not a command of the service"},
      {std::string(kOpen) + R"({"ms":1,"kind":"execute","connection":1,"command":"SyncDB","params":[1],"answer":"I0"})",
       "j.jsonl:3: \"params[0]\" must be a string"},
      {std::string(kOpen) + R"({"ms":1,"kind":"execute","connection":1,"command":"SyncDB","params":[],"answer_b64":"QQ="})",
       "j.jsonl:3: \"answer_b64\" is not standard base64"},
      {std::string(kOpen) + R"({"kind":"event","connection":1,"type":2,"param1":"","param2":""})",
       "j.jsonl:3: \"ms\" must be an integer"},
      {std::string(kOpen) + R"({"ms":1,"kind":"event","connection":1,"type":2,"param1":""})",
       "j.jsonl:3: \"param2\" must be a string"},
      // A scenario refuses every channel or none.
      {std::string(kSimulatorOpen) +
           R"({"seq":3,"ms":9,"kind":"open","connection":2,"name":"","version":"","credential":"","refused":true})",
       "j.jsonl:3: \"refused\": the service refused this channel but not the one opened on line "
       "2; a scenario refuses every channel or none"},
      {R"({"seq":1,"ms":3,"kind":"open","connection":1,"name":"","version":"","credential":"","refused":true})"
       "\n"
       R"({"seq":2,"ms":3,"kind":"note","text":"page reloaded"})"
       "\n"
       R"({"seq":3,"ms":9,"kind":"open","connection":2,"name":"","version":"","credential":""})",
       "j.jsonl:1: \"refused\": the service refused this channel but not the one opened on line "
       "3; a scenario refuses every channel or none"},
      {R"({"seq":1,"ms":3,"kind":"open","connection":1,"refused":1})",
       "j.jsonl:1: \"refused\" must be true or false"},
  };
  // Default options throughout; the record's content alone must cause the error.
  for (const auto& c : cases) {
    const sim::ConversionResult result = JournalToScenario(c.journal, "j.jsonl", {});
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.scenario, "");
  }
}

// Records a scenario cannot express give warnings, not errors, and the conversion still succeeds.
// Here they are a failed library Open, an event of type 9, and an event on connection 7, which was
// never opened.
TEST(JournalToScenario, WhatNoScenarioCanHoldIsLeftOutWithAWarning) {
  const sim::ConversionResult result = JournalToScenario(
      std::string(kOpen) +
          R"({"seq":3,"ms":0,"kind":"note","connection":1,"text":"the library's Open failed","open_failed":true})"
          "\n" +
          Event(5, 9, "odd") + Event(6, 2, "stray", 7),
      "j.jsonl", {});
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{
                "j.jsonl:3: the library refused this channel; the scenario does not (add "
                "{\"open\": {\"refuse\": true}} for that)",
                "j.jsonl:4: an event of type 9 reaches no callback and is left out",
                "j.jsonl:5: an event of a channel that is not open is left out"}));
  // All three records are left out, and there are no execute records, so no command rule is made.
  EXPECT_EQ(Json::parse(result.scenario)["commands"], Json::object());
}

// "on_open" is the same for every channel: the first channel's opening
// events.  What another channel got before its first command is left out
// where it differs from them.
TEST(JournalToScenario, EventsBeforeALaterChannelsFirstCommandAreLeftOutWithAWarning) {
  const std::string second =
      R"({"seq":8,"ms":100,"kind":"open","connection":2,"name":"Corvelle","version":"1.0","credential":"Corvelle|********|"})"
      "\n";
  const std::string firstChannel = std::string(kOpen) + Event(40, 2, "welcome") +
                                   Execute(50, "SyncDB", R"(["1"])", R"("I0")");
  // Each case checks the warnings for channel 2's early events, while on_open stays the first
  // channel's. A channel-2 event matches only if type, text and delay since its opening all agree.
  // "welcome" at 141 ms is 41 ms after 100 and is warned about; at 140 ms it is 40 ms after and
  // passes.
  const struct {
    const char* what;
    std::string journal;
    std::vector<std::string> warnings;
  } cases[] = {
      {"another event", firstChannel + second + Event(110, 2, "other", 2),
       {"j.jsonl:6: an event of channel 2 before its first command is left out (the scenario "
        "raises the first channel's opening events, \"on_open\", on every channel)"}},
      {"the same event later after the opening",
       firstChannel + second + Event(141, 2, "welcome", 2),
       {"j.jsonl:6: an event of channel 2 before its first command is left out (the scenario "
        "raises the first channel's opening events, \"on_open\", on every channel)"}},
      {"one more than the first channel had",
       firstChannel + second + Event(140, 2, "welcome", 2) + Event(150, 2, "more", 2),
       {"j.jsonl:7: an event of channel 2 before its first command is left out (the scenario "
        "raises the first channel's opening events, \"on_open\", on every channel)"}},
      {"the first channel's opening events again (a page reloaded): nothing left out",
       firstChannel + R"({"ms":90,"kind":"close","connection":1})" "\n" + second +
           Event(140, 2, "welcome", 2),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const sim::ConversionResult result = JournalToScenario(c.journal, "j.jsonl", Matching("none"));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.warnings, c.warnings);
    // In every case on_open is built from channel 1 alone, whatever channel 2 got.
    EXPECT_EQ(Json::parse(result.scenario)["on_open"].dump(),
              Json::parse(R"([{"type":"OnNotifyClosecaption","param1":"welcome","delay_ms":40}])")
                  .dump());
  }
}

// A final line with no line break is treated as cut off. It is warned about and skipped, and the
// records before it are converted as usual.
TEST(JournalToScenario, ALastLineCutOffIsLeftOutWithAWarningAndTheRestConverted) {
  const std::string whole =
      std::string(kOpen) + Execute(3, "SetAppInfo", R"(["","","",""])", R"("I0")");
  const std::string cut = Execute(5, "SyncDB", R"(["1","0","0","0"])", R"("I0")").substr(0, 40);
  const std::string first = std::string(kOpen).substr(0, 20);
  const struct {
    const char* what;
    std::string journal;
    const char* cutLine;
    const char* commands;
  } cases[] = {
      {"a record cut in the middle", whole + cut, "4",
       R"({"SetAppInfo":{"match":{"p1":"","p2":"","p3":"","p4":""},"integer":0}})"},
      {"the first record cut", first, "1", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const sim::ConversionResult result = JournalToScenario(c.journal, "j.jsonl", {});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{std::string("j.jsonl:") + c.cutLine +
                                       ": the last line is cut off (no line break ends it) and "
                                       "is left out"});
    EXPECT_EQ(Json::parse(result.scenario)["commands"], Json::parse(c.commands));
  }
  // A cut line that is not the last is a bad record, as ever.
  EXPECT_EQ(JournalToScenario(whole + cut + "\n", "j.jsonl", {}).error,
            "j.jsonl:4: not a JSON record");
}

TEST(JournalToScenario, EventsFollowTheCommandSentBeforeThemAndDroppedOnesAreLeftOut) {
  // The event at 20 ms was written before SyncDB was sent (seq 4, SyncDB
  // sent after seq 4), in the same millisecond: it followed GetEpochTime.
  // The event of seq 6 never reached the page.
  const std::string journal =
      std::string(kOpen) +
      R"({"seq":3,"ms":10,"kind":"execute","connection":1,"command":"GetEpochTime","params":["0","0","0","0"],"answer":"I0","sent_after_seq":2})"
      "\n"
      R"({"seq":4,"ms":20,"kind":"event","connection":1,"type":2,"param1":"first","param2":""})"
      "\n"
      R"({"seq":5,"ms":20,"kind":"execute","connection":1,"command":"SyncDB","params":["0","0","0","0"],"answer":"I0","sent_after_seq":4})"
      "\n"
      R"({"seq":6,"ms":30,"kind":"event","connection":1,"type":2,"param1":"lost","param2":""})"
      "\n"
      R"({"seq":7,"ms":30,"kind":"dropped","connection":1,"event_seq":6,"reason":"the channel is closing"})"
      "\n";
  // Matching "none" keeps the expected rules short; rules here differ only by their events.
  const sim::ConversionResult result = JournalToScenario(journal, "j.jsonl", Matching("none"));
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{"j.jsonl:6: an event the plug-in did not deliver (the "
                                     "channel is closing) is left out"});
  EXPECT_EQ(Json::parse(result.scenario)["commands"].dump(),
            Json::parse(R"({"GetEpochTime":{"integer":0,"events":[
                {"type":"OnNotifyClosecaption","param1":"first","delay_ms":10}]},
              "SyncDB":{"integer":0}})")
                .dump());
}

// A valid match option is "all", "none", or a comma-separated list of distinct lowercase names p1
// through p10. Empty items, repeats, upper case, bare numbers and names outside 1..10 are
// rejected.
TEST(JournalToScenario, MatchOptionTakesAllNoneOrDistinctParameters) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"all", true},     {"none", true},  {"p1", true},  {"p1,p10", true},
               {"p0", false},     {"p11", false},  {"", false},   {"p1,,p2", false},
               {"p1,p1", false},  {"P1", false},   {"1", false}};
  for (const auto& c : cases) {
    // Only validity is checked here, so default options are passed in.
    EXPECT_EQ(sim::ParseMatchOption(c.text, {}).has_value(), c.valid) << c.text;
  }
}

// The byte-exact keys of a scenario, as the service reads them.
TEST(ScenarioBytes, AnswerAndEventTextsInBase64AreTheirBytesExactly) {
  // The event type is given by number here (2), and the empty "param2_b64" decodes to an empty
  // string. The expected values are spelled out with explicit lengths so that NUL and 0xFF bytes
  // survive.
  const sim::ScenarioResult read = sim::ParseScenario(
      R"({"on_open": [{"type": 2, "param1_b64": "/w==", "param2_b64": ""}],
          "commands": {"GetCategory": {"answer_b64": "QQD/"}}})",
      "bytes.json");
  ASSERT_TRUE(read.scenario) << read.error;
  EXPECT_EQ(read.scenario->commands.at("GetCategory").at(0).answer, std::string("A\0\xFF", 3));
  EXPECT_EQ(read.scenario->onOpen.at(0).param1, "\xFF");
  EXPECT_EQ(read.scenario->onOpen.at(0).param2, "");

  // Each message begins with file:line:column of the offending value. Only this prefix is
  // compared, so the rest of the message may say more.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {R"({"commands": {"Initialize": {"answer_b64": "QQ="}}})",
       "bytes.json:1:30: \"answer_b64\" must be standard base64 (RFC 4648, with padding)"},
      {R"({"commands": {"Initialize": {"answer_b64": 5}}})",
       "bytes.json:1:30: \"answer_b64\" must be standard base64 (RFC 4648, with padding), not "
       "number"},
      {R"({"commands": {"Initialize": {"answer": "I0", "answer_b64": "STA="}}})",
       "bytes.json:1:46: a rule takes only one of"},
      {R"({"on_open": [{"type": 2, "param1": "a", "param1_b64": "YQ=="}]})",
       "bytes.json:1:41: an event takes only one of \"param1\" and \"param1_b64\""},
      {R"({"on_open": [{"type": 2, "param2_b64": "YQ"}]})",
       "bytes.json:1:26: \"param2_b64\" must be standard base64"},
  };
  for (const auto& c : bad) {
    const sim::ScenarioResult result = sim::ParseScenario(c.text, "bytes.json");
    EXPECT_FALSE(result.scenario) << c.text;
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
  }
}

// Only canonical RFC 4648 text decodes. It must have full padding, no bits left in the last group,
// padding only at the end, and the standard alphabet. Each valid case must also re-encode to
// exactly the same text, which proves the encoder writes that canonical form.
TEST(Base64, DecodesOnlyStandardPaddedBase64) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},         {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")}, {"Zm9v", std::string("foo")},
      {"AP/+", std::string("\0\xFF\xFE", 3)},
      {"Zg", std::nullopt},        {"Zg=", std::nullopt},
      {"Zh==", std::nullopt},      // bits left over after the last byte
      {"Z===", std::nullopt},      {"=g==", std::nullopt},
      {"Zg==Zg==", std::nullopt},  {"AP_-", std::nullopt},  // the URL alphabet
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sim::DecodeBase64(c.text), c.bytes) << c.text;
    // Round trip only for inputs that decode; rejected ones have no bytes to encode.
    if (c.bytes) {
      EXPECT_EQ(sim::EncodeBase64(*c.bytes), c.text);
    }
  }
}

}  // namespace
}  // namespace corvelle::test
