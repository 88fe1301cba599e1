// The simulated service's answers in sequence and its delays (which step a
// command gets, across channels and reloads; a delayed answer waits out its
// delay without holding up the service) and its failures: channels refused
// at Open, the service gone and back, bursts of events, and those set by
// hand through the control interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "simulator_support.h"

namespace {

using corvelle::sim::Service;
using namespace corvelle::sim::testing_support;
using nlohmann::json;
using testing::ElementsAre;

// Notes every delay the service waits out, without waiting.
class NotingSleeper {
 public:
  // Installs a sleeper that only records each delay, so no test using it really waits; the lambda
  // holds this, so every delay the service passes to it lands in this object's list, in call
  // order.
  explicit NotingSleeper(Service& service) {
    service.SetSleeper([this](std::chrono::milliseconds delay) {
      // The lock pairs with the one in Delays, so a read from the test never meets the vector in
      // the middle of a push.
      std::lock_guard<std::mutex> lock(mutex_);
      delays_.push_back(delay.count());
    });
  }
  // Returns a copy taken under the lock, so the caller can compare it after further commands.
  std::vector<long long> Delays() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delays_;
  }

 private:
  mutable std::mutex mutex_;
  // Delay counts in milliseconds, one per call of the sleeper; an answer without a delay adds
  // nothing, as the delay test shows with four commands and two entries.
  std::vector<long long> delays_;
};

// Keeps, in journal order, the records whose "kind" equals kind; the execute records of a run, for
// instance, one per Execute call.
std::vector<json> RecordsOfKind(const std::vector<json>& records, const std::string& kind) {
  std::vector<json> found;
  for (const json& record : records) {
    if (record["kind"] == kind) found.push_back(record);
  }
  return found;
}

// --- Sequences

TEST(SequenceTest, EachMatchTakesTheNextStepAndTheLastStepRepeats) {
  // Two rules for one command, each with its own step count: the first applies only when p1 is
  // "1", the second to every other call.
  auto service = ServiceFor(R"({
    "commands": {
      "GetCategory": [
        {"match": {"p1": "1"}, "sequence": [{"text": "first"}, {"error": "busy"}, {"text": "last"}]},
        {"sequence": [{"integer": 5}, {}]}
      ]
    }
  })");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  std::vector<std::string> answers;
  auto run = [&](const std::string& p1) {
    answers.push_back(service->Execute(connection, "GetCategory", Four(p1)));
  };
  // The two rules count apart; a step without an answer gets the built-in one.
  for (const char* p1 : {"1", "2", "1", "2", "2", "1", "1"}) run(p1);
  // Traced: p1 "1" takes the first rule's steps first, busy, last, last, giving Afirst, Ebusy,
  // Alast, Alast at those positions; p1 "2" takes I5, then the empty step, which falls back to the
  // built-in A[], then repeats that empty step.
  EXPECT_THAT(answers, ElementsAre("Afirst", "I5", "Ebusy", "A[]", "A[]", "Alast", "Alast"));
}

TEST(SequenceTest, TheCountIsForTheWholeRunAndStartsAgainOnReload) {
  // The same text goes into a file, so the reload below brings no new content and any change in
  // the answers comes from reloading itself.
  const std::string scenario = R"({"commands": {"Initialize": {"sequence": [{"integer": 1}, {"integer": 2}]}}})";
  TempFile file("sequence.json");
  file.Write(scenario);
  auto service = ServiceFor(scenario);
  FakeConnection first(1), second(2);
  service->Open(first, "Corvelle", "1.0", "c");
  EXPECT_EQ(service->Execute(first, "Initialize", Four()), "I1");
  service->Close(first);
  // Another channel (another page instance) goes on where the first left off.
  service->Open(second, "Corvelle", "1.0", "c");
  // The count survived closing the first channel, so this is step two; the next call stays on step
  // two, as the last step repeats.
  EXPECT_EQ(service->Execute(second, "Initialize", Four()), "I2");
  EXPECT_EQ(service->Execute(second, "Initialize", Four()), "I2");
  // An empty result means the reload was taken; after it the sequence counts from step one again,
  // giving I1 then I2.
  ASSERT_TRUE(service->LoadConfiguration(file.path()).empty());
  EXPECT_EQ(service->Execute(second, "Initialize", Four()), "I1");
  EXPECT_EQ(service->Execute(second, "Initialize", Four()), "I2");
  service->Close(second);
}

