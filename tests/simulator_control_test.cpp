// The simulated service's control interface, as the workbench uses it:
// events by hand, the record listener, the state, its changes and loading
// another scenario.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "simulator/names.h"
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

json StateOf(Service& service) {
  return json::parse(service.State());
}

TEST(ServiceControlTest, RaisesByHandOnEveryOpenChannel) {
  // An empty scenario: no scripted commands or events, so every event here is raised by hand.
  auto service = ServiceFor("{}");
  std::vector<json> records;
  service->SetRecordListener([&](const std::string& record) { records.push_back(json::parse(record)); });
  FakeConnection first(1), second(2);
  // RaiseEvent answers with the number of channels it reached, so with none open the answer is 0.
  EXPECT_EQ(service->RaiseEvent(2, "nobody", ""), 0);
  service->Open(first, "Corvelle", "1.0", "c");
  service->Open(second, "Corvelle", "1.0", "c");
  // The length is passed explicitly, so the embedded NUL and what follows it stay in the string.
  // The quote, backslash, newline and NUL must reach each channel byte for byte.
  const std::string text1("quote \" backslash \\ line\nbreak NUL\0end", 37);
  EXPECT_EQ(service->RaiseEvent(2, text1, "\xE2\x80\xA8"), 2);
  for (FakeConnection* connection : {&first, &second}) {
    EXPECT_THAT(connection->Events(), testing::ElementsAre(RaisedEvent{2, text1, "\xE2\x80\xA8"}));
  }
  service->Close(first);
  // Only the second channel is still open, so the answer is 1 and the first channel's list stays
  // at its single event.
  EXPECT_EQ(service->RaiseEvent(0, "a", "b"), 1);
  EXPECT_EQ(first.Events().size(), 1u);
  EXPECT_THAT(second.Events().back(), (RaisedEvent{0, "a", "b"}));

  std::vector<json> byHand;
  for (const json& record : records) {
    if (record["kind"] == "event") byHand.push_back(record);
  }
  ASSERT_EQ(byHand.size(), 3u);
  // Events raised through RaiseEvent are recorded with by_hand set, which tells them apart from
  // scripted ones.
  for (const json& record : byHand) EXPECT_EQ(record["by_hand"], true);
  service->Close(second);
}

TEST(ServiceControlTest, ListenerGetsEveryRecordUntilCleared) {
  // In this scenario StartCorvelle answers by raising an event of type 2, which produces the
  // "event" record.
  auto service = ServiceFor(R"({"commands": {"StartCorvelle": {"events": [{"type": 2}]}}})");
  std::vector<json> records;
  service->SetRecordListener([&](const std::string& record) { records.push_back(json::parse(record)); });
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "Corvelle|secret|/w");
  service->Execute(connection, "StartCorvelle", Four("7"));
  service->Note("page reloaded");
  // After the listener is cleared, Finalize and Close produce no records, so the kinds stop at
  // "note".
  service->SetRecordListener(nullptr);
  service->Execute(connection, "Finalize", Four());
  service->Close(connection);
  std::vector<std::string> kinds;
  for (const json& record : records) {
    kinds.push_back(record["kind"]);
    EXPECT_TRUE(record.contains("ms"));
  }
  EXPECT_THAT(kinds, testing::ElementsAre("open", "execute", "event", "note"));
  // The middle field of the credential is masked in the record; the parts around it are kept.
  EXPECT_EQ(records[0]["credential"], "Corvelle|********|/w");
  EXPECT_EQ(records[1]["params"], json(Four("7")));
  EXPECT_EQ(records[3]["text"], "page reloaded");
}

