// What the parts of the fake browser (fake_browser*.cpp) share and tests do
// not see: its process-wide identifiers, its own script objects and a few
// helpers.
#ifndef CORVELLE_TESTS_SUPPORT_FAKE_BROWSER_INTERNAL_H
#define CORVELLE_TESTS_SUPPORT_FAKE_BROWSER_INTERNAL_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/fake_browser.h"

// Freed NPN_MemAlloc blocks are poisoned under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define CORVELLE_FAKE_BROWSER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVELLE_FAKE_BROWSER_ASAN 1
#endif
#endif
#ifdef CORVELLE_FAKE_BROWSER_ASAN
#include <sanitizer/asan_interface.h>
#define POISON_BLOCK(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON_BLOCK(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON_BLOCK(p, n) ((void)(p), (void)(n))
#define UNPOISON_BLOCK(p, n) ((void)(p), (void)(n))
#endif

namespace corvelle::test::internal {

// How many bytes of freed blocks a browser holds back before returning the
// oldest to malloc.
constexpr size_t kQuarantineBytes = size_t{32} << 20;

// Bytes actually allocated for an NPN_MemAlloc block of `size`.
inline size_t Span(uint32_t size) {
  return size ? size : 1;
}

// Identifiers live for the whole process: the plug-in keeps them in
// process-wide tables across instances and across browsers.
struct IdentifierRecord {
  bool isString;
  std::string name;
  int32_t number;
};

class IdentifierRegistry {
 public:
  static IdentifierRegistry& Get() {
    static IdentifierRegistry* registry = new IdentifierRegistry;  // never freed
    return *registry;
  }

  NPIdentifier ForString(std::string_view name) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = strings_[std::string(name)];
    if (!slot) slot = Add(IdentifierRecord{true, std::string(name), 0});
    return slot;
  }

  NPIdentifier ForInt(int32_t number) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = ints_[number];
    if (!slot) slot = Add(IdentifierRecord{false, std::string(), number});
    return slot;
  }

  // Null for a pointer that is no identifier of ours.
  const IdentifierRecord* Find(NPIdentifier id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = known_.find(id);
    return it == known_.end() ? nullptr : it->second;
  }

 private:
  IdentifierRecord* Add(IdentifierRecord record) {
    auto* stored = new IdentifierRecord(std::move(record));
    known_[stored] = stored;
    return stored;
  }

  std::mutex mu_;
  std::unordered_map<std::string, IdentifierRecord*> strings_;
  std::unordered_map<int32_t, IdentifierRecord*> ints_;
  std::unordered_map<const void*, const IdentifierRecord*> known_;
};

// The fake's own script objects: script functions and window objects.  Each
// records the calls made on it.
struct RecordingObject : NPObject {
  std::string kind;
  std::vector<ScriptCall> calls;
  std::function<void(const ScriptCall&)> hook;
  bool result = true;
};

std::string Pointer(const void* p);

// Reports a browser entry called while no FakeBrowser exists.
void ReportNoBrowser(const char* function);

// Up to 32 bytes of a block, printable ASCII as is, the rest escaped; stops
// at the first NUL.
std::string Preview(const void* block, uint32_t size);

}  // namespace corvelle::test::internal

#endif  // CORVELLE_TESTS_SUPPORT_FAKE_BROWSER_INTERNAL_H
