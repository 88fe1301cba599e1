/*
 * Builds the simulator's answer text for each command. FindRule picks the first scenario rule
 * whose parameter matches hold. BuiltInAnswer answers from a fixed table, or else from a handler
 * that works on the bookmark store and clock in the state it is given. Answers begin with the tag
 * the plug-in decodes: 'I' for an integer and 'A' for text. A command in neither table gets
 * kErrorAnswer.
 */
#include "simulator/answers.h"

#include <map>
#include <optional>

namespace corvelle {
namespace sim {
namespace {

// The plug-in's integer decoding treats a value below 0 as failure, so kDone makes an operation
// succeed and kNotFound makes it answer PL_FAIL.
constexpr char kDone[] = "I0";
constexpr char kNotFound[] = "I-1";

// Answers that need no state.
const std::map<std::string, std::string>& FixedAnswers() {
  // Built once, on the first call; a command listed here never reaches the handlers, because
  // BuiltInAnswer checks this table first.
  static const std::map<std::string, std::string> answers = {
      {"SetAppInfo", kDone},        {"Initialize", kDone},
      {"Finalize", kDone},          {"SetOption", kDone},
      {"SetUserPreference", kDone}, {"StartCorvelle", kDone},
      {"StopCorvelle", kDone},      {"SyncDB", kDone},
      {"RemoveDB", kDone},          {"StartUPnP", kDone},
      {"StopUPnP", kDone},          {"GetCategory", "A[]"},
      {"GetEntityInfo", "A[]"},     {"GetProgramInfo", "A{}"},
      {"GetUPnPDeviceInfo", "A[]"}};
  return answers;
}

const std::string& Param(const Params& params, std::size_t index) {
  static const std::string empty;
  // A position past the end reads as "", so a short list behaves as if padded: Param({"a"}, 2)
  // yields "".
  return index < params.size() ? params[index] : empty;
}

// AddBookmark(text): the new bookmark's id.
std::string AddBookmark(const Params& params, BuiltInState state) {
  const std::string& text = Param(params, 0);
  // Script's null texts arrive here as "" through OrEmpty, so they are refused too, and the
  // plug-in turns the error answer into PL_FAIL.
  if (text.empty()) return kErrorAnswer;
  const std::optional<int> id = state.bookmarks.Add(text, state.bookmarkLimit);
  // An empty optional from Add also gives the error answer; otherwise the id goes back as text, so
  // id 7 answers "A7".
  return id ? "A" + std::to_string(*id) : kErrorAnswer;
}

// DeleteBookmark(id, ...): 0, or -1 for an unknown id.
std::string DeleteBookmark(const Params& params, BuiltInState state) {
  const std::optional<int> id = ParseBookmarkId(Param(params, 0));
  // An id that does not parse and an id not in the store both answer "I-1".
  return id && state.bookmarks.Remove(*id) ? kDone : kNotFound;
}

// UpdateBookmark(id, text, ...): 0, or -1 for an unknown id.
std::string UpdateBookmark(const Params& params, BuiltInState state) {
  // The text is checked before the id, so an empty text answers the error answer even for an
  // unknown id.
  const std::string& text = Param(params, 1);
  if (text.empty()) return kErrorAnswer;
  const std::optional<int> id = ParseBookmarkId(Param(params, 0));
  return id && state.bookmarks.Update(*id, text) ? kDone : kNotFound;
}

std::string BookmarkCount(const Params&, BuiltInState state) {
  return "A" + std::to_string(state.bookmarks.Count());
}

std::string AllBookmarks(const Params&, BuiltInState state) {
  // GetBookmarkInfo and SearchBookmarkInfo share ListJson; this one passes an empty query.
  return "A" + state.bookmarks.ListJson(std::string());
}

// SearchBookmarkInfo(query): the bookmarks whose text contains the query.
std::string SearchBookmarks(const Params& params, BuiltInState state) {
  return "A" + state.bookmarks.ListJson(Param(params, 0));
}

std::string EpochTime(const Params&, BuiltInState state) {
  return "A" + std::to_string(state.clock.EpochSeconds());
}

// The service gives the "GetLocalTime" parameter no meaning.
std::string LocalTime(const Params&, BuiltInState state) {
  return "A" + state.clock.LocalTime();
}

}  // namespace

const Rule* FindRule(const Scenario& scenario, const std::string& command, const Params& params) {
  const auto rules = scenario.commands.find(command);
  if (rules == scenario.commands.end()) return nullptr;
  for (const Rule& rule : rules->second) {
    bool matches = true;
    // Every listed position must exist and equal its text exactly, so a rule with no entries
    // matches any parameters. For example, match {1: "x"} fails against {"a"} because position 1
    // is missing.
    for (const auto& [index, text] : rule.match) {
      if (static_cast<std::size_t>(index) >= params.size() || params[index] != text) {
        matches = false;
        break;
      }
    }
    // Rules are tried in stored order and the first match wins.
    if (matches) return &rule;
  }
  // Also reached when the command has rules but none of them matches.
  return nullptr;
}

std::string BuiltInAnswer(const std::string& command, const Params& params, BuiltInState state) {
  using Handler = std::string (*)(const Params&, BuiltInState);
  static const std::map<std::string, Handler> handlers = {
      {"AddBookmark", &AddBookmark},       {"DeleteBookmark", &DeleteBookmark},
      {"UpdateBookmark", &UpdateBookmark}, {"GetBookmarkNum", &BookmarkCount},
      {"GetBookmarkInfo", &AllBookmarks},  {"SearchBookmarkInfo", &SearchBookmarks},
      {"GetEpochTime", &EpochTime},        {"GetLocalTime", &LocalTime}};
  const auto fixed = FixedAnswers().find(command);
  if (fixed != FixedAnswers().end()) return fixed->second;
  const auto handler = handlers.find(command);
  if (handler != handlers.end()) return handler->second(params, state);
  return kErrorAnswer;  // a command the service does not know
}

}  // namespace sim
}  // namespace corvelle
