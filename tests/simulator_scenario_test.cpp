// Scenario files: the one-line errors with file, line and column, every
// problem of a file in its order, and which files are read at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "simulator/scenario.h"
#include "simulator_support.h"

namespace {

using corvelle::sim::Journal;
using corvelle::sim::ParseScenario;
using corvelle::sim::ScenarioResult;
using corvelle::sim::Service;
using namespace corvelle::sim::testing_support;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// --- Bad scenarios

TEST(ScenarioTest, BadScenariosGiveOneLineNamingFileLineAndProblem) {
  // One bad scenario: its text, where the error must point, and part of the message it must carry.
  struct Case {
    const char* what;
    std::string text;
    std::string position;  // "line:column"
    std::string problem;
  };
  const Case cases[] = {
      {"empty file", "", "1:1", "syntax error"},
      {"trailing comma", "{\n  \"commands\": {\n    \"Initialize\": \"I0\",\n  }\n}", "4:3",
       "syntax error while parsing object key"},
      {"unclosed object", "{\n  \"commands\": {\n", "3:1", "unexpected end of input"},
      {"raw line break in a text", "{\"description\": \"a\nb\"}", "1:19",
       "control character U+000A"},
      {"bad UTF-8", "{\"description\": \"\xff\"}", "1:18", "ill-formed UTF-8 byte"},
      {"not an object", "[1, 2]", "1:1", "the scenario must be a JSON object, not array"},
      {"unknown top-level key", "{\n  \"comands\": {}\n}", "2:3", "unknown key \"comands\""},
      {"unknown command", "{\"commands\": {\n \"GetCategry\": \"A\"}}", "2:2",
       "unknown command \"GetCategry\" (did you mean \"GetCategory\"?)"},
      {"unknown rule key", "{\"commands\": {\"GetCategory\": [\"A\",\n  {\"answr\": \"Ax\"}]}}",
       "2:4", "unknown key \"answr\""},
      {"answer of the wrong type", "{\"commands\": {\"Initialize\": {\"answer\": 5}}}", "1:30",
       "\"answer\" (a tagged answer text) must be a string, not number"},
      {"two answers", "{\"commands\": {\"Initialize\": {\"answer\": \"I0\", \"integer\": 1}}}",
       "1:46", "only one of"},
      {"integer out of range", "{\"commands\": {\"Initialize\": {\"integer\": 2147483648}}}",
       "1:30", "\"integer\" must be an integer from -2147483648 to 2147483647"},
      {"unknown parameter", "{\"commands\": {\"Initialize\": {\"match\": {\"p11\": \"x\"}}}}",
       "1:40", "unknown parameter \"p11\""},
      {"unknown event type number", "{\"on_open\": [\n  {\"type\": 7}]}", "2:4",
       "unknown event type 7"},
      {"unknown event type name", "{\"on_open\": [{\"type\": \"OnNotifyFoo\"}]}", "1:15",
       "unknown event type \"OnNotifyFoo\""},
      {"event without a type", "{\"on_open\": [{\"param1\": \"x\"}]}", "1:14",
       "an event needs a \"type\""},
      {"negative delay", "{\"on_open\": [{\"type\": 0, \"delay_ms\": -1}]}", "1:26",
       "\"delay_ms\" must be an integer from 0"},
      {"repeat as text", "{\"on_open\": [{\"type\": 0, \"repeat\": \"3\"}]}", "1:26",
       "\"repeat\" must be an integer from 0 to 2147483647, not string"},
      {"period too short", "{\"on_open\": [{\"type\": 0, \"every_ms\": 0}]}", "1:26",
       "\"every_ms\" must be an integer from 10"},
      {"clock of the wrong type", "{\"clock\": \"now\"}", "1:2",
       "\"clock\" must be an object, not string"},
      {"duplicate key", "{\"commands\": {\"Initialize\": \"I0\",\n  \"Initialize\": \"I1\"}}",
       "2:3", "duplicate key \"Initialize\""},
      {"number too large for a double", "{\n  \"bookmark_limit\": 1e999}", "2:21",
       "number overflow parsing '1e999'"},
      {"negative number too large", "{\"commands\": {\"Initialize\": {\"integer\": -1E+400}}}",
       "1:41", "number overflow parsing '-1E+400'"},
      {"deep nesting", "{\"description\": " + std::string(70, '[') + std::string(70, ']') + "}",
       "1:80", "nesting deeper than 64 levels"},
      // The parser would take a NUL byte for the end of the text.
      {"NUL byte, then more", std::string("{}\0 \"commands\": 7", 17), "1:3", "a NUL byte"},
      {"NUL byte in a text", std::string("{\"description\": \"a\0b\"}", 22), "1:19",
       "a NUL byte"},
      // The store at start holds at most bookmark_limit entries, as a change of
      // the state by hand is checked.
      {"more bookmarks than the limit", "{\"bookmarks\": [\"a\", \"b\"],\n \"bookmark_limit\": 1}",
       "2:2", "more bookmarks (2) than the limit of 1"},
      // Answer delays and answers in sequence.
      {"answer delay beyond the limit", "{\"commands\": {\"Initialize\": {\"delay_ms\": 600001}}}",
       "1:30", "\"delay_ms\" must be an integer from 0 to 600000"},
      {"answer delay as text", "{\"commands\": {\"Initialize\": {\"delay_ms\": \"5\"}}}", "1:30",
       "\"delay_ms\" must be an integer from 0 to 600000, not string"},
      {"sequence beside an answer",
       "{\"commands\": {\"Initialize\": {\"integer\": 1,\n  \"sequence\": [{}]}}}", "1:30",
       "a rule with a \"sequence\" takes \"integer\" in its steps, not beside them"},
      {"sequence beside a delay",
       "{\"commands\": {\"Initialize\": {\"sequence\": [{}],\n  \"delay_ms\": 5}}}", "2:3",
       "takes \"delay_ms\" in its steps"},
      {"empty sequence", "{\"commands\": {\"Initialize\": {\"sequence\": []}}}", "1:30",
       "\"sequence\" must have at least one step"},
      {"sequence not an array", "{\"commands\": {\"Initialize\": {\"sequence\": {}}}}", "1:30",
       "\"sequence\" must be an array, not object"},
      {"step as a text", "{\"commands\": {\"Initialize\": {\"sequence\": [\"I0\"]}}}", "1:43",
       "a step of a sequence must be an object, not string"},
      {"unknown key in a step",
       "{\"commands\": {\"Initialize\": {\"sequence\": [{},\n  {\"match\": {}}]}}}", "2:4",
       "unknown key \"match\" (expected one of: answer, answer_b64, text, integer, error, "
       "events, cancel_events, delay_ms, gone_ms)"},
      {"two answers in a step",
       "{\"commands\": {\"Initialize\": {\"sequence\": [{\"text\": \"a\", \"error\": true}]}}}",
       "1:57", "a rule takes only one of"},
      // The service's failures.
      {"open not an object", "{\"open\": true}", "1:2", "\"open\" must be an object"},
      {"unknown key in open", "{\"open\": {\"refused\": true}}", "1:11",
       "unknown key \"refused\" (expected one of: refuse)"},
      {"refuse as text", "{\"open\": {\"refuse\": \"yes\"}}", "1:11", "\"refuse\" must be true or false"},
      {"negative gone_ms", "{\"commands\": {\"StopCorvelle\": {\"gone_ms\": -1}}}", "1:32",
       "\"gone_ms\" must be an integer from 0 to 86400000"},
      {"gone_ms beside a sequence",
       "{\"commands\": {\"StopCorvelle\": {\"sequence\": [{}], \"gone_ms\": 5}}}", "1:50",
       "takes \"gone_ms\" in its steps"},
      {"burst of none", "{\"on_open\": [{\"type\": 0, \"burst\": 0}]}", "1:26",
       "\"burst\" must be an integer from 1 to 10000"},
      {"burst too large", "{\"on_open\": [{\"type\": 0, \"burst\": 10001}]}", "1:26",
       "\"burst\" must be an integer from 1 to 10000"},
      {"bad event in a step",
       "{\"commands\": {\"SyncDB\": {\"sequence\": [{\"events\": [{\"type\": 4}]}]}}}", "1:52",
       "unknown event type 4"},
  };
  // Every case must fail with a single line that starts with the file name and position.
  for (const Case& c : cases) {
    // The path only names the text in messages; nothing is read from it.
    const ScenarioResult result = ParseScenario(c.text, "/tmp/page.json");
    EXPECT_FALSE(result.scenario.has_value()) << c.what;
    // rfind from position 0 can only match at the very beginning, so this checks that the error
    // starts with "/tmp/page.json:line:column: ".
    EXPECT_EQ(result.error.rfind("/tmp/page.json:" + c.position + ": ", 0), 0u)
        << c.what << ": " << result.error;
    EXPECT_THAT(result.error, HasSubstr(c.problem)) << c.what;
    // No line break in the message, even when the text holds one inside a string, as in the raw
    // line break case.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << c.what;
    // "json.exception" begins the messages of nlohmann's exceptions; none of that wording may
    // reach the user.
    EXPECT_THAT(result.error, Not(HasSubstr("json.exception"))) << c.what;
  }
}

// A misspelt command name gets the nearest known one on its line; a name
// that is no near miss of any gets no guess.
TEST(ScenarioTest, UnknownCommandNamesTheNearestKnownOne) {
  const struct {
    const char* name;
    const char* hint;  // "" for none
  } cases[] = {
      {"GetCategry", "GetCategory"},    // a letter left out
      {"getcategory", "GetCategory"},   // case counts: two edits
      {"Initialise", "Initialize"},     // a letter changed
      {"SyncDb", "SyncDB"},             // short: two edits at most
      {"Sync", "SyncDB"},
      {"StartCorvellle", "StartCorvelle"},
      {"GetBookmarks", "GetBookmarkNum"},  // a third of the length: four edits
      {"GetEpoch", ""},                  // four edits from GetEpochTime, more than 2
      {"Foo", ""},
      {"GetTime", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The misspelt name sits beside a valid Initialize rule, and its own rule "I0" is valid, so
    // the unknown name is the only problem.
    const std::string text =
        std::string("{\"commands\": {\"") + c.name + "\": \"I0\", \"Initialize\": \"I0\"}}";
    const ScenarioResult result = ParseScenario(text, "f.json");
    // Exactly one error, so the hint shares its line with the unknown command and adds no error of
    // its own.
    ASSERT_EQ(result.errors.size(), 1u) << c.name << testing::PrintToString(result.errors);
    const std::string unknown = std::string("unknown command \"") + c.name + "\"";
    // An empty hint means no guess: the error must end right after the quoted name, so no "did you
    // mean" may follow; the empty name gets none either.
    if (*c.hint == '\0') {
      EXPECT_THAT(result.error, testing::EndsWith(unknown)) << c.name;
    } else {
      EXPECT_THAT(result.error,
                  testing::EndsWith(unknown + " (did you mean \"" + c.hint + "\"?)"))
          << c.name;
    }
  }
}

// What the reader makes of answer delays and sequences.
TEST(ScenarioTest, DelaysAndSequencesAreRead) {
  // One delayed answer at the largest delay, and a matched rule with three steps followed by a
  // plain default answer.
  const ScenarioResult result = ParseScenario(R"({
    "commands": {
      "Initialize": {"integer": 1, "delay_ms": 600000},
      "GetCategory": [
        {"match": {"p1": "1"}, "sequence": [
          {"text": "a", "delay_ms": 0},
          {"error": true, "events": [{"type": 3}], "cancel_events": true, "delay_ms": 250},
          {}
        ]},
        "Adefault"
      ]
    }
  })",
                                              "s.json");
  ASSERT_TRUE(result.scenario.has_value()) << result.error;
  const auto& commands = result.scenario->commands;
  // delay is a chrono duration; 600000, the upper limit, is accepted.
  EXPECT_EQ(commands.at("Initialize").at(0).delay.count(), 600000);
  EXPECT_TRUE(commands.at("Initialize").at(0).sequence.empty());
  const corvelle::sim::Rule& stepped = commands.at("GetCategory").at(0);
  // The value to match for p1 is kept at index 0 of match.
  EXPECT_EQ(stepped.match.at(0), "1");
  // The answers belong to the steps, so the rule holds none of its own.
  EXPECT_FALSE(stepped.answer.has_value());
  ASSERT_EQ(stepped.sequence.size(), 3u);
  // Answers are stored as tagged texts: "text": "a" becomes Aa and "error": true becomes E, the
  // same forms Execute returns.
  EXPECT_EQ(stepped.sequence[0].answer, "Aa");
  EXPECT_EQ(stepped.sequence[1].answer, "E");
  EXPECT_EQ(stepped.sequence[1].events.size(), 1u);
  EXPECT_TRUE(stepped.sequence[1].cancelEvents);
  EXPECT_EQ(stepped.sequence[1].delay.count(), 250);
  // An empty step has no answer, so the built-in one is used when it runs, and its delay is 0.
  EXPECT_FALSE(stepped.sequence[2].answer.has_value());
  EXPECT_EQ(stepped.sequence[2].delay.count(), 0);
  // A rule written as a plain string is its tagged answer as it stands.
  EXPECT_EQ(commands.at("GetCategory").at(1).answer, "Adefault");
  // With no "open" section, Open is not refused.
  EXPECT_FALSE(result.scenario->refuseOpen);
}

