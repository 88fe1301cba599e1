// The simulated Corvelle service: scenario answers and matching, the built-in
// answers, the bookmark store, the clock, events, the journal and the errors
// for bad scenario files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qor/qor.h"
#include "qor/standin.h"
#include "simulator/scenario.h"
#include "simulator/service.h"

namespace {

using corvelle::sim::Journal;
using corvelle::sim::ParseScenario;
using corvelle::sim::ScenarioResult;
using corvelle::sim::Service;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

// This bounds every wait below, so an event that never arrives fails the test instead of hanging
// it.
constexpr auto kPatience = std::chrono::seconds(30);

// Holds one raised event. operator== lets ElementsAre compare type and both texts.
struct RaisedEvent {
  int type;
  std::string param1;
  std::string param2;
  bool operator==(const RaisedEvent& other) const {
    return type == other.type && param1 == other.param1 && param2 == other.param2;
  }
};
// gtest finds this overload by argument-dependent lookup and uses it in failure messages. The
// texts are printed raw, so a NUL or a quote shows up unescaped.
void PrintTo(const RaisedEvent& event, std::ostream* out) {
  *out << "{" << event.type << ", \"" << event.param1 << "\", \"" << event.param2 << "\"}";
}

// A connection as the service sees it, keeping what it raises.
class FakeConnection : public qor::standin::Connection {
 public:
  explicit FakeConnection(int id) : id_(id) {}
  int Id() const override { return id_; }
  // Called from scheduler threads as well as the test thread. The notify happens after the lock is
  // released, so a woken waiter can take the mutex straight away.
  void RaiseEvent(int type, std::string param1, std::string param2) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(RaisedEvent{type, std::move(param1), std::move(param2)});
    }
    raised_.notify_all();
  }
  // Returns a copy taken under the lock, so callers can iterate while events keep arriving.
  std::vector<RaisedEvent> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits until at least `count` events have been raised.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked again after every notify and after a spurious wake-up. The call
    // returns false only once kPatience has run out.
    return raised_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
  }
  // Waits until an event with this first text is among all those raised so
  // far, however many others keep arriving around it.
  bool WaitForText(const std::string& param1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return raised_.wait_for(lock, kPatience, [&] {
      for (const RaisedEvent& event : events_) {
        if (event.param1 == param1) return true;
      }
      return false;
    });
  }

 private:
  const int id_;
  // mutable so that the const Events can lock it.
  mutable std::mutex mutex_;
  std::condition_variable raised_;
  std::vector<RaisedEvent> events_;
};

// Builds the usual four parameters, each "0" unless given. SyncDB calls build their ten
// separately.
std::vector<std::string> Four(std::string p1 = "0", std::string p2 = "0", std::string p3 = "0",
                              std::string p4 = "0") {
  return {std::move(p1), std::move(p2), std::move(p3), std::move(p4)};
}

// `count` copies of `text`, `separator` between them.
std::string Repeat(const std::string& text, int count, const std::string& separator) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += (i > 0 ? separator : "") + text;
  return repeated;
}

// A service following `text`, with an optional journal.
std::shared_ptr<Service> ServiceFor(const std::string& text,
                                    std::unique_ptr<Journal> journal = {}) {
  // The scenario is named "test.json", and the journal test expects to see that name. A parse
  // failure is recorded as a test failure, and a Failed service comes back so the test carries on
  // with "E" answers instead of using a null pointer.
  ScenarioResult result = ParseScenario(text, "test.json");
  EXPECT_TRUE(result.scenario.has_value()) << result.error;
  if (!result.scenario) return Service::Failed(result.error, std::move(journal));
  return std::make_shared<Service>(std::move(*result.scenario), std::move(journal));
}

