// Catalogue and database: categories, entity information, database
// synchronisation and removal.
#include "channel/CPlCorvelle.h"
#include "service/RoundTrip.h"

namespace NSPlCorvelle {

namespace {

constexpr Operation kGetCategory{
    "GetCategory",
    "PLRESULT NSPlCorvelle::CPlCorvelle::GetCategory(NPPluginObjInfo*, char*, char*, char*, char*, "
    "char*)"};
constexpr Operation kSyncDB{
    "SyncDB",
    "PLRESULT NSPlCorvelle::CPlCorvelle::SyncDB(NPPluginObjInfo*, char*, char*, char*, char*, "
    "char*)"};
constexpr Operation kRemoveDB{
    "RemoveDB", "PLRESULT NSPlCorvelle::CPlCorvelle::RemoveDB(NPPluginObjInfo*, int)"};
constexpr Operation kGetEntityInfo{
    "GetEntityInfo",
    "PLRESULT NSPlCorvelle::CPlCorvelle::GetEntityInfo(NPPluginObjInfo*, std::string*)"};

}  // namespace

PLRESULT CPlCorvelle::GetCategory(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                                  char* text4, char* out) {
  return RoundTrip(kGetCategory, Answer::Text(out, kCategoryOutputSize),
                   SendTexts(*this, info, kGetCategory, text1, text2, text3, text4));
}

PLRESULT CPlCorvelle::SyncDB(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                             char* text4, char* text5) {
  // The only ten-parameter command: five texts, then five empty texts.
  return RoundTrip(kSyncDB, Answer::None(), [&] {
    return ExecuteWithTenParameters(info, kSyncDB.command, OrEmpty(text1), OrEmpty(text2),
                                    OrEmpty(text3), OrEmpty(text4), OrEmpty(text5), "", "", "", "",
                                    "");
  });
}

PLRESULT CPlCorvelle::RemoveDB(NPPluginObjInfo* info, int value) {
  return RoundTrip(kRemoveDB, Answer::None(), SendInts(*this, info, kRemoveDB, value));
}

PLRESULT CPlCorvelle::GetEntityInfo(NPPluginObjInfo* info, std::string* out) {
  return RoundTrip(kGetEntityInfo, Answer::Text(out), SendInts(*this, info, kGetEntityInfo));
}

}  // namespace NSPlCorvelle
