#include "base/ScriptLiteral.h"

#include <limits.h>
#include <string.h>

#include "base/Utf8.h"

namespace NSPlCorvelle {

namespace {

// Short escapes; every other character that needs escaping gets \u00XX.
struct ShortEscape {
  unsigned char character;
  const char* escape;
};
constexpr ShortEscape kShortEscapes[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"},
};

constexpr bool NeedsCodeEscape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '<';
}

constexpr bool HasShortEscape(unsigned char c) {
  for (const ShortEscape& shortEscape : kShortEscapes) {
    if (shortEscape.character == c) return true;
  }
  return false;
}

// The ASCII bytes that stand for themselves in the literal: those that
// neither rule above escapes (NUL is code-escaped, so a run stops at the
// terminator).  Derived from the rules, so that a new escape cannot be
// skipped by the runs, which are emitted in one piece.
struct PlainAscii {
  bool plain[UCHAR_MAX + 1] = {};  // indexed by any byte value
  constexpr PlainAscii() {
    for (unsigned c = 0; c < 0x80; ++c) {
      plain[c] = !HasShortEscape(static_cast<unsigned char>(c)) &&
                 !NeedsCodeEscape(static_cast<unsigned char>(c));
    }
  }
};
constexpr PlainAscii kPlainAscii;

bool StandsForItself(unsigned char c) {
  return kPlainAscii.plain[c];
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
    const unsigned char* run = p;
    while (StandsForItself(*p)) ++p;
    if (p != run) {
      emit(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      continue;
    }
    const size_t length = Utf8CharacterLength(p);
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
