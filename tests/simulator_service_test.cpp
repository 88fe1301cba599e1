// The simulated service as the plug-in meets it: the built-in answers and
// the scenario's rules, the bookmark store, the clock, events and their
// schedule, the journal, and the service made from the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qor/qor.h"
#include "qor/standin.h"
#include "simulator/names.h"
#include "simulator/recorder.h"
#include "simulator_support.h"
#include "support/credential_masks.h"

namespace {

using corvelle::sim::Journal;
using corvelle::sim::ParseScenario;
using corvelle::sim::ScenarioResult;
using corvelle::sim::Service;
using namespace corvelle::sim::testing_support;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// --- Answers

TEST(SimulatorTest, BuiltInAnswersCoverEveryCommand) {
  // An empty scenario with a fixed clock, 2024-05-01 18:15:00 UTC.
  auto service = ServiceFor(R"({"clock": {"epoch": 1714587300, "utc_offset_minutes": 120}})");
  // The service is never opened on this connection, so Execute is called directly and the check at
  // the end expects that no built-in answer raises an event.
  FakeConnection connection(1);
  // An answer starts with its kind, "I" for an integer, "A" for a text or "E" for an error,
  // followed by the payload. The clock answers follow from the fixed epoch: 18:15 UTC shifted by
  // the 120-minute offset gives 20:15 local.
  const std::map<std::string, std::string> expected = {
      {"SetAppInfo", "I0"},
      {"Initialize", "I0"},
      {"Finalize", "I0"},
      {"SetOption", "I0"},
      {"SetUserPreference", "I0"},
      {"StartCorvelle", "I0"},
      {"StopCorvelle", "I0"},
      {"GetCategory", "A[]"},
      {"SyncDB", "I0"},
      {"RemoveDB", "I0"},
      {"GetEntityInfo", "A[]"},
      {"AddBookmark", "E"},  // an empty bookmark is refused
      {"DeleteBookmark", "I-1"},
      {"UpdateBookmark", "I-1"},
      {"GetBookmarkNum", "A0"},
      {"GetBookmarkInfo", "A[]"},
      {"SearchBookmarkInfo", "A[]"},
      {"GetEpochTime", "A1714587300"},
      {"GetLocalTime", "A2024-05-01 20:15:00"},
      {"GetProgramInfo", "A{}"},
      {"GetUPnPDeviceInfo", "A[]"},
      {"StartUPnP", "I0"},
      {"StopUPnP", "I0"},
  };
  // Pinning the count makes a command added to KnownCommands without an entry in this map fail
  // here, instead of going unchecked.
  ASSERT_EQ(corvelle::sim::KnownCommands().size(), 23u);
  for (const std::string& command : corvelle::sim::KnownCommands()) {
    ASSERT_EQ(expected.count(command), 1u) << command;
    // SyncDB is given ten parameters because its rules can match up to p10; every other command
    // gets four. The first parameter is empty, so AddBookmark has no text and is refused, and the
    // delete and update commands name no usable id and answer I-1.
    const std::vector<std::string> params =
        command == "SyncDB" ? std::vector<std::string>(10, "") : Four("", "x", "", "");
    EXPECT_EQ(service->Execute(connection, command, params), expected.at(command)) << command;
  }
  // A name outside KnownCommands and an empty name are both answered with a bare "E".
  EXPECT_EQ(service->Execute(connection, "GetPluginInfo", Four()), "E");
  EXPECT_EQ(service->Execute(connection, "", Four()), "E");
  EXPECT_TRUE(connection.Events().empty());
}

TEST(SimulatorTest, RulesMatchParametersAndTheFirstMatchWins) {
  // A command's rules may be a list tried in order, a single rule object, or a raw tagged string
  // used as the whole answer. A "match" compares parameters as text, so the number 7 matches "7"
  // but not "77". A "text" that is not a string is sent as compact JSON.
  auto service = ServiceFor(R"({
    "commands": {
      "GetCategory": [
        {"match": {"p1": "1"}, "text": "one"},
        {"match": {"p1": "1", "p2": "2"}, "text": "never reached"},
        {"match": {"p2": 7, "p4": ""}, "text": ["seven"]},
        {"text": {"z": 1, "any": true}}
      ],
      "SyncDB": [{"match": {"p10": "last"}, "error": "busy"}, {"integer": -3}],
      "Initialize": "Iraw answer",
      "GetBookmarkNum": {"events": [{"type": 0}]},
      "GetLocalTime": {"match": {"p1": "9"}, "text": "nine"}
    }
  })");
  FakeConnection connection(1);
  struct Case {
    std::string command;
    std::vector<std::string> params;
    std::string answer;
  };
  // Only the tenth parameter is set, so that the SyncDB rule matching on "p10" is reached.
  std::vector<std::string> tenLast(10, "");
  tenLast[9] = "last";
  // Tracing GetCategory: ("1","2") takes the first rule, which hides the second. ("x","7","","")
  // takes the third rule. Changing p4 to "y" or p2 to "77" breaks that match, so the catch-all
  // fourth rule answers.
  const Case cases[] = {
      {"GetCategory", Four("1", "2"), "Aone"},
      {"GetCategory", Four("x", "7", "", ""), "A[\"seven\"]"},
      {"GetCategory", Four("x", "7", "", "y"), "A{\"z\":1,\"any\":true}"},
      {"GetCategory", Four("x", "77", "", ""), "A{\"z\":1,\"any\":true}"},
      {"SyncDB", tenLast, "Ebusy"},
      {"SyncDB", std::vector<std::string>(10, ""), "I-3"},
      {"Initialize", Four(), "Iraw answer"},
      {"GetBookmarkNum", Four(), "A0"},  // a rule without an answer keeps the built-in one
      {"GetLocalTime", Four("9"), "Anine"},
      {"GetLocalTime", Four("1", "0", "0", "0"), ""},  // no match: built-in (checked below)
  };
  for (const Case& c : cases) {
    const std::string answer = service->Execute(connection, c.command, c.params);
    // An empty expected answer only checks the "A" tag, because the built-in local time follows
    // the real clock.
    if (c.answer.empty()) {
      EXPECT_EQ(answer.substr(0, 1), "A") << c.command;
    } else {
      EXPECT_EQ(answer, c.answer) << c.command << " " << testing::PrintToString(c.params);
    }
  }
  // An event with no delay_ms is expected before Execute returns, because the count is read here
  // without waiting.
  EXPECT_EQ(connection.Events().size(), 1u);  // from the GetBookmarkNum rule
}