TEST(SequenceTest, StepsRaiseTheirOwnEvents) {
  // Step one raises "one"; step two first cancels events still pending, then raises "two" and
  // "three", and every later call repeats step two.
  auto service = ServiceFor(R"({
    "commands": {
      "SyncDB": {"sequence": [
        {"events": [{"type": 3, "param1": "one"}]},
        {"cancel_events": true, "events": [{"type": 3, "param1": "two"}, {"type": 3, "param1": "three"}]}
      ]}
    }
  })");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  for (int i = 0; i < 3; ++i) service->Execute(connection, "SyncDB", Four());
  // "one" stays, since these events have no delay and are raised at once; the cancel of step two
  // takes back nothing already raised.
  EXPECT_THAT(connection.Events(),
              ElementsAre(RaisedEvent{3, "one", ""}, RaisedEvent{3, "two", ""},
                          RaisedEvent{3, "three", ""}, RaisedEvent{3, "two", ""},
                          RaisedEvent{3, "three", ""}));
  service->Close(connection);
}

// --- Delays

TEST(DelayTest, ADelayedAnswerWaitsOutItsDelayAndTheJournalSaysSo) {
  // GetCategory always waits 2500 ms; SyncDB waits 40 ms on its first call only, as its second
  // step has no delay.
  auto service = ServiceFor(R"({
    "commands": {
      "GetCategory": {"text": "slow", "delay_ms": 2500},
      "SyncDB": {"sequence": [{"delay_ms": 40}, {}]}
    }
  })");
  NotingSleeper sleeper(*service);
  std::vector<json> records;
  service->SetRecordListener([&](const std::string& record) { records.push_back(json::parse(record)); });
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  EXPECT_EQ(service->Execute(connection, "GetCategory", Four()), "Aslow");
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I0");
  EXPECT_EQ(service->Execute(connection, "SyncDB", Four()), "I0");
  EXPECT_EQ(service->Execute(connection, "SyncDB", Four()), "I0");
  // Only the two delayed calls reached the sleeper, in the order they ran; Initialize, without a
  // rule, got the built-in I0 with no delay.
  EXPECT_THAT(sleeper.Delays(), ElementsAre(2500, 40));
  const std::vector<json> executes = RecordsOfKind(records, "execute");
  // One execute record per call; "delay_ms" appears only on delayed answers and is left out, not
  // written as 0, otherwise.
  ASSERT_EQ(executes.size(), 4u);
  EXPECT_EQ(executes[0].value("delay_ms", 0), 2500);
  EXPECT_FALSE(executes[1].contains("delay_ms"));
  EXPECT_EQ(executes[2].value("delay_ms", 0), 40);
  EXPECT_FALSE(executes[3].contains("delay_ms"));
  service->Close(connection);
}

// The events of a delayed answer are counted from when the command arrived:
// those due at once are raised while the call still waits, and the service
// is not held up by the wait (another channel is answered meanwhile).
TEST(DelayTest, EventsAndOtherChannelsDoNotWaitForADelayedAnswer) {
  // The answer waits 1000 ms, while the event has no delay of its own and is due as soon as the
  // command arrives.
  auto service = ServiceFor(R"({
    "commands": {
      "StartCorvelle": {"delay_ms": 1000, "events": [{"type": 2, "param1": "at once"}]}
    }
  })");
  FakeConnection slow(1), other(2);
  service->Open(slow, "Corvelle", "1.0", "c");
  service->Open(other, "Corvelle", "1.0", "c");
  std::vector<RaisedEvent> seenWhileWaiting;
  std::string otherAnswer;
  // This sleeper runs inside the wait: it takes a snapshot of what the slow channel has received
  // and answers a command on the other channel before the delayed call returns.
  service->SetSleeper([&](std::chrono::milliseconds) {
    seenWhileWaiting = slow.Events();
    otherAnswer = service->Execute(other, "Initialize", Four());
  });
  EXPECT_EQ(service->Execute(slow, "StartCorvelle", Four()), "I0");
  EXPECT_THAT(seenWhileWaiting, ElementsAre(RaisedEvent{2, "at once", ""}));
  EXPECT_EQ(otherAnswer, "I0");
  // The sleeper refers to this test's locals, so it is taken off before the channels close.
  service->SetSleeper(nullptr);
  service->Close(slow);
  service->Close(other);
}

