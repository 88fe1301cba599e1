/*
 * Releases owned variant values and builds String variants that hold allocated copies.
 */
#include "base/NpnVariant.h"

#include "base/NpnReferences.h"
#include "base/NpnText.h"

namespace NSPlCorvelle {

void ReleaseVariants(NPVariant* variants, size_t count) {
  for (size_t i = 0; i < count; ++i) NPN_ReleaseVariantValue(&variants[i]);
}

bool MakeStringVariant(NPVariant* variant, const char* text, size_t length) {
  // Void first, so that a failed copy still leaves a type the browser releases as a no-op.
  variant->type = NPVariantType_Void;
  return SetStringResult(variant, text, length);
}

}  // namespace NSPlCorvelle
