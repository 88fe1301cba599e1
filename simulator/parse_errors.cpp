/*
 * Turns the JSON library's exceptions into one-line text. ParserProblem strips the library's tag
 * and the syntax-error prefix, then escapes what remains. ParserErrorOffset takes the failing byte
 * from a parse_error's count; for any other error it replays the parse through a SAX handler that
 * records where the first error occurs. Printable and PrintablePath escape bytes as \xNN so that
 * every message stays on one line.
 */
#include "simulator/parse_errors.h"

#include <cstdio>

namespace corvelle {
namespace sim {
namespace {

using json = nlohmann::ordered_json;

// Finds where a parse stops for the errors that the parser reports without a
// position (a number too large for a double): the same parse, event by event.
class ErrorLocator : public nlohmann::json_sax<json> {
 public:
  // Every value event is accepted and ignored: only the error's place matters.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception&) override {
    // `position` counts the characters read, up to the end of the token.
    offset = position >= lastToken.size() ? position - lastToken.size() : 0;
    found = true;
    // Returning false ends the replay at its first error.
    return false;
  }

  bool found = false;
  std::size_t offset = 0;
};

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // "\xNN" plus its terminating NUL needs 5 bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::string PrintablePath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    // Bytes of 0x80 and above are kept as they are, so UTF-8 names stay readable.
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::string Located(const std::string& source, TextPosition position, const std::string& problem) {
  return PrintablePath(source) + ":" + std::to_string(position.line) + ":" + std::to_string(position.column) +
         ": " + problem;
}

std::string ParserProblem(const nlohmann::json::exception& error) {
  std::string message = error.what();
  if (message.compare(0, 1, "[") == 0) {
    const std::size_t tagEnd = message.find("] ");
    if (tagEnd != std::string::npos) message.erase(0, tagEnd + 2);
  }
  if (message.compare(0, 11, "parse error") == 0) {
    const std::size_t colon = message.find(": ");
    if (colon != std::string::npos) message.erase(0, colon + 2);
  }
  return Printable(message);
}

std::size_t ParserErrorOffset(const std::string& text, const nlohmann::json::exception& error) {
  if (const auto* parseError = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
    // `byte` counts the characters read, the offending one included.
    return parseError->byte > 0 ? parseError->byte - 1 : 0;
  }
  ErrorLocator locator;
  // Comments are skipped, as in ParseText's parse, so the replay stops at the same place.
  json::sax_parse(text, &locator, json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/true);
  return locator.found ? locator.offset : 0;
}

}  // namespace sim
}  // namespace corvelle