// Without a sleeper of the test's own the call really waits; shutting the
// service down ends the wait, so this test waits for nothing.
TEST(DelayTest, ShuttingDownEndsAWait) {
  // 600000 ms is the largest answer delay allowed, as the limits checked at the end of this file
  // report.
  auto service = ServiceFor(R"({"commands": {"Initialize": {"integer": 7, "delay_ms": 600000}}})");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  // Shut down before the command, so its delay ends at once while the answer, I7, is still given.
  service->Shutdown();
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I7");
}

// --- Failures

json StateOf(Service& service) {
  // Parses the text of State so tests can read its "faults" and "limits" objects by key.
  return json::parse(service.State());
}

TEST(FaultsTest, ARefusedOpenGetsNoEventsAndIsJournaled) {
  auto service = ServiceFor(R"({"open": {"refuse": true}, "on_open": [{"type": 2, "param1": "hello"}]})");
  std::vector<json> records;
  service->SetRecordListener([&](const std::string& record) { records.push_back(json::parse(record)); });
  FakeConnection connection(1);
  EXPECT_FALSE(service->Open(connection, "Corvelle", "1.0", "Corvelle|key|/w"));
  // The only channel was refused, so none is open and the call reports 0.
  EXPECT_EQ(service->RaiseEvent(2, "by hand", ""), 0);  // not among the open channels
  EXPECT_TRUE(connection.Events().empty());
  const std::vector<json> opens = RecordsOfKind(records, "open");
  ASSERT_EQ(opens.size(), 1u);
  // Exactly one open record, marked as refused.
  EXPECT_EQ(opens[0].value("refused", false), true);
  EXPECT_EQ(StateOf(*service)["faults"]["refuse_open"], true);
  service->Close(connection);

  // Set by hand, it holds for the channels opened from then on.
  auto accepting = ServiceFor("{}");
  FakeConnection before(1), after(2);
  EXPECT_TRUE(accepting->Open(before, "Corvelle", "1.0", "c"));
  // ChangeState answers with an empty string when a change is taken and with an error text
  // otherwise, as the last test here relies on.
  EXPECT_EQ(accepting->ChangeState(R"({"faults": {"refuse_open": true}})"), "");
  EXPECT_FALSE(accepting->Open(after, "Corvelle", "1.0", "c"));
  // A channel opened before the refusal stays open and still gets events: the call reports 1 and
  // "before" holds one event.
  EXPECT_EQ(accepting->RaiseEvent(0, "a", "b"), 1);
  EXPECT_EQ(before.Events().size(), 1u);
  EXPECT_EQ(accepting->ChangeState(R"({"faults": {"refuse_open": false}})"), "");
  // Clearing the fault lets the channel that was refused open after all.
  EXPECT_TRUE(accepting->Open(after, "Corvelle", "1.0", "c"));
  accepting->Close(before);
  accepting->Close(after);
}

