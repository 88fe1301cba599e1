// Event texts written into script source as JavaScript string literals.
//
// Event texts come from broadcast data, outside the page's control, so when a
// callback is called by name they must reach the page as data and never as
// code.  The literal is double-quoted and:
//   - keeps every valid UTF-8 character as it is, except those below;
//   - escapes '"' and '\' (\" and \\), line feed, carriage return and tab
//     (\n, \r, \t), every other control character and DEL (\u00XX);
//   - escapes U+2028 and U+2029 (\u2028, \u2029), which end a line in
//     script;
//   - escapes '<' (\u003C), so that "</script>" or "<!--" inside a text is
//     harmless when the script ends up in a page;
//   - writes each byte that is not part of a valid UTF-8 sequence (stray
//     continuation bytes, truncated or overlong sequences, surrogates, values
//     above U+10FFFF) as \u00XX: the character whose code equals the byte,
//     as a Latin-1 reading of it would give.
// The literal is therefore plain valid UTF-8 whatever the input bytes are,
// and nothing in the text can end it.
#ifndef CORVELLE_BASE_SCRIPTLITERAL_H
#define CORVELLE_BASE_SCRIPTLITERAL_H

#include <stddef.h>

namespace NSPlCorvelle {

// Bytes of the literal for the NUL-terminated `text`, both quotes included.
size_t ScriptStringLiteralSize(const char* text);

// Writes the literal for `text` at `out` (exactly ScriptStringLiteralSize
// bytes, no NUL) and returns the position after it.
char* WriteScriptStringLiteral(char* out, const char* text);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_BASE_SCRIPTLITERAL_H
