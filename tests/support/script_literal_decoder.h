// A decoder of double-quoted JavaScript string literals and of the call
// scripts the plug-in evaluates for callbacks registered by name
// ("name(\"a\",\"b\");"), to check what a script engine would read.
#ifndef CORVELLE_TESTS_SUPPORT_SCRIPT_LITERAL_DECODER_H
#define CORVELLE_TESTS_SUPPORT_SCRIPT_LITERAL_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvelle::test {

// Appends the UTF-8 form of the code point `code`.
void AppendUtf8(std::string& out, uint32_t code);

struct Literal {
  bool ok = false;
  std::string text;   // the decoded value, as UTF-8
  size_t end = 0;     // position after the closing quote
  std::string error;  // why it is not a safe literal
};

// Decodes the double-quoted literal that starts at `pos`, as a script engine
// reads it.  Stricter than an engine in one way: raw control characters,
// line terminators (U+2028 and U+2029 included) and bytes that are not valid
// UTF-8 are refused, since an escaped literal must never carry them.
Literal DecodeLiteral(const std::string& s, size_t pos);

// The two texts of a script "name(\"a\",\"b\");", or a failure naming why
// the script has another shape.
struct CallScript {
  bool ok = false;
  std::string text1, text2, error;
};

CallScript ParseCallScript(const std::string& script, const std::string& name);

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_SUPPORT_SCRIPT_LITERAL_DECODER_H
