/*
 * Prints a failed check's message to stderr, then aborts so the input counts as a crash.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"

namespace corvelle::fuzz {

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace corvelle::fuzz