// Holds only a path. Nothing is created until Write. The process id in the name keeps concurrent
// runs apart, and the destructor removes whatever is at the path, whether a file or a link.
class TempFile {
 public:
  explicit TempFile(const std::string& name)
      : path_(testing::TempDir() + "corvelle_" + std::to_string(::getpid()) + "_" + name) {}
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  // Opening truncates the file. Binary mode keeps bytes such as line breaks exactly as given.
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// --- Answers

TEST(SimulatorTest, BuiltInAnswersCoverEveryCommand) {
  // An empty scenario with a fixed clock, 2024-05-01 18:15:00 UTC.
  auto service = ServiceFor(R"({"clock": {"epoch": 1714587300, "utc_offset_minutes": 120}})");
  FakeConnection connection(1);
  // The tag comes first, then the payload. The local time is the fixed 18:15 UTC plus the
  // 120-minute offset.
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
  // Fixing the count forces a new command to get an expected answer here.
  ASSERT_EQ(corvelle::sim::KnownCommands().size(), 23u);
  for (const std::string& command : corvelle::sim::KnownCommands()) {
    ASSERT_EQ(expected.count(command), 1u) << command;
    // Ten empty parameters for SyncDB and four for the rest. An empty first parameter leaves
    // AddBookmark with no text and gives the delete and update commands no id they can find.
    const std::vector<std::string> params =
        command == "SyncDB" ? std::vector<std::string>(10, "") : Four("", "x", "", "");
    EXPECT_EQ(service->Execute(connection, command, params), expected.at(command)) << command;
  }
  // An unknown name and an empty name are answered "E".
  EXPECT_EQ(service->Execute(connection, "GetPluginInfo", Four()), "E");
  EXPECT_EQ(service->Execute(connection, "", Four()), "E");
  EXPECT_TRUE(connection.Events().empty());
}

TEST(SimulatorTest, RulesMatchParametersAndTheFirstMatchWins) {
  // Rules are tried in order and the first match wins. The number 7 in a match is compared as the
  // text "7", so "77" falls through to the rule with no match, whose object text is sent as
  // compact JSON.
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
  // Only p10 is set, so that only the first SyncDB rule matches.
  std::vector<std::string> tenLast(10, "");
  tenLast[9] = "last";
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
    // An empty expected answer checks only the "A" tag of the built-in local time, which depends
    // on the real clock.
    if (c.answer.empty()) {
      EXPECT_EQ(answer.substr(0, 1), "A") << c.command;
    } else {
      EXPECT_EQ(answer, c.answer) << c.command << " " << testing::PrintToString(c.params);
    }
  }
  // The event from GetBookmarkNum's rule has no delay and is counted without waiting.
  EXPECT_EQ(connection.Events().size(), 1u);  // from the GetBookmarkNum rule
}

TEST(SimulatorTest, AnswersKeepEmbeddedNulBytes) {
  auto service = ServiceFor(R"({"commands": {"GetProgramInfo": "Acut\u0000here"}})");
  FakeConnection connection(1);
  // The length of 9 is what keeps the NUL and the text after it in the comparison.
  EXPECT_EQ(service->Execute(connection, "GetProgramInfo", Four()), std::string("Acut\0here", 9));
}

TEST(SimulatorTest, BookmarkStoreBehavesLikeAStore) {
  // Seeds get ids 1 and 2 in order. The object seed is stored as its compact JSON text.
  auto service = ServiceFor(R"({"bookmarks": ["evening news", {"title": "weather"}],
                                "bookmark_limit": 4})");
  FakeConnection connection(1);
  auto run = [&](const std::string& command, std::vector<std::string> params = Four()) {
    return service->Execute(connection, command, params);
  };
  // list checks the "A" tag and parses the array into (id, text) pairs in answer order.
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
  // The next id is one past the highest issued, which is 3. An empty text is refused with E.
  EXPECT_EQ(run("AddBookmark", Four("late news", "", "", "")), "A3");
  EXPECT_EQ(run("AddBookmark", Four("", "", "", "")), "E");
  // The search is a substring match on the text, and an empty query returns every entry.
  EXPECT_EQ(list(run("SearchBookmarkInfo", Four("news", "", "", ""))),
            (Items{{1, "evening news"}, {3, "late news"}}));
  EXPECT_EQ(list(run("SearchBookmarkInfo", Four("", "", "", ""))).size(), 3u);

  EXPECT_EQ(run("UpdateBookmark", Four("3", "night news", "", "")), "I0");
  // An unknown id and an id that is not a number both answer I-1. An empty new text answers E.
  EXPECT_EQ(run("UpdateBookmark", Four("9", "x", "", "")), "I-1");
  EXPECT_EQ(run("UpdateBookmark", Four("three", "x", "", "")), "I-1");
  EXPECT_EQ(run("UpdateBookmark", Four("3", "", "", "")), "E");
  EXPECT_EQ(list(run("SearchBookmarkInfo", Four("night", "", "", ""))), (Items{{3, "night news"}}));

  EXPECT_EQ(run("DeleteBookmark", Four("1", "", "", "")), "I0");
  // Repeating the delete of id 1 finds nothing.
  EXPECT_EQ(run("DeleteBookmark", Four("1", "", "", "")), "I-1");
  EXPECT_EQ(run("GetBookmarkNum"), "A2");
  // Ids are not reused; the store holds at most bookmark_limit entries.
  EXPECT_EQ(run("AddBookmark", Four("a", "", "", "")), "A4");
  // Ids 4 and 5 fill the store to its limit of four, so a fifth entry is refused with E and the
  // count stays 4.
  EXPECT_EQ(run("AddBookmark", Four("b", "", "", "")), "A5");
  EXPECT_EQ(run("AddBookmark", Four("c", "", "", "")), "E");
  EXPECT_EQ(run("GetBookmarkNum"), "A4");
}