TEST(SimulatorTest, AnswersKeepEmbeddedNulBytes) {
  // The JSON escape puts a NUL inside the answer. The expected string is built with an explicit
  // length of 9, so the bytes after the NUL are compared as well.
  auto service = ServiceFor(R"({"commands": {"GetProgramInfo": "Acut\u0000here"}})");
  FakeConnection connection(1);
  EXPECT_EQ(service->Execute(connection, "GetProgramInfo", Four()), std::string("Acut\0here", 9));
}

TEST(SimulatorTest, BookmarkStoreBehavesLikeAStore) {
  // A seed given as a string becomes that text, and a seed given as an object becomes its compact
  // JSON text. Ids are handed out from 1 in seed order, up to a limit of four entries.
  auto service = ServiceFor(R"({"bookmarks": ["evening news", {"title": "weather"}],
                                "bookmark_limit": 4})");
  FakeConnection connection(1);
  // With no params given, run passes Four(), which is four "0" strings.
  auto run = [&](const std::string& command, std::vector<std::string> params = Four()) {
    return service->Execute(connection, command, params);
  };
  // list checks the "A" tag and turns the JSON array of {"id","text"} objects into pairs, keeping
  // their order.
  auto list = [](const std::string& answer) {
    EXPECT_EQ(answer.substr(0, 1), "A");
    std::vector<std::pair<int, std::string>> items;
    for (const json& item : json::parse(answer.substr(1))) {
      items.emplace_back(item.at("id").get<int>(), item.at("text").get<std::string>());
    }
    return items;
  };
  using Items = std::vector<std::pair<int, std::string>>;

  EXPECT_EQ(run("GetBookmarkNum"), "A2");
  EXPECT_EQ(list(run("GetBookmarkInfo")),
            (Items{{1, "evening news"}, {2, "{\"title\":\"weather\"}"}}));
  // The new bookmark gets one more than the highest id issued so far: after the two seeds, that is
  // 3.
  EXPECT_EQ(run("AddBookmark", Four("late news", "", "", "")), "A3");
  EXPECT_EQ(run("AddBookmark", Four("", "", "", "")), "E");
  // The search keeps entries whose text contains the query, so "news" finds ids 1 and 3 and not
  // the weather object. An empty query matches all three.
  EXPECT_EQ(list(run("SearchBookmarkInfo", Four("news", "", "", ""))),
            (Items{{1, "evening news"}, {3, "late news"}}));
  EXPECT_EQ(list(run("SearchBookmarkInfo", Four("", "", "", ""))).size(), 3u);

  // The parameters are the id, then the new text. An unknown id (9) or one that is not a number
  // ("three") answers I-1, while an empty new text answers E.
  EXPECT_EQ(run("UpdateBookmark", Four("3", "night news", "", "")), "I0");
  EXPECT_EQ(run("UpdateBookmark", Four("9", "x", "", "")), "I-1");
  EXPECT_EQ(run("UpdateBookmark", Four("three", "x", "", "")), "I-1");
  EXPECT_EQ(run("UpdateBookmark", Four("3", "", "", "")), "E");
  EXPECT_EQ(list(run("SearchBookmarkInfo", Four("night", "", "", ""))), (Items{{3, "night news"}}));

  EXPECT_EQ(run("DeleteBookmark", Four("1", "", "", "")), "I0");
  // Deleting the same id a second time finds nothing, so the answer is I-1.
  EXPECT_EQ(run("DeleteBookmark", Four("1", "", "", "")), "I-1");
  EXPECT_EQ(run("GetBookmarkNum"), "A2");
  // Ids are not reused; the store holds at most bookmark_limit entries.
  EXPECT_EQ(run("AddBookmark", Four("a", "", "", "")), "A4");
  // After the delete, two entries remain. "a" gets id 4, and "b" gets id 5 and fills the store to
  // the limit of 4, so "c" is refused.
  EXPECT_EQ(run("AddBookmark", Four("b", "", "", "")), "A5");
  EXPECT_EQ(run("AddBookmark", Four("c", "", "", "")), "E");
  EXPECT_EQ(run("GetBookmarkNum"), "A4");
}

