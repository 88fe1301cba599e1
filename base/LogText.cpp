#include "base/LogText.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/Utf8.h"

namespace NSPlCorvelle {

namespace {

// The code point of the well-formed character of `length` bytes at `p`.
uint32_t CodePoint(const unsigned char* p, size_t length) {
  if (length == 1) return p[0];
  uint32_t code = p[0] & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (p[i] & 0x3F);
  return code;
}

// Characters that a terminal or a text viewer acts on: C1 controls, the line
// and paragraph separators, bidirectional embeddings, overrides and isolates.
bool IsInvisibleControl(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

LogText::LogText(const char* text) {
  if (text == nullptr) {
    memcpy(shown_, "(null)", 7);
    return;
  }
  Show(text, strlen(text));
}

LogText::LogText(const char* text, size_t length) {
  if (text == nullptr) {
    memcpy(shown_, "(null)", 7);
    return;
  }
  Show(text, length);
}

void LogText::Show(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  char* out = shown_;
  size_t at = 0;
  const size_t shownEnd = length < kLogTextShown ? length : kLogTextShown;
  while (at < length) {
    // Printable ASCII other than the backslash is shown as it is; a run of
    // it (most event texts are nothing else) is copied without looking at
    // each byte as a character.
    const size_t runStart = at;
    while (at < shownEnd && bytes[at] >= 0x20 && bytes[at] < 0x7F && bytes[at] != '\\') ++at;
    if (at > runStart) {
      memcpy(out, bytes + runStart, at - runStart);
      out += at - runStart;
      continue;
    }
    // A character whose bytes run past `length` is not well formed here; a
    // NUL inside the text is never a continuation byte, so nothing past the
    // text is read.
    size_t size = bytes[at] == 0 ? 1 : Utf8CharacterLength(bytes + at);
    if (size > length - at) size = 0;
    const size_t step = size == 0 ? 1 : size;
    if (at + step > kLogTextShown) break;
    const unsigned char c = bytes[at];
    if (size == 0) {
      out += snprintf(out, 5, "\\x%02X", c);
    } else if (size == 1) {
      if (c == '\\') {
        memcpy(out, "\\\\", 2);
        out += 2;
      } else if (c == '\n' || c == '\r' || c == '\t') {
        *out++ = '\\';
        *out++ = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
      } else if (c < 0x20 || c == 0x7F) {
        out += snprintf(out, 5, "\\x%02X", c);
      } else {
        *out++ = static_cast<char>(c);
      }
    } else {
      const uint32_t code = CodePoint(bytes + at, size);
      if (IsInvisibleControl(code)) {
        out += snprintf(out, 7, "\\u%04X", static_cast<unsigned>(code));
      } else {
        memcpy(out, bytes + at, size);
        out += size;
      }
    }
    at += step;
  }
  *out = '\0';
  if (at < length) {
    snprintf(out, sizeof(shown_) - static_cast<size_t>(out - shown_), "... (%zu bytes, %zu shown)",
             length, at);
  }
}

}  // namespace NSPlCorvelle