TEST(SimulatorTest, ClockFollowsTheScenario) {
  FakeConnection connection(1);
  // The -90 minute offset puts epoch 0 at 22:30 on the previous day in the local format.
  auto fixed = ServiceFor(R"({"clock": {"epoch": 0, "utc_offset_minutes": -90,
                                        "local_time_format": "%d.%m.%Y %H:%M"}})");
  EXPECT_EQ(fixed->Execute(connection, "GetEpochTime", Four()), "A0");
  EXPECT_EQ(fixed->Execute(connection, "GetLocalTime", Four("1")), "A31.12.1969 22:30");

  // Taken before the real-clock service exists, so its epoch answer must be at least this.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // A format whose expansion is longer than the format is answered whole
  // (the plug-in cuts it to its own buffer), up to the longest format allowed.
  const std::string date = "Thu Jan  1 00:00:00 1970";
  // %c at epoch 0 gives 24 bytes. With 11 copies, a 32-byte format expands to 274 bytes. With 50
  // copies, the 100-byte format expands to 1200 bytes.
  const struct {
    std::string format;
    std::string expected;
  } formats[] = {
      {Repeat("%c", 11, " "), Repeat(date, 11, " ")},
      {Repeat("%c", 50, ""), Repeat(date, 50, "")},  // 100 bytes, the longest format
  };
  for (const auto& f : formats) {
    // The format goes into the JSON text unescaped, which works only for these plain characters.
    auto service = ServiceFor(R"({"clock": {"epoch": 0, "utc_offset_minutes": 0,
                                            "local_time_format": ")" +
                              f.format + R"("}})");
    EXPECT_EQ(service->Execute(connection, "GetLocalTime", Four("1")), "A" + f.expected)
        << f.format;
  }

  // With no clock in the scenario, the epoch comes from the system time.
  auto real = ServiceFor("{}");
  const std::string answer = real->Execute(connection, "GetEpochTime", Four());
  ASSERT_EQ(answer.substr(0, 1), "A");
  EXPECT_GE(std::stoll(answer.substr(1)), before);
}

// --- Events

TEST(SimulatorTest, CommandsRaiseTheirEventsInOrder) {
  // Types are given by number or by name. The names resolve to 0, 1 and 3 in the expected list
  // below. The object param2 arrives as compact JSON, and a missing param2 arrives empty.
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
  // Undelayed events are expected in rule order, then command order, with no wait.
  EXPECT_THAT(connection.Events(),
              testing::ElementsAre(RaisedEvent{2, "Hello", "en"},
                                   RaisedEvent{0, "Geneva", "{\"kind\":\"place\"}"},
                                   RaisedEvent{1, "Atlantis", ""}, RaisedEvent{3, "0", "done"}));
  service->Close(connection);
}

TEST(SimulatorTest, ScheduledEventsRepeatAndStopWhenCancelled) {
  // three times fires three times, 10 ms apart. forever repeats until cancelled. StopCorvelle
  // cancels what is scheduled but still sends its own marker after 60 ms.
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
  // Waits one event further on each pass, until both counts are reached, with kPatience as the
  // limit for each step.
  for (std::size_t seen = 0; countOf("three times") < 3 || countOf("forever") < 3;) {
    ASSERT_TRUE(connection.WaitFor(++seen)) << "scheduled events did not arrive";
  }
  service->Execute(connection, "StopCorvelle", Four());
  // Taken right after the stop. The marker comes six periods later, and any forever event not
  // cancelled would be counted by then.
  const std::size_t foreverAtStop = countOf("forever");
  // The marker falls due after several more "forever" periods; none may come.
  ASSERT_TRUE(connection.WaitForText("marker")) << "the marker event did not arrive";
  EXPECT_EQ(countOf("forever"), foreverAtStop);
  // The on_open events must number exactly three, with none added by the stop.
  EXPECT_EQ(countOf("three times"), 3u);
  service->Close(connection);
}

