#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace corvelle::test {
namespace {

// Per thread: the number of the allocation to fail (0: none armed), the count
// so far, whether it failed, and how deep counting is paused.
thread_local uint64_t tFailAt = 0;
thread_local uint64_t tCount = 0;
thread_local bool tFailed = false;
thread_local int tPaused = 0;

bool NextAllocationFails() {
  if (tFailAt == 0 || tPaused > 0) return false;
  if (++tCount != tFailAt) return false;
  tFailed = true;
  return true;
}

void* Allocate(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void FailNthNew(uint64_t n) {
  tFailAt = n;
  tCount = 0;
  tFailed = false;
}

bool NewFailureHappened() {
  return tFailed;
}

PauseNewFailures::PauseNewFailures() {
  ++tPaused;
}

PauseNewFailures::~PauseNewFailures() {
  --tPaused;
}

}  // namespace corvelle::test

// The replaceable global forms (not the aligned ones, which nothing here uses).
void* operator new(std::size_t size) {
  void* block = corvelle::test::NextAllocationFails() ? nullptr : corvelle::test::Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return corvelle::test::NextAllocationFails() ? nullptr : corvelle::test::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
