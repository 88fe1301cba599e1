// Catalogue and database: categories, entity information, database
// synchronisation and removal.
#include "service/CPlCorvelle.h"
#include "service/RoundTrip.h"

namespace NSPlCorvelle {

// Catalogue and database operations follow the RoundTrip pattern. GetCategory sends four texts and
// cuts its answer to a 256-byte buffer; GetEntityInfo asks with zeros and keeps the whole answer;
// RemoveDB sends its integer followed by three zeros. SyncDB alone bypasses the shared senders
// because it needs ten parameters.
PLRESULT CPlCorvelle::GetCategory(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                                  char* text4, char* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Text(out, kCategoryOutputSize),
                   SendTexts(*this, info, op, text1, text2, text3, text4));
}

PLRESULT CPlCorvelle::SyncDB(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                             char* text4, char* text5) {
  const Operation op = CORVELLE_THIS_OPERATION;
  // The only ten-parameter command: five texts, then five empty texts.
  return RoundTrip(op, Answer::None(), [&] {
    // As in the shared senders, null texts go out as "" and the command is the operation's short
    // name.
    return ExecuteWithTenParameters(info, op.command(), OrEmpty(text1), OrEmpty(text2),
                                    OrEmpty(text3), OrEmpty(text4), OrEmpty(text5), "", "", "", "",
                                    "");
  });
}

PLRESULT CPlCorvelle::RemoveDB(NPPluginObjInfo* info, int value) {
  const Operation op = CORVELLE_THIS_OPERATION;
  // Only the error test applies; an integer in the answer is not read, so a negative value still
  // yields PL_SUCCESS.
  return RoundTrip(op, Answer::None(), SendInts(*this, info, op, value));
}

PLRESULT CPlCorvelle::GetEntityInfo(NPPluginObjInfo* info, std::string* out) {
  const Operation op = CORVELLE_THIS_OPERATION;
  return RoundTrip(op, Answer::Text(out), SendInts(*this, info, op));
}

}  // namespace NSPlCorvelle