TEST(SimulatorTest, ClosingAChannelDropsItsScheduledEvents) {
  // Every open channel ticks every 10 ms. The SyncDB marker, due after 60 ms, gives the closed
  // channel time to show a tick it should not get.
  auto service = ServiceFor(R"({
    "on_open": [{"type": 2, "param1": "tick", "repeat": 0, "every_ms": 10}],
    "commands": {"SyncDB": {"events": [{"type": 3, "param1": "marker", "delay_ms": 60}]}}
  })");
  FakeConnection closing(1);
  FakeConnection staying(2);
  service->Open(closing, "Corvelle", "1.0", "c");
  // Two ticks show the schedule is running before Close.
  ASSERT_TRUE(closing.WaitFor(2));
  service->Close(closing);
  // Taken after Close returns, so any later tick on the closed channel would raise this count.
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
  // Events arrive on a library thread, so the receiver guards its list with a mutex and records
  // the delivering thread.
  struct Receiver : qor::CQorPluginWrapper {
    Receiver() : qor::CQorPluginWrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN) {}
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
    // The expectations rely on FlushEvents having delivered the queued event before the lock is
    // taken.
    qor::standin::FlushEvents();
    std::lock_guard<std::mutex> lock(receiver.mutex);
    EXPECT_THAT(receiver.received, testing::ElementsAre(RaisedEvent{2, "caption", "en"}));
    // Delivery must happen on a thread other than the caller's.
    EXPECT_NE(receiver.thread, std::this_thread::get_id());
  }
  // The inner block has already destroyed the receiver and closed its channel.
  qor::standin::SetBackend(nullptr);
}

// --- Journal

TEST(SimulatorTest, JournalRecordsCallsAndEventsWithoutTheSecret) {
  TempFile file("journal.jsonl");
  std::string error;
  // On failure, Create returns null and describes the problem in error.
  std::unique_ptr<Journal> journal = Journal::Create(file.path(), &error);
  ASSERT_TRUE(journal) << error;
  auto service = ServiceFor(
      R"({"commands": {"StartCorvelle": {"integer": 0, "events": [{"type": 2, "param1": "hi"}]}}})",
      std::move(journal));
  FakeConnection connection(7);
  // Only the middle '|' field of the credential is masked in the journal.
  service->Open(connection, "Corvelle", "1.0", "Corvelle|s3cr3t-key|/apps/news");
  // The NUL inside the first parameter has to survive into the journal's params.
  service->Execute(connection, "StartCorvelle", Four(std::string("a\0b", 3), "0", "0", "0"));
  service->Close(connection);

  std::vector<json> lines;
  std::istringstream text(file.Read());
  for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
  // There are five lines, one JSON object each: service (written at construction), open, execute,
  // event and close. seq runs 1 to 5.
  ASSERT_EQ(lines.size(), 5u);
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    kinds.push_back(lines[i].at("kind"));
    EXPECT_EQ(lines[i].at("seq"), i + 1);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"service", "open", "execute", "event", "close"}));
  // This is the name that ServiceFor gives ParseScenario.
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
  // The whole file is searched, not only the credential field.
  EXPECT_THAT(file.Read(), testing::Not(HasSubstr("s3cr3t")));
}

TEST(SimulatorTest, CredentialRedaction) {
  using corvelle::sim::RedactCredential;
  // Everything between the first and the last '|' is masked, even when it holds more '|'
  // characters or is empty. A credential with fewer than two '|' is masked whole.
  EXPECT_EQ(RedactCredential("Corvelle|key|/path"), "Corvelle|********|/path");
  EXPECT_EQ(RedactCredential("Corvelle|k|e|y|/path"), "Corvelle|********|/path");
  EXPECT_EQ(RedactCredential("Corvelle||"), "Corvelle|********|");
  EXPECT_EQ(RedactCredential("Corvelle|key"), "********");
  EXPECT_EQ(RedactCredential("secret"), "********");
}

// --- Bad scenarios

TEST(ScenarioTest, BadScenariosGiveOneLineNamingFileLineAndProblem) {
  // position is written "line:column", and problem only needs to appear somewhere in the message.
  struct Case {
    const char* what;
    std::string text;
    std::string position;  // "line:column"
    std::string problem;
  };
  // Positions are 1-based. Trailing comma, 4:3: the "}" where a key was expected. Two answers,
  // 1:46: the second answer key, "integer". Deep nesting, 1:80: "{" is level 1 and the bracket at
  // column 17+k is level 2+k, so level 65 is column 80.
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
       "unknown command \"GetCategry\""},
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
  };
  for (const Case& c : cases) {
    const ScenarioResult result = ParseScenario(c.text, "/tmp/page.json");
    EXPECT_FALSE(result.scenario.has_value()) << c.what;
    // rfind with position 0 is a starts-with test, so the message must begin with
    // "path:line:column: ".
    EXPECT_EQ(result.error.rfind("/tmp/page.json:" + c.position + ": ", 0), 0u)
        << c.what << ": " << result.error;
    EXPECT_THAT(result.error, HasSubstr(c.problem)) << c.what;
    // Each error must fit on one line and must not carry the JSON library's own exception text.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << c.what;
    EXPECT_THAT(result.error, Not(HasSubstr("json.exception"))) << c.what;
  }
}