TEST(ServiceControlTest, StateChangesAreCheckedAndAllOrNothing) {
  auto service = ServiceFor(R"({"bookmarks": ["one", "two", "three"], "bookmark_limit": 4})");
  FakeConnection connection(1);
  // The page deletes id 3, so the next new id must still be 4.
  EXPECT_EQ(service->Execute(connection, "DeleteBookmark", Four("3")), "I0");
  // An empty answer means accepted. Entries keep their given ids and their order, and the entry
  // without an id gets the next one: 4, since 3 was already handed out. AddBookmark then continues
  // at 5.
  EXPECT_EQ(service->ChangeState(R"({"bookmarks": [{"id": 2, "text": "TWO"}, {"text": "new"},
                                                   {"id": 1, "text": "one"}]})"),
            "");
  EXPECT_EQ(service->Execute(connection, "GetBookmarkInfo", Four()),
            R"(A[{"id":2,"text":"TWO"},{"id":4,"text":"new"},{"id":1,"text":"one"}])");
  EXPECT_EQ(service->Execute(connection, "AddBookmark", Four("later")), "A5");

  struct Refused {
    const char* change;
    const char* reason;
  };
  // Each change must be refused with a one-line reason containing the paired text. The last entry
  // pairs a valid bookmarks part with a bad clock.
  const Refused refusals[] = {
      {"not json", "must be a JSON object"},
      {"[1]", "must be a JSON object"},
      {R"({"bookmark": []})", "unknown key \"bookmark\""},
      {R"({"bookmarks": {}})", "must be an array"},
      {R"({"bookmarks": [{"text": ""}]})", "non-empty \"text\""},
      {R"({"bookmarks": ["plain"]})", "non-empty \"text\""},
      {R"({"bookmarks": [{"id": 0, "text": "a"}]})", "from 1 to 999999999"},
      {R"({"bookmarks": [{"id": "1", "text": "a"}]})", "from 1 to 999999999"},
      {R"({"bookmarks": [{"id": 2, "text": "a"}, {"id": 2, "text": "b"}]})", "given twice"},
      {R"({"bookmarks": [{"text": "a"}, {"text": "b"}, {"text": "c"}, {"text": "d"}, {"text": "e"}]})",
       "limit of 4"},
      {R"({"clock": {"epoch": -5}})", "\"epoch\" must be an integer"},
      {R"({"clock": {"ticks": true}})", "unknown key \"ticks\""},
      // A good part does not go through with a bad one.
      {R"({"bookmarks": [], "clock": "now"})", "\"clock\" must be an object"},
  };
  const json before = StateOf(*service);
  for (const Refused& refused : refusals) {
    const std::string reason = service->ChangeState(refused.change);
    EXPECT_THAT(reason, HasSubstr(refused.reason)) << refused.change;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
  // After all the refusals, the bookmarks are exactly as before; no refused change leaves a
  // partial edit.
  EXPECT_EQ(StateOf(*service)["bookmarks"], before["bookmarks"]);

  // A fixed clock: 1000 seconds after the epoch is 00:16:40 UTC, and the 60-minute offset makes it
  // 01:16 in the %H:%M format.
  EXPECT_EQ(service->ChangeState(R"({"clock": {"epoch": 1000, "utc_offset_minutes": 60,
                                               "local_time_format": "%H:%M"}})"),
            "");
  EXPECT_EQ(service->Execute(connection, "GetEpochTime", Four()), "A1000");
  EXPECT_EQ(service->Execute(connection, "GetLocalTime", Four("1")), "A01:16");
  const json state = StateOf(*service);
  EXPECT_EQ(state["clock"]["epoch"], 1000);
  EXPECT_EQ(state["clock"]["ticking"], false);
  EXPECT_EQ(state["epoch_time"], 1000);
  EXPECT_EQ(state["local_time"], "01:16");
  EXPECT_EQ(state["bookmark_limit"], 4);
  EXPECT_EQ(state["event_types"], json(corvelle::sim::EventTypeNames()));
  // Back to the real clock.
  EXPECT_EQ(service->ChangeState(R"({"clock": {}})"), "");
  EXPECT_TRUE(StateOf(*service)["clock"]["epoch"].is_null());
}

