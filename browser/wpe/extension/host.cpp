#include "host.h"

namespace corvelle_wpe {

void InstallHost(JSCContext*, const HostSettings&) {}

void UnloadHost(WebKitWebPage*) {}

}  // namespace corvelle_wpe
