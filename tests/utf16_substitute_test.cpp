// The WebAssembly build's stand-in for ICU's UTF-16 to UTF-8 conversion
// (web/icu/unicode/ustring.h) gives ICU's results: run side by side on a
// table of inputs, the preflight (length and status) and the conversion into
// an exact, a short and a roomy buffer agree.
#include <unicode/ustring.h>

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace substitute {
#include "web/icu/unicode/ustring.h"
}

namespace {

// One named input given as UTF-16 code units; SCOPED_TRACE shows the name when a check fails.
struct Utf16Case {
  const char* name;
  std::u16string units;
};

// Besides well-formed text of one to four UTF-8 bytes per character, the table holds unpaired and
// misordered surrogates. For these, the two implementations must give the same status, length and
// bytes.
const Utf16Case kCases[] = {
    {"empty", u""},
    {"ascii", u"hello, world"},
    {"two_byte", u"caf\u00e9 \u00fc\u00df"},
    {"three_byte", u"\u20ac \u65e5\u672c\u8a9e \u2028\u2029"},
    {"last_bmp", u"\uffff\ufffe"},
    {"pair", u"\U0001F600 and \U00010000 and \U0010FFFF"},
    {"lone_high_last", std::u16string(u"a") + char16_t(0xD83D)},
    {"lone_high_then_ascii", std::u16string(u"a") + char16_t(0xD83D) + u"b"},
    {"lone_low", std::u16string(u"ab") + char16_t(0xDE00) + u"c"},
    {"low_then_high", std::u16string() + char16_t(0xDE00) + char16_t(0xD83D)},
    {"two_highs", std::u16string() + char16_t(0xD83D) + char16_t(0xD83D) + char16_t(0xDE00)},
    {"controls", std::u16string(u"\x01\x1f\x7f") + char16_t(0x80) + char16_t(0x7FF) +
                     char16_t(0x800)},
};

// bytes is the whole buffer, including the part past the output, so a written terminator, or the
// fill left in its place, must match too.
struct Outcome {
  bool failed;
  int32_t length;
  std::string bytes;  // the buffer as written, when the call succeeded
  bool operator==(const Outcome& o) const {
    return failed == o.failed && length == o.length && bytes == o.bytes;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << (o.failed ? "failed" : "ok") << " length " << o.length << " bytes \""
             << o.bytes << "\"";
}

// capacity < 0: preflight (no buffer).  Counted input, or -1: read to the
// terminator.
Outcome WithIcu(const std::u16string& units, int32_t capacity, bool terminated) {
  // A NUL is appended so that the same input serves the terminated mode (length -1) and the
  // counted mode, whose length leaves the NUL out.
  const std::u16string input = units + char16_t(0);
  // The 0x55 fill makes every byte the converter writes or leaves visible in the comparison. At
  // least one byte is allocated so that data() is valid when capacity is 0.
  std::vector<char> buffer(capacity > 0 ? capacity : 1, '\x55');
  UErrorCode status = U_ZERO_ERROR;
  // Both helpers start length at the same value, so leaving it unset or setting it must agree
  // between them.
  int32_t length = 12345;
  // A negative capacity becomes a null destination with capacity 0, which is the preflight form.
  u_strToUTF8(capacity < 0 ? nullptr : buffer.data(), capacity < 0 ? 0 : capacity, &length,
              input.data(), terminated ? -1 : static_cast<int32_t>(units.size()), &status);
  // Bytes are kept only for a successful call into a buffer; a failing call is compared by status
  // and length alone.
  Outcome outcome{U_FAILURE(status) != 0, length, {}};
  if (!outcome.failed && capacity > 0) outcome.bytes.assign(buffer.data(), buffer.size());
  return outcome;
}

Outcome WithSubstitute(const std::u16string& units, int32_t capacity, bool terminated) {
  const std::u16string input = units + char16_t(0);
  std::vector<char> buffer(capacity > 0 ? capacity : 1, '\x55');
  substitute::UErrorCode status = substitute::U_ZERO_ERROR;
  int32_t length = 12345;
  substitute::u_strToUTF8(capacity < 0 ? nullptr : buffer.data(), capacity < 0 ? 0 : capacity,
                          &length, input.data(),
                          terminated ? -1 : static_cast<int32_t>(units.size()), &status);
  Outcome outcome{substitute::U_FAILURE(status), length, {}};
  if (!outcome.failed && capacity > 0) outcome.bytes.assign(buffer.data(), buffer.size());
  return outcome;
}

TEST(Utf16Substitute, AgreesWithIcu) {
  for (const Utf16Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::u16string input = c.units + char16_t(0);
    EXPECT_EQ(substitute::u_strlen(input.data()), u_strlen(input.data()));
    const Outcome preflight = WithIcu(c.units, -1, true);
    // exact is the length from ICU's preflight; a case whose preflight fails uses 0.
    const int32_t exact = preflight.failed ? 0 : preflight.length;
    for (bool terminated : {true, false}) {
      // The capacities are: preflight, exactly the output length (no room for a terminator), one
      // byte short, and four spare bytes. For "ascii", which is 12 bytes, they are -1, 12, 11 and
      // 16; when exact is 0 the short case is also 0.
      for (int32_t capacity : {-1, exact, exact > 0 ? exact - 1 : 0, exact + 4}) {
        SCOPED_TRACE(::testing::Message() << "capacity " << capacity
                                          << (terminated ? " terminated" : " counted"));
        EXPECT_EQ(WithSubstitute(c.units, capacity, terminated),
                  WithIcu(c.units, capacity, terminated));
      }
    }
  }
}

}  // namespace
