// Sizes of the two NPAPI function tables as this plug-in is built against
// them: the browser table up to `convertpoint` (52 slots) and the plug-in
// table up to `getsiteswithdata` (19 slots).  Measured from the layout so
// they hold for 32-bit and 64-bit builds and for an official SDK's headers.
#ifndef CORVELLE_PLUGIN_FUNCTABLES_H
#define CORVELLE_PLUGIN_FUNCTABLES_H

#include <stddef.h>

#include "npfunctions.h"

namespace corvelle {

// Smallest browser table accepted by NP_Initialize.
constexpr size_t kBrowserFuncsSize =
    offsetof(NPNetscapeFuncs, convertpoint) + sizeof(NPN_ConvertPointPtr);
// Size written into the plug-in table.
constexpr size_t kPluginFuncsSize =
    offsetof(NPPluginFuncs, getsiteswithdata) + sizeof(NPP_GetSitesWithDataPtr);

static_assert(sizeof(void*) != 4 || kBrowserFuncsSize == 212,
              "the 32-bit browser table is 212 bytes");
static_assert(sizeof(void*) != 4 || kPluginFuncsSize == 80, "the 32-bit plug-in table is 80 bytes");
static_assert(sizeof(void*) != 8 || (kBrowserFuncsSize == 424 && kPluginFuncsSize == 160),
              "the 64-bit tables are 424 and 160 bytes");

}  // namespace corvelle

#endif  // CORVELLE_PLUGIN_FUNCTABLES_H
