#include "support/script_literal_decoder.h"

#include <vector>

namespace corvelle::test {

namespace {

// Reads one well-formed UTF-8 character at `pos`; 0 when there is none.
size_t ReadUtf8(const std::string& s, size_t pos, uint32_t* code) {
  // Expects pos < s.size(). The lead byte gives the length. For example, E2 82 AC has length 3;
  // its value builds up as 0x2, then 0x82, then 0x20AC.
  const unsigned char lead = static_cast<unsigned char>(s[pos]);
  // Lead bytes C0, C1 and F5 to FF never start a character.
  size_t length = lead < 0x80                  ? 1
                  : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || pos + length > s.size()) return 0;
  // The mask 0x7F >> length keeps the payload bits of a lead byte: 0x1F for two bytes, 0x0F for
  // three and 0x07 for four.
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  // kMinimum, indexed by length, refuses overlong forms: E0 80 80 decodes to 0, which is below
  // 0x800, and fails. Surrogate code points and values above 0x10FFFF are refused as well.
  static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code = value;
  return length;
}

// Returns -1 for anything but an ASCII hex digit; the hex lambda treats that as failure.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Expects a code point no larger than 0x10FFFF. For example, 0x1F600 becomes F0 9F 98 80.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

Literal DecodeLiteral(const std::string& s, size_t pos) {
  Literal literal;
  // fail stores the message with the byte position and returns the literal with ok still false, so
  // callers test ok, not error.
  auto fail = [&](const std::string& why, size_t at) {
    literal.error = why + " at " + std::to_string(at);
    return literal;
  };
  if (pos >= s.size() || s[pos] != '"') return fail("no opening quote", pos);
  std::vector<uint32_t> units;  // UTF-16 code units
  auto addCode = [&](uint32_t code) {
    // A code point above the BMP splits into a pair. For 0x1F600, 0x1F600 - 0x10000 = 0xF600,
    // which gives the high unit 0xD800 + 0x3D = 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
    if (code >= 0x10000) {
      units.push_back(0xD800 + ((code - 0x10000) >> 10));
      units.push_back(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units.push_back(code);
    }
  };
  // Reads exactly count hex digits; it fails if fewer than count bytes remain or if any of them is
  // not a hex digit.
  auto hex = [&](size_t at, size_t count, uint32_t* value) {
    if (at + count > s.size()) return false;
    *value = 0;
    for (size_t i = 0; i < count; ++i) {
      const int digit = HexValue(s[at + i]);
      if (digit < 0) return false;
      *value = *value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  };
  size_t i = pos + 1;
  for (;;) {
    if (i >= s.size()) return fail("unterminated literal", i);
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      literal.end = i + 1;
      break;
    }
    // This is tested before the general control-character test so that line terminators get their
    // own message.
    if (c == '\n' || c == '\r') return fail("raw line terminator", i);
    if (c < 0x20 || c == 0x7F) return fail("raw control character", i);
    if (c != '\\') {
      uint32_t code = 0;
      const size_t length = ReadUtf8(s, i, &code);
      if (length == 0) return fail("invalid UTF-8", i);
      if (code == 0x2028 || code == 0x2029) return fail("raw U+2028/U+2029", i);
      addCode(code);
      i += length;
      continue;
    }
    // A backslash as the last byte fails here instead of reading past the end.
    if (++i >= s.size()) return fail("unterminated escape", i);
    const char e = s[i];
    uint32_t value = 0;
    switch (e) {
      case 'n':
        addCode('\n');
        ++i;
        break;
      case 'r':
        addCode('\r');
        ++i;
        break;
      case 't':
        addCode('\t');
        ++i;
        break;
      case 'b':
        addCode('\b');
        ++i;
        break;
      case 'f':
        addCode('\f');
        ++i;
        break;
      case 'v':
        addCode('\v');
        ++i;
        break;
      case 'x':
        // \x takes exactly two digits, so \x41 gives 'A', and i moves past the x and both digits.
        if (!hex(i + 1, 2, &value)) return fail("bad \\x escape", i);
        addCode(value);
        i += 3;
        break;
      case 'u':
        // The braced form takes every hex digit up to the first } and goes through addCode, which
        // splits a code point above 0xFFFF. The four-digit form pushes its unit unchanged, so it
        // may be one half of a pair.
        if (i + 1 < s.size() && s[i + 1] == '{') {
          const size_t close = s.find('}', i + 2);
          if (close == std::string::npos || !hex(i + 2, close - i - 2, &value)) {
            return fail("bad \\u{} escape", i);
          }
          addCode(value);
          i = close + 1;
        } else {
          if (!hex(i + 1, 4, &value)) return fail("bad \\u escape", i);
          units.push_back(value);
          i += 5;
        }
        break;
      case '0':
        // \0 followed by a digit would be a legacy octal escape and is refused; on its own it
        // yields U+0000.
        if (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') return fail("octal escape", i);
        addCode(0);
        ++i;
        break;
      case '\n':  // line continuation: contributes nothing
        ++i;
        break;
      default: {  // identity escape of any other character
        uint32_t code = 0;
        const size_t length = ReadUtf8(s, i, &code);
        if (length == 0) return fail("invalid UTF-8 after backslash", i);
        addCode(code);
        i += length;
      }
    }
  }
  // UTF-16 units back to UTF-8; a lone surrogate is refused.
  for (size_t k = 0; k < units.size(); ++k) {
    uint32_t code = units[k];
    // A high unit followed by a low one combines: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600. A lone surrogate is reported at the opening quote, because units no
    // longer carry byte positions.
    if (code >= 0xD800 && code <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
        units[k + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++k] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      return fail("lone surrogate", pos);
    }
    AppendUtf8(literal.text, code);
  }
  literal.ok = true;
  return literal;
}

// The script must begin with name( at once, followed by a literal, one comma with no spaces, a
// second literal, and exactly ");" up to the end; any whitespace fails.
CallScript ParseCallScript(const std::string& script, const std::string& name) {
  CallScript call;
  const std::string opening = name + "(";
  if (script.compare(0, opening.size(), opening) != 0) {
    call.error = "does not start with " + opening;
    return call;
  }
  Literal first = DecodeLiteral(script, opening.size());
  if (!first.ok) {
    call.error = "first literal: " + first.error;
    return call;
  }
  if (first.end >= script.size() || script[first.end] != ',') {
    call.error = "no comma after the first literal";
    return call;
  }
  Literal second = DecodeLiteral(script, first.end + 1);
  if (!second.ok) {
    call.error = "second literal: " + second.error;
    return call;
  }
  // substr is valid here because second.end is at most script.size() after a successful decode.
  if (script.substr(second.end) != ");") {
    call.error = "trailer is \"" + script.substr(second.end) + "\"";
    return call;
  }
  call.ok = true;
  call.text1 = first.text;
  call.text2 = second.text;
  return call;
}

}  // namespace corvelle::test
