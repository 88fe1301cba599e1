// The libQor stand-in: call forwarding to the backend, the event thread and
// its guarantees around Close and destruction, and PrintLog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/qor.h"
#include "qor/standin.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/recording_backend.h"

namespace {

using corvelle::test::Gate;
using corvelle::test::LogCapture;
using corvelle::test::LogGroupIs;
using corvelle::test::RecordedCall;
using corvelle::test::ScopedRecordingBackend;
using testing::ElementsAre;

// One delivered event as the wrapper saw it, including the thread OnEvent ran on so tests can
// compare it with their own.
struct Event {
  int type;
  std::string param1;
  std::string param2;
  std::thread::id thread;
};

// What a wrapper received.  Kept outside the wrapper so that tests can look at
// it after the wrapper is gone.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Event> events;

  // Appends under the lock, then notifies after the lock is released, so a woken waiter does not
  // block at once on the mutex.
  void Add(Event event) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(std::move(event));
    }
    arrived.notify_all();
  }
  // Returns a copy taken under the lock, so a test can inspect it while the event thread keeps
  // adding.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  // Each call takes its own snapshot, so two calls can differ if an event arrives between them.
  std::size_t Count() { return Events().size(); }
};

// Records its events; optionally blocks inside OnEvent until released.
class TestWrapper : public qor::CQorPluginWrapper {
 public:
  // The inbox is shared so it can outlive the wrapper; passing one in lets a test read events
  // after the wrapper is gone, and by default each wrapper gets a fresh one.
  explicit TestWrapper(std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>())
      : qor::CQorPluginWrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN),
        inbox_(std::move(inbox)) {}
  // As a derived wrapper must: close before the derived part goes away.
  ~TestWrapper() override { Close(); }

  // Returns Open's result as is, which is false when the backend refuses, as the refused-open test
  // shows.
  bool OpenDefault() { return Open("Corvelle", "1.0", "Corvelle|key|/widget"); }

  // The next OnEvent signals `entered` and waits for `release`.
  void BlockNextEvent(std::shared_ptr<Gate> entered, std::shared_ptr<Gate> release) {
    // A lock is needed because the gates are set on the test thread while OnEvent reads them on
    // the event thread.
    std::lock_guard<std::mutex> lock(mutex_);
    entered_ = std::move(entered);
    release_ = std::move(release);
  }

  // Swapping the gates out under the lock arms only one call, and later events pass straight
  // through. entered opens before release is awaited, so the test knows OnEvent is in flight while
  // it is held, and the event is recorded only after release, which is what the Close test
  // measures.
  bool OnEvent(int type, std::string param1, std::string param2) override {
    std::shared_ptr<Gate> entered, release;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entered.swap(entered_);
      release.swap(release_);
    }
    if (entered) entered->Open();
    if (release) release->Wait();
    inbox_->Add(Event{type, std::move(param1), std::move(param2), std::this_thread::get_id()});
    return true;
  }

  const std::shared_ptr<Inbox>& inbox() const { return inbox_; }

 private:
  std::shared_ptr<Inbox> inbox_;
  std::mutex mutex_;
  // Both stay null unless BlockNextEvent armed them, and the next OnEvent consumes them.
  std::shared_ptr<Gate> entered_;
  std::shared_ptr<Gate> release_;
};

// Each test installs a recording backend for its own duration; once the scope ends, a different
// default backend is in place, as RemovingTheBackendRestoresTheDefault checks.
class StandinTest : public testing::Test {
 protected:
  ScopedRecordingBackend backend_;
};

// Builds a string of an explicit size so that embedded zero bytes are kept; the const char*
// constructor would stop at the first one.
std::string Bytes(const char* text, std::size_t size) {
  return std::string(text, size);
}

