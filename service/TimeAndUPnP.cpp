// Time, programme and UPnP: four queries answering a text and two controls.
#include "channel/CPlCorvelle.h"
#include "service/RoundTrip.h"

namespace NSPlCorvelle {

namespace {

constexpr Operation kGetEpochTime{
    "GetEpochTime", "PLRESULT NSPlCorvelle::CPlCorvelle::GetEpochTime(NPPluginObjInfo*, char*)"};
constexpr Operation kGetLocalTime{
    "GetLocalTime",
    "PLRESULT NSPlCorvelle::CPlCorvelle::GetLocalTime(NPPluginObjInfo*, int, char*)"};
constexpr Operation kGetUPnPDeviceInfo{
    "GetUPnPDeviceInfo",
    "PLRESULT NSPlCorvelle::CPlCorvelle::GetUPnPDeviceInfo(NPPluginObjInfo*, char*)"};
constexpr Operation kGetProgramInfo{
    "GetProgramInfo",
    "PLRESULT NSPlCorvelle::CPlCorvelle::GetProgramInfo(NPPluginObjInfo*, char*)"};
constexpr Operation kStartUPnP{"StartUPnP",
                               "PLRESULT NSPlCorvelle::CPlCorvelle::StartUPnP(NPPluginObjInfo*)"};
constexpr Operation kStopUPnP{"StopUPnP",
                              "PLRESULT NSPlCorvelle::CPlCorvelle::StopUPnP(NPPluginObjInfo*)"};

}  // namespace

PLRESULT CPlCorvelle::GetEpochTime(NPPluginObjInfo* info, char* out) {
  return RoundTrip(kGetEpochTime, Answer::Text(out, kEpochTimeOutputSize),
                   SendInts(*this, info, kGetEpochTime));
}

PLRESULT CPlCorvelle::GetLocalTime(NPPluginObjInfo* info, int value, char* out) {
  // A missing output is reported before a refused input.
  if (out != nullptr && value < 1) return Refuse(kGetLocalTime, PL_ERR_INVALID_INPUT);
  return RoundTrip(kGetLocalTime, Answer::Text(out, kLocalTimeOutputSize),
                   SendInts(*this, info, kGetLocalTime, value));
}

PLRESULT CPlCorvelle::GetUPnPDeviceInfo(NPPluginObjInfo* info, char* out) {
  return RoundTrip(kGetUPnPDeviceInfo, Answer::Text(out, kUPnPDeviceInfoOutputSize),
                   SendInts(*this, info, kGetUPnPDeviceInfo));
}

PLRESULT CPlCorvelle::GetProgramInfo(NPPluginObjInfo* info, char* out) {
  return RoundTrip(kGetProgramInfo, Answer::Text(out, kProgramInfoOutputSize),
                   SendInts(*this, info, kGetProgramInfo));
}

PLRESULT CPlCorvelle::StartUPnP(NPPluginObjInfo* info) {
  return RoundTrip(kStartUPnP, Answer::None(), SendInts(*this, info, kStartUPnP));
}

PLRESULT CPlCorvelle::StopUPnP(NPPluginObjInfo* info) {
  return RoundTrip(kStopUPnP, Answer::None(), SendInts(*this, info, kStopUPnP));
}

}  // namespace NSPlCorvelle