TEST(ScenarioTest, CommentsAndEscapedKeysAreAccepted) {
  // Line and block comments are allowed. The escaped key is decoded before it is checked, so it
  // counts as the GetCategory command.
  const ScenarioResult result = ParseScenario(R"(// a page's scenario
    {
      /* the answers */
      "commands": {"Get\u0043ategory": "Ax"}  // escaped key
    })",
                                              "commented.json");
  ASSERT_TRUE(result.scenario.has_value()) << result.error;
  EXPECT_EQ(result.scenario->commands.count("GetCategory"), 1u);
}

TEST(ScenarioTest, MissingFileIsNamed) {
  const ScenarioResult result = corvelle::sim::LoadScenarioFile("/nonexistent/scenario.json");
  EXPECT_FALSE(result.scenario.has_value());
  // The message joins the path, the failed step and the system's text for the error.
  EXPECT_EQ(result.error,
            "/nonexistent/scenario.json: cannot open the scenario file: No such file or directory");
}

// Only regular files up to the size limit are read; anything else is refused
// at once with one line (a device or a FIFO without a writer never blocks).
TEST(ScenarioTest, OnlyRegularFilesUpToTheLimitAreRead) {
  // The folder and FIFO are named with the process id and cleared first, because mkdir and mkfifo
  // fail if the path already exists.
  const std::string folder = testing::TempDir() + "corvelle_" + std::to_string(::getpid()) + "_dir";
  const std::string fifo = folder + "/fifo.json";
  ::unlink(fifo.c_str());  // left over from an interrupted run
  ::rmdir(folder.c_str());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string limit = std::to_string(corvelle::sim::kMaxScenarioFileBytes);
  // A valid scenario padded with blanks to exactly the limit, and one byte more.
  TempFile atLimit("at_limit.json");
  // "{}" plus limit minus 2 blanks is exactly the limit, which is read. The next file is one byte
  // over and is refused.
  atLimit.Write("{}" + std::string(corvelle::sim::kMaxScenarioFileBytes - 2, ' '));
  TempFile overLimit("over_limit.json");
  overLimit.Write("{}" + std::string(corvelle::sim::kMaxScenarioFileBytes - 1, ' '));

  const struct {
    std::string path;
    // An empty error means the file is expected to load.
    std::string error;  // empty: the scenario is read
  } cases[] = {
      {atLimit.path(), ""},
      {overLimit.path(), overLimit.path() +
                             ": the scenario file is larger than the limit of " + limit + " bytes"},
      {"/dev/zero", "/dev/zero: cannot read the scenario file: it is not a regular file"},
      {fifo, fifo + ": cannot read the scenario file: it is not a regular file"},
      {folder, folder + ": cannot open the scenario file: it is a directory"},
  };
  for (const auto& c : cases) {
    const ScenarioResult result = corvelle::sim::LoadScenarioFile(c.path);
    EXPECT_EQ(result.scenario.has_value(), c.error.empty()) << c.path;
    EXPECT_EQ(result.error, c.error) << c.path;
  }
  ::unlink(fifo.c_str());
  ::rmdir(folder.c_str());
}

TEST(ScenarioTest, BuiltInScenarioIsValid) {
  // The built-in text must parse. at() throws if StartCorvelle or SyncDB has no rule, which fails
  // the test, and their first rules must carry events.
  const ScenarioResult result =
      ParseScenario(corvelle::sim::DefaultScenarioText(), "built-in default scenario");
  ASSERT_TRUE(result.scenario.has_value()) << result.error;
  EXPECT_FALSE(result.scenario->commands.at("StartCorvelle").at(0).events.empty());
  EXPECT_FALSE(result.scenario->commands.at("SyncDB").at(0).events.empty());
}

