// NPN_PluginThreadAsyncCall: the queue of calls for the plug-in thread.
#include "support/fake_browser.h"
#include "support/fake_browser_internal.h"

namespace corvelle::test {

using namespace internal;

// --- Plug-in thread queue ----------------------------------------------------------

void FakeBrowser::PluginThreadAsyncCall(NPP npp, void (*func)(void*), void* userData) {
  // One lock covers the fault log, the instance table and the queue, so the checks below and the
  // push see one consistent state.
  std::lock_guard<std::mutex> lock(mu_);
  if (!func) {
    AddFaultLocked(FaultKind::kBadArgument, "NPN_PluginThreadAsyncCall with a null function");
    return;
  }
  auto it = instances_.find(npp);
  if (it == instances_.end()) {
    // QtWebKit drops these too; the plug-in has no business posting them.
    AddFaultLocked(FaultKind::kBadInstance,
                   "NPN_PluginThreadAsyncCall for unknown instance " + Pointer(npp));
    return;
  }
  // A known but destroyed instance is counted and dropped only after
  // DropAsyncCallsOfDestroyedInstances(true); otherwise its call is queued like any other.
  if (!it->second.live && dropCallsOfDestroyed_) {
    ++droppedAsyncCalls_;
    return;
  }
  asyncCalls_.push_back(AsyncCall{npp, func, userData});
  // Wakes every WaitForAsyncCalls waiter so each rechecks the queue size against its own count.
  asyncQueued_.notify_all();
}

size_t FakeBrowser::PendingAsyncCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return asyncCalls_.size();
}

// Runs queued calls oldest first, at most limit of them, and returns how many ran; it stops early
// once the queue is empty, and a limit of 0 runs nothing.
size_t FakeBrowser::DrainAsyncCalls(size_t limit) {
  size_t ran = 0;
  while (ran < limit) {
    AsyncCall call;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (asyncCalls_.empty()) return ran;
      // The call is copied and popped under the lock but run after it is released, so a callback
      // can post further calls without deadlocking on mu_; those join the back and may run in this
      // same drain.
      call = asyncCalls_.front();
      asyncCalls_.pop_front();
    }
    call.func(call.userData);
    ++ran;
  }
  return ran;
}

bool FakeBrowser::WaitForAsyncCalls(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate is tested before any wait, so a count already reached, or 0, returns true at
  // once; false means the timeout passed first. Nothing is run.
  return asyncQueued_.wait_for(lock, timeout, [&] { return asyncCalls_.size() >= count; });
}

void FakeBrowser::DropAsyncCallsOfDestroyedInstances(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  dropCallsOfDestroyed_ = on;
}

size_t FakeBrowser::DroppedAsyncCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return droppedAsyncCalls_;
}

void FakeBrowser::DiscardAsyncCalls() {
  std::lock_guard<std::mutex> lock(mu_);
  asyncCalls_.clear();
}

}  // namespace corvelle::test