TEST(ServiceControlTest, LoadingAScenarioKeepsTheStoreOrChangesNothing) {
  TempFile file("reload.json");
  auto service = ServiceFor(R"({"bookmarks": ["kept"], "commands": {"Initialize": "I1"}})");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");

  file.Write("{\"commands\": {\n  \"Initialize\": {\"answr\": 1},\n  \"Finalise\": \"I0\"}}");
  const std::vector<std::string> errors = service->LoadConfiguration(file.path());
  ASSERT_EQ(errors.size(), 2u);
  // rfind from position 0 checks only that the error starts with the path:line:column prefix.
  EXPECT_EQ(errors[0].rfind(file.path() + ":2:18: unknown key \"answr\"", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind(file.path() + ":3:3: unknown command \"Finalise\"", 0), 0u) << errors[1];
  // The failed load changed nothing, so the old answer I1 still holds.
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I1");

  // A good load replaces the commands but keeps the bookmark store; the file's bookmarks are
  // ignored.
  file.Write(R"({"bookmarks": ["from the file"], "commands": {"Initialize": "I7"}})");
  EXPECT_TRUE(service->LoadConfiguration(file.path()).empty());
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I7");
  EXPECT_EQ(service->Execute(connection, "GetBookmarkInfo", Four()), R"(A[{"id":1,"text":"kept"}])");
  EXPECT_EQ(StateOf(*service)["scenario"], file.path());
  service->Close(connection);

  // A service that started without a usable scenario recovers with a good one.
  auto failed = Service::Failed("bad.json:1:1: syntax error", nullptr);
  EXPECT_EQ(StateOf(*failed)["errors"], json::array({"bad.json:1:1: syntax error"}));
  EXPECT_EQ(failed->Execute(connection, "Initialize", Four()), "E");
  EXPECT_TRUE(failed->LoadConfiguration(file.path()).empty());
  EXPECT_EQ(failed->Execute(connection, "Initialize", Four()), "I7");
  EXPECT_TRUE(StateOf(*failed)["errors"].empty());
}

// Refused at once, before anything is copied or walked: a change nested
// too deep to walk safely, an event type no callback property takes, an id
// the bookmark commands could not name.  Nothing changes, nothing is raised
// or recorded.
TEST(ServiceControlTest, RefusesWhatTheServiceCouldNotHandle) {
  auto service = ServiceFor(R"({"bookmarks": ["one"]})");
  std::vector<json> records;
  service->SetRecordListener([&](const std::string& record) { records.push_back(json::parse(record)); });
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  // The open record is dropped, so that only what the refusals might produce is counted.
  records.clear();
  const json before = StateOf(*service);

  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // The deep value sits under a known key, inside a bookmark, under an unknown key, and as the
  // whole change. Every case must report depth, so depth is checked before keys or types.
  for (const std::string& change :
       {"{\"clock\": " + deep + "}", "{\"bookmarks\": [{\"text\": \"a\", \"x\": " + deep + "}]}",
        "{\"clocks\": " + deep + "}", deep}) {
    const std::string reason = service->ChangeState(change);
    EXPECT_THAT(reason, HasSubstr("nesting deeper than 64 levels")) << change.substr(0, 40);
  }
  // The largest id a command can name is the last one handed out.
  EXPECT_THAT(service->ChangeState(R"({"bookmarks": [{"id": 999999999, "text": "last"},
                                                     {"text": "one more"}]})"),
              HasSubstr("999999999"));
  // Types outside those the service accepts, including ones that overflow, answer -1 instead of a
  // channel count.
  for (int type : {-1, 4, 1 << 30, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(service->RaiseEvent(type, "a", "b"), -1) << type;
  }
  EXPECT_TRUE(connection.Events().empty());
  EXPECT_TRUE(records.empty()) << records.size();
  EXPECT_EQ(StateOf(*service)["bookmarks"], before["bookmarks"]);

  // With the largest id in use, AddBookmark has no id left and answers "E", but update and delete
  // by that id still work.
  EXPECT_EQ(service->ChangeState(R"({"bookmarks": [{"id": 999999999, "text": "last"}]})"), "");
  EXPECT_EQ(service->Execute(connection, "AddBookmark", Four("after the last")), "E");
  EXPECT_EQ(service->Execute(connection, "UpdateBookmark", Four("999999999", "LAST")), "I0");
  EXPECT_EQ(service->Execute(connection, "GetBookmarkInfo", Four()),
            R"(A[{"id":999999999,"text":"LAST"}])");
  EXPECT_EQ(service->Execute(connection, "DeleteBookmark", Four("999999999")), "I0");
  service->Close(connection);
}

// A scenario loaded takes the place of the old one's scheduled events too;
// its own on_open events are for the channels opened after it.  A load that
// fails leaves the old events running.
TEST(ServiceControlTest, LoadingAScenarioReplacesTheOldOnesEvents) {
  TempFile broken("events_broken.json");
  broken.Write("{\"on_open\": [}");
  TempFile quiet("events_quiet.json");
  quiet.Write(R"({"on_open": [{"type": 0, "param1": "new open"}],
                  "commands": {"SyncDB": {"events": [{"type": 3, "param1": "marker",
                                                      "delay_ms": 60}]}}})");
  // The old scenario repeats a type 2 event every 10 ms on each opened channel; the waits below
  // rely on it continuing.
  auto service = ServiceFor(R"({"on_open": [{"type": 2, "param1": "old", "repeat": 0,
                                             "every_ms": 10}]})");
  FakeConnection first(1);
  service->Open(first, "Corvelle", "1.0", "c");
  ASSERT_TRUE(first.WaitFor(2));
  EXPECT_FALSE(service->LoadConfiguration(broken.path()).empty());
  const std::size_t atFailedLoad = first.Events().size();
  // Two more repeats after the broken load show that the old schedule survived it.
  ASSERT_TRUE(first.WaitFor(atFailedLoad + 2)) << "a failed load stopped the old events";

  ASSERT_TRUE(service->LoadConfiguration(quiet.path()).empty());
  const std::size_t atLoad = first.Events().size();
  // The marker falls due after several periods of the old event; none may come.
  service->Execute(first, "SyncDB", std::vector<std::string>(10, ""));
  ASSERT_TRUE(first.WaitForText("marker")) << "the marker event did not arrive";
  // Exactly one event since the load: the marker. The old schedule is gone.
  EXPECT_EQ(first.Events().size(), atLoad + 1);
  FakeConnection second(2);
  service->Open(second, "Corvelle", "1.0", "c");
  // The new channel gets only the loaded scenario's on_open event.
  EXPECT_THAT(second.Events(), testing::ElementsAre(RaisedEvent{0, "new open", ""}));
  service->Close(first);
  service->Close(second);
}

}  // namespace
