// The service channel's answer decoders: tags, integer parsing and clamping,
// text cut to a caller's buffer on a UTF-8 character boundary, UTF-16 answers.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <climits>
#include <string>
#include <vector>

#include "channel/CQorBase.h"

namespace {

using NSPlCorvelle::CQorBase;

// A 'U' answer: the tag, then `units` in machine byte order, then a 0 unit.
std::string Utf16Answer(const std::u16string& units) {
  std::u16string terminated = units + u'\0';
  std::string answer = "U";
  answer.append(reinterpret_cast<const char*>(terminated.data()),
                terminated.size() * sizeof(char16_t));
  return answer;
}

TEST(DecodersTest, IsErrorOnlyForTheErrorTag) {
  struct Case {
    std::string answer;
    bool error;
  };
  for (const Case& c : std::vector<Case>{{"E", true},
                                         {"Eanything", true},
                                         {"", false},
                                         {"e", false},
                                         {"AE", false},
                                         {"I-1", false},
                                         {std::string("\0E", 2), false}}) {
    std::string answer = c.answer;
    EXPECT_EQ(CQorBase::IsError(answer), c.error) << "answer '" << c.answer << "'";
  }
}

TEST(DecodersTest, GetIntegerParsesClampsAndRefusesOtherTags) {
  struct Case {
    std::string answer;
    bool accepted;
    int value;  // expected value; the untouched sentinel when refused
  };
  constexpr int kUntouched = 4242;
  const std::vector<Case> cases = {
      {"I7", true, 7},
      {"I12abc", true, 12},
      {"I", true, 0},  // tag alone: no digits
      {"Iabc", true, 0},
      {"I-1", true, -1},
      {"I  +15", true, 15},
      {"I\t-3x", true, -3},
      {"I2147483647", true, INT_MAX},
      {"I2147483648", true, INT_MAX},
      {"I99999999999999999999999", true, INT_MAX},
      {"I-2147483648", true, INT_MIN},
      {"I-2147483649", true, INT_MIN},
      {"I-99999999999999999999999", true, INT_MIN},
      {std::string("I4\0"
                   "2",
                   4),
       true, 4},  // stops at the NUL
      {"", false, kUntouched},
      {"A5", false, kUntouched},
      {"E5", false, kUntouched},
      {"i5", false, kUntouched},
  };
  for (const Case& c : cases) {
    std::string answer = c.answer;
    int value = kUntouched;
    EXPECT_EQ(CQorBase::GetInteger(answer, &value), c.accepted) << "answer '" << c.answer << "'";
    EXPECT_EQ(value, c.value) << "answer '" << c.answer << "'";
  }
  std::string answer = "I5";
  EXPECT_FALSE(CQorBase::GetInteger(answer, nullptr));
}

TEST(DecodersTest, GetAsciiIntoStringTakesTheTextUpToItsFirstNul) {
  struct Case {
    std::string answer;
    bool accepted;
    std::string out;
  };
  const std::string kUntouched = "untouched";
  const std::vector<Case> cases = {
      {"Aabc", true, "abc"},
      {"A", true, ""},
      {std::string("Aab\0cd", 6), true, "ab"},
      {"A" + std::string(5000, 'x'), true, std::string(5000, 'x')},  // no size limit
      {"", false, kUntouched},
      {"I5", false, kUntouched},
      {"E", false, kUntouched},
      {"Uab", false, kUntouched},
  };
  for (const Case& c : cases) {
    std::string answer = c.answer;
    std::string out = kUntouched;
    EXPECT_EQ(CQorBase::GetASCII(answer, out), c.accepted) << "answer '" << c.answer << "'";
    EXPECT_EQ(out, c.out) << "answer '" << c.answer << "'";
  }
}

TEST(DecodersTest, GetAsciiIntoBufferCutsOnACharacterBoundaryAndNeverOverruns) {
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  const std::string eAcute = "\xC3\xA9";         // 2 bytes
  struct Case {
    const char* label;
    std::string text;  // after the tag
    size_t capacity;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"fits exactly", std::string(255, 'x'), 256, std::string(255, 'x')},
      {"one byte too long", std::string(256, 'x'), 256, std::string(255, 'x')},
      {"much too long", std::string(5000, 'x'), 300, std::string(299, 'x')},
      {"2-byte character ends exactly at the limit", std::string(253, 'x') + eAcute, 256,
       std::string(253, 'x') + eAcute},
      {"2-byte character across the limit", std::string(254, 'x') + eAcute, 256,
       std::string(254, 'x')},
      {"3-byte character across the limit (1 byte in)", std::string(254, 'x') + euro, 256,
       std::string(254, 'x')},
      {"3-byte character across the limit (2 bytes in)", std::string(253, 'x') + euro, 256,
       std::string(253, 'x')},
      {"4-byte character across the limit", std::string(1020, 'x') + smile, 1024,
       std::string(1020, 'x')},
      {"4-byte character ends at the limit", std::string(1019, 'x') + smile, 1024,
       std::string(1019, 'x') + smile},
      // Not UTF-8: nothing to keep whole, cut at the limit.
      {"stray continuation bytes", std::string(10, '\x80'), 5, std::string(4, '\x80')},
      // A whole character before the limit stays when the byte at the limit
      // is a stray continuation byte or follows an invalid lead.
      {"stray continuation byte after a whole character", "xx" + eAcute + "\xA9", 5,
       "xx" + eAcute},
      {"continuation byte after an overlong lead", "xxx\xC0\x80", 5, "xxx\xC0"},
      {"continuation byte after a lead above F4", "xx\xF8\x88\x80", 4, "xx\xF8"},
      {"capacity one", "abc", 1, ""},
      {"NUL inside", std::string("ab\0cd", 5), 256, "ab"},
      {"tag alone", "", 256, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string answer = "A" + c.text;
    // Guard bytes after the buffer catch a write past the capacity.
    std::vector<char> buffer(c.capacity + 8, '#');
    ASSERT_TRUE(CQorBase::GetASCII(answer, buffer.data(), c.capacity));
    EXPECT_EQ(std::string(buffer.data()), c.out);
    EXPECT_EQ(std::string(buffer.data() + c.capacity, 8), std::string(8, '#'));
  }
}

TEST(DecodersTest, GetAsciiIntoBufferRefusesOtherTagsAndMissingBuffers) {
  for (std::string answer :
       {std::string(), std::string("E"), std::string("I12"), std::string("Uab")}) {
    char buffer[8] = "keep";
    EXPECT_FALSE(CQorBase::GetASCII(answer, buffer, sizeof(buffer))) << answer;
    EXPECT_STREQ(buffer, "keep");
  }
  std::string answer = "Aabc";
  EXPECT_FALSE(CQorBase::GetASCII(answer, nullptr, 16));
  char buffer[4] = "xyz";
  EXPECT_FALSE(CQorBase::GetASCII(answer, buffer, 0));
  EXPECT_STREQ(buffer, "xyz");
}

TEST(DecodersTest, GetUnicodeConvertsToUtf8) {
  struct Case {
    const char* label;
    std::string answer;
    size_t capacity;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"ASCII", Utf16Answer(u"hi"), 64, "hi"},
      {"accent and euro", Utf16Answer(u"\u00e9\u20ac"), 64, "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", Utf16Answer(u"\U0001F600"), 64, "\xF0\x9F\x98\x80"},
      {"empty text", Utf16Answer(u""), 64, ""},
      // The tag alone holds no unit at all (k = 0): the empty text.
      {"tag alone", "U", 64, ""},
      // One byte after the tag: one unit, which becomes the terminator.
      {"one stray byte", std::string("Ux", 2), 64, ""},
      // The last unit is the terminator, whatever the answer holds there.
      {"last unit not 0", Utf16Answer(u"abc").substr(0, 7), 64, "ab"},
      // An odd byte count: the half unit at the end is the terminator.
      {"odd byte count", Utf16Answer(u"ab").substr(0, 6), 64, "ab"},
      {"stops at an inner 0 unit", Utf16Answer(std::u16string(u"ab\0cd", 5)), 64, "ab"},
      // Longer than the caller's buffer: cut on a character boundary.
      {"longer than the buffer", Utf16Answer(std::u16string(2000, u'x')), 1024,
       std::string(1023, 'x')},
      {"cut before a 2-byte character", Utf16Answer(u"abc\u00e9"), 5, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string answer = c.answer;
    std::vector<char> buffer(c.capacity + 8, '#');
    ASSERT_TRUE(CQorBase::GetUNICODE(answer, buffer.data(), c.capacity));
    EXPECT_EQ(std::string(buffer.data()), c.out);
    EXPECT_EQ(std::string(buffer.data() + c.capacity, 8), std::string(8, '#'));
  }
}

TEST(DecodersTest, GetUnicodeRefusesOtherTagsAndMissingBuffers) {
  for (std::string answer : {std::string(), std::string("Aab"), std::string("E")}) {
    char buffer[8] = "keep";
    EXPECT_FALSE(CQorBase::GetUNICODE(answer, buffer, sizeof(buffer))) << answer;
    EXPECT_STREQ(buffer, "keep");
  }
  std::string answer = Utf16Answer(u"hi");
  EXPECT_FALSE(CQorBase::GetUNICODE(answer, nullptr, 16));
}

}  // namespace
