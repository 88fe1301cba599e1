// Bookmarks: the service keeps the store; each operation is one command with
// four texts, passed through unchanged.
#include "channel/CPlCorvelle.h"
#include "service/RoundTrip.h"

namespace NSPlCorvelle {

namespace {

constexpr Operation kAddBookmark{
    "AddBookmark",
    "PLRESULT NSPlCorvelle::CPlCorvelle::AddBookmark(NPPluginObjInfo*, char*, char*)"};
constexpr Operation kDeleteBookmark{
    "DeleteBookmark",
    "PLRESULT NSPlCorvelle::CPlCorvelle::DeleteBookmark(NPPluginObjInfo*, char*, char*, char*, "
    "char*)"};
constexpr Operation kUpdateBookmark{
    "UpdateBookmark",
    "PLRESULT NSPlCorvelle::CPlCorvelle::UpdateBookmark(NPPluginObjInfo*, char*, char*, char*, "
    "char*)"};
constexpr Operation kGetBookmarkNum{
    "GetBookmarkNum",
    "PLRESULT NSPlCorvelle::CPlCorvelle::GetBookmarkNum(NPPluginObjInfo*, char*)"};
constexpr Operation kGetBookmarkInfo{
    "GetBookmarkInfo",
    "PLRESULT NSPlCorvelle::CPlCorvelle::GetBookmarkInfo(NPPluginObjInfo*, std::string*)"};
constexpr Operation kSearchBookmarkInfo{
    "SearchBookmarkInfo",
    "PLRESULT NSPlCorvelle::CPlCorvelle::SearchBookmarkInfo(NPPluginObjInfo*, char*, "
    "std::string*)"};

}  // namespace

PLRESULT CPlCorvelle::AddBookmark(NPPluginObjInfo* info, char* text, char* out) {
  return RoundTrip(kAddBookmark, Answer::Text(out, kAddBookmarkOutputSize),
                   SendTexts(*this, info, kAddBookmark, text));
}

PLRESULT CPlCorvelle::DeleteBookmark(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                                     char* text4) {
  return RoundTrip(kDeleteBookmark, Answer::Integer(),
                   SendTexts(*this, info, kDeleteBookmark, text1, text2, text3, text4));
}

PLRESULT CPlCorvelle::UpdateBookmark(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                                     char* text4) {
  return RoundTrip(kUpdateBookmark, Answer::Integer(),
                   SendTexts(*this, info, kUpdateBookmark, text1, text2, text3, text4));
}

PLRESULT CPlCorvelle::GetBookmarkNum(NPPluginObjInfo* info, char* out) {
  return RoundTrip(kGetBookmarkNum, Answer::Text(out, kBookmarkNumOutputSize),
                   SendInts(*this, info, kGetBookmarkNum));
}

PLRESULT CPlCorvelle::GetBookmarkInfo(NPPluginObjInfo* info, std::string* out) {
  return RoundTrip(kGetBookmarkInfo, Answer::Text(out), SendInts(*this, info, kGetBookmarkInfo));
}

PLRESULT CPlCorvelle::SearchBookmarkInfo(NPPluginObjInfo* info, char* text, std::string* out) {
  return RoundTrip(kSearchBookmarkInfo, Answer::Text(out),
                   SendTexts(*this, info, kSearchBookmarkInfo, text));
}

}  // namespace NSPlCorvelle
