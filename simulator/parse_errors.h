// Errors of the JSON parser as one line each: where the parse stopped and
// the problem in words, without the library's own tags.
#ifndef CORVELLE_SIMULATOR_PARSE_ERRORS_H
#define CORVELLE_SIMULATOR_PARSE_ERRORS_H

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "simulator/json_positions.h"

namespace corvelle {
namespace sim {

// Printable form of a text for a one-line message: control and non-ASCII
// bytes escaped as \xNN.
std::string Printable(const std::string& text);
// A file's path for a one-line message: only control bytes escaped (\xNN),
// so that a name with a line break stays on its line.
std::string PrintablePath(const std::string& path);

// "<source>:<line>:<column>: <problem>", the source printable as a path.
std::string Located(const std::string& source, TextPosition position, const std::string& problem);

// The parser's explanation of `error` without its "[json.exception.<kind>.<id>] "
// tag and, for syntax errors, without its own "parse error at line L, column C: "
// prefix (the position is reported separately); printable.
std::string ParserProblem(const nlohmann::json::exception& error);

// Where in `text` the parser gave up with `error` (a byte offset).
std::size_t ParserErrorOffset(const std::string& text, const nlohmann::json::exception& error);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_PARSE_ERRORS_H