TEST(ScenarioTest, FailuresAreRead) {
  // Each failure at its largest accepted value, or for gone_ms at 0.
  const ScenarioResult result = ParseScenario(R"({
    "open": {"refuse": true},
    "on_open": [{"type": 2, "burst": 10000}],
    "commands": {
      "StopCorvelle": {"gone_ms": 0},
      "SyncDB": {"sequence": [{"gone_ms": 86400000}, {}]}
    }
  })",
                                              "s.json");
  ASSERT_TRUE(result.scenario.has_value()) << result.error;
  const corvelle::sim::Scenario& scenario = *result.scenario;
  EXPECT_TRUE(scenario.refuseOpen);
  EXPECT_EQ(scenario.onOpen.at(0).burst, 10000);
  // goneAfter holds 0 rather than nothing: 0 means gone until set back, unlike a rule without
  // gone_ms.
  EXPECT_EQ(scenario.commands.at("StopCorvelle").at(0).goneAfter, std::chrono::milliseconds(0));
  EXPECT_EQ(scenario.commands.at("SyncDB").at(0).sequence.at(0).goneAfter,
            std::chrono::milliseconds(86400000));
  // A step without gone_ms leaves goneAfter empty, so that step does not send the service away.
  EXPECT_FALSE(scenario.commands.at("SyncDB").at(0).sequence.at(1).goneAfter.has_value());
  // An empty "open" object is valid and keeps refusal off.
  EXPECT_FALSE(ParseScenario("{\"open\": {}}", "s.json").scenario->refuseOpen);
}