// Embedded zeros in the credential, a parameter and an answer must survive both directions, and
// every recorded call must carry the connection id of the Open.
TEST_F(StandinTest, ForwardsEveryCallByteExact) {
  const std::string credential = Bytes("Corvelle|k\0y|/w", 16);
  const std::string param = Bytes("x\0y", 3);
  const std::string answer = Bytes("Aa\0b", 4);
  backend_->QueueAnswer("GetCategory", answer);
  backend_->QueueAnswer("SyncDB", "Ed");
  int id = 0;
  {
    qor::CQorPluginWrapper wrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN);
    EXPECT_TRUE(wrapper.Open("Corvelle", "1.0", credential));
    EXPECT_EQ(wrapper.Execute("GetCategory", "1", param, "", "-3"), answer);
    // SyncDB passes ten parameters after the command and GetCategory four; each list has to arrive
    // in full and in order.
    EXPECT_EQ(wrapper.Execute("SyncDB", "1", "2", "3", "4", "5", "", "", "", "", param), "Ed");
    EXPECT_TRUE(wrapper.Close());
    // The id is taken from the first recorded call, the Open, while the wrapper is still alive.
    id = backend_->Calls().at(0).connection;
  }
  // The calls are read after the wrapper is destroyed; exactly four means destroying an already
  // closed wrapper recorded no second Close.
  const std::vector<RecordedCall> calls = backend_->Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, RecordedCall::Kind::kOpen);
  EXPECT_EQ(calls[0].params, (std::vector<std::string>{"Corvelle", "1.0", credential}));
  EXPECT_EQ(calls[1].command, "GetCategory");
  EXPECT_EQ(calls[1].params, (std::vector<std::string>{"1", param, "", "-3"}));
  EXPECT_EQ(calls[2].command, "SyncDB");
  EXPECT_EQ(calls[2].params,
            (std::vector<std::string>{"1", "2", "3", "4", "5", "", "", "", "", param}));
  EXPECT_EQ(calls[3].kind, RecordedCall::Kind::kClose);
  for (const RecordedCall& call : calls) EXPECT_EQ(call.connection, id) << call;
}

// A channel whose Open the backend refused is not open: its commands get the
// error answer without reaching the backend, events raised on it are
// dropped, Close still reaches the backend, and a later Open that succeeds
// opens it.
TEST_F(StandinTest, ARefusedOpenLeavesTheChannelShut) {
  TestWrapper wrapper;
  backend_->SetOpenResult(false);
  backend_->SetDefaultAnswer("I0");
  EXPECT_FALSE(wrapper.OpenDefault());
  // "E" is the error answer; "I0", the configured default, would show that the command had reached
  // the backend.
  EXPECT_EQ(wrapper.Execute("Initialize", "", "", "", ""), "E");
  EXPECT_EQ(wrapper.Execute("SyncDB", "", "", "", "", "", "", "", "", "", ""), "E");
  // The flush reports 1 both here and after the reopen below; whether OnEvent ran is judged from
  // the inbox, which stays empty here.
  EXPECT_EQ(backend_->RaiseEventAndFlush(2, "dropped", ""), 1);
  EXPECT_EQ(wrapper.inbox()->Count(), 0u);
  EXPECT_TRUE(wrapper.Close());
  backend_->SetOpenResult(true);
  EXPECT_TRUE(wrapper.OpenDefault());
  EXPECT_EQ(wrapper.Execute("Initialize", "", "", "", ""), "I0");
  EXPECT_EQ(backend_->RaiseEventAndFlush(2, "delivered", ""), 1);
  EXPECT_EQ(wrapper.inbox()->Count(), 1u);
  std::vector<RecordedCall::Kind> kinds;
  for (const RecordedCall& call : backend_->Calls()) kinds.push_back(call.kind);
  // Only the Initialize run after the successful reopen is recorded, so the commands on the shut
  // channel never reached the backend.
  EXPECT_THAT(kinds, ElementsAre(RecordedCall::Kind::kOpen, RecordedCall::Kind::kClose,
                                 RecordedCall::Kind::kOpen, RecordedCall::Kind::kExecute));
}

// Each wrapper gets its own connection id; closing one removes only its id from the open set, and
// raising on a closed id returns false and delivers nothing.
TEST_F(StandinTest, EachWrapperIsItsOwnConnection) {
  TestWrapper first;
  TestWrapper second;
  first.OpenDefault();
  second.OpenDefault();
  const std::vector<int> open = backend_->OpenConnections();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_NE(open[0], open[1]);

  first.Close();
  EXPECT_THAT(backend_->OpenConnections(), ElementsAre(open[1]));
  EXPECT_TRUE(backend_->RaiseEventOn(open[1], 0, "to second", ""));
  EXPECT_FALSE(backend_->RaiseEventOn(open[0], 0, "to first", ""));
  // The counts below rely on FlushEvents having processed everything raised so far.
  qor::standin::FlushEvents();
  EXPECT_EQ(first.inbox()->Count(), 0u);
  EXPECT_EQ(second.inbox()->Count(), 1u);
}