TEST(SimulatorTest, ClockFollowsTheScenario) {
  FakeConnection connection(1);
  // Epoch 0 moved back by 90 minutes falls at 22:30 on the day before, written with the scenario's
  // strftime-style format.
  auto fixed = ServiceFor(R"({"clock": {"epoch": 0, "utc_offset_minutes": -90,
                                        "local_time_format": "%d.%m.%Y %H:%M"}})");
  EXPECT_EQ(fixed->Execute(connection, "GetEpochTime", Four()), "A0");
  EXPECT_EQ(fixed->Execute(connection, "GetLocalTime", Four("1")), "A31.12.1969 22:30");
  // Past a 32-bit time_t's end, told with the scenario's offset and its name.
  auto late = ServiceFor(R"({"clock": {"epoch": 4107502800, "utc_offset_minutes": 330,
                                       "local_time_format": "%F %T %z %Z %s"}})");
  // The epoch is 13:00 UTC, and adding the 330-minute offset gives 18:30. The offset is written
  // for both %z and %Z, and %s gives the epoch itself, untouched by the offset.
  EXPECT_EQ(late->Execute(connection, "GetLocalTime", Four("1")),
            "A2100-02-28 18:30:00 +0530 +0530 4107502800");

  // This is taken before the real-clock service below exists, so that service's epoch answer can
  // be no smaller.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // A format whose expansion is longer than the format is answered whole
  // (the plug-in cuts it to its own buffer), up to the longest format allowed.
  const std::string date = "Thu Jan  1 00:00:00 1970";
  // At epoch 0 in UTC, %c expands to the 24-byte date string. Eleven copies joined by spaces make
  // a 32-byte format and a 274-byte answer. Fifty copies with no separator make the 100-byte
  // format and a 1200-byte answer.
  const struct {
    std::string format;
    std::string expected;
  } formats[] = {
      {Repeat("%c", 11, " "), Repeat(date, 11, " ")},
      {Repeat("%c", 50, ""), Repeat(date, 50, "")},  // 100 bytes, the longest format
  };
  for (const auto& f : formats) {
    // The format is spliced straight into the JSON text. That works here only because it holds
    // just "%", letters and spaces.
    auto service = ServiceFor(R"({"clock": {"epoch": 0, "utc_offset_minutes": 0,
                                            "local_time_format": ")" +
                              f.format + R"("}})");
    EXPECT_EQ(service->Execute(connection, "GetLocalTime", Four("1")), "A" + f.expected)
        << f.format;
  }

  // The "{}" scenario has no clock, so the service reads the system time.
  auto real = ServiceFor("{}");
  const std::string answer = real->Execute(connection, "GetEpochTime", Four());
  ASSERT_EQ(answer.substr(0, 1), "A");
  EXPECT_GE(std::stoll(answer.substr(1)), before);
}