TEST(ScenarioTest, CommentsAndEscapedKeysAreAccepted) {
  const ScenarioResult result = ParseScenario(R"(// a page's scenario
    {
      /* the answers */
      "commands": {"Get\u0043ategory": "Ax"}  // escaped key
    })",
                                              "commented.json");
  ASSERT_TRUE(result.scenario.has_value()) << result.error;
  EXPECT_EQ(result.scenario->commands.count("GetCategory"), 1u);
}

// The file is named in each error, in one line even when its name has a
// line break.
TEST(ScenarioTest, MissingFileIsNamed) {
  // A file that cannot be opened gives one error: the path, what failed and the system's reason.
  const ScenarioResult result = corvelle::sim::LoadScenarioFile("/nonexistent/scenario.json");
  EXPECT_FALSE(result.scenario.has_value());
  EXPECT_EQ(result.error,
            "/nonexistent/scenario.json: cannot open the scenario file: No such file or directory");
  // A line break in the path is written as \x0A, so the error stays on one line.
  EXPECT_EQ(corvelle::sim::LoadScenarioFile("/nonexistent/new\nline.json").error,
            "/nonexistent/new\\x0Aline.json: cannot open the scenario file: No such file or "
            "directory");
  // ParseScenario escapes the name it is given in the same way; "{" alone runs out of input at
  // 1:2.
  EXPECT_EQ(ParseScenario("{", "new\nline.json").error.rfind("new\\x0Aline.json:1:2: ", 0), 0u);
}

