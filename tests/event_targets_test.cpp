// The list of objects that the library's thread may call into: a call is
// counted only while its object is listed, and taking an object off waits for
// the calls inside it.
#include "channel/EventTargets.h"

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/gate.h"

namespace {

using corvelle::test::Gate;
using NSPlCorvelle::EventTargets;
using namespace std::chrono_literals;

struct Target {
  int member = 0;
  EventTargets::Place place;
};

TEST(EventTargetsTest, ACallIsCountedOnlyWhileItsObjectIsListed) {
  Target target;
  Target other;
  const unsigned before = EventTargets::Count();
  {
    const EventTargets::Inside unlisted(&target);
    EXPECT_FALSE(unlisted);
  }
  EventTargets::Add(&target, target.place);
  EventTargets::Add(&target, target.place);  // listed once
  EventTargets::Add(&other, other.place);
  EXPECT_EQ(EventTargets::Count(), before + 2);
  {
    const EventTargets::Inside first(&target);
    const EventTargets::Inside second(&target);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(EventTargets::CallsInside(&target), 2u);
    EXPECT_EQ(EventTargets::CallsInside(&other), 0u);
  }
  EXPECT_EQ(EventTargets::CallsInside(&target), 0u);

  EventTargets::Remove(target.place, 30s);  // none inside: returns at once
  EventTargets::Remove(target.place, 30s);  // changes nothing
  const EventTargets::Inside late(&target);
  EXPECT_FALSE(late) << "a call after the object was taken off was let in";
  EXPECT_EQ(EventTargets::Count(), before + 1);
  EventTargets::Remove(other.place, 30s);
  EXPECT_EQ(EventTargets::Count(), before);
}

TEST(EventTargetsTest, RemovingWaitsForTheCallInside) {
  Target target;
  EventTargets::Add(&target, target.place);
  Gate entered;
  Gate release;
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.emplace_back(what);
  };

  std::thread call([&] {
    const EventTargets::Inside inside(&target);
    ASSERT_TRUE(inside);
    entered.Open();
    release.Wait();
    target.member = 1;  // still the object's: it stays listed until the call leaves
    note("call left");
  });
  ASSERT_TRUE(entered.Wait());
  std::thread remove([&] {
    EventTargets::Remove(target.place, 60s);
    note("removed");
  });
  // Whenever the call is let go, the removal can finish only after it.
  std::this_thread::sleep_for(20ms);
  release.Open();
  call.join();
  remove.join();
  EXPECT_EQ(order, (std::vector<std::string>{"call left", "removed"}));
  EXPECT_EQ(target.member, 1);
}

// What the report of a long wait sees, for the test below: the report is a
// plain function.
struct LongWait {
  std::mutex mutex;
  std::vector<std::string>* order = nullptr;
  const void* object = nullptr;
  Gate* release = nullptr;
  unsigned insideWhenReported = 0;
};
LongWait sLongWait;

void ReportLongWait() {
  // Reads the list: the list's lock is not held while reporting.
  const unsigned inside = EventTargets::CallsInside(sLongWait.object);
  std::lock_guard<std::mutex> lock(sLongWait.mutex);
  sLongWait.insideWhenReported = inside;
  sLongWait.order->emplace_back("reported");
  sLongWait.release->Open();
}

TEST(EventTargetsTest, AWaitPastTheBoundIsReportedOnceAndGoesOnUntilTheCallLeaves) {
  Target target;
  EventTargets::Add(&target, target.place);
  Gate entered;
  Gate release;
  std::vector<std::string> order;
  sLongWait.order = &order;
  sLongWait.object = &target;
  sLongWait.release = &release;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(sLongWait.mutex);
    order.emplace_back(what);
  };

  std::thread call([&] {
    const EventTargets::Inside inside(&target);
    ASSERT_TRUE(inside);
    entered.Open();
    release.Wait();  // let go by the report
    target.member = 1;  // still the object's: it stays listed until the call leaves
    note("call left");
  });
  ASSERT_TRUE(entered.Wait());
  EventTargets::Remove(target.place, 0ms, &ReportLongWait);
  note("removed");
  call.join();
  EXPECT_EQ(order, (std::vector<std::string>{"reported", "call left", "removed"}));
  EXPECT_EQ(sLongWait.insideWhenReported, 1u);
  EXPECT_EQ(target.member, 1);
  const EventTargets::Inside late(&target);
  EXPECT_FALSE(late);
}

}  // namespace
