// Counts heap blocks: malloc, calloc, realloc of null (and so every operator
// new, which allocates through malloc) and free, in every thread, by
// interposing the C allocator in the benchmark program.  Sanitizer builds have
// their own allocator; there the counts are not available.
#ifndef CORVELLE_BENCH_ALLOC_COUNTER_H
#define CORVELLE_BENCH_ALLOC_COUNTER_H

#include <cstdint>

namespace corvelle::bench {

struct HeapCounts {
  uint64_t allocations = 0;  // blocks handed out
  uint64_t frees = 0;        // blocks given back
};

// Whether counting works in this build.
bool HeapCountingAvailable();
// Counting costs an atomic increment per call; it is off until switched on.
void SetHeapCounting(bool on);
HeapCounts CurrentHeapCounts();

}  // namespace corvelle::bench

#endif  // CORVELLE_BENCH_ALLOC_COUNTER_H
