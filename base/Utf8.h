// Reading UTF-8 byte strings that come from outside (service answers and
// events): where each well-formed character starts and ends.
#ifndef CORVELLE_BASE_UTF8_H
#define CORVELLE_BASE_UTF8_H

#include <stddef.h>

namespace NSPlCorvelle {

// Length of the well-formed UTF-8 character at `p` (1 to 4), or 0 when the
// byte at `p` does not start one (a continuation byte, a lead byte above F4,
// an overlong form, a surrogate, a value above U+10FFFF, a cut sequence).
// `p` points into a NUL-terminated text; a NUL is never a continuation byte,
// so nothing past the terminator is read.
size_t Utf8CharacterLength(const unsigned char* p);

// Length of the longest prefix of the NUL-terminated `text` (of `length`
// bytes) that is at most `limit` bytes and does not end inside a well-formed
// character.  A byte that is not part of one counts as a character of its own.
size_t Utf8PrefixLength(const char* text, size_t length, size_t limit);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_BASE_UTF8_H
