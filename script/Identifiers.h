// The process-wide identifier table: one NPIdentifier per script method name
// and per callback property name, filled at each instance creation.
#ifndef CORVELLE_SCRIPT_IDENTIFIERS_H
#define CORVELLE_SCRIPT_IDENTIFIERS_H

#include "channel/CQorBase.h"
#include "npruntime.h"

namespace NSPlCorvelle {

enum MethodIndex : int {
  kMethodGetPluginInfo,
  kMethodInitialize,
  kMethodFinalize,
  kMethodSetOption,
  kMethodSetUserPreference,
  kMethodGetCategory,
  kMethodStartCorvelle,
  kMethodStopCorvelle,
  kMethodSyncDB,
  kMethodRemoveDB,
  kMethodAddBookmark,
  kMethodDeleteBookmark,
  kMethodUpdateBookmark,
  kMethodGetBookmarkNum,
  kMethodGetBookmarkInfo,
  kMethodSearchBookmarkInfo,
  kMethodGetEntityInfo,
  kMethodGetEpochTime,
  kMethodGetLocalTime,
  kMethodGetUPnPDeviceInfo,
  kMethodGetProgramInfo,
  kMethodStartUPnP,
  kMethodStopUPnP,
  kMethodCount
};

// Script names, indexed by MethodIndex and by EventType.
extern const char* const kMethodNames[kMethodCount];
extern const char* const kPropertyNames[kEventTypeCount];

// Asks the browser for all 27 identifiers (methods first, then properties).
void FillIdentifierTable();

// Index of `name` among the methods / properties, or -1.
int FindMethod(NPIdentifier name);
int FindProperty(NPIdentifier name);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_SCRIPT_IDENTIFIERS_H