// Only regular files up to the size limit are read; anything else is refused
// at once with one line (a device or a FIFO without a writer never blocks).
TEST(ScenarioTest, OnlyRegularFilesUpToTheLimitAreRead) {
  // The process id in the name keeps concurrent runs apart in the shared temporary folder.
  const std::string folder = testing::TempDir() + "corvelle_" + std::to_string(::getpid()) + "_dir";
  const std::string fifo = folder + "/fifo.json";
  ::unlink(fifo.c_str());  // left over from an interrupted run
  ::rmdir(folder.c_str());
  // Both must succeed, so the cases below test a fresh folder and FIFO rather than leftovers.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The limit as text, to build the expected message.
  const std::string limit = std::to_string(corvelle::sim::kMaxScenarioFileBytes);
  // A valid scenario padded with blanks to exactly the limit, and one byte more.
  TempFile atLimit("at_limit.json");
  // "{}" plus limit - 2 blanks is exactly the limit and is accepted; the next file has one blank
  // more and is refused.
  atLimit.Write("{}" + std::string(corvelle::sim::kMaxScenarioFileBytes - 2, ' '));
  TempFile overLimit("over_limit.json");
  overLimit.Write("{}" + std::string(corvelle::sim::kMaxScenarioFileBytes - 1, ' '));

  // Each path with the error it must give; an empty error means the scenario is read.
  const struct {
    std::string path;
    std::string error;  // empty: the scenario is read
  } cases[] = {
      {atLimit.path(), ""},
      {overLimit.path(), overLimit.path() +
                             ": the scenario file is larger than the limit of " + limit + " bytes"},
      {"/dev/zero", "/dev/zero: cannot read the scenario file: it is a device, not a regular file"},
      {fifo, fifo + ": cannot read the scenario file: it is a FIFO, not a regular file"},
      {folder, folder + ": cannot open the scenario file: it is a directory"},
  };
  for (const auto& c : cases) {
    const ScenarioResult result = corvelle::sim::LoadScenarioFile(c.path);
    // A scenario comes back exactly when no error is expected, and the error text must match in
    // full.
    EXPECT_EQ(result.scenario.has_value(), c.error.empty()) << c.path;
    EXPECT_EQ(result.error, c.error) << c.path;
  }
  ::unlink(fifo.c_str());
  ::rmdir(folder.c_str());
}

