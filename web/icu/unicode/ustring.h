// What the channel layer uses of ICU's <unicode/ustring.h>, for the
// WebAssembly build, which has no ICU: u_strlen and u_strToUTF8 with ICU's
// results (lengths, status codes, the terminator rule), written out by hand.
// tests/utf16_substitute_test.cpp runs it beside ICU on a table of inputs.
#ifndef CORVELLE_WEB_ICU_USTRING_H
#define CORVELLE_WEB_ICU_USTRING_H

#include <stdint.h>

typedef char16_t UChar;

typedef enum UErrorCode {
  U_STRING_NOT_TERMINATED_WARNING = -124,
  U_ZERO_ERROR = 0,
  U_ILLEGAL_ARGUMENT_ERROR = 1,
  U_INVALID_CHAR_FOUND = 10,
  U_BUFFER_OVERFLOW_ERROR = 15,
} UErrorCode;

static inline bool U_FAILURE(UErrorCode code) { return code > U_ZERO_ERROR; }
static inline bool U_SUCCESS(UErrorCode code) { return code <= U_ZERO_ERROR; }

// Units before the first 0.
static inline int32_t u_strlen(const UChar* s) {
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// UTF-16 to UTF-8.  `srcLength` -1 reads up to the first 0.  Writes at most
// `destCapacity` bytes and a terminator when there is room; *pDestLength is
// the whole result's length even when it does not fit (then
// U_BUFFER_OVERFLOW_ERROR; exactly filled: U_STRING_NOT_TERMINATED_WARNING).
// A lone surrogate fails with U_INVALID_CHAR_FOUND, as in ICU, and leaves
// *pDestLength as it was.
static inline char* u_strToUTF8(char* dest, int32_t destCapacity, int32_t* pDestLength,
                                const UChar* src, int32_t srcLength, UErrorCode* pErrorCode) {
  if (pErrorCode == nullptr || U_FAILURE(*pErrorCode)) return nullptr;
  if ((src == nullptr && srcLength != 0) || srcLength < -1 || destCapacity < 0 ||
      (dest == nullptr && destCapacity > 0)) {
    *pErrorCode = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  int32_t written = 0;
  auto put = [&](uint32_t byte) {
    if (written < destCapacity) dest[written] = static_cast<char>(byte);
    ++written;
  };
  for (int32_t i = 0; srcLength < 0 ? src[i] != 0 : i < srcLength; ++i) {
    uint32_t c = src[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool hasNext = srcLength < 0 ? src[i + 1] != 0 : i + 1 < srcLength;
      const uint32_t next = hasNext ? src[i + 1] : 0;
      if (c > 0xDBFF || !hasNext || next < 0xDC00 || next > 0xDFFF) {
        *pErrorCode = U_INVALID_CHAR_FOUND;
        return nullptr;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  if (pDestLength != nullptr) *pDestLength = written;
  if (written < destCapacity) {
    dest[written] = '\0';
  } else if (written == destCapacity) {
    *pErrorCode = U_STRING_NOT_TERMINATED_WARNING;
  } else {
    *pErrorCode = U_BUFFER_OVERFLOW_ERROR;
  }
  return dest;
}

#endif  // CORVELLE_WEB_ICU_USTRING_H
