// Service lifecycle and options: each operation is one command whose answer
// is only tested for an error (Initialize also for a negative integer).
#include "channel/CPlCorvelle.h"
#include "service/RoundTrip.h"

namespace NSPlCorvelle {

namespace {

// Initialize reports an error answer by its result alone, without a log.
constexpr Operation kInitialize{
    "Initialize", "PLRESULT NSPlCorvelle::CPlCorvelle::Initialize(NPPluginObjInfo*, char*, char*)",
    false};
constexpr Operation kFinalize{"Finalize",
                              "PLRESULT NSPlCorvelle::CPlCorvelle::Finalize(NPPluginObjInfo*)"};
constexpr Operation kSetOption{
    "SetOption",
    "PLRESULT NSPlCorvelle::CPlCorvelle::SetOption(NPPluginObjInfo*, char*, char*, char*)"};
constexpr Operation kSetUserPreference{
    "SetUserPreference",
    "PLRESULT NSPlCorvelle::CPlCorvelle::SetUserPreference(NPPluginObjInfo*, char*)"};
constexpr Operation kStartCorvelle{
    "StartCorvelle", "PLRESULT NSPlCorvelle::CPlCorvelle::StartCorvelle(NPPluginObjInfo*, char*)"};
constexpr Operation kStopCorvelle{
    "StopCorvelle", "PLRESULT NSPlCorvelle::CPlCorvelle::StopCorvelle(NPPluginObjInfo*)"};

}  // namespace

PLRESULT CPlCorvelle::Initialize(NPPluginObjInfo* info, char* text1, char* text2) {
  return RoundTrip(kInitialize, Answer::Integer(),
                   SendTexts(*this, info, kInitialize, text1, text2));
}

PLRESULT CPlCorvelle::Finalize(NPPluginObjInfo* info) {
  return RoundTrip(kFinalize, Answer::None(), SendInts(*this, info, kFinalize));
}

PLRESULT CPlCorvelle::SetOption(NPPluginObjInfo* info, char* value1, char* value2, char* value3) {
  return RoundTrip(kSetOption, Answer::None(),
                   SendTexts(*this, info, kSetOption, value1, value2, value3));
}

PLRESULT CPlCorvelle::SetUserPreference(NPPluginObjInfo* info, char* value) {
  return RoundTrip(kSetUserPreference, Answer::None(),
                   SendTextAndZeros(*this, info, kSetUserPreference, value));
}

PLRESULT CPlCorvelle::StartCorvelle(NPPluginObjInfo* info, char* text) {
  return RoundTrip(kStartCorvelle, Answer::None(),
                   SendTextAndZeros(*this, info, kStartCorvelle, text));
}

PLRESULT CPlCorvelle::StopCorvelle(NPPluginObjInfo* info) {
  return RoundTrip(kStopCorvelle, Answer::None(), SendInts(*this, info, kStopCorvelle));
}

}  // namespace NSPlCorvelle
