/*
 * Indexes a JSON text by JSON pointer in one recursive pass over text a parser has already
 * accepted, so it trusts the grammar and only steps over strings, scalars, whitespace and
 * comments. The constructor fills offsets_ with the byte offset of each value, or of the key for
 * an object member, and records in problem_ the first duplicate key or too-deep nesting it meets.
 * Find later turns a pointer into a line and column through PositionOfOffset. TooDeepOffset is a
 * separate flat scan for depth that needs no recursion.
 */
#include "simulator/json_positions.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

namespace corvelle {
namespace sim {

TextPosition PositionOfOffset(const std::string& text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  TextPosition position;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      lineStart = i + 1;
    }
  }
  position.column = static_cast<int>(offset - lineStart) + 1;
  return position;
}

const char kTooDeep[] = "nesting deeper than 64 levels";

std::size_t TooDeepOffset(const std::string& text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped byte, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The root container is depth 1, so the 65th nested opener is the one returned.
      if (++depth > JsonPositions::kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string::npos;
}

// Each byte is escaped once, so "a/~b" becomes "a~1~0b" and the "~" written for "/" is not escaped
// again.
std::string PointerSegment(const std::string& key) {
  std::string segment;
  for (char c : key) {
    if (c == '~') {
      segment += "~0";
    } else if (c == '/') {
      segment += "~1";
    } else {
      segment += c;
    }
  }
  return segment;
}

JsonPositions::JsonPositions(const std::string& text) : text_(text) {
  if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;  // byte order mark
  SkipSpace();
  Value("", 0);
}

TextPosition JsonPositions::Find(const std::string& pointer) const {
  std::string key = pointer;
  for (;;) {
    auto found = offsets_.find(key);
    if (found != offsets_.end()) return PositionOfOffset(text_, found->second);
    if (key.empty()) return TextPosition();
    key.erase(key.rfind('/'));
  }
}

void JsonPositions::Fail(const std::string& problem, std::size_t offset) {
  // Only the first problem is kept, so the reported one is the first met in text order.
  if (!problem_.empty()) return;
  problem_ = problem;
  problemOffset_ = offset;
}

void JsonPositions::SkipSpace() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++at_;
    } else if (text_.compare(at_, 2, "//") == 0) {
      const std::size_t end = text_.find('\n', at_);
      at_ = end == std::string::npos ? text_.size() : end;
    } else if (text_.compare(at_, 2, "/*") == 0) {
      const std::size_t end = text_.find("*/", at_ + 2);
      at_ = end == std::string::npos ? text_.size() : end + 2;
    } else {
      break;
    }
  }
}

void JsonPositions::Value(const std::string& pointer, int depth) {
  if (at_ >= text_.size()) return;
  offsets_.emplace(pointer, at_);  // a member keeps the position of its key
  switch (text_[at_]) {
    case '{':
      Object(pointer, depth + 1);
      break;
    case '[':
      Array(pointer, depth + 1);
      break;
    case '"':
      SkipString();
      break;
    default:
      SkipScalar();
      break;
  }
}

void JsonPositions::Object(const std::string& pointer, int depth) {
  // The check comes before '{' is consumed, so at_ stays on the bracket, each enclosing loop finds
  // no ',' there, and the walk ends without entering the deeper level.
  if (depth > kMaxDepth) return Fail(kTooDeep, at_);
  ++at_;  // '{'
  SkipSpace();
  std::set<std::string> keys;
  while (at_ < text_.size() && text_[at_] == '"') {
    const std::size_t keyOffset = at_;
    const std::string key = Key();
    const std::string member = pointer + "/" + PointerSegment(key);
    if (!keys.insert(key).second) Fail("duplicate key \"" + key + "\"", keyOffset);
    offsets_.emplace(member, keyOffset);
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == ':') ++at_;
    SkipSpace();
    Value(member, depth);
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != ',') break;
    ++at_;
    SkipSpace();
  }
  if (at_ < text_.size() && text_[at_] == '}') ++at_;
}

void JsonPositions::Array(const std::string& pointer, int depth) {
  if (depth > kMaxDepth) return Fail(kTooDeep, at_);
  ++at_;  // '['
  SkipSpace();
  for (std::size_t index = 0; at_ < text_.size() && text_[at_] != ']'; ++index) {
    Value(pointer + "/" + std::to_string(index), depth);
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != ',') break;
    ++at_;
    SkipSpace();
  }
  if (at_ < text_.size() && text_[at_] == ']') ++at_;
}

std::string JsonPositions::Key() {
  const std::size_t start = at_;
  SkipString();
  // The parser that accepted the text decodes the escapes in the key.
  const nlohmann::json decoded =
      nlohmann::json::parse(text_.substr(start, at_ - start), nullptr, false);
  // A key that fails to parse, with exceptions off, decodes as a discarded value and so becomes
  // the empty key.
  return decoded.is_string() ? decoded.get<std::string>() : std::string();
}

void JsonPositions::SkipString() {
  ++at_;  // opening quote
  while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
  if (at_ < text_.size()) ++at_;
}

// Stops at '/' as well, so a comment right after a number or literal is left for SkipSpace.
void JsonPositions::SkipScalar() {
  while (at_ < text_.size() && std::strchr(",]} \t\r\n/", text_[at_]) == nullptr) ++at_;
}

}  // namespace sim
}  // namespace corvelle
