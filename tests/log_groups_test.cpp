// Log groups stay whole when the plug-in thread and the library's thread log
// at the same time: the calls of one group are never interleaved with those
// of another.  Both threads run a bounded number of groups; the test passes
// whatever the scheduling, and without the group lock interleaving shows up
// within a few hundred groups.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "support/log_capture.h"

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

}  // namespace
}  // namespace corvelle::test
