// The minimal libQor with an answer file: answers in order per command and
// channel, events on the library's own thread with their texts exact, the
// guarantees around Close, and a mistake in the file refusing the channel
// with one line that says where.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/qor.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Upper bound on every wait in these tests, so a missing event fails the test instead of hanging
// it.
constexpr auto kPatience = std::chrono::seconds(30);

// The arguments of one OnEvent call; operator== and PrintTo let ElementsAre compare them and print
// a mismatch readably.
struct Received {
  int type;
  std::string param1;
  std::string param2;
  bool operator==(const Received& other) const {
    return type == other.type && param1 == other.param1 && param2 == other.param2;
  }
};

void PrintTo(const Received& event, std::ostream* out) {
  *out << "{" << event.type << ", \"" << event.param1 << "\", \"" << event.param2 << "\"}";
}

// A channel that keeps what OnEvent receives, and on which thread.
class Channel : public qor::CQorPluginWrapper {
 public:
  Channel() : CQorPluginWrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN) {}
  // Closing here stops the library's thread from delivering to this object while its members are
  // being destroyed; Close waits for a running OnEvent unless it is called on the event thread.
  ~Channel() override { Close(); }

  // Runs on the library's event thread. The event is stored and waiters are woken under the lock;
  // the action is copied and run with the lock released, so it may call back into this Channel
  // without deadlocking on the non-recursive mutex.
  bool OnEvent(int type, std::string param1, std::string param2) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // closed_ is set only after Close has returned, so any event counted here was delivered after
    // Close.
    if (closed_) lateEvents_++;
    threads_.push_back(std::this_thread::get_id());
    events_.push_back({type, std::move(param1), std::move(param2)});
    changed_.notify_all();
    if (onEvent_) {
      auto action = onEvent_;
      lock.unlock();
      action(*this);
    }
    return true;
  }

  // Waits (bounded) until `count` events have arrived.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // False if `count` events have not arrived within kPatience; callers ASSERT on it.
    return changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
  }
  std::vector<Received> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  // From now on an OnEvent is a fault.
  void MarkClosed() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  int LateEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lateEvents_;
  }
  void SetOnEvent(std::function<void(Channel&)> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    onEvent_ = std::move(action);
  }
  // The five-parameter Execute with empty parameters; the minimal library answers by command
  // alone.
  std::string Run(const std::string& command) { return Execute(command, "", "", "", ""); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> events_;
  std::vector<std::thread::id> threads_;
  std::function<void(Channel&)> onEvent_;
  bool closed_ = false;
  int lateEvents_ = 0;
};

class MinimalQorTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, hence a writable array rather than a string literal.
    char folder[] = "/tmp/minimal-qor-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/answers";
  }
  void TearDown() override {
    unsetenv("MINIMAL_QOR_ANSWERS");
    std::remove(path_.c_str());
    rmdir(folder_.c_str());
  }
  // Writes the answer file and names it in MINIMAL_QOR_ANSWERS.
  void Answers(const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, before Open can
    // read the file; binary keeps "\r\n" as written.
    std::ofstream(path_, std::ios::binary) << text;
    setenv("MINIMAL_QOR_ANSWERS", path_.c_str(), 1);
  }

  std::string folder_;
  std::string path_;
};

