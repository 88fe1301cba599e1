// The browser's functions as the plug-in calls them.  NP_Initialize copies the
// browser's table into NPNFuncs; every NPN_* call below goes through it.  The
// reference counting calls are declared apart, for the owners in base/ alone
// (base/NpnReferences.h).
#ifndef CORVELLE_BASE_NPN_H
#define CORVELLE_BASE_NPN_H

#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"

#define CORVELLE_HIDDEN __attribute__((visibility("hidden")))
#define CORVELLE_EXPORT __attribute__((visibility("default")))

extern CORVELLE_HIDDEN NPNetscapeFuncs NPNFuncs;

extern "C" {
CORVELLE_HIDDEN const char* NPN_UserAgent(NPP instance);
CORVELLE_HIDDEN void* NPN_MemAlloc(uint32_t size);
CORVELLE_HIDDEN void NPN_MemFree(void* ptr);
CORVELLE_HIDDEN NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value);
CORVELLE_HIDDEN NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value);
CORVELLE_HIDDEN void NPN_InvalidateRect(NPP instance, NPRect* invalidRect);
CORVELLE_HIDDEN NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name);
CORVELLE_HIDDEN NPObject* NPN_CreateObject(NPP npp, NPClass* aClass);
CORVELLE_HIDDEN bool NPN_InvokeDefault(NPP npp, NPObject* npobj, const NPVariant* args,
                                       uint32_t argCount, NPVariant* result);
CORVELLE_HIDDEN bool NPN_Evaluate(NPP npp, NPObject* npobj, NPString* script, NPVariant* result);
CORVELLE_HIDDEN void NPN_PluginThreadAsyncCall(NPP instance, void (*func)(void*), void* userData);
}

#endif  // CORVELLE_BASE_NPN_H
