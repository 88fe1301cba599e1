#include "base/NpnText.h"

#include <stdint.h>
#include <string.h>

namespace NSPlCorvelle {

NpnText CopyToNpnText(const char* text, size_t length) {
  if (length >= UINT32_MAX) return nullptr;
  NpnText copy(static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(length + 1))));
  if (copy == nullptr) return nullptr;
  // The bytes, then the terminator: the same buffer as zero-filling it first
  // would give, written once.
  if (length > 0) memcpy(copy.get(), text, length);
  copy.get()[length] = '\0';
  return copy;
}

bool SetStringResult(NPVariant* result, const char* text, size_t length) {
  NpnText copy = CopyToNpnText(text, length);
  if (copy == nullptr) return false;
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Length = static_cast<uint32_t>(length);
  result->value.stringValue.UTF8Characters = copy.release();
  return true;
}

}  // namespace NSPlCorvelle