TEST_F(MinimalQorTest, WithoutAFileEveryCommandIsAnsweredI0) {
  // With the variable unset, Open reads no file and every command gets "I0".
  unsetenv("MINIMAL_QOR_ANSWERS");
  Channel channel;
  ASSERT_TRUE(channel.Open("Corvelle", "1.0", "c"));
  EXPECT_EQ(channel.Run("SetAppInfo"), "I0");
  EXPECT_EQ(channel.Execute("SyncDB", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"), "I0");
}

TEST_F(MinimalQorTest, AnswersFollowTheFileInOrderPerCommandAndChannel) {
  // GetEpochTime has two rules, the SyncDB line ends in "\r\n", and the GetCategory answer uses
  // every escape the reader knows.
  Answers(
      "# comment\n"
      "\n"
      "answer\tGetEpochTime\tA1\n"
      "answer\tSyncDB\tI1\r\n"
      "answer\tGetEpochTime\tA2\n"
      "answer\tGetCategory\tAtab\\there, line\\nbreak, back\\\\slash, nul \\x00 byte \\xc3\\xa9\n");
  Channel first;
  ASSERT_TRUE(first.Open("Corvelle", "1.0", "c"));
  EXPECT_EQ(first.Run("GetEpochTime"), "A1");
  EXPECT_EQ(first.Run("GetEpochTime"), "A2");
  // Past the last rule the index stays clamped to it, so A2 is repeated.
  EXPECT_EQ(first.Run("GetEpochTime"), "A2") << "the last answer repeats";
  EXPECT_EQ(first.Run("SyncDB"), "I1") << "a carriage return ends no field";
  EXPECT_EQ(first.Run("StartCorvelle"), "I0") << "a command the file does not name";
  // sizeof minus 1 drops only the terminating NUL; the embedded \0 is kept, where building from a
  // char pointer would stop at it.
  const char category[] = "Atab\there, line\nbreak, back\\slash, nul \0 byte \xc3\xa9";
  EXPECT_EQ(first.Run("GetCategory"), std::string(category, sizeof category - 1));

  Channel second;
  ASSERT_TRUE(second.Open("Corvelle", "1.0", "c"));
  // Answer positions belong to each wrapper's own connection, so a second channel starts again at
  // A1.
  EXPECT_EQ(second.Run("GetEpochTime"), "A1") << "each channel starts at the beginning";
}

TEST_F(MinimalQorTest, EventsArriveOnTheLibrarysThreadInOrderWithTheirTexts) {
  // The marker is due 35 ms after the answer, the repeats at 0, 10 and 20:
  // a fourth would be due at 30 and is queued when the third is taken, so it
  // would arrive before the marker, however slow the thread is.
  Answers(
      "event\t2\twelcome\t\n"
      "answer\tSyncDB\tI1\n"
      "event\t3\t0\tsync \"done\"\\t\\xe6\\x9d\\xb1\n"
      "event\t-1\tout of range\tstill raised\n"
      "event\t1\tthrice\tx\tcount=3\tevery=10\n"
      "event\t0\tmarker\tx\tdelay=35\n");
  Channel channel;
  ASSERT_TRUE(channel.Open("Corvelle", "1.0", "c"));
  // Waiting for the opening event first fixes its place ahead of the events SyncDB queues.
  ASSERT_TRUE(channel.WaitFor(1));
  EXPECT_EQ(channel.Run("SyncDB"), "I1");
  // Seven events: welcome, the two single events after SyncDB, three repeats of "thrice", and the
  // marker.
  ASSERT_TRUE(channel.WaitFor(7));
  EXPECT_THAT(channel.Events(),
              ElementsAre(Received{2, "welcome", ""},
                          Received{3, "0", "sync \"done\"\t\xe6\x9d\xb1"},
                          Received{-1, "out of range", "still raised"}, Received{1, "thrice", "x"},
                          Received{1, "thrice", "x"}, Received{1, "thrice", "x"},
                          Received{0, "marker", "x"}));
  // No delivery came from the test's thread.
  for (std::thread::id thread : channel.Threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(MinimalQorTest, AStreamRunsUntilCloseAndNothingIsDeliveredAfterIt) {
  // count=0 with every=1 repeats the caption every millisecond until the channel closes.
  Answers("answer\tStartCorvelle\tI1\nevent\t2\tcaption\ten\tevery=1\tcount=0\n");
  Channel channel;
  ASSERT_TRUE(channel.Open("Corvelle", "1.0", "c"));
  EXPECT_EQ(channel.Run("StartCorvelle"), "I1");
  ASSERT_TRUE(channel.WaitFor(20));
  channel.Close();
  // Marked only after Close returned, so any OnEvent counted from here on was delivered late.
  channel.MarkClosed();
  // The stream was due every millisecond: a delivery after Close would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(channel.LateEvents(), 0);
}

TEST_F(MinimalQorTest, CloseWaitsForARunningOnEventAndMayBeCalledFromOne) {
  // SyncDB raises "slow" for the first channel, StopCorvelle raises "closes" for the second; each
  // channel reads the file at its own Open.
  Answers("answer\tSyncDB\tI1\nevent\t3\tslow\t\nanswer\tStopCorvelle\tI1\nevent\t3\tcloses\t\n");
  Channel waited;
  ASSERT_TRUE(waited.Open("Corvelle", "1.0", "c"));
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool finished = false;
  // The action signals entry, then sleeps 100 ms, so a Close issued meanwhile must block until
  // `finished` is set.
  waited.SetOnEvent([&](Channel&) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      entered = true;
    }
    changed.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  });
  waited.Run("SyncDB");
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Makes sure Close is called while OnEvent runs, not before delivery, when Close would simply
    // drop the queued event.
    ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return entered; }));
  }
  waited.Close();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(finished) << "Close returned while OnEvent was running";
  }

  Channel closesItself;
  ASSERT_TRUE(closesItself.Open("Corvelle", "1.0", "c"));
  // This Close runs on the event thread, where the library returns without waiting for the
  // delivery it is part of.
  closesItself.SetOnEvent([](Channel& self) { self.Close(); });
  closesItself.Run("StopCorvelle");
  // The channel's destructor calls Close again afterwards, on the test's thread.
  ASSERT_TRUE(closesItself.WaitFor(1));  // (a deadlock ends in ctest's time-out)
}

