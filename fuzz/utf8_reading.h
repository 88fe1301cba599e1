// The fuzzers' own reading of UTF-8, kept apart from the plug-in's so that
// the checks do not share its mistakes: which bytes form well-formed
// characters, and where a text may be cut.
#ifndef CORVELLE_FUZZ_UTF8_READING_H
#define CORVELLE_FUZZ_UTF8_READING_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvelle::fuzz {

// Length of the well-formed UTF-8 character at `at` in `text` (decoded and
// checked for overlong forms, surrogates and values above U+10FFFF), else 0.
inline size_t WellFormedLength(const std::string& text, size_t at, uint32_t* codePoint = nullptr) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    if (codePoint != nullptr) *codePoint = lead;
    return 1;
  }
  size_t length = 0;
  uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (codePoint != nullptr) *codePoint = code;
  return length;
}

// The longest run of whole characters of `text` (a byte that is not part of
// a well-formed character counts as one) of at most `limit` bytes.
inline std::string CutToWholeCharacters(const std::string& text, size_t limit) {
  size_t kept = 0;
  while (kept < text.size()) {
    const size_t length = WellFormedLength(text, kept);
    const size_t step = length == 0 ? 1 : length;
    if (kept + step > limit) break;
    kept += step;
  }
  return text.substr(0, kept);
}

// `text` up to its first NUL byte.
inline std::string UpToNul(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace corvelle::fuzz

#endif  // CORVELLE_FUZZ_UTF8_READING_H
