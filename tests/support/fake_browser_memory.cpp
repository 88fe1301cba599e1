// NPN_MemAlloc and NPN_MemFree: blocks are tracked, freed ones poisoned and
// held back, and allocations can be made to fail.
#include <cstdlib>
#include <cstring>

#include "support/fake_browser.h"
#include "support/fake_browser_internal.h"

namespace corvelle::test {

using namespace internal;

// --- Memory ----------------------------------------------------------------

void* FakeBrowser::MemAlloc(uint32_t size) {
  uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(mu_);
    serial = ++allocations_;
    // Every call takes the next serial, failing or not, so failed attempts count toward
    // FailNthAllocation; erase both tests the serial and uses up that one-shot failure.
    if (failAll_ || failSizes_.count(size) || failAtAllocation_.erase(serial)) {
      ++failedAllocations_;
      return nullptr;
    }
  }
  // Span makes a zero-size request allocate 1 byte, so it still gets a distinct non-null pointer
  // that can be tracked.
  void* block = std::malloc(Span(size));
  if (!block) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  blocks_[block] = Block{size, serial};
  // A reused address leaves the freed set here, so an address is never in both blocks_ and
  // freedBlocks_.
  freedBlocks_.erase(block);
  return block;
}

void FakeBrowser::MemFree(void* block) {
  if (!block) return;
  std::vector<std::pair<void*, uint32_t>> expired;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
      // A pointer seen freed before is a double free, any other unknown one was never allocated
      // here; neither reaches free().
      if (freedBlocks_.count(block)) {
        AddFaultLocked(FaultKind::kDoubleFree, "NPN_MemFree of freed block " + Pointer(block));
      } else {
        AddFaultLocked(FaultKind::kUnknownFree,
                       "NPN_MemFree of " + Pointer(block) + ", never allocated by NPN_MemAlloc");
      }
      return;
    }
    const uint32_t size = it->second.size;
    blocks_.erase(it);
    freedBlocks_.insert(block);
    // A stale reader sees garbage even without ASan.
    std::memset(block, 0xdd, Span(size));
    POISON_BLOCK(block, Span(size));
    // Freed blocks are held back instead of going to free(), so their addresses are not reused
    // while quarantined and stale reads hit the fill or the poison.
    quarantine_.emplace_back(block, size);
    quarantineBytes_ += Span(size);
    // Oldest blocks are evicted first until the held total is at most kQuarantineBytes again.
    while (quarantineBytes_ > kQuarantineBytes) {
      expired.push_back(quarantine_.front());
      quarantineBytes_ -= Span(quarantine_.front().second);
      quarantine_.pop_front();
    }
  }
  // Evicted blocks are unpoisoned and freed only after the lock is released.
  for (const auto& [old, size] : expired) {
    UNPOISON_BLOCK(old, Span(size));
    std::free(old);
  }
}

size_t FakeBrowser::LiveBlocks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.size();
}

bool FakeBrowser::IsLiveBlock(const void* block) const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.count(block) != 0;
}

uint64_t FakeBrowser::Allocations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return allocations_;
}

uint64_t FakeBrowser::FailedAllocations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failedAllocations_;
}

void FakeBrowser::FailNthAllocation(uint64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  // n counts from the current total: with 5 allocations so far, n = 1 marks serial 6, the very
  // next MemAlloc. n = 0 is ignored.
  if (n > 0) failAtAllocation_.insert(allocations_ + n);
}

void FakeBrowser::FailAllocationsOfSize(uint32_t size) {
  std::lock_guard<std::mutex> lock(mu_);
  failSizes_.insert(size);
}

void FakeBrowser::FailAllAllocations(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  failAll_ = on;
}

// Only the forced failures are forgotten; Allocations and FailedAllocations keep their counts.
void FakeBrowser::ClearAllocationFailures() {
  std::lock_guard<std::mutex> lock(mu_);
  failAtAllocation_.clear();
  failSizes_.clear();
  failAll_ = false;
}

}  // namespace corvelle::test
