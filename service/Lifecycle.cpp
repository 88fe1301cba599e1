// Service lifecycle and options: each operation is one command whose answer
// is only tested for an error (Initialize also for a negative integer).
#include "service/CPlCorvelle.h"
#include "service/RoundTrip.h"

namespace NSPlCorvelle {

PLRESULT CPlCorvelle::Initialize(NPPluginObjInfo* info, char* text1, char* text2) {
  // Initialize reports an error answer by its result alone, without a log.
  Operation op = CORVELLE_THIS_OPERATION;
  op.logsErrorAnswer = false;
  return RoundTrip(op, Answer::Integer(), SendTexts(*this, info, op, text1, text2));
}

PLRESULT CPlCorvelle::Finalize(NPPluginObjInfo* info) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::None(), SendInts(*this, info, op));
}

PLRESULT CPlCorvelle::SetOption(NPPluginObjInfo* info, char* value1, char* value2, char* value3) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::None(), SendTexts(*this, info, op, value1, value2, value3));
}

PLRESULT CPlCorvelle::SetUserPreference(NPPluginObjInfo* info, char* value) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::None(), SendTextAndZeros(*this, info, op, value));
}

PLRESULT CPlCorvelle::StartCorvelle(NPPluginObjInfo* info, char* text) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::None(), SendTextAndZeros(*this, info, op, text));
}

PLRESULT CPlCorvelle::StopCorvelle(NPPluginObjInfo* info) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::None(), SendInts(*this, info, op));
}

}  // namespace NSPlCorvelle
