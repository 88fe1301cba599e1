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
#include "utf8_reading.h"

namespace {

using NSPlCorvelle::CQorBase;

// The text as a buffer of `capacity` bytes must hold it: all of it when it
// fits, else the longest run of whole characters that leaves room for the NUL.
std::string ExpectedCut(const std::string& text, size_t capacity) {
  return corvelle::fuzz::CutToWholeCharacters(text, capacity - 1);
}

// The answer's text: what follows the tag, up to the first NUL.
std::string Payload(const std::string& answer) {
  return corvelle::fuzz::UpToNul(answer.substr(1));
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
  if (size > 1100) return 0;  // longer than the largest buffer: nothing new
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
