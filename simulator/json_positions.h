// Source positions of the values in a JSON text, so that errors found after
// parsing can name a line and column.
#ifndef CORVELLE_SIMULATOR_JSON_POSITIONS_H
#define CORVELLE_SIMULATOR_JSON_POSITIONS_H

#include <cstddef>
#include <map>
#include <string>

namespace corvelle {
namespace sim {

struct TextPosition {
  int line = 1;    // from 1
  int column = 1;  // byte column, from 1
};

// Line and column of the byte at `offset` (0-based) in `text`.
TextPosition PositionOfOffset(const std::string& text, std::size_t offset);

// The problem of a JSON text nested deeper than JsonPositions::kMaxDepth.
extern const char kTooDeep[];
// The offset of the first '[' or '{' (outside strings) that opens a level
// deeper than JsonPositions::kMaxDepth; npos when there is none.  Walks the
// text without recursion and without parsing it, so that nothing deeper is
// ever copied or walked.
std::size_t TooDeepOffset(const std::string& text);

// Escapes one JSON pointer segment ("~" -> "~0", "/" -> "~1").
std::string PointerSegment(const std::string& key);

// Indexes a JSON text that a JSON parser has already accepted (comments
// allowed).  Each value is found by its JSON pointer; an object member maps
// to the position of its key.
class JsonPositions {
 public:
  static constexpr int kMaxDepth = 64;

  explicit JsonPositions(const std::string& text);

  // Position of the value at `pointer`, or of its nearest indexed parent.
  TextPosition Find(const std::string& pointer) const;

  // The first problem that a parser lets through, empty when none: a key
  // given twice in one object, or nesting deeper than kMaxDepth.
  const std::string& problem() const { return problem_; }
  TextPosition problem_position() const { return PositionOfOffset(text_, problemOffset_); }

 private:
  void SkipSpace();
  void Value(const std::string& pointer, int depth);
  void Object(const std::string& pointer, int depth);
  void Array(const std::string& pointer, int depth);
  std::string Key();
  void SkipString();
  void SkipScalar();
  void Fail(const std::string& problem, std::size_t offset);

  const std::string& text_;
  std::size_t at_ = 0;
  std::map<std::string, std::size_t> offsets_;
  std::string problem_;
  std::size_t problemOffset_ = 0;
};

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_JSON_POSITIONS_H
