// How the script bridge reaches the service object of its instance.  The
// scriptable object keeps only the instance handle; the instance layer
// (plugin/CPlugin.cpp) defines this lookup.
#ifndef CORVELLE_SCRIPT_INSTANCESERVICE_H
#define CORVELLE_SCRIPT_INSTANCESERVICE_H

#include "npapi.h"

namespace NSPlCorvelle {
class CPlCorvelle;
}

// The service object behind an instance handle, or null (no instance, or the
// instance has none).
NSPlCorvelle::CPlCorvelle* ServiceOf(NPP npp);

#endif  // CORVELLE_SCRIPT_INSTANCESERVICE_H
