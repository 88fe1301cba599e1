// Conversion of script arguments (NPVariants) into the texts and integers
// that the service operations take.
#ifndef CORVELLE_SCRIPT_CONVERSIONS_H
#define CORVELLE_SCRIPT_CONVERSIONS_H

#include <stdint.h>

#include "base/Log.h"
#include "base/NpnText.h"
#include "npruntime.h"
#include "script/MethodTable.h"

namespace NSPlCorvelle {

// One script argument as the operation receives it.
struct ConvertedArgument {
  NpnText copy;   // text forms (and a String read as digits): the copy, or null (absent)
  int value = 0;  // integer forms
};

enum class ConversionOutcome {
  kConverted,  // go on with the next argument
  kAbort,      // the call ends with false
};

// Truncates toward zero; clamps to the int32 range; NaN gives 0.
int32_t DoubleToInt32(double value);

// Converts `argument` by `argSpec` into `out`, logging as the rule says under
// the names of `caller` (the method dispatcher).  A null `argument` means the
// call has none at this position.
ConversionOutcome ConvertArgument(const ArgumentSpec& argSpec, const NPVariant* argument,
                                  ConvertedArgument& out, const LogSite& caller);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_SCRIPT_CONVERSIONS_H