TEST(ScenarioTest, FailedServiceAnswersErrorsAndRaisesNothing) {
  TempFile journalFile("failed.jsonl");
  std::string error;
  auto service =
      Service::Failed("bad.json:1:1: syntax error", Journal::Create(journalFile.path(), &error));
  FakeConnection connection(1);
  // Open still succeeds. Every command then answers E, and nothing is raised.
  EXPECT_TRUE(service->Open(connection, "Corvelle", "1.0", "c"));
  for (const std::string& command : corvelle::sim::KnownCommands()) {
    EXPECT_EQ(service->Execute(connection, command, Four()), "E") << command;
  }
  service->Close(connection);
  EXPECT_TRUE(connection.Events().empty());
  // The failure message is kept in the journal's "error" field.
  EXPECT_THAT(journalFile.Read(), HasSubstr("\"error\":\"bad.json:1:1: syntax error\""));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The earlier value, if any, is saved, then replaced by the new one. Only the name pointer is
  // kept, so it must outlive the object; literals are passed here.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) saved_ = old;
    hadValue_ = old != nullptr;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is unset again, not left empty.
  ~ScopedEnv() {
    if (hadValue_) {
      setenv(name_, saved_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string saved_;
  bool hadValue_ = false;
};

TEST(ScenarioTest, ServiceFromEnvironmentReportsABadScenarioOnce) {
  TempFile scenario("bad.json");
  scenario.Write("{\n  \"on_open\": [{\"type\": 9}]\n}\n");
  TempFile journalFile("env.jsonl");
  ScopedEnv scenarioEnv("CORVELLE_SCENARIO", scenario.path());
  ScopedEnv journalEnv("CORVELLE_JOURNAL", journalFile.path());

  testing::internal::CaptureStderr();
  std::shared_ptr<Service> service = corvelle::sim::CreateServiceFromEnvironment();
  const std::string output = testing::internal::GetCapturedStderr();
  // Exactly one stderr line, followed by E for every command.
  EXPECT_EQ(output, "corvelle simulator: " + scenario.path() +
                        ":2:16: unknown event type 9 (expected 0 to 3 or one of: "
                        "OnNotifyNamedEntity, OnNotifyInvalidNamedEntity, OnNotifyClosecaption, "
                        "OnNotifySyncComplete) (every command will be answered with an error)\n");

  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "E");
  service->Close(connection);
  // The journal still records calls made to a service that failed to load.
  EXPECT_THAT(journalFile.Read(), HasSubstr("\"kind\":\"execute\""));
}

TEST(ScenarioTest, ServiceFromEnvironmentUsesTheNamedScenario) {
  TempFile scenario("good.json");
  scenario.Write(R"({"commands": {"Initialize": {"integer": 5}}})");
  ScopedEnv scenarioEnv("CORVELLE_SCENARIO", scenario.path());
  // An empty journal variable still gives a working service.
  ScopedEnv journalEnv("CORVELLE_JOURNAL", "");
  std::shared_ptr<Service> service = corvelle::sim::CreateServiceFromEnvironment();
  FakeConnection connection(1);
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I5");
}

// --- Every problem of a file

TEST(ScenarioTest, EveryProblemIsListedInTheOrderOfTheFile) {
  // Problems in several sections, in rules of one command, in events and in
  // unknown keys found before the sections they follow are read.
  const std::string text =
      "{\n"                                                             // 1
      "  \"clock\": {\"epoch\": -1, \"tiking\": true},\n"              // 2
      "  \"on_open\": [{\"type\": 9}, {\"type\": 0}, {\"repeat\": 1}],\n"  // 3
      "  \"commands\": {\n"                                             // 4
      "    \"GetCategry\": \"A\",\n"                                    // 5
      "    \"SyncDB\": [{\"answr\": \"I0\"}, \"I0\", {\"integer\": \"x\"}],\n"  // 6
      "    \"Initialize\": \"I0\"\n"                                    // 7
      "  },\n"                                                          // 8
      "  \"bookmark_limt\": 3\n"                                        // 9
      "}\n";
  const ScenarioResult result = ParseScenario(text, "f.json");
  EXPECT_FALSE(result.scenario.has_value());
  const std::vector<std::string> expected = {
      "f.json:2:13: \"epoch\" must be an integer from 0",
      "f.json:2:26: unknown key \"tiking\"",
      "f.json:3:16: unknown event type 9",
      "f.json:3:41: an event needs a \"type\"",
      "f.json:5:5: unknown command \"GetCategry\"",
      "f.json:6:17: unknown key \"answr\"",
      "f.json:6:40: \"integer\" must be an integer",
      "f.json:9:3: unknown key \"bookmark_limt\"",
  };
  ASSERT_EQ(result.errors.size(), expected.size()) << testing::PrintToString(result.errors);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Each entry must begin with its expected prefix and must be one line.
    EXPECT_EQ(result.errors[i].rfind(expected[i], 0), 0u) << result.errors[i];
    EXPECT_EQ(result.errors[i].find('\n'), std::string::npos);
  }
  // error holds the first problem of the list.
  EXPECT_EQ(result.error, result.errors.front());

  // A syntax error stops the reading: one error.  A valid file: none.
  EXPECT_EQ(ParseScenario("{\"commands\": {,}}", "f.json").errors.size(), 1u);
  // A valid file gives a scenario and an empty list. A missing file gives exactly one error.
  const ScenarioResult valid = ParseScenario(R"({"commands": {"Initialize": "I0"}})", "f.json");
  EXPECT_TRUE(valid.scenario.has_value());
  EXPECT_TRUE(valid.errors.empty());
  EXPECT_EQ(corvelle::sim::LoadScenarioFile("/nonexistent/s.json").errors.size(), 1u);
}

// --- The control interface the workbench uses

json StateOf(Service& service) {
  // State() returns JSON text. If that text does not parse, the call throws and the test fails.
  return json::parse(service.State());
}

TEST(ServiceControlTest, RaisesByHandOnEveryOpenChannel) {
  auto service = ServiceFor("{}");
  std::vector<json> records;
  service->SetRecordListener([&](const std::string& record) { records.push_back(json::parse(record)); });
  FakeConnection first(1), second(2);
  // RaiseEvent returns how many open channels it reached, so it returns 0 before any Open.
  EXPECT_EQ(service->RaiseEvent(2, "nobody", ""), 0);
  service->Open(first, "Corvelle", "1.0", "c");
  service->Open(second, "Corvelle", "1.0", "c");
  // These 37 bytes hold a quote, a backslash, a line break and a NUL, and they must arrive
  // unchanged on both channels.
  const std::string text1("quote \" backslash \\ line\nbreak NUL\0end", 37);
  EXPECT_EQ(service->RaiseEvent(2, text1, "\xE2\x80\xA8"), 2);
  for (FakeConnection* connection : {&first, &second}) {
    EXPECT_THAT(connection->Events(), testing::ElementsAre(RaisedEvent{2, text1, "\xE2\x80\xA8"}));
  }
  service->Close(first);
  // After the first channel closes, only the second receives the event, and the first keeps just
  // its earlier one.
  EXPECT_EQ(service->RaiseEvent(0, "a", "b"), 1);
  EXPECT_EQ(first.Events().size(), 1u);
  EXPECT_THAT(second.Events().back(), (RaisedEvent{0, "a", "b"}));

  std::vector<json> byHand;
  // The listener also sees open and close records. Only the three event records are kept, and each
  // must be flagged by_hand.
  for (const json& record : records) {
    if (record["kind"] == "event") byHand.push_back(record);
  }
  ASSERT_EQ(byHand.size(), 3u);
  for (const json& record : byHand) EXPECT_EQ(record["by_hand"], true);
  service->Close(second);
}

TEST(ServiceControlTest, ListenerGetsEveryRecordUntilCleared) {
  auto service = ServiceFor(R"({"commands": {"StartCorvelle": {"events": [{"type": 2}]}}})");
  std::vector<json> records;
  // The listener is set after the service is built, so no "service" record reaches it.
  service->SetRecordListener([&](const std::string& record) { records.push_back(json::parse(record)); });
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "Corvelle|secret|/w");
  service->Execute(connection, "StartCorvelle", Four("7"));
  service->Note("page reloaded");
  // Clearing the listener with nullptr stops delivery, so Finalize's execute record and the close
  // record are not seen.
  service->SetRecordListener(nullptr);
  service->Execute(connection, "Finalize", Four());
  service->Close(connection);
  std::vector<std::string> kinds;
  for (const json& record : records) {
    kinds.push_back(record["kind"]);
    // Every record delivered carries an "ms" field.
    EXPECT_TRUE(record.contains("ms"));
  }
  EXPECT_THAT(kinds, testing::ElementsAre("open", "execute", "event", "note"));
  EXPECT_EQ(records[0]["credential"], "Corvelle|********|/w");
  // The params arrive as a JSON array: "7" followed by the three "0" defaults.
  EXPECT_EQ(records[1]["params"], json(Four("7")));
  EXPECT_EQ(records[3]["text"], "page reloaded");
}

