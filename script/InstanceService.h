// What the script bridge needs of a plug-in instance: its service object.
// The scriptable object keeps only the instance handle and finds the service
// object through it on every call.  The instance layer's per-instance object
// (plugin/CPlugin.h) derives from InstanceService, and an instance's private
// data points at that part of it: the script layer reads it without knowing
// the layer above.
#ifndef CORVELLE_SCRIPT_INSTANCESERVICE_H
#define CORVELLE_SCRIPT_INSTANCESERVICE_H

#include "npapi.h"

namespace NSPlCorvelle {
class CPlCorvelle;
}

struct InstanceService {
  // The instance's service object, created and deleted by the instance; null
  // when there is none.
  NSPlCorvelle::CPlCorvelle* m_pService = nullptr;
};

// The service object behind an instance handle, or null (no instance, or the
// instance has none).
NSPlCorvelle::CPlCorvelle* ServiceOf(NPP npp);

#endif  // CORVELLE_SCRIPT_INSTANCESERVICE_H