TEST_F(MinimalQorTest, AMistakeRefusesTheChannelWithOneLineSayingWhere) {
  struct Case {
    const char* text;
    const char* problem;
  } const cases[] = {
      {"answer\tSyncDB\tI1\nreply\tSyncDB\tI1\n", ":2: unknown line \"reply\""},
      {"answer SyncDB I1\n", ":1: unknown line \"answer SyncDB I1\""},
      {"answer\tSyncDB\n", ":1: an answer line is: answer, COMMAND, ANSWER"},
      {"answer\tSyncDB\tI1\textra\n", ":1: an answer line is"},
      {"answer\t\tI1\n", ":1: the command is empty"},
      {"answer\tSyncDB\tA\\q\n", ":1: unknown escape \\q"},
      {"answer\tSyncDB\tA\\x4\n", ":1: \\x wants two hexadecimal digits"},
      {"answer\tSyncDB\tA\\\n", ":1: a backslash ends the field"},
      {"event\t2\tonly one text\n", ":1: an event line is"},
      {"event\tcaption\ta\tb\n", ":1: event type \"caption\" is not a 32-bit integer"},
      {"event\t2147483648\ta\tb\n", ":1: event type \"2147483648\" is not"},
      {"event\t2\ta\tb\tdelay=-1\n", ":1: bad event option \"delay=-1\""},
      {"event\t2\ta\tb\tevery=0\n", ":1: bad event option \"every=0\""},
      {"event\t2\ta\tb\tcount\n", ":1: bad event option \"count\""},
      {"event\t2\ta\tb\trepeat=2\n", ":1: unknown event option \"repeat=2\""},
      {"event\t2\ta\tb\tcount=2\tcount=3\n", ":1: option count given twice"},
  };
  // Each case rewrites the file, then expects Open to fail with one complaint naming path and
  // line, and the channel to stay refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Answers(c.text);
    testing::internal::CaptureStderr();
    Channel channel;
    EXPECT_FALSE(channel.Open("Corvelle", "1.0", "c"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, HasSubstr("minimal-qor: " + path_ + c.problem));
    EXPECT_THAT(said, HasSubstr("(the channel is refused)\n"));
    // The complaint is a single stderr line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    // A refused channel answers "E" to any command, unlike the "I0" given when no file is named.
    EXPECT_EQ(channel.Run("SyncDB"), "E");
  }
}

TEST_F(MinimalQorTest, AFileThatCannotBeReadRefusesTheChannel) {
  // The missing path fails stat; the folder exists but is not a regular file; each refuses the
  // channel with a message starting with the path.
  for (const std::string& path : {folder_ + "/missing", folder_}) {
    SCOPED_TRACE(path);
    setenv("MINIMAL_QOR_ANSWERS", path.c_str(), 1);
    testing::internal::CaptureStderr();
    Channel channel;
    EXPECT_FALSE(channel.Open("Corvelle", "1.0", "c"));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("minimal-qor: " + path + ": "));
  }
}

// The plug-in logs one line in pieces: each prefixed by default, as they are
// with MINIMAL_QOR_LOG=plain.
TEST(MinimalQorLogTest, PiecesArePrefixedUnlessPlain) {
  struct Case {
    // Null means the variable is unset, which differs from setting it to empty; both still get the
    // prefix.
    const char* mode;  // null: unset
    const char* shown;
  } const cases[] = {
      {nullptr, "minimal-qor: [f(1)] minimal-qor: text 7minimal-qor: \n"},
      {"", "minimal-qor: [f(1)] minimal-qor: text 7minimal-qor: \n"},
      {"plain", "[f(1)] text 7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode == nullptr ? "unset" : c.mode);
    if (c.mode == nullptr) unsetenv("MINIMAL_QOR_LOG");
    else setenv("MINIMAL_QOR_LOG", c.mode, 1);
    testing::internal::CaptureStderr();
    // Three calls build one line; by default each piece, even the lone "\n", gets its own prefix.
    qor::CQORDebug::PrintLog(0, 0, "[%s(%d)] ", "f", 1);
    qor::CQORDebug::PrintLog(0, 0, "text %d", 7);
    qor::CQORDebug::PrintLog(0, 0, "\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
  }
  // Leaves the environment as it was for later tests.
  unsetenv("MINIMAL_QOR_LOG");
}

}  // namespace