// A rule's "gone_ms": 0 sends the service away after its answer until it is
// set back: every command gets "E", no event comes (a scheduled one falling
// due meanwhile is dropped for good), and the journal says so.
TEST(FaultsTest, GoneUntilSetBackAnswersErrorsAndDropsEvents) {
  // StopCorvelle answers I0, raises "before" at once, schedules "late" 10 ms on, then leaves the
  // service gone with no end, since gone_ms is 0.
  auto service = ServiceFor(R"({
    "commands": {
      "StopCorvelle": {"integer": 0, "gone_ms": 0,
                       "events": [{"type": 2, "param1": "before"}, {"type": 2, "param1": "late", "delay_ms": 10}]},
      "Initialize": "I7",
      "SyncDB": {"events": [{"type": 3, "param1": "sync"}]}
    }
  })");
  // A scheduled event can fall due while the test thread sleeps, so its journal note may arrive
  // during a read; the listener and every reader lock this mutex.
  std::mutex recordsMutex;
  std::vector<json> records;
  service->SetRecordListener([&](const std::string& record) {
    std::lock_guard<std::mutex> lock(recordsMutex);
    records.push_back(json::parse(record));
  });
  auto notes = [&] {
    std::lock_guard<std::mutex> lock(recordsMutex);
    std::vector<std::string> texts;
    for (const json& record : RecordsOfKind(records, "note")) texts.push_back(record["text"]);
    return texts;
  };
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  EXPECT_EQ(service->Execute(connection, "StopCorvelle", Four()), "I0");  // answered, then gone
  EXPECT_EQ(StateOf(*service)["faults"]["gone"], true);
  // A stay with no end has no remaining time, shown as null.
  EXPECT_EQ(StateOf(*service)["faults"]["gone_remaining_ms"], nullptr);
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "E");
  EXPECT_EQ(service->Execute(connection, "SyncDB", Four()), "E");
  EXPECT_EQ(service->Execute(connection, "GetEpochTime", Four()), "E");
  // The call still reports 1, yet nothing reaches the channel: this event is dropped and journaled
  // as the first "event dropped" note.
  EXPECT_EQ(service->RaiseEvent(0, "by hand", ""), 1);
  // The event due 10 ms after StopCorvelle is dropped while gone.
  for (int waited = 0; notes().size() < 3; ++waited) {
    ASSERT_LT(waited, 3000) << "the scheduled event was neither raised nor dropped";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(connection.Events(), ElementsAre(RaisedEvent{2, "before", ""}));

  // Setting gone to false by hand brings the service back and adds both "service back" and
  // "service state changed by hand" to the notes.
  EXPECT_EQ(service->ChangeState(R"({"faults": {"gone": false}})"), "");
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I7");
  // Back again, SyncDB's event arrives; "late" never does, as a dropped event is not raised later.
  service->Execute(connection, "SyncDB", Four());
  EXPECT_THAT(connection.Events(),
              ElementsAre(RaisedEvent{2, "before", ""}, RaisedEvent{3, "sync", ""}));
  service->Close(connection);

  EXPECT_THAT(notes(), ElementsAre("service gone", "event dropped: the service is gone",
                                   "event dropped: the service is gone",
                                   "service back", "service state changed by hand"));
  std::vector<json> executes;
  {
    std::lock_guard<std::mutex> lock(recordsMutex);
    executes = RecordsOfKind(records, "execute");
  }
  // Six commands ran; StopCorvelle has no gone mark, since the service left only after answering
  // it, the next three are marked, and the fifth ran after the service was back.
  ASSERT_EQ(executes.size(), 6u);
  EXPECT_FALSE(executes[0].contains("gone"));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(executes[i].value("gone", false), true) << i;
  EXPECT_FALSE(executes[4].contains("gone"));
}

// Gone for a time, the service comes back by itself.  The wait is bounded
// and asserts only that it comes back, not when.
TEST(FaultsTest, GoneForATimeComesBackByItself) {
  // Only SetOption with p1 "away" sends the service away, for 20 ms; the rule has no answer, so
  // the built-in I0 comes back.
  auto service = ServiceFor(R"({"commands": {"SetOption": {"match": {"p1": "away"}, "gone_ms": 20}}})");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  EXPECT_EQ(service->Execute(connection, "SetOption", Four("away")), "I0");
  // The 20 ms may be over before the state is read, so the remaining time is checked only while
  // still gone, where it is at most 20.
  const json faults = StateOf(*service)["faults"];
  if (faults["gone"] == true) {
    EXPECT_LE(faults["gone_remaining_ms"].get<int>(), 20);
  }
  // kPatience bounds the wait; the loop polls every 5 ms and fails once the deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (StateOf(*service)["faults"]["gone"] == true) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service did not come back";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I0");
  // By hand: gone for a time, and back before it is over.
  EXPECT_EQ(service->ChangeState(R"({"faults": {"gone": true, "gone_ms": 600000}})"), "");
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "E");
  // With an end time the state reports what is left, not the null of a stay without one.
  EXPECT_GT(StateOf(*service)["faults"]["gone_remaining_ms"].get<int>(), 0);
  EXPECT_EQ(service->ChangeState(R"({"faults": {"gone": false}})"), "");
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I0");
  service->Close(connection);
}

