// The library's exported entry points: the NPAPI module functions and the
// instance callbacks, the only symbols the plug-in library exports
// (plugin/exports.map).  Defined in plugin/np_entry.cpp; declared here once,
// for the plug-in and for the programs that drive it in-process (the tests,
// the fuzzers, the benchmarks).
#ifndef CORVELLE_PLUGIN_ENTRYPOINTS_H
#define CORVELLE_PLUGIN_ENTRYPOINTS_H

#include <stdint.h>

#include "base/npn.h"
#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"

extern "C" {

// Module functions.
CORVELLE_EXPORT const char* NP_GetMIMEDescription(void);
CORVELLE_EXPORT NPError NP_GetValue(void* future, NPPVariable variable, void* value);
CORVELLE_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
CORVELLE_EXPORT NPError NP_Shutdown(void);
CORVELLE_EXPORT NPError NPP_Initialize(void);
CORVELLE_EXPORT void NPP_Shutdown(void);

// Instance callbacks (NP_Initialize puts them in the plug-in's table).
CORVELLE_EXPORT NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                char* argn[], char* argv[], NPSavedData* saved);
CORVELLE_EXPORT NPError NPP_Destroy(NPP instance, NPSavedData** save);
CORVELLE_EXPORT NPError NPP_SetWindow(NPP instance, NPWindow* window);
CORVELLE_EXPORT NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream,
                                      NPBool seekable, uint16_t* stype);
CORVELLE_EXPORT NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
CORVELLE_EXPORT void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
CORVELLE_EXPORT int32_t NPP_WriteReady(NPP instance, NPStream* stream);
CORVELLE_EXPORT int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                  void* buffer);
CORVELLE_EXPORT void NPP_Print(NPP instance, NPPrint* printInfo);
CORVELLE_EXPORT int16_t NPP_HandleEvent(NPP instance, void* event);
CORVELLE_EXPORT void NPP_URLNotify(NPP instance, const char* url, NPReason reason,
                                   void* notifyData);
CORVELLE_EXPORT NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
CORVELLE_EXPORT NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value);
CORVELLE_EXPORT NPObject* NPP_GetScriptableInstance(NPP instance);

}  // extern "C"

#endif  // CORVELLE_PLUGIN_ENTRYPOINTS_H
