// Decimal numbers read from texts that come from outside (service answers,
// script arguments).
#ifndef CORVELLE_BASE_DECIMAL_H
#define CORVELLE_BASE_DECIMAL_H

#include <stdint.h>

namespace NSPlCorvelle {

// The leading decimal number of `text`: white space and a sign allowed,
// stops at the first non-digit, no digits gives 0, clamps to the int32 range.
int32_t ParseDecimal(const char* text);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_BASE_DECIMAL_H
