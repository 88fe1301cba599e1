// Standard base64 (RFC 4648, with padding): the byte-exact form of a text in
// a capture (the "_b64" fields) and in a scenario ("answer_b64", ...).
#ifndef CORVELLE_SIMULATOR_BASE64_H
#define CORVELLE_SIMULATOR_BASE64_H

#include <optional>
#include <string>

namespace corvelle {
namespace sim {

// The bytes `text` stands for; nothing when it is not standard base64 with
// padding (another alphabet, a length that is not a multiple of 4, padding
// anywhere but at the end, bits left over after the last byte).
std::optional<std::string> DecodeBase64(const std::string& text);

// The standard base64 of `bytes`.
std::string EncodeBase64(const std::string& bytes);

// Whether `bytes` is well-formed UTF-8, which a JSON string carries as it is.
bool IsUtf8(const std::string& bytes);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_BASE64_H
