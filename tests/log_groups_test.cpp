// Log groups stay whole when the plug-in thread and the library's thread log
// at the same time: the calls of one group are never interleaved with those
// of another.  Both threads run a bounded number of groups; the test passes
// whatever the scheduling, and without the group lock interleaving shows up
// within a few hundred groups.
//
// And the signature a group carries tells which function logged it, however
// the compiler spells the types (the tests' IsSignatureOf).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "support/gate.h"
#include "support/log_capture.h"

// Functions that log as the service operations do.
namespace corvelle_log_probe {

struct Service {
  static int Operation(char*, int, std::string*) {
    CORVELLE_LOG("[%s][%d]three parameters");
    return 0;
  }
  static int Operation(char*) {
    CORVELLE_LOG("[%s][%d]one parameter");
    return 0;
  }
  static void WithALambda(char*) {
    [] { CORVELLE_LOG("[%s][%d]in a lambda"); }();
  }
  template <typename T>
  static void Generic(T) {
    CORVELLE_LOG("[%s][%d]in a template");
  }
};

}  // namespace corvelle_log_probe

namespace corvelle::test {
namespace {

constexpr int kGroupsPerThread = 3000;

void LogMessages(int count) {
  for (int i = 0; i < count; ++i) CORVELLE_LOG("[%s][%d]message %d", i);
}

void LogLifecycleMessages(int count) {
  for (int i = 0; i < count; ++i) CORVELLE_LOG_LIFECYCLE("[%s][%d]lifecycle");
}

struct GroupShape {
  const char* name;
  void (*log)(int count);
  size_t calls;  // PrintLog calls per group
};

void PrintTo(const GroupShape& shape, std::ostream* out) {
  *out << shape.name;
}

class LogGroupsTest : public testing::TestWithParam<GroupShape> {};

TEST_P(LogGroupsTest, TwoThreadsNeverInterleaveTheirGroups) {
  const GroupShape& shape = GetParam();
  LogCapture log;
  std::atomic<int> ready{0};
  auto run = [&] {
    // Both threads start logging together.
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    shape.log(kGroupsPerThread);
  };
  std::thread library(run);
  run();
  library.join();

  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2 * kGroupsPerThread * shape.calls);
  for (size_t start = 0; start < lines.size(); start += shape.calls) {
    ASSERT_EQ(lines[start].text.rfind('[', 0), 0u) << "group " << start / shape.calls
                                                   << " does not start with its location line";
    for (size_t i = 1; i < shape.calls; ++i) {
      ASSERT_EQ(lines[start + i].thread, lines[start].thread)
          << "group " << start / shape.calls << " is interleaved at its call " << i;
    }
    ASSERT_EQ(lines[start + shape.calls - 1].text, "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LogGroupsTest,
                         testing::Values(GroupShape{"Message", &LogMessages, 3},
                                         GroupShape{"Lifecycle", &LogLifecycleMessages, 5}),
                         [](const testing::TestParamInfo<GroupShape>& info) {
                           return std::string(info.param.name);
                         });

// The library's thread (marked as such) logs its group even while another
// thread holds the group lock and does not let go: that thread may be waiting
// inside PrintLog for a lock the library's thread holds.  An unmarked thread
// still waits for the lock.
TEST(LogGroupLockTest, TheLibraryThreadLogsWithoutTheLockItCannotHave) {
  LogCapture log;
  Gate logged;
  std::thread library;
  {
    const NSPlCorvelle::LogGroupLock heldByTheBrowserThread;
    library = std::thread([&] {
      const NSPlCorvelle::LibraryThreadLogging libraryThread;
      CORVELLE_LOG("[%s][%d]from the library's thread");
      logged.Open();
    });
    EXPECT_TRUE(logged.Wait()) << "the library's thread waited for the log lock without bound";
  }
  library.join();
  const std::vector<LogGroup> groups = log.Groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].body, "from the library's thread");

  // Out of the scope, the same thread waits as every other does.
  Gate unmarkedLogged;
  std::atomic<bool> lockReleased{false};
  std::thread other;
  {
    const NSPlCorvelle::LogGroupLock held;
    other = std::thread([&] {
      CORVELLE_LOG("[%s][%d]from another thread");
      EXPECT_TRUE(lockReleased.load()) << "an unmarked thread logged without the lock";
      unmarkedLogged.Open();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lockReleased.store(true);
  }
  EXPECT_TRUE(unmarkedLogged.Wait());
  other.join();
}

TEST(LoggedSignatureTest, NamesTheFunctionThatLogged) {
  using corvelle_log_probe::Service;
  LogCapture log;
  Service::Operation(nullptr, 0, nullptr);
  Service::Operation(nullptr);
  Service::WithALambda(nullptr);
  Service::Generic(1);
  const std::vector<LogGroup> groups = log.Groups();
  ASSERT_EQ(groups.size(), 4u);
  const std::string operation = "corvelle_log_probe::Service::Operation";
  EXPECT_TRUE(IsSignatureOf(groups[0].signature, operation, 3)) << groups[0];
  EXPECT_TRUE(IsSignatureOf(groups[1].signature, operation, 1)) << groups[1];
  // Not the overload of another arity, nor a name that only ends the same.
  EXPECT_FALSE(IsSignatureOf(groups[0].signature, operation, 1)) << groups[0];
  EXPECT_FALSE(IsSignatureOf(groups[1].signature, operation, 3)) << groups[1];
  EXPECT_FALSE(IsSignatureOf(groups[0].signature, "Service::Operation", 3)) << groups[0];
  // Not a lambda inside the function, nor a template's instance.
  EXPECT_FALSE(IsSignatureOf(groups[2].signature, "corvelle_log_probe::Service::WithALambda", 1))
      << groups[2];
  EXPECT_FALSE(IsSignatureOf(groups[3].signature, "corvelle_log_probe::Service::Generic", 1))
      << groups[3];
}

// What each compiler writes, so that either build checks both spellings.
TEST(LoggedSignatureTest, TakesEitherCompilersSpelling) {
  const std::string name = "NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo";
  const struct {
    const char* what;
    const char* signature;
    bool matches;
  } cases[] = {
      {"GCC", "PLRESULT NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo(NPPluginObjInfo*, char*, "
              "std::string*)", true},
      {"clang", "PLRESULT NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo(NPPluginObjInfo *, char *, "
                "std::string *)", true},
      {"template arguments", "PLRESULT NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo("
                             "std::map<int, int>*, void (*)(int, int), int)", true},
      {"GCC, a lambda inside", "NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo(NPPluginObjInfo*, "
                               "char*, std::string*)::<lambda()>", false},
      {"clang, a lambda inside", "auto NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo("
                                 "NPPluginObjInfo *, char *, std::string *)::(anonymous class)::"
                                 "operator()() const", false},
      {"another operation", "PLRESULT NSPlCorvelle::CPlCorvelle::GetBookmarkInfo(NPPluginObjInfo*, "
                            "std::string*)", false},
      {"no return type", "NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo(NPPluginObjInfo*, char*, "
                         "std::string*)", false},
      {"cut short", "PLRESULT NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo(NPPluginObjInfo*, "
                    "char*, std::string*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSignatureOf(c.signature, name, 3), c.matches) << c.what << ": " << c.signature;
  }
}

}  // namespace
}  // namespace corvelle::test