// Queued answers come first, in the order queued, then the per-command answer, then the default; a
// responder set afterwards answers Initialize instead of the default. Commands() lists each
// command name in call order.
TEST_F(StandinTest, RecordingBackendAnswersFromItsScript) {
  qor::CQorPluginWrapper wrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN);
  auto run = [&](const std::string& command) { return wrapper.Execute(command, "", "", "", ""); };
  EXPECT_EQ(run("Initialize"), "I0");  // the default default
  backend_->SetDefaultAnswer("E");
  backend_->SetAnswer("GetCategory", "Asticky");
  backend_->QueueAnswer("GetCategory", "Afirst");
  backend_->QueueAnswer("GetCategory", "Asecond");
  EXPECT_EQ(run("GetCategory"), "Afirst");
  EXPECT_EQ(run("GetCategory"), "Asecond");
  EXPECT_EQ(run("GetCategory"), "Asticky");
  EXPECT_EQ(run("Initialize"), "E");
  backend_->SetResponder([](const RecordedCall& call) { return "A" + call.command; });
  EXPECT_EQ(run("Initialize"), "AInitialize");
  EXPECT_EQ(backend_->Commands(),
            (std::vector<std::string>{"Initialize", "GetCategory", "GetCategory", "GetCategory",
                                      "Initialize", "Initialize"}));
}

// Four events raised without waiting, then a fifth with a flush: they must arrive in order with
// embedded zeros intact, on one thread other than the test's.
TEST_F(StandinTest, EventsArriveInOrderOnTheLibraryThread) {
  TestWrapper wrapper;
  wrapper.OpenDefault();
  const std::string text = Bytes("a\0b", 3);
  for (int type = 0; type < 4; ++type) backend_->RaiseEvent(type, text, std::to_string(type));
  // Since delivery is in order, flushing with the last event means the first four were processed
  // before the inbox is read.
  EXPECT_EQ(backend_->RaiseEventAndFlush(-1, "", ""), 1);

  const std::vector<Event> events = wrapper.inbox()->Events();
  ASSERT_EQ(events.size(), 5u);
  for (int type = 0; type < 4; ++type) {
    EXPECT_EQ(events[type].type, type);
    EXPECT_EQ(events[type].param1, text);
    EXPECT_EQ(events[type].param2, std::to_string(type));
  }
  EXPECT_EQ(events[4].type, -1);  // the library passes any type on
  EXPECT_NE(events[0].thread, std::this_thread::get_id());
  // The first and last events ran on the same thread, so one thread delivers them all.
  EXPECT_EQ(events[0].thread, events[4].thread);
}

// The base OnEvent returns false; an event delivered to an object that does not override it only
// has to complete without effect.
TEST_F(StandinTest, BaseOnEventDeclinesEvents) {
  struct Plain : qor::CQorPluginWrapper {
    Plain() : qor::CQorPluginWrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN) {}
  } plain;
  EXPECT_FALSE(plain.OnEvent(2, "", ""));
  plain.Open("Corvelle", "1.0", "c");
  backend_->RaiseEventAndFlush(2, "ignored", "");  // delivered to the base: no effect
}

