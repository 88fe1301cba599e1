// The answer decoders on any answer text, into every buffer capacity: the
// buffer is exactly that large (ASan sees a byte written past it), and the
// text written is checked against a reading of the answer made here.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "channel/CQorBase.h"
#include "fuzz_input.h"

namespace {

using NSPlCorvelle::CQorBase;

// Length of the well-formed UTF-8 character at `at` in `text`, else 0.
size_t WellFormedLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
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
  return length;
}

// The text as a buffer of `capacity` bytes must hold it: all of it when it
// fits, else the longest run of whole characters (a byte that is not part of
// a well-formed character counts as one) that leaves room for the NUL.
std::string ExpectedCut(const std::string& text, size_t capacity) {
  size_t kept = 0;
  while (kept < text.size()) {
    const size_t length = WellFormedLength(text, kept);
    const size_t step = length == 0 ? 1 : length;
    if (kept + step > capacity - 1) break;
    kept += step;
  }
  return text.substr(0, kept);
}

// The answer's text: what follows the tag, up to the first NUL.
std::string Payload(const std::string& answer) {
  const std::string rest = answer.substr(1);
  return rest.substr(0, rest.find('\0'));
}

void CheckBuffer(const std::string& answer, char tag, const std::string& expectedWhole) {
  const size_t largest = expectedWhole.size() + 3;
  for (size_t capacity = 1; capacity <= largest; ++capacity) {
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::memset(buffer.get(), 'Z', capacity);
    std::string copy = answer;
    const bool decoded = tag == 'A' ? CQorBase::GetASCII(copy, buffer.get(), capacity)
                                    : CQorBase::GetUNICODE(copy, buffer.get(), capacity);
    FUZZ_CHECK(copy == answer, "the decoder changed the answer");
    const bool tagged = !answer.empty() && answer[0] == tag;
    FUZZ_CHECK(decoded == tagged, "decoded exactly the answers with its tag");
    if (!decoded) {
      FUZZ_CHECK(buffer[0] == 'Z', "a refused answer leaves the buffer alone");
      continue;
    }
    const size_t written = strnlen(buffer.get(), capacity);
    FUZZ_CHECK(written < capacity, "the text is NUL-terminated within the buffer");
    FUZZ_CHECK(std::string(buffer.get(), written) == ExpectedCut(expectedWhole, capacity),
               "cut exactly at the last whole character that fits, capacity " +
                   std::to_string(capacity));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string answer(reinterpret_cast<const char*>(data), size);

  std::string copy = answer;
  FUZZ_CHECK(CQorBase::IsError(copy) == (!answer.empty() && answer[0] == 'E'), "error tag");

  int value = 12345;
  copy = answer;
  const bool integer = CQorBase::GetInteger(copy, &value);
  FUZZ_CHECK(integer == (!answer.empty() && answer[0] == 'I'), "integer tag");
  if (integer) {
    // strtoll over the text up to its NUL, clamped: an independent reading.
    const std::string digits = Payload(answer);
    const long long wide = std::strtoll(digits.c_str(), nullptr, 10);
    const long long clamped = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : wide;
    FUZZ_CHECK(value == clamped, "integer value of \"" + digits + "\"");
  } else {
    FUZZ_CHECK(value == 12345, "a refused answer leaves the integer alone");
  }

  std::string text = "untouched";
  copy = answer;
  const bool ascii = CQorBase::GetASCII(copy, text);
  FUZZ_CHECK(ascii == (!answer.empty() && answer[0] == 'A'), "text tag");
  FUZZ_CHECK(text == (ascii ? Payload(answer) : std::string("untouched")), "whole text");

  if (!answer.empty() && answer[0] == 'A') CheckBuffer(answer, 'A', Payload(answer));
  // UTF-16: checked for its bounds and its cut; the conversion itself is ICU's.
  if (!answer.empty() && answer[0] == 'U') {
    std::string whole(answer.size() * 3 + 4, '\0');
    copy = answer;
    FUZZ_CHECK(CQorBase::GetUNICODE(copy, &whole[0], whole.size()), "UTF-16 tag");
    CheckBuffer(answer, 'U', std::string(whole.c_str()));
  }
  return 0;
}
