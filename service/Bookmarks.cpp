// Bookmarks: the service keeps the store; each operation is one command with
// four texts, passed through unchanged.
#include "service/CPlCorvelle.h"
#include "service/RoundTrip.h"

namespace NSPlCorvelle {

// Each bookmark operation takes its Operation from its own function names, so the command sent is
// the operation's short name, and hands RoundTrip a sender and an answer kind. Texts go out as
// four parameters, with unused and null ones sent as ""; the queries with no input send four zero
// integers. Answers are either cut into a 256-byte buffer, copied whole into a std::string, or
// only checked for a negative integer.
PLRESULT CPlCorvelle::AddBookmark(NPPluginObjInfo* info, char* text, char* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Text(out, kAddBookmarkOutputSize), SendTexts(*this, info, op, text));
}

PLRESULT CPlCorvelle::DeleteBookmark(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                                     char* text4) {
  const Operation op = CORVELLE_THIS_OPERATION;
  // DeleteBookmark and UpdateBookmark send the same four-text form and differ only in the command;
  // an 'I' answer below 0, such as -1, becomes PL_FAIL.
  return RoundTrip(op, Answer::Integer(), SendTexts(*this, info, op, text1, text2, text3, text4));
}

PLRESULT CPlCorvelle::UpdateBookmark(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                                     char* text4) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Integer(), SendTexts(*this, info, op, text1, text2, text3, text4));
}

PLRESULT CPlCorvelle::GetBookmarkNum(NPPluginObjInfo* info, char* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Text(out, kBookmarkNumOutputSize), SendInts(*this, info, op));
}

PLRESULT CPlCorvelle::GetBookmarkInfo(NPPluginObjInfo* info, std::string* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  // Copied whole into the string, however long, unlike the 256-byte buffers of AddBookmark and
  // GetBookmarkNum.
  return RoundTrip(op, Answer::Text(out), SendInts(*this, info, op));
}

PLRESULT CPlCorvelle::SearchBookmarkInfo(NPPluginObjInfo* info, char* text, std::string* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Text(out), SendTexts(*this, info, op, text));
}

}  // namespace NSPlCorvelle
