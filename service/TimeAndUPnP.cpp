// Time, programme and UPnP: four queries answering a text and two controls.
#include "service/CPlCorvelle.h"
#include "service/RoundTrip.h"

namespace NSPlCorvelle {

// The text queries send four integers, all zero except GetLocalTime, which puts its value first.
// Their answers are cut to their buffer sizes: 256 bytes for epoch time, 300 for local time and
// 1024 for device and programme information. The two UPnP controls only check the answer for an
// error.
PLRESULT CPlCorvelle::GetEpochTime(NPPluginObjInfo* info, char* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Text(out, kEpochTimeOutputSize), SendInts(*this, info, op));
}

PLRESULT CPlCorvelle::GetLocalTime(NPPluginObjInfo* info, int value, char* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  // A missing output is reported before a refused input.
  if (out != nullptr && value < 1) return Refuse(op, PL_ERR_INVALID_INPUT);
  // Example: with out non-null and value 0, PL_ERR_INVALID_INPUT is returned and nothing is sent;
  // with out null and value 0, RoundTrip answers PL_ERR_NULL_OUTPUT; with value 3, the command
  // carries 3, 0, 0, 0.
  return RoundTrip(op, Answer::Text(out, kLocalTimeOutputSize), SendInts(*this, info, op, value));
}

PLRESULT CPlCorvelle::GetUPnPDeviceInfo(NPPluginObjInfo* info, char* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Text(out, kUPnPDeviceInfoOutputSize), SendInts(*this, info, op));
}

PLRESULT CPlCorvelle::GetProgramInfo(NPPluginObjInfo* info, char* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Text(out, kProgramInfoOutputSize), SendInts(*this, info, op));
}

PLRESULT CPlCorvelle::StartUPnP(NPPluginObjInfo* info) {
  const Operation op = CORVELLE_THIS_OPERATION;
  // StartUPnP and StopUPnP differ only in the command name.
  return RoundTrip(op, Answer::None(), SendInts(*this, info, op));
}

PLRESULT CPlCorvelle::StopUPnP(NPPluginObjInfo* info) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::None(), SendInts(*this, info, op));
}

}  // namespace NSPlCorvelle