// OnEvent is held inside "running" while two more events are queued, then Close runs on another
// thread: it must not return until that OnEvent finishes (so the count is 1 when it returns), and
// the queued events must never be delivered.
TEST_F(StandinTest, CloseWaitsForRunningOnEventAndDropsQueuedEvents) {
  TestWrapper wrapper;
  wrapper.OpenDefault();
  auto entered = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  wrapper.BlockNextEvent(entered, release);
  backend_->RaiseEvent(2, "running", "");
  ASSERT_TRUE(entered->Wait());
  backend_->RaiseEvent(2, "queued 1", "");
  backend_->RaiseEvent(2, "queued 2", "");

  // The closing gate ensures the task has started before the timeout check, so the 50 ms wait
  // measures a blocked Close rather than a thread not yet running.
  Gate closing;
  std::future<std::size_t> closed = std::async(std::launch::async, [&] {
    closing.Open();
    wrapper.Close();
    return wrapper.inbox()->Count();  // what had arrived when Close returned
  });
  ASSERT_TRUE(closing.Wait());
  // Close is held up by the OnEvent in flight (a correct Close never returns
  // here; a faulty one usually would within this time).
  EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Releasing lets OnEvent record "running"; only then may Close return and the task read the
  // count.
  release->Open();
  EXPECT_EQ(closed.get(), 1u) << "Close returned before OnEvent did";

  // Flushing after Close gives any queued event the chance to show up in the inbox if it were
  // delivered late.
  qor::standin::FlushEvents();
  const std::vector<Event> events = wrapper.inbox()->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].param1, "running");
}

TEST_F(StandinTest, EventsQueuedForADestroyedWrapperAreDropped) {
  // `holder` keeps the event thread busy while `doomed` gets events queued
  // and is then destroyed without Close.
  TestWrapper holder;
  holder.OpenDefault();
  auto inbox = std::make_shared<Inbox>();
  // Unclosed has no destructor of its own calling Close, so destruction relies on the base
  // destructor alone.
  struct Unclosed : qor::CQorPluginWrapper {
    explicit Unclosed(std::shared_ptr<Inbox> box)
        : qor::CQorPluginWrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN),
          inbox(std::move(box)) {}
    bool OnEvent(int type, std::string p1, std::string p2) override {
      inbox->Add(Event{type, p1, p2, std::this_thread::get_id()});
      return true;
    }
    std::shared_ptr<Inbox> inbox;
  };
  auto doomed = std::make_unique<Unclosed>(inbox);
  doomed->Open("Corvelle", "1.0", "c");
  // The test takes the last connection listed as the one doomed just opened.
  const int doomedId = backend_->OpenConnections().back();

  auto entered = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  holder.BlockNextEvent(entered, release);
  // Holding holder's OnEvent keeps the event thread busy, so the event raised for doomed is still
  // queued when doomed is destroyed.
  backend_->RaiseEventOn(backend_->OpenConnections().front(), 0, "hold", "");
  ASSERT_TRUE(entered->Wait());
  backend_->RaiseEventOn(doomedId, 2, "never delivered", "");
  doomed.reset();  // the base destructor closes the channel
  release->Open();
  qor::standin::FlushEvents();

  // Nothing reached the destroyed object, and its Close is the last call recorded, so the
  // destructor closed its connection.
  EXPECT_EQ(inbox->Count(), 0u);
  const std::vector<RecordedCall> calls = backend_->Calls();
  EXPECT_EQ(calls.back().kind, RecordedCall::Kind::kClose);
  EXPECT_EQ(calls.back().connection, doomedId);
}

// Close called from within OnEvent must not wait for the OnEvent it is running in; the second
// event, queued behind the first, is dropped because the channel closed, leaving one delivered
// event and no open connections.
TEST_F(StandinTest, CloseFromInsideOnEventDoesNotWaitForItself) {
  struct SelfClosing : TestWrapper {
    bool OnEvent(int type, std::string p1, std::string p2) override {
      // The base version records the event before Close runs, so the count includes the event that
      // closed the channel.
      TestWrapper::OnEvent(type, p1, p2);
      Close();
      return true;
    }
  } wrapper;
  wrapper.OpenDefault();
  backend_->RaiseEvent(2, "first", "");
  backend_->RaiseEvent(2, "second", "");
  qor::standin::FlushEvents();
  EXPECT_EQ(wrapper.inbox()->Count(), 1u);
  EXPECT_TRUE(backend_->OpenConnections().empty());
}

