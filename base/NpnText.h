// Texts that cross the browser boundary, allocated with NPN_MemAlloc.
#ifndef CORVELLE_BASE_NPNTEXT_H
#define CORVELLE_BASE_NPNTEXT_H

#include <stddef.h>

#include <memory>

#include "base/npn.h"
#include "npruntime.h"

namespace NSPlCorvelle {

struct NpnFree {
  void operator()(char* text) const { NPN_MemFree(text); }
};

// Sole owner of an NPN_MemAlloc'd text; frees it with NPN_MemFree.
using NpnText = std::unique_ptr<char, NpnFree>;
static_assert(sizeof(NpnText) == sizeof(char*), "an NpnText is one text pointer");

// A NUL-terminated copy of `length` bytes of `text` in a buffer of length + 1
// bytes from NPN_MemAlloc (the bytes a zero-filled buffer would hold after the
// copy); null when the allocation fails.
NpnText CopyToNpnText(const char* text, size_t length);

// Makes `result` a String holding a copy of `text` (`length` bytes) that the
// browser releases with NPN_ReleaseVariantValue.  When the copy cannot be
// allocated, `result` is left as it was and false is returned.
bool SetStringResult(NPVariant* result, const char* text, size_t length);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_BASE_NPNTEXT_H