// The built-in text must itself pass the reader, with events in the first rules of StartCorvelle
// and SyncDB.
TEST(ScenarioTest, BuiltInScenarioIsValid) {
  const ScenarioResult result =
      ParseScenario(corvelle::sim::DefaultScenarioText(), "built-in default scenario");
  ASSERT_TRUE(result.scenario.has_value()) << result.error;
  EXPECT_FALSE(result.scenario->commands.at("StartCorvelle").at(0).events.empty());
  EXPECT_FALSE(result.scenario->commands.at("SyncDB").at(0).events.empty());
}

// --- Every problem of a file

TEST(ScenarioTest, EveryProblemIsListedInTheOrderOfTheFile) {
  // Problems in several sections, in rules of one command, in events and in
  // unknown keys found before the sections they follow are read.
  // Several problems of one value are all listed: a clock, an event, rules
  // (their match, answers, events, a sequence) and an unknown command's rule.
  const std::string text =
      "{\n"                                                             // 1
      "  \"clock\": {\"epoch\": -1, \"tiking\": true, \"ticking\": 1},\n"  // 2
      "  \"on_open\": [{\"type\": 9}, {\"type\": 0}, {\"repeat\": \"1\", \"burst\": 0}],\n"  // 3
      "  \"commands\": {\n"                                             // 4
      "    \"GetCategry\": {\"integer\": \"x\"},\n"                       // 5
      "    \"SyncDB\": [{\"answr\": \"I0\"}, \"I0\", {\"integer\": \"x\"}],\n"  // 6
      "    \"Initialize\": {\"match\": {\"p0\": 1, \"p2\": []}, \"text\": \"a\", \"error\": 1},\n"  // 7
      "    \"SetOption\": {\"events\": [{\"type\": 0, \"delay_ms\": -1}], \"gone_ms\": -1},\n"  // 8
      "    \"StopUPnP\": {\"sequence\": [{}], \"text\": \"a\", \"delay_ms\": 1}\n"  // 9
      "  },\n"                                                          // 10
      "  \"bookmark_limt\": 3\n"                                        // 11
      "}\n";
  // Reading does not stop at the first problem: every error below comes from this one text.
  const ScenarioResult result = ParseScenario(text, "f.json");
  EXPECT_FALSE(result.scenario.has_value());
  const std::vector<std::string> expected = {
      "f.json:2:13: \"epoch\" must be an integer from 0",
      "f.json:2:26: unknown key \"tiking\"",
      "f.json:2:42: \"ticking\" must be true or false",
      "f.json:3:16: unknown event type 9",
      "f.json:3:41: an event needs a \"type\"",
      "f.json:3:42: \"repeat\" must be an integer",
      "f.json:3:57: \"burst\" must be an integer from 1",
      "f.json:5:5: unknown command \"GetCategry\" (did you mean \"GetCategory\"?)",
      "f.json:5:20: \"integer\" must be an integer",
      "f.json:6:17: unknown key \"answr\"",
      "f.json:6:40: \"integer\" must be an integer",
      "f.json:7:30: unknown parameter \"p0\"",
      "f.json:7:39: a parameter to match must be a string",
      "f.json:7:63: a rule takes only one of",
      "f.json:7:63: \"error\" (true or a text) must be true or false",
      "f.json:8:42: \"delay_ms\" must be an integer from 0",
      "f.json:8:60: \"gone_ms\" must be an integer from 0",
      "f.json:9:36: a rule with a \"sequence\" takes \"text\" in its steps",
      "f.json:9:49: a rule with a \"sequence\" takes \"delay_ms\" in its steps",
      "f.json:11:3: unknown key \"bookmark_limt\"",
  };
  // The count must match exactly, so no problem is missed or listed twice.
  ASSERT_EQ(result.errors.size(), expected.size()) << testing::PrintToString(result.errors);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Each error need only start with the expected text; more, such as a list of expected keys,
    // may follow.
    EXPECT_EQ(result.errors[i].rfind(expected[i], 0), 0u) << result.errors[i];
    EXPECT_EQ(result.errors[i].find('\n'), std::string::npos);
  }
  // error is the first entry of errors.
  EXPECT_EQ(result.error, result.errors.front());

  // A syntax error stops the reading: one error.  A valid file: none.
  EXPECT_EQ(ParseScenario("{\"commands\": {,}}", "f.json").errors.size(), 1u);
  const ScenarioResult valid = ParseScenario(R"({"commands": {"Initialize": "I0"}})", "f.json");
  EXPECT_TRUE(valid.scenario.has_value());
  EXPECT_TRUE(valid.errors.empty());
  // A missing file also gives exactly one error.
  EXPECT_EQ(corvelle::sim::LoadScenarioFile("/nonexistent/s.json").errors.size(), 1u);
}

}  // namespace