TEST_F(StandinTest, ReopenedChannelDeliversOnlyNewEvents) {
  TestWrapper holder;
  holder.OpenDefault();
  TestWrapper wrapper;
  wrapper.OpenDefault();
  const int holderId = backend_->OpenConnections().front();
  const int id = backend_->OpenConnections().back();

  auto entered = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  holder.BlockNextEvent(entered, release);
  backend_->RaiseEventOn(holderId, 0, "hold", "");
  ASSERT_TRUE(entered->Wait());
  backend_->RaiseEventOn(id, 2, "before close", "");
  // Close and the reopen both happen while holder occupies the event thread, so "before close" is
  // still queued when the channel opens again.
  wrapper.Close();
  wrapper.OpenDefault();
  backend_->RaiseEventOn(id, 2, "after reopen", "");
  release->Open();
  qor::standin::FlushEvents();

  const std::vector<Event> events = wrapper.inbox()->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].param1, "after reopen");
}

// Wrappers raised on from several threads while they are closed and
// destroyed: no OnEvent may reach a wrapper after its Close returned (and a
// sanitizer build sees no race or use after free).
TEST_F(StandinTest, ConcurrentEventsAndClosesAreSafe) {
  // Watched counts any OnEvent that runs after its closed flag is set; the loop sets the flag only
  // once Close has returned.
  struct Watched : TestWrapper {
    std::atomic<bool> closed{false};
    std::atomic<int>* lateEvents = nullptr;
    bool OnEvent(int, std::string, std::string) override {
      // lateEvents is one counter shared by all wrappers of all rounds.
      if (closed.load()) lateEvents->fetch_add(1);
      return true;
    }
  };
  std::atomic<int> lateEvents{0};
  for (int round = 0; round < 5; ++round) {
    // Five rounds of six wrappers against three raising threads give many interleavings of raise,
    // close and destroy.
    std::vector<std::unique_ptr<Watched>> wrappers(6);
    for (auto& wrapper : wrappers) {
      wrapper = std::make_unique<Watched>();
      wrapper->lateEvents = &lateEvents;
      wrapper->OpenDefault();
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> raisers;
    for (int t = 0; t < 3; ++t) {
      raisers.emplace_back([&] {
        // Each raiser stops early once the stop flag is set after all wrappers of the round are
        // gone.
        for (int i = 0; i < 500 && !stop.load(); ++i) backend_->RaiseEvent(2, "caption", "en");
      });
    }
    for (auto& wrapper : wrappers) {
      wrapper->Close();
      // The flag goes up only after Close returns, so any event counted reached OnEvent after
      // Close had finished.
      wrapper->closed = true;
      wrapper.reset();
    }
    stop = true;
    for (std::thread& raiser : raisers) raiser.join();
  }
  // A final flush makes events still queued count if they were delivered to a wrapper that is
  // gone.
  qor::standin::FlushEvents();
  EXPECT_EQ(lateEvents.load(), 0);
}

// Once the scoped backend leaves, GetBackend yields a different non-null default and commands go
// there; recording keeps the old recorder alive so its empty call list can be checked.
TEST(StandinBackendTest, RemovingTheBackendRestoresTheDefault) {
  std::shared_ptr<corvelle::test::RecordingBackend> recording;
  {
    ScopedRecordingBackend backend;
    recording = backend.get();
    EXPECT_EQ(qor::standin::GetBackend(), recording);
  }
  std::shared_ptr<qor::standin::ServiceBackend> fallback = qor::standin::GetBackend();
  ASSERT_NE(fallback, nullptr);
  EXPECT_NE(fallback, recording);
  qor::CQorPluginWrapper wrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN);
  wrapper.Execute("SetAppInfo", "", "", "", "");
  EXPECT_TRUE(recording->Calls().empty());
}

// A tool gets the control of the installed backend, and none from a backend
// that offers none.
TEST(StandinBackendTest, HandsOutTheInstalledBackendsControl) {
  struct Controlled : qor::standin::ServiceBackend, qor::standin::ServiceControl {
    bool Open(qor::standin::Connection&, const std::string&, const std::string&,
              const std::string&) override {
      return true;
    }
    std::string Execute(qor::standin::Connection&, const std::string&,
                        const std::vector<std::string>&) override {
      return "E";
    }
    void Close(qor::standin::Connection&) override {}
    int RaiseEvent(int, const std::string&, const std::string&) override { return 0; }
    void SetRecordListener(RecordListener) override {}
    void Note(const std::string&) override {}
    std::string State() override { return "{}"; }
    std::string ChangeState(const std::string&) override { return std::string(); }
    std::vector<std::string> LoadConfiguration(const std::string&) override { return {}; }
  };
  auto controlled = std::make_shared<Controlled>();
  qor::standin::SetBackend(controlled);
  // The comparison uses the ServiceControl base pointer, whose address can differ from the
  // object's under multiple inheritance.
  EXPECT_EQ(qor::standin::GetServiceControl().get(),
            static_cast<qor::standin::ServiceControl*>(controlled.get()));
  {
    ScopedRecordingBackend plain;
    // A recording backend installed over it offers no control, so none is handed out.
    EXPECT_EQ(qor::standin::GetServiceControl(), nullptr);
  }
  // Clears the process-wide backend this test installed directly.
  qor::standin::SetBackend(nullptr);
}

