/*
 * Maps script method and callback property names to browser identifiers: FillIdentifierTable asks
 * the browser for one identifier per name and stores them in two process-wide arrays, and
 * FindMethod and FindProperty return a name's position in them by a linear scan. Before the first
 * fill the entries are null, so no lookup finds anything.
 */
#include "script/Identifiers.h"

#include "base/npn.h"
#include "script/MethodTable.h"

namespace NSPlCorvelle {

const char* const kPropertyNames[kEventTypeCount] = {
    "OnNotifyNamedEntity",
    "OnNotifyInvalidNamedEntity",
    "OnNotifyClosecaption",
    "OnNotifySyncComplete",
};

namespace {

NPIdentifier sMethodIds[kMethodCount];
NPIdentifier sPropertyIds[kEventTypeCount];

template <size_t N>
int IndexOf(const NPIdentifier (&ids)[N], NPIdentifier name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (ids[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void FillIdentifierTable() {
  for (int i = 0; i < kMethodCount; ++i) sMethodIds[i] = NPN_GetStringIdentifier(MethodAt(i).name);
  for (int i = 0; i < kEventTypeCount; ++i) {
    sPropertyIds[i] = NPN_GetStringIdentifier(kPropertyNames[i]);
  }
}

int FindMethod(NPIdentifier name) {
  return IndexOf(sMethodIds, name);
}

int FindProperty(NPIdentifier name) {
  return IndexOf(sPropertyIds, name);
}

}  // namespace NSPlCorvelle