// --- Events

TEST(SimulatorTest, CommandsRaiseTheirEventsInOrder) {
  // An event type may be a number or a name. The expected list below maps OnNotifyNamedEntity to
  // 0, OnNotifyInvalidNamedEntity to 1 and OnNotifySyncComplete to 3. An object param2 is sent as
  // compact JSON, and a missing param2 arrives empty.
  auto service = ServiceFor(R"({
    "commands": {
      "StartCorvelle": {"integer": 0, "events": [
        {"type": 2, "param1": "Hello", "param2": "en"},
        {"type": "OnNotifyNamedEntity", "param1": "Geneva", "param2": {"kind": "place"}},
        {"type": "OnNotifyInvalidNamedEntity", "param1": "Atlantis"}
      ]},
      "SyncDB": {"events": [{"type": "OnNotifySyncComplete", "param1": "0", "param2": "done"}]}
    }
  })");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "Corvelle|key|/w");
  EXPECT_EQ(service->Execute(connection, "StartCorvelle", Four("", "0", "0", "0")), "I0");
  EXPECT_EQ(service->Execute(connection, "SyncDB", std::vector<std::string>(10, "")), "I0");
  // Events with no delay are checked without waiting, in rule order and then in command order.
  EXPECT_THAT(connection.Events(),
              testing::ElementsAre(RaisedEvent{2, "Hello", "en"},
                                   RaisedEvent{0, "Geneva", "{\"kind\":\"place\"}"},
                                   RaisedEvent{1, "Atlantis", ""}, RaisedEvent{3, "0", "done"}));
  service->Close(connection);
}

TEST(SimulatorTest, ScheduledEventsRepeatAndStopWhenCancelled) {
  // The on_open event fires three times, 10 ms apart. "repeat": 0 keeps StartCorvelle's event
  // going until it is cancelled. StopCorvelle's cancel_events stops the events already scheduled,
  // but not the marker that StopCorvelle itself schedules 60 ms later.
  auto service = ServiceFor(R"({
    "on_open": [{"type": 2, "param1": "three times", "delay_ms": 0, "repeat": 3, "every_ms": 10}],
    "commands": {
      "StartCorvelle": {"events": [{"type": 0, "param1": "forever", "repeat": 0, "every_ms": 10}]},
      "StopCorvelle": {"cancel_events": true,
                       "events": [{"type": 3, "param1": "marker", "delay_ms": 60}]}
    }
  })");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  service->Execute(connection, "StartCorvelle", Four());
  // Wait for all three on-open events and a few of the endless ones.
  auto countOf = [&](const std::string& text) {
    std::size_t count = 0;
    for (const RaisedEvent& event : connection.Events()) count += event.param1 == text;
    return count;
  };
  // Each pass waits for one more event than the last, so the loop moves forward event by event. If
  // an event never comes, it fails after kPatience instead of hanging.
  for (std::size_t seen = 0; countOf("three times") < 3 || countOf("forever") < 3;) {
    ASSERT_TRUE(connection.WaitFor(++seen)) << "scheduled events did not arrive";
  }
  service->Execute(connection, "StopCorvelle", Four());
  // The marker is due 60 ms after the stop, which is six 10 ms periods. Any "forever" event not
  // cancelled would show up before it.
  const std::size_t foreverAtStop = countOf("forever");
  // The marker falls due after several more "forever" periods; none may come.
  ASSERT_TRUE(connection.WaitForText("marker")) << "the marker event did not arrive";
  EXPECT_EQ(countOf("forever"), foreverAtStop);
  // Cancelling must not disturb the count of the on_open events, which finished earlier.
  EXPECT_EQ(countOf("three times"), 3u);
  service->Close(connection);
}