TEST(ServiceControlTest, StateChangesAreCheckedAndAllOrNothing) {
  // The seeds get ids 1 to 3. Deleting 3 leaves the next new id at 4, because ids are not reused.
  auto service = ServiceFor(R"({"bookmarks": ["one", "two", "three"], "bookmark_limit": 4})");
  FakeConnection connection(1);
  // The page deletes id 3, so the next new id must still be 4.
  EXPECT_EQ(service->Execute(connection, "DeleteBookmark", Four("3")), "I0");
  // ChangeState returns "" on success and replaces the whole list in the order given. The entry
  // with no id gets 4, so the next AddBookmark gets 5.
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
  // Each refusal must give a one-line reason. Ids must run from 1 to 999999999 and appear only
  // once, and the limit of 4 applies to the new list.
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
  // The bookmarks snapshot taken here must survive every refusal, including the last one, which
  // pairs a valid list with a bad clock.
  const json before = StateOf(*service);
  for (const Refused& refused : refusals) {
    const std::string reason = service->ChangeState(refused.change);
    EXPECT_THAT(reason, HasSubstr(refused.reason)) << refused.change;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
  EXPECT_EQ(StateOf(*service)["bookmarks"], before["bookmarks"]);

  // A fixed epoch of 1000 is 16 minutes 40 seconds past midnight UTC. The 60-minute offset moves
  // it to 01:16.
  EXPECT_EQ(service->ChangeState(R"({"clock": {"epoch": 1000, "utc_offset_minutes": 60,
                                               "local_time_format": "%H:%M"}})"),
            "");
  EXPECT_EQ(service->Execute(connection, "GetEpochTime", Four()), "A1000");
  EXPECT_EQ(service->Execute(connection, "GetLocalTime", Four("1")), "A01:16");
  const json state = StateOf(*service);
  EXPECT_EQ(state["clock"]["epoch"], 1000);
  // A fixed epoch means the clock does not tick. State also reports the answers the clock gives
  // now, the limit and the event type names.
  EXPECT_EQ(state["clock"]["ticking"], false);
  EXPECT_EQ(state["epoch_time"], 1000);
  EXPECT_EQ(state["local_time"], "01:16");
  EXPECT_EQ(state["bookmark_limit"], 4);
  EXPECT_EQ(state["event_types"], json(corvelle::sim::EventTypeNames()));
  // Back to the real clock.
  EXPECT_EQ(service->ChangeState(R"({"clock": {}})"), "");
  // An empty clock object goes back to the system clock, and State then shows a null epoch.
  EXPECT_TRUE(StateOf(*service)["clock"]["epoch"].is_null());
}