TEST(FaultsTest, ABurstRaisesItsCopiesAtOnce) {
  auto service = ServiceFor(R"({
    "commands": {"SyncDB": {"events": [{"type": 2, "param1": "b", "burst": 3},
                                        {"type": 3, "param1": "after"}]}}
  })");
  std::vector<json> records;
  service->SetRecordListener([&](const std::string& record) { records.push_back(json::parse(record)); });
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  service->Execute(connection, "SyncDB", Four());
  EXPECT_THAT(connection.Events(),
              ElementsAre(RaisedEvent{2, "b", ""}, RaisedEvent{2, "b", ""}, RaisedEvent{2, "b", ""},
                          RaisedEvent{3, "after", ""}));
  // By hand: a count within 1 to 10000.
  EXPECT_EQ(service->RaiseEvents(0, "hand", "x", 5), 1);
  // 0 and 10001 lie just outside 1 to 10000, and type 4 is no event type; each of these calls
  // reports -1 and raises nothing.
  EXPECT_EQ(service->RaiseEvents(0, "hand", "x", 0), -1);
  EXPECT_EQ(service->RaiseEvents(0, "hand", "x", 10001), -1);
  EXPECT_EQ(service->RaiseEvents(4, "hand", "x", 2), -1);
  // 9 events: three copies and "after" from SyncDB, then five copies by hand.
  EXPECT_EQ(connection.Events().size(), 9u);
  const std::vector<json> events = RecordsOfKind(records, "event");
  // One event record per copy; copies carry their burst's count, 3 at events[0] and 5 at
  // events[8], which is also marked by_hand, while "after" at events[3] has none.
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[0].value("burst", 0), 3);
  EXPECT_FALSE(events[3].contains("burst"));
  EXPECT_EQ(events[8].value("burst", 0), 5);
  EXPECT_EQ(events[8].value("by_hand", false), true);
  service->Close(connection);
}

// A delay set by hand is added to every answer, a rule's delay and an error
// answer included.
TEST(FaultsTest, ADelaySetByHandDelaysEveryAnswer) {
  auto service = ServiceFor(R"({"commands": {"GetCategory": {"text": "x", "delay_ms": 100}}})");
  NotingSleeper sleeper(*service);
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  EXPECT_EQ(service->ChangeState(R"({"faults": {"answer_delay_ms": 50}})"), "");
  EXPECT_EQ(StateOf(*service)["faults"]["answer_delay_ms"], 50);
  // The rule's 100 ms and the 50 ms set by hand add up to one wait of 150.
  service->Execute(connection, "GetCategory", Four());
  service->Execute(connection, "NoSuchCommand", Four());
  EXPECT_EQ(service->ChangeState(R"({"faults": {"answer_delay_ms": 0}})"), "");
  // With the delay back at 0 and no rule for Initialize, nothing is slept, so the list ends at
  // 150, 50.
  service->Execute(connection, "Initialize", Four());
  EXPECT_THAT(sleeper.Delays(), ElementsAre(150, 50));
  service->Close(connection);
}

TEST(FaultsTest, FaultChangesAreChecked) {
  const struct {
    const char* change;
    const char* error;
  } cases[] = {
      {R"({"faults": 1})", "\"faults\" must be an object"},
      {R"({"faults": {"answer_delay_ms": -1}})", "\"answer_delay_ms\" must be an integer from 0 to 600000"},
      {R"({"faults": {"answer_delay_ms": 600001}})", "\"answer_delay_ms\" must be an integer from 0 to 600000"},
      {R"({"faults": {"answer_delay_ms": "5"}})", "\"answer_delay_ms\" must be an integer"},
      {R"({"faults": {"refuse_open": 1}})", "\"refuse_open\" must be true or false"},
      {R"({"faults": {"gone": "yes"}})", "\"gone\" must be true or false"},
      {R"({"faults": {"gone_ms": 5}})", "\"gone_ms\" needs \"gone\": true"},
      {R"({"faults": {"gone": false, "gone_ms": 5}})", "\"gone_ms\" needs \"gone\": true"},
      {R"({"faults": {"gone": true, "gone_ms": -5}})", "\"gone_ms\" must be an integer from 0"},
      {R"({"faults": {"slow": true}})", "unknown key \"slow\" in \"faults\""},
  };
  auto service = ServiceFor("{}");
  const std::string before = StateOf(*service)["faults"].dump();
  for (const auto& c : cases) {
    EXPECT_THAT(service->ChangeState(c.change), testing::HasSubstr(c.error)) << c.change;
  }
  // Every change above was rejected whole: even {"gone": true, "gone_ms": -5} did not set gone.
  EXPECT_EQ(StateOf(*service)["faults"].dump(), before);
  // The largest accepted values: 600000 ms (10 minutes) of answer delay, 86400000 ms (24 hours)
  // gone, and 10000 copies in a burst.
  EXPECT_EQ(StateOf(*service)["limits"],
            json::parse(R"({"answer_delay_ms": 600000, "gone_ms": 86400000, "burst": 10000})"));
  // A fresh service has no faults: Open accepted, no added delay, not gone and so no remaining
  // time.
  EXPECT_EQ(json::parse(before),
            json::parse(R"({"refuse_open":false,"answer_delay_ms":0,"gone":false,"gone_remaining_ms":null})"));
}

}  // namespace
