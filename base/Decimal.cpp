/*
 * Parses the leading decimal integer of a text and clamps it to int32.
 */
#include "base/Decimal.h"

#include <stdlib.h>

namespace NSPlCorvelle {

int32_t ParseDecimal(const char* text) {
  long parsed = strtol(text, nullptr, 10);
  // Where long is wider than int32, larger values clamp here.
  if (parsed > INT32_MAX) return INT32_MAX;
  if (parsed < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(parsed);
}

}  // namespace NSPlCorvelle
