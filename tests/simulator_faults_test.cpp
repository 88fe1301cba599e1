// The simulated service's answers in sequence and its delays: which step a
// command gets, across channels and reloads, and that a delayed answer waits
// out its delay without holding up the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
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
  explicit NotingSleeper(Service& service) {
    service.SetSleeper([this](std::chrono::milliseconds delay) {
      std::lock_guard<std::mutex> lock(mutex_);
      delays_.push_back(delay.count());
    });
  }
  std::vector<long long> Delays() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delays_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<long long> delays_;
};

std::vector<json> RecordsOfKind(const std::vector<json>& records, const std::string& kind) {
  std::vector<json> found;
  for (const json& record : records) {
    if (record["kind"] == kind) found.push_back(record);
  }
  return found;
}

// --- Sequences

TEST(SequenceTest, EachMatchTakesTheNextStepAndTheLastStepRepeats) {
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
  EXPECT_THAT(answers, ElementsAre("Afirst", "I5", "Ebusy", "A[]", "A[]", "Alast", "Alast"));
}

TEST(SequenceTest, TheCountIsForTheWholeRunAndStartsAgainOnReload) {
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
  EXPECT_EQ(service->Execute(second, "Initialize", Four()), "I2");
  EXPECT_EQ(service->Execute(second, "Initialize", Four()), "I2");
  ASSERT_TRUE(service->LoadConfiguration(file.path()).empty());
  EXPECT_EQ(service->Execute(second, "Initialize", Four()), "I1");
  EXPECT_EQ(service->Execute(second, "Initialize", Four()), "I2");
  service->Close(second);
}

TEST(SequenceTest, StepsRaiseTheirOwnEvents) {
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
  EXPECT_THAT(connection.Events(),
              ElementsAre(RaisedEvent{3, "one", ""}, RaisedEvent{3, "two", ""},
                          RaisedEvent{3, "three", ""}, RaisedEvent{3, "two", ""},
                          RaisedEvent{3, "three", ""}));
  service->Close(connection);
}

// --- Delays

TEST(DelayTest, ADelayedAnswerWaitsOutItsDelayAndTheJournalSaysSo) {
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
  EXPECT_THAT(sleeper.Delays(), ElementsAre(2500, 40));
  const std::vector<json> executes = RecordsOfKind(records, "execute");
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
  service->SetSleeper([&](std::chrono::milliseconds) {
    seenWhileWaiting = slow.Events();
    otherAnswer = service->Execute(other, "Initialize", Four());
  });
  EXPECT_EQ(service->Execute(slow, "StartCorvelle", Four()), "I0");
  EXPECT_THAT(seenWhileWaiting, ElementsAre(RaisedEvent{2, "at once", ""}));
  EXPECT_EQ(otherAnswer, "I0");
  service->SetSleeper(nullptr);
  service->Close(slow);
  service->Close(other);
}

// Without a sleeper of the test's own the call really waits; shutting the
// service down ends the wait, so this test waits for nothing.
TEST(DelayTest, ShuttingDownEndsAWait) {
  auto service = ServiceFor(R"({"commands": {"Initialize": {"integer": 7, "delay_ms": 600000}}})");
  FakeConnection connection(1);
  service->Open(connection, "Corvelle", "1.0", "c");
  service->Shutdown();
  EXPECT_EQ(service->Execute(connection, "Initialize", Four()), "I7");
}

}  // namespace
