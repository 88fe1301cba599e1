// Reads a fuzzer's input as a sequence of small decisions: bytes, numbers in
// a range, texts.  An exhausted input reads as zeros and empty texts, so every
// input, however short, describes a complete run.
#ifndef CORVELLE_FUZZ_FUZZ_INPUT_H
#define CORVELLE_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvelle::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  size_t Remaining() const { return size_ - at_; }

  uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
  bool Bool() { return (Byte() & 1) != 0; }
  // A number from 0 to `count` - 1 (`count` >= 1).
  size_t Below(size_t count) { return count <= 256 ? Byte() % count : Word() % count; }
  uint32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
    return value;
  }
  double RawDouble() {
    uint64_t bits = (static_cast<uint64_t>(Word()) << 32) | Word();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  // A text of up to `maxLength` bytes: a length byte, then the bytes.
  std::string Text(size_t maxLength = 64) {
    const size_t length = Below(maxLength + 1);
    const size_t available = length < Remaining() ? length : Remaining();
    std::string text(reinterpret_cast<const char*>(data_ + at_), available);
    at_ += available;
    return text;
  }
  // Everything not read yet.
  std::string Rest() {
    std::string text(reinterpret_cast<const char*>(data_ + at_), Remaining());
    at_ = size_;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Stops the run with a message when a checked rule does not hold; the fuzzer
// (or the replay) reports the input as a crash.
[[noreturn]] void Fail(const std::string& what);
#define FUZZ_CHECK(condition, what)                                              \
  do {                                                                           \
    if (!(condition)) ::corvelle::fuzz::Fail(std::string(#condition) + ": " + (what)); \
  } while (0)

}  // namespace corvelle::fuzz

#endif  // CORVELLE_FUZZ_FUZZ_INPUT_H