// Each PrintLog call reaches the sink as one line with its formatted text, module and level: a
// 100000-character argument arrives whole, "%%" becomes one "%", and an empty %s adds nothing.
TEST(PrintLogTest, SinkReceivesTheFormattedTextWithModuleAndLevel) {
  LogCapture log;
  const std::string longText(100000, 'x');  // longer than any fixed buffer
  qor::CQORDebug::PrintLog(0, 4, "[%s(%d)] ", "GetCategory", 42);
  qor::CQORDebug::PrintLog(7, 0, "%s|%d|%s", longText.c_str(), -5, "");
  qor::CQORDebug::PrintLog(0, 4, "no arguments %%");
  const std::vector<corvelle::test::LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "[GetCategory(42)] ");
  EXPECT_EQ(lines[0].module, 0u);
  EXPECT_EQ(lines[0].level, 4u);
  EXPECT_EQ(lines[1].text, longText + "|-5|");
  EXPECT_EQ(lines[1].module, 7u);
  EXPECT_EQ(lines[1].level, 0u);
  EXPECT_EQ(lines[2].text, "no arguments %");
}

// With no sink installed, output goes to stderr unless QOR_LOG is "0" or "off"; unset, "1" and
// "on" all print. The variable's earlier value is saved and put back afterwards.
TEST(PrintLogTest, DefaultOutputIsStderrUnlessSilenced) {
  struct Case {
    const char* setting;  // nullptr: unset
    bool printed;
  };
  const Case cases[] = {{nullptr, true}, {"1", true}, {"on", true}, {"0", false}, {"off", false}};
  const char* saved = std::getenv("QOR_LOG");
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    if (c.setting != nullptr) {
      setenv("QOR_LOG", c.setting, 1);
    } else {
      unsetenv("QOR_LOG");
    }
    qor::standin::SetLogSink(nullptr);  // the default output reads QOR_LOG again
    testing::internal::CaptureStderr();
    qor::CQORDebug::PrintLog(0, 4, "[%s][%d]line\n", "sig", 3);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, c.printed ? "[sig][3]line\n" : "")
        << "QOR_LOG=" << (c.setting != nullptr ? c.setting : "(unset)");
  }
  // Puts the environment back as it was, then resets the sink so the default output reads it
  // again.
  if (saved != nullptr) {
    setenv("QOR_LOG", savedValue.c_str(), 1);
  } else {
    unsetenv("QOR_LOG");
  }
  qor::standin::SetLogSink(nullptr);
}

// Writes one log group as three PrintLog calls: a location line "[short(number)] ", a line
// "[signature][number]body", and a lone newline that ends the group.
void LogGroup(const char* shortName, const char* signature, int number, const char* body,
              unsigned level = 4) {
  qor::CQORDebug::PrintLog(0, level, "[%s(%d)] ", shortName, number);
  qor::CQORDebug::PrintLog(0, level, "[%s][%d]%s", signature, number, body);
  qor::CQORDebug::PrintLog(0, level, "\n");
}

