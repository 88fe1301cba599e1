/*
 * Finds an instance's service object through its private data, or null.
 */
#include "script/InstanceService.h"

NSPlCorvelle::CPlCorvelle* ServiceOf(NPP npp) {
  if (npp == nullptr || npp->pdata == nullptr) return nullptr;
  return static_cast<InstanceService*>(npp->pdata)->m_pService;
}
