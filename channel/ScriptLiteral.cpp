#include "channel/ScriptLiteral.h"

#include <string.h>

namespace NSPlCorvelle {

namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence at `p` (1 to 4), or 0 when the byte
// at `p` does not start one.  `p` points into a NUL-terminated text; a NUL is
// never a continuation byte, so no check reads past the terminator.
size_t Utf8SequenceLength(const unsigned char* p) {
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

// Short escapes; every other character that needs escaping gets \u00XX.
struct ShortEscape {
  unsigned char character;
  const char* escape;
};
constexpr ShortEscape kShortEscapes[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"},
};

bool NeedsCodeEscape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '<';
}

// "\u00XX" for a byte value.
struct ByteEscape {
  char text[7];
  explicit ByteEscape(unsigned char value) {
    static const char kHex[] = "0123456789ABCDEF";
    memcpy(text, "\\u00", 4);
    text[4] = kHex[value >> 4];
    text[5] = kHex[value & 0x0F];
    text[6] = '\0';
  }
};

// Calls `emit(bytes, count)` for each piece of the literal of `text`, quotes
// included.  Sizing and writing share this walk so they cannot disagree.
template <typename Emit>
void ForEachLiteralPiece(const char* text, Emit&& emit) {
  emit("\"", 1);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0') {
    const size_t length = Utf8SequenceLength(p);
    if (length == 0) {
      emit(ByteEscape(*p).text, 6);
      ++p;
      continue;
    }
    if (length == 1) {
      const ShortEscape* shortEscape = nullptr;
      for (const ShortEscape& candidate : kShortEscapes) {
        if (candidate.character == *p) shortEscape = &candidate;
      }
      if (shortEscape != nullptr) {
        emit(shortEscape->escape, 2);
      } else if (NeedsCodeEscape(*p)) {
        emit(ByteEscape(*p).text, 6);
      } else {
        emit(reinterpret_cast<const char*>(p), 1);
      }
    } else if (length == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
      emit(p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
    } else {
      emit(reinterpret_cast<const char*>(p), length);
    }
    p += length;
  }
  emit("\"", 1);
}

}  // namespace

size_t ScriptStringLiteralSize(const char* text) {
  size_t size = 0;
  ForEachLiteralPiece(text, [&size](const char*, size_t count) { size += count; });
  return size;
}

char* WriteScriptStringLiteral(char* out, const char* text) {
  ForEachLiteralPiece(text, [&out](const char* bytes, size_t count) {
    memcpy(out, bytes, count);
    out += count;
  });
  return out;
}

}  // namespace NSPlCorvelle
