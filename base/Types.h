// Types shared by the layers above: the service object's operations, its
// event delivery and the script bridge.
#ifndef CORVELLE_BASE_TYPES_H
#define CORVELLE_BASE_TYPES_H

#include <stdint.h>

// Result of every service operation.
typedef int32_t PLRESULT;

enum : PLRESULT {
  PL_SUCCESS = 1,            // the service accepted the command
  PL_FAIL = 0,               // the service answered with an error
  PL_ERR_NULL_OUTPUT = -3,   // an output pointer was missing; nothing was sent
  PL_ERR_INVALID_INPUT = -4  // an input was refused before anything was sent
};

// Per-call context taken first by every operation.  Callers pass null and no
// operation reads it; the type exists so the signatures can grow a context.
struct NPPluginObjInfo;

// Selector of GetPluginInfo.  Any int value can be held.
enum _PL_CMN_INFO : int {
  PL_CMN_INFO_PLUGIN_VERSION = 0,
  PL_CMN_INFO_DEFAULT = 1000,
};

namespace NSPlCorvelle {

// Event types raised by the service; also the index of the callback slots.
enum EventType : int {
  kEventNamedEntity = 0,         // "OnNotifyNamedEntity"
  kEventInvalidNamedEntity = 1,  // "OnNotifyInvalidNamedEntity"
  kEventClosecaption = 2,        // "OnNotifyClosecaption"
  kEventSyncComplete = 3,        // "OnNotifySyncComplete"
  kEventTypeCount = 4
};

}  // namespace NSPlCorvelle

#endif  // CORVELLE_BASE_TYPES_H
