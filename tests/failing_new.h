// Failure injection for operator new, for tests of the plug-in's own
// allocations.  The test binary's global operator new and delete (defined in
// failing_new.cpp) count the allocations of the thread that armed a failure
// and make the chosen one fail: the throwing forms throw std::bad_alloc, the
// nothrow forms answer null.  Other threads are never affected.
//
//   corvelle::test::FailNthNew(3);     // the third operator new from now fails
//   ... code under test ...
//   bool failed = corvelle::test::NewFailureHappened();
//   corvelle::test::FailNthNew(0);     // disarmed
#ifndef CORVELLE_TESTS_FAILING_NEW_H
#define CORVELLE_TESTS_FAILING_NEW_H

#include <cstdint>

namespace corvelle::test {

// Arms the n-th operator new of the calling thread from now (0 disarms).
void FailNthNew(uint64_t n);
// Whether the armed failure has happened since FailNthNew.
bool NewFailureHappened();

// Stops counting on this thread while it lives (for code that stands in for
// the browser, whose own allocations are not under test).
class PauseNewFailures {
 public:
  PauseNewFailures();
  ~PauseNewFailures();
  PauseNewFailures(const PauseNewFailures&) = delete;
  PauseNewFailures& operator=(const PauseNewFailures&) = delete;
};

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_FAILING_NEW_H