TEST(SimulatorTest, ClosingAChannelDropsItsScheduledEvents) {
  // Each opened channel gets its own tick every 10 ms. SyncDB's marker, due 60 ms after the call,
  // gives the closed channel time to show any tick it still received.
  auto service = ServiceFor(R"({
    "on_open": [{"type": 2, "param1": "tick", "repeat": 0, "every_ms": 10}],
    "commands": {"SyncDB": {"events": [{"type": 3, "param1": "marker", "delay_ms": 60}]}}
  })");
  FakeConnection closing(1);
  FakeConnection staying(2);
  service->Open(closing, "Corvelle", "1.0", "c");
  // Waiting for two ticks shows that the schedule is running before the channel is closed.
  ASSERT_TRUE(closing.WaitFor(2));
  service->Close(closing);
  // This count is taken only after Close has returned, so every later tick on this channel would
  // add to it.
  const std::size_t ticksAtClose = closing.Events().size();

  service->Open(staying, "Corvelle", "1.0", "c");
  service->Execute(staying, "SyncDB", std::vector<std::string>(10, ""));
  // The staying channel's own ticks go on around the marker.
  ASSERT_TRUE(staying.WaitForText("marker")) << "the marker event did not arrive";
  EXPECT_EQ(closing.Events().size(), ticksAtClose);
  service->Close(staying);
}

TEST(SimulatorTest, EventsReachTheWrapperOnTheLibraryThread) {
  auto service = ServiceFor(R"({"commands": {"StartCorvelle": {"events": [
    {"type": 2, "param1": "caption", "param2": "en"}]}}})");
  qor::standin::SetBackend(service);
  // The receiver collects events under its own mutex, because they arrive on another thread. It
  // also notes which thread delivered them.
  struct Receiver : qor::CQorPluginWrapper {
    Receiver() : qor::CQorPluginWrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN) {}
    // The destructor closes the channel, and the inner block below ends before the backend is
    // removed.
    ~Receiver() override { Close(); }
    bool OnEvent(int type, std::string p1, std::string p2) override {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(RaisedEvent{type, p1, p2});
      thread = std::this_thread::get_id();
      return true;
    }
    std::mutex mutex;
    std::vector<RaisedEvent> received;
    std::thread::id thread;
  };
  {
    Receiver receiver;
    receiver.Open("Corvelle", "1.0", "Corvelle|key|/w");
    EXPECT_EQ(receiver.Execute("StartCorvelle", "", "0", "0", "0"), "I0");
    // The expectations below take the lock and check at once, so they rely on FlushEvents having
    // delivered the queued event.
    qor::standin::FlushEvents();
    std::lock_guard<std::mutex> lock(receiver.mutex);
    EXPECT_THAT(receiver.received, testing::ElementsAre(RaisedEvent{2, "caption", "en"}));
    // The event must come from a library thread, not from the thread that called Execute.
    EXPECT_NE(receiver.thread, std::this_thread::get_id());
  }
  qor::standin::SetBackend(nullptr);
}

// --- Journal

