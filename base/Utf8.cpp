#include "base/Utf8.h"

namespace NSPlCorvelle {

namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

size_t Utf8CharacterLength(const unsigned char* p) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  // Allowed range of the second byte for each lead byte; the later ones are
  // always 80..BF.  This excludes overlong forms, surrogates and values above
  // U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  size_t length = 0;
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (!InRange(p[1], low, high)) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!InRange(p[i], 0x80, 0xBF)) return 0;
  }
  return length;
}

size_t Utf8PrefixLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // Only a well-formed character can be split, and it is split exactly when
  // the byte at the limit is one of its continuation bytes: its lead is then
  // the nearest byte before the limit that is not a continuation byte (at
  // most three back), and the character reaches past the limit.
  if (!IsContinuation(bytes[limit])) return limit;
  for (size_t back = 1; back <= 3 && back <= limit; ++back) {
    const size_t start = limit - back;
    if (IsContinuation(bytes[start])) continue;
    return Utf8CharacterLength(bytes + start) > back ? start : limit;
  }
  return limit;
}

}  // namespace NSPlCorvelle
