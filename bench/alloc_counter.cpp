/*
 * Interposes the C allocator's malloc, calloc, realloc and free in the benchmark program. Each
 * hook forwards to glibc's internal entry point and, while counting is switched on, bumps
 * process-wide atomic counters that CurrentHeapCounts reads. Sanitizer builds define a flag that
 * leaves the hooks out, so HeapCountingAvailable reports false and the counters stay at zero.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces sanitizers through these macros; Clang only through __has_feature, checked below.
#define CORVELLE_BENCH_NO_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define CORVELLE_BENCH_NO_HOOK 1
#endif
#endif

namespace {

// Constant-initialised: usable before any constructor runs.
std::atomic<bool> sCounting{false};
std::atomic<uint64_t> sAllocations{0};
std::atomic<uint64_t> sFrees{0};

}  // namespace

namespace corvelle::bench {

bool HeapCountingAvailable() {
#ifdef CORVELLE_BENCH_NO_HOOK
  return false;
#else
  return true;
#endif
}

void SetHeapCounting(bool on) {
  sCounting.store(on, std::memory_order_relaxed);
}

HeapCounts CurrentHeapCounts() {
  return {sAllocations.load(std::memory_order_relaxed), sFrees.load(std::memory_order_relaxed)};
}

}  // namespace corvelle::bench

#ifndef CORVELLE_BENCH_NO_HOOK
// glibc's own entry points, which its public malloc family forwards to.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);

namespace {
// A null result is a failed allocation and adds nothing.
inline void CountAllocation(void* block) {
  if (block != nullptr && sCounting.load(std::memory_order_relaxed)) {
    sAllocations.fetch_add(1, std::memory_order_relaxed);
  }
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
  void* block = __libc_malloc(size);
  CountAllocation(block);
  return block;
}
void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  CountAllocation(block);
  return block;
}
void* realloc(void* block, size_t size) {
  void* moved = __libc_realloc(block, size);
  // Only realloc of null counts as a new block. Resizing or moving an existing block leaves both
  // counters unchanged, so allocations minus frees still equals the live block count.
  if (block == nullptr) CountAllocation(moved);
  return moved;
}
void free(void* block) {
  // free(nullptr) is not counted either, which keeps the two counters balanced.
  if (block != nullptr && sCounting.load(std::memory_order_relaxed)) {
    sFrees.fetch_add(1, std::memory_order_relaxed);
  }
  __libc_free(block);
}
}  // extern "C"
#endif