TEST(SimulatorTest, JournalRecordsCallsAndEventsWithoutTheSecret) {
  TempFile file("journal.jsonl");
  std::string error;
  // Create returns null and fills error when the journal cannot be opened.
  std::unique_ptr<Journal> journal = Journal::Create(file.path(), &error);
  ASSERT_TRUE(journal) << error;
  auto service = ServiceFor(
      R"({"commands": {"StartCorvelle": {"integer": 0, "events": [{"type": 2, "param1": "hi"}]}}})",
      std::move(journal));
  FakeConnection connection(7);
  // The credential's fields are separated by '|', and only the middle one may reach the journal,
  // masked.
  service->Open(connection, "Corvelle", "1.0", "Corvelle|s3cr3t-key|/apps/news");
  // The first parameter holds a NUL, and the journal has to keep it.
  service->Execute(connection, "StartCorvelle", Four(std::string("a\0b", 3), "0", "0", "0"));
  service->Close(connection);

  std::vector<json> lines;
  std::istringstream text(file.Read());
  for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
  // The file holds one JSON object per line: a "service" line written when the service is built,
  // then open, execute, event and close. seq counts from 1 across all kinds.
  ASSERT_EQ(lines.size(), 5u);
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    kinds.push_back(lines[i].at("kind"));
    EXPECT_EQ(lines[i].at("seq"), i + 1);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"service", "open", "execute", "event", "close"}));
  // "test.json" is the name ServiceFor passes to ParseScenario.
  EXPECT_EQ(lines[0].at("scenario"), "test.json");
  EXPECT_EQ(lines[1].at("connection"), 7);
  EXPECT_EQ(lines[1].at("credential"), "Corvelle|********|/apps/news");
  EXPECT_EQ(lines[2].at("command"), "StartCorvelle");
  EXPECT_EQ(lines[2].at("params"), json({std::string("a\0b", 3), "0", "0", "0"}));
  EXPECT_EQ(lines[2].at("answer"), "I0");
  EXPECT_EQ(lines[3].at("type"), 2);
  EXPECT_EQ(lines[3].at("param1"), "hi");
  EXPECT_EQ(lines[3].at("param2"), "");
  EXPECT_EQ(lines[4].at("connection"), 7);
  // The whole file is searched, so the unmasked value must appear in no record at all.
  EXPECT_THAT(file.Read(), testing::Not(HasSubstr("s3cr3t")));
}

TEST(SimulatorTest, CredentialRedactionIsThePluginsOwn) {
  // Every entry in the shared table of credentials and masked forms must redact exactly as the
  // table says.
  for (const corvelle::test::CredentialMask& c : corvelle::test::kCredentialMasks) {
    EXPECT_EQ(corvelle::sim::RedactCredential(c.credential), c.masked) << c.credential;
  }
}

// --- A service that could not load its scenario, and one from the environment

TEST(SimulatorTest, FailedServiceAnswersErrorsAndRaisesNothing) {
  TempFile journalFile("failed.jsonl");
  std::string error;
  auto service =
      Service::Failed("bad.json:1:1: syntax error", Journal::Create(journalFile.path(), &error));
  FakeConnection connection(1);
  // A failed service still accepts Open, but it answers every known command with E. Its journal
  // keeps the load error in an "error" field.
  EXPECT_TRUE(service->Open(connection, "Corvelle", "1.0", "c"));
  for (const std::string& command : corvelle::sim::KnownCommands()) {
    EXPECT_EQ(service->Execute(connection, command, Four()), "E") << command;
  }
  service->Close(connection);
  EXPECT_TRUE(connection.Events().empty());
  EXPECT_THAT(journalFile.Read(), HasSubstr("\"error\":\"bad.json:1:1: syntax error\""));
}

TEST(SimulatorTest, ServiceFromEnvironmentReportsABadScenarioOnce) {
  TempFile scenario("bad.json");
  scenario.Write("{\n  \"on_open\": [{\"type\": 9}]\n}\n");
  TempFile journalFile("env.jsonl");
  ScopedEnv scenarioEnv("CORVELLE_SCENARIO", scenario.path());
  ScopedEnv journalEnv("CORVELLE_JOURNAL", journalFile.path());

  testing::internal::CaptureStderr();
  std::shared_ptr<Service> service = corvelle::sim::CreateServiceFromEnvironment();
  const std::string output = testing::internal::GetCapturedStderr();
  // There is a single stderr line: a prefix, the file position and problem, and a note that every
  // command will be answered with an error.
  EXPECT_EQ(output, "corvelle simulator: " + scenario.path() +
                        ":2:16: unknown event type 9 (expected 0 to 3 or one of: "
                        "OnNotifyNamedEntity, OnNotifyInvalidNamedEntity, OnNotifyClosecaption, "
                        "OnNotifySyncComplete) (every command will be answered with an error)\n");

  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "E");
  service->Close(connection);
  // A service that could not load still journals the calls made to it.
  EXPECT_THAT(journalFile.Read(), HasSubstr("\"kind\":\"execute\""));
}

