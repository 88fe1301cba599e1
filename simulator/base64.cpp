/*
 * Decodes and encodes standard padded base64 one four-character group (24 bits) at a time, and
 * tells well-formed UTF-8 by letting the JSON library write the bytes out as a string.
 */
#include "simulator/base64.h"

#include <nlohmann/json.hpp>

namespace corvelle {
namespace sim {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives each alphabet character its 6-bit value and -1 for anything else, '=' included, so a '='
// outside the padded end of the last group fails decoding.
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int padding = 0;
    // Padding is looked for only in the last group: one '=' at the end means 1, two mean 2.
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    unsigned long group = 0;
    for (int k = 0; k < 4; ++k) {
      // Padded positions add six zero bits, so the group stays 24 bits wide.
      const int value = k >= 4 - padding ? 0 : ValueOf(text[i + k]);
      if (value < 0) return std::nullopt;
      group = (group << 6) | static_cast<unsigned long>(value);
    }
    // Bits the padding stands for must be zero: one spelling per byte string.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      return std::nullopt;
    }
    // One padding character leaves two bytes and two leaves one: 3 minus the padding.
    bytes += static_cast<char>((group >> 16) & 0xFF);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

std::string EncodeBase64(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes become 24 bits, read out as four 6-bit indexes at shifts 18, 12, 6 and 0.
    const unsigned long group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 63];
  }
  // A tail of two bytes gives three characters and '=', one byte gives two and "=="; 4 bytes thus
  // encode to 8 characters, as the reserve's (4 + 2) / 3 * 4 says.
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned long group = (byte(i) << 16) | (two ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += two ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// With its default strict handler the library's dump throws on invalid UTF-8, which is the failure
// caught here.
bool IsUtf8(const std::string& bytes) {
  try {
    // The JSON writer's strict check is the one the JSON texts must pass.
    (void)nlohmann::json(bytes).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace sim
}  // namespace corvelle