// A whole group from another thread lands inside this thread's open group; because groups are kept
// per thread, the interrupted group still comes out whole and is listed first, ahead of the one
// that completed inside it.
TEST(LogCaptureTest, SplitsEachThreadsCallsIntoGroups) {
  const char* kSignature = "PLRESULT NSPlCorvelle::CPlCorvelle::GetCategory(char*)";
  LogCapture log;
  // This thread's group is interrupted by a whole group from another thread.
  qor::CQORDebug::PrintLog(0, 4, "[%s(%d)] ", "GetCategory", 10);
  // The join makes the other thread's whole group fall between this thread's first and second
  // lines.
  std::thread([] { LogGroup("OnEvent", "bool OnEvent(int)", 20, "type : 2", 4); }).join();
  qor::CQORDebug::PrintLog(0, 4, "[%s][%d]%s", kSignature, 10, "Error!!!");
  qor::CQORDebug::PrintLog(0, 4, "\n");
  LogGroup("CPlugin", "CPlugin::CPlugin(NPP)", 30, "created", 0);

  const std::vector<corvelle::test::LogGroup> groups = log.Groups();
  EXPECT_THAT(groups, ElementsAre(LogGroupIs(kSignature, "Error!!!"),
                                  LogGroupIs("bool OnEvent(int)", "type : 2"),
                                  LogGroupIs("CPlugin::CPlugin(NPP)", "created")));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].shortName, "GetCategory");
  EXPECT_EQ(groups[0].locationNumber, 10);
  // message holds the signature line as written, while the body compared above is only the text
  // after its "[signature][number]" prefix.
  EXPECT_EQ(groups[0].message, std::string("[") + kSignature + "][10]Error!!!");
  EXPECT_EQ(groups[2].level, 0u);
  EXPECT_EQ(log.Count(kSignature, "Error!!!"), 1);
  EXPECT_EQ(log.GroupsWithBody("created").size(), 1u);
}

// Four malformed shapes (differing numbers, differing levels, no location line, no final newline)
// each still come out as a group with body "text", but marked not well formed.
TEST(LogCaptureTest, FlagsMalformedGroups) {
  LogCapture log;
  // Numbers differ.
  qor::CQORDebug::PrintLog(0, 4, "[%s(%d)] ", "F", 1);
  qor::CQORDebug::PrintLog(0, 4, "[%s][%d]%s", "void F()", 2, "text");
  qor::CQORDebug::PrintLog(0, 4, "\n");
  // Levels differ.
  qor::CQORDebug::PrintLog(0, 4, "[%s(%d)] ", "F", 3);
  qor::CQORDebug::PrintLog(0, 0, "[%s][%d]%s", "void F()", 3, "text");
  qor::CQORDebug::PrintLog(0, 4, "\n");
  // No location line.
  qor::CQORDebug::PrintLog(0, 4, "[%s][%d]%s", "void F()", 4, "text");
  qor::CQORDebug::PrintLog(0, 4, "\n");
  // No end of line.
  qor::CQORDebug::PrintLog(0, 4, "[%s(%d)] ", "F", 5);
  qor::CQORDebug::PrintLog(0, 4, "[%s][%d]%s", "void F()", 5, "text");

  const std::vector<corvelle::test::LogGroup> groups = log.Groups();
  ASSERT_EQ(groups.size(), 4u);
  for (const corvelle::test::LogGroup& group : groups) {
    EXPECT_FALSE(group.wellFormed) << group;
    EXPECT_EQ(group.body, "text") << group;
  }
  EXPECT_EQ(log.Count("void F()", "text"), 4);
}

// A capture installed while another is active takes no lines from it: the outer sees all three
// lines, the inner only its own.
TEST(LogCaptureTest, NestedCapturesEachReceiveEveryLine) {
  LogCapture outer;
  qor::CQORDebug::PrintLog(0, 4, "before");
  {
    LogCapture inner;
    qor::CQORDebug::PrintLog(0, 4, "during");
    EXPECT_EQ(inner.Text(), "during");
  }
  qor::CQORDebug::PrintLog(0, 4, "after");
  EXPECT_EQ(outer.Text(), "beforeduringafter");
}

// Captures are installed and removed while three threads keep logging; with no assertions, the
// test only has to finish without crashing or hanging.
TEST(PrintLogTest, LoggingWhileTheSinkChangesIsSafe) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 3; ++t) {
    loggers.emplace_back([&stop] {
      while (!stop.load()) qor::CQORDebug::PrintLog(0, 4, "%s", "");
    });
  }
  for (int i = 0; i < 200; ++i) {
    LogCapture log;  // installs, then restores the default (QOR_LOG decides)
    LogCapture nested;
  }
  stop = true;
  for (std::thread& logger : loggers) logger.join();
}

}  // namespace