TEST(SimulatorTest, ServiceFromEnvironmentUsesTheNamedScenario) {
  TempFile scenario("good.json");
  scenario.Write(R"({"commands": {"Initialize": {"integer": 5}}})");
  ScopedEnv scenarioEnv("CORVELLE_SCENARIO", scenario.path());
  // An empty journal variable must still give a working service that follows the named scenario.
  ScopedEnv journalEnv("CORVELLE_JOURNAL", "");
  std::shared_ptr<Service> service = corvelle::sim::CreateServiceFromEnvironment();
  FakeConnection connection(1);
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I5");
}

// The journal never replaces the scenario it is opened beside, however the
// two are spelt: the scenario is read first and a journal that is the same
// file is refused (with one line), so the service follows the scenario.
TEST(SimulatorTest, ServiceFromEnvironmentNeverWritesTheJournalOverTheScenario) {
  // The journal is pointed at four spellings of the scenario file: its own path, the same path
  // with "/./" inserted, a symbolic link and a hard link.
  TempFile scenario("own_journal.json");
  const std::string text = R"({"commands": {"Initialize": {"integer": 5}}})";
  scenario.Write(text);
  // The path is split into folder and file name to build the "/./" spelling.
  const std::string folder = scenario.path().substr(0, scenario.path().rfind('/'));
  const std::string name = scenario.path().substr(folder.size() + 1);
  TempFile symlinked("own_journal_link.jsonl");
  ::unlink(symlinked.path().c_str());  // left over from an interrupted run
  // symlink and link fail if the path already exists, which is why any leftover is removed first.
  ASSERT_EQ(::symlink(scenario.path().c_str(), symlinked.path().c_str()), 0);
  TempFile hardLinked("own_journal_hard.jsonl");
  ::unlink(hardLinked.path().c_str());
  ASSERT_EQ(::link(scenario.path().c_str(), hardLinked.path().c_str()), 0);
  for (const std::string& journal :
       {scenario.path(), folder + "/./" + name, symlinked.path(), hardLinked.path()}) {
    ScopedEnv scenarioEnv("CORVELLE_SCENARIO", scenario.path());
    ScopedEnv journalEnv("CORVELLE_JOURNAL", journal);
    testing::internal::CaptureStderr();
    std::shared_ptr<Service> service = corvelle::sim::CreateServiceFromEnvironment();
    const std::string output = testing::internal::GetCapturedStderr();
    FakeConnection connection(1);
    EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I5") << journal;
    // Destroying the service first means anything it writes while closing is already in the file
    // before the file is read.
    service.reset();
    EXPECT_EQ(scenario.Read(), text) << journal;
    // Each refusal must be one stderr line, with the scenario still read and its text unchanged.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_THAT(output, HasSubstr("is the scenario")) << journal;
  }
}

// A journal that cannot take a line says so once, on stderr, and not once
// per line.
TEST(SimulatorTest, AJournalThatFailsToWriteSaysSoOnce) {
  std::string error;
  // /dev/full opens, but every write to it fails with ENOSPC. So Create succeeds, and the failure
  // appears only once records are written.
  std::unique_ptr<Journal> journal = Journal::Create("/dev/full", &error);
  ASSERT_TRUE(journal) << error;
  // Capture starts before the service is built, because building it writes the first record.
  testing::internal::CaptureStderr();
  auto service = ServiceFor(R"({"commands": {"StartCorvelle": {"events": [{"type": 2}]}}})",
                            std::move(journal));
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  service->Execute(connection, "StartCorvelle", Four());
  service->Close(connection);
  const std::string output = testing::internal::GetCapturedStderr();
  // Several records fail here (service, open, execute, event, close), yet only one message is
  // printed.
  EXPECT_EQ(output,
            "corvelle simulator: /dev/full: cannot write the journal: No space left on device "
            "(later records are not written)\n");
}

}  // namespace