TEST(ServiceControlTest, LoadingAScenarioKeepsTheStoreOrChangesNothing) {
  TempFile file("reload.json");
  auto service = ServiceFor(R"({"bookmarks": ["kept"], "commands": {"Initialize": "I1"}})");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");

  // 2:18 is the "answr" key after the "{" in column 17. 3:3 is the misspelt command name.
  file.Write("{\"commands\": {\n  \"Initialize\": {\"answr\": 1},\n  \"Finalise\": \"I0\"}}");
  // Every error is returned in file order, and the service keeps its old rules, so Initialize
  // still answers I1.
  const std::vector<std::string> errors = service->LoadConfiguration(file.path());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind(file.path() + ":2:18: unknown key \"answr\"", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind(file.path() + ":3:3: unknown command \"Finalise\"", 0), 0u) << errors[1];
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I1");

  file.Write(R"({"bookmarks": ["from the file"], "commands": {"Initialize": "I7"}})");
  // A clean load replaces the command rules but keeps the current bookmark store, so the file's
  // own bookmarks are not used. State then names the loaded file.
  EXPECT_TRUE(service->LoadConfiguration(file.path()).empty());
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I7");
  EXPECT_EQ(service->Execute(connection, "GetBookmarkInfo", Four()), R"(A[{"id":1,"text":"kept"}])");
  EXPECT_EQ(StateOf(*service)["scenario"], file.path());
  service->Close(connection);

  // A service that started without a usable scenario recovers with a good one.
  auto failed = Service::Failed("bad.json:1:1: syntax error", nullptr);
  // A failed service lists its load error in State and answers E until a good scenario loads,
  // which clears the errors.
  EXPECT_EQ(StateOf(*failed)["errors"], json::array({"bad.json:1:1: syntax error"}));
  EXPECT_EQ(failed->Execute(connection, "Initialize", Four()), "E");
  EXPECT_TRUE(failed->LoadConfiguration(file.path()).empty());
  EXPECT_EQ(failed->Execute(connection, "Initialize", Four()), "I7");
  EXPECT_TRUE(StateOf(*failed)["errors"].empty());
}

TEST(ServiceControlTest, TheStandInHandsOutTheInstalledBackendsControl) {
  auto service = ServiceFor("{}");
  qor::standin::SetBackend(service);
  // For a Service backend, GetServiceControl hands out the same object as its control interface.
  EXPECT_EQ(qor::standin::GetServiceControl().get(),
            static_cast<qor::standin::ServiceControl*>(service.get()));
  // A backend that implements only the three calls: Open succeeds, Execute answers E, and Close
  // does nothing.
  struct Plain : qor::standin::ServiceBackend {
    bool Open(qor::standin::Connection&, const std::string&, const std::string&,
              const std::string&) override {
      return true;
    }
    std::string Execute(qor::standin::Connection&, const std::string&,
                        const std::vector<std::string>&) override {
      return "E";
    }
    void Close(qor::standin::Connection&) override {}
  };
  qor::standin::SetBackend(std::make_shared<Plain>());
  // Such a backend offers no control, so GetServiceControl gives null.
  EXPECT_EQ(qor::standin::GetServiceControl(), nullptr);
  qor::standin::SetBackend(nullptr);
}

}  // namespace
