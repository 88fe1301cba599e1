// A stand-in NPAPI plug-in for the runner's own tests: it registers a MIME
// type other than the Corvelle one, so a folder holding only this plug-in is
// one that QtWebKit scans and accepts but that lacks application/corvelle.
// Pages may embed it; its instances do nothing.
#include "npapi.h"
#include "npfunctions.h"

#define DECOY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kMimeDescription[] = "application/x-corvelle-runner-decoy:decoy:Runner decoy";

NPError DecoyNew(NPMIMEType, NPP, uint16_t, int16_t, char**, char**, NPSavedData*) {
  return NPERR_NO_ERROR;
}

NPError DecoyDestroy(NPP, NPSavedData**) {
  return NPERR_NO_ERROR;
}

NPError DecoySetWindow(NPP, NPWindow*) {
  return NPERR_NO_ERROR;
}

NPError DecoyGetValue(NPP, NPPVariable, void*) {
  return NPERR_GENERIC_ERROR;
}

}  // namespace

DECOY_EXPORT const char* NP_GetMIMEDescription() {
  return kMimeDescription;
}

DECOY_EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  if (value == nullptr) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = "Corvelle runner decoy";
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = "Registers a type that is not application/corvelle";
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

DECOY_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin) {
  if (browser == nullptr || plugin == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  plugin->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  plugin->newp = DecoyNew;
  plugin->destroy = DecoyDestroy;
  plugin->setwindow = DecoySetWindow;
  plugin->getvalue = DecoyGetValue;
  return NPERR_NO_ERROR;
}

DECOY_EXPORT NPError NP_Shutdown() {
  return NPERR_NO_ERROR;
}
