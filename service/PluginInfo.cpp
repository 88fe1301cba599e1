// GetPluginInfo: answered by the plug-in itself; the service is not asked.
#include <string.h>

#include "service/CPlCorvelle.h"

namespace NSPlCorvelle {

namespace {

constexpr char kPluginVersion[] = "CORVELLE-0001";

}  // namespace

PLRESULT CPlCorvelle::GetPluginInfo(NPPluginObjInfo*, _PL_CMN_INFO selector, char* out) {
  if (out == nullptr) return PL_ERR_NULL_OUTPUT;
  if (selector != PL_CMN_INFO_PLUGIN_VERSION) return PL_ERR_INVALID_INPUT;
  memcpy(out, kPluginVersion, sizeof(kPluginVersion));
  return PL_SUCCESS;
}

}  // namespace NSPlCorvelle
