// Netscape Plug-in API: the two function tables exchanged by NP_Initialize.
//
// Both tables are declared only as far as this plug-in is built against them:
// the browser table up to `convertpoint` (52 slots) and the plug-in table up to
// `getsiteswithdata` (19 slots).  On a 32-bit build these are the classic
// 212-byte and 80-byte tables.
#ifndef CORVELLE_NPAPI_NPFUNCTIONS_H
#define CORVELLE_NPAPI_NPFUNCTIONS_H

#include "npapi.h"
#include "npruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

// Browser side (NPN_*).
typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
// `len` counts the bytes of `buf` as an unsigned 32-bit value.
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window,
                                      uint32_t len, const char* buf, NPBool file);
// Takes the head of an NPByteRange chain, so several ranges travel in one call.
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
// The new stream comes back through the NPStream** out-parameter.
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window,
                                        NPStream** stream);
// Both the byte count `len` and the result are signed 32-bit values.
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
// The request size is a uint32_t, so one allocation through this slot is bounded by the 32-bit
// range even on LP64.
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
// These slots keep their place even though they are typed only as void*; any removal would shift
// every later slot's offset.
typedef void* (*NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP instance);
// Same as the plain call plus `notifyData`, which NPStream also carries in its notifyData field.
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* window,
                                           void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP instance, const char* url, const char* window,
                                            uint32_t len, const char* buf, NPBool file,
                                            void* notifyData);
// Queries NPNVariable values; the type that `ret_value` must point to depends on the variable
// asked for.
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* ret_value);
// Takes an NPPVariable: the plug-in sets its own variables in the browser. The plug-in-side
// NPP_SetValueProcPtr mirrors this with NPNVariable.
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);
// Identifiers are the opaque void* NPIdentifier handles.
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
// `names` and `identifiers` are parallel arrays of `nameCount` entries each.
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount,
                                                NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
// Builds an object from the given NPClass, whose allocate slot may supply the storage.
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
// Retain and release act on the referenceCount field of NPObject; retain returns the object it was
// given.
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
// `args` points to `argCount` variants; the outcome goes to `result`, and the bool reports
// success.
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName,
                                  const NPVariant* args, uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args,
                                         uint32_t argCount, NPVariant* result);
// The script arrives as an NPString, so its length is explicit rather than found by a terminator.
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       const NPVariant* value);
typedef bool (*NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
// Takes the variant by pointer so any string or object it holds can be released in place.
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
typedef void (*NPN_PushPopupsEnabledStateProcPtr)(NPP npp, NPBool enabled);
typedef void (*NPN_PopPopupsEnabledStateProcPtr)(NPP npp);
// The identifiers come back as an array through NPIdentifier**, with their number written to
// `count`.
typedef bool (*NPN_EnumerateProcPtr)(NPP npp, NPObject* obj, NPIdentifier** identifier,
                                     uint32_t* count);
// Carries a callback and an opaque `userData` pointer that is handed back to `func`.
typedef void (*NPN_PluginThreadAsyncCallProcPtr)(NPP instance, void (*func)(void*), void* userData);
typedef bool (*NPN_ConstructProcPtr)(NPP npp, NPObject* obj, const NPVariant* args,
                                     uint32_t argCount, NPVariant* result);
// The value comes back through char** together with its length in `len`.
typedef NPError (*NPN_GetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url,
                                         char** value, uint32_t* len);
typedef NPError (*NPN_SetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url,
                                         const char* value, uint32_t len);
// Username and password each return a buffer plus a separate length.
typedef NPError (*NPN_GetAuthenticationInfoPtr)(NPP npp, const char* protocol, const char* host,
                                                int32_t port, const char* scheme, const char* realm,
                                                char** username, uint32_t* ulen, char** password,
                                                uint32_t* plen);
// Returns a uint32_t timer id. The same id is given to `timerFunc` on each firing and is what
// UnscheduleTimer takes.
typedef uint32_t (*NPN_ScheduleTimerPtr)(NPP instance, uint32_t interval, NPBool repeat,
                                         void (*timerFunc)(NPP npp, uint32_t timerID));
typedef void (*NPN_UnscheduleTimerPtr)(NPP instance, uint32_t timerID);
typedef NPError (*NPN_PopUpContextMenuPtr)(NPP instance, NPMenu* menu);
// Coordinates are doubles, each side tagged with an NPCoordinateSpace; the NPBool result reports
// success.
typedef NPBool (*NPN_ConvertPointPtr)(NPP instance, double sourceX, double sourceY,
                                      NPCoordinateSpace sourceSpace, double* destX, double* destY,
                                      NPCoordinateSpace destSpace);

// A uint16_t size and version, then 52 function pointers whose order fixes every offset the checks
// pin. Adding a slot after convertpoint changes the checked size of 424 or 212.
typedef struct _NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
  NPN_GetURLProcPtr geturl;                                  // slot 1
  NPN_PostURLProcPtr posturl;                                // 2
  NPN_RequestReadProcPtr requestread;                        // 3
  NPN_NewStreamProcPtr newstream;                            // 4
  NPN_WriteProcPtr write;                                    // 5
  NPN_DestroyStreamProcPtr destroystream;                    // 6
  NPN_StatusProcPtr status;                                  // 7
  NPN_UserAgentProcPtr uagent;                               // 8
  NPN_MemAllocProcPtr memalloc;                              // 9
  NPN_MemFreeProcPtr memfree;                                // 10
  NPN_MemFlushProcPtr memflush;                              // 11
  NPN_ReloadPluginsProcPtr reloadplugins;                    // 12
  // Slots must stay in this exact order: moving one shifts all later offsets. For example,
  // getvalue (slot 17) must stay at 17 × 8 = 136 on LP64.
  NPN_GetJavaEnvProcPtr getJavaEnv;                          // 13
  NPN_GetJavaPeerProcPtr getJavaPeer;                        // 14
  NPN_GetURLNotifyProcPtr geturlnotify;                      // 15
  NPN_PostURLNotifyProcPtr posturlnotify;                    // 16
  NPN_GetValueProcPtr getvalue;                              // 17
  NPN_SetValueProcPtr setvalue;                              // 18
  NPN_InvalidateRectProcPtr invalidaterect;                  // 19
  NPN_InvalidateRegionProcPtr invalidateregion;              // 20
  NPN_ForceRedrawProcPtr forceredraw;                        // 21
  // Slot 22, pinned at 176 on LP64 and 88 on ILP32.
  NPN_GetStringIdentifierProcPtr getstringidentifier;        // 22
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;      // 23
  NPN_GetIntIdentifierProcPtr getintidentifier;              // 24
  NPN_IdentifierIsStringProcPtr identifierisstring;          // 25
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;          // 26
  NPN_IntFromIdentifierProcPtr intfromidentifier;            // 27
  // Slot 28, pinned at 224 or 112, and the first of the object-handling slots.
  NPN_CreateObjectProcPtr createobject;                      // 28
  NPN_RetainObjectProcPtr retainobject;                      // 29
  NPN_ReleaseObjectProcPtr releaseobject;                    // 30
  NPN_InvokeProcPtr invoke;                                  // 31
  NPN_InvokeDefaultProcPtr invokeDefault;                    // 32
  NPN_EvaluateProcPtr evaluate;                              // 33
  NPN_GetPropertyProcPtr getproperty;                        // 34
  NPN_SetPropertyProcPtr setproperty;                        // 35
  NPN_RemovePropertyProcPtr removeproperty;                  // 36
  NPN_HasPropertyProcPtr hasproperty;                        // 37
  NPN_HasMethodProcPtr hasmethod;                            // 38
  // Slot 39, pinned at 312 or 156; setexception follows at 320 or 160.
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;        // 39
  NPN_SetExceptionProcPtr setexception;                      // 40
  NPN_PushPopupsEnabledStateProcPtr pushpopupsenabledstate;  // 41
  NPN_PopPopupsEnabledStateProcPtr poppopupsenabledstate;    // 42
  NPN_EnumerateProcPtr enumerate;                            // 43
  NPN_PluginThreadAsyncCallProcPtr pluginthreadasynccall;    // 44
  NPN_ConstructProcPtr construct;                            // 45
  // Slots 46 to 52 extend the table up to convertpoint; they are declared so the table reaches the
  // pinned size.
  NPN_GetValueForURLPtr getvalueforurl;                      // 46
  NPN_SetValueForURLPtr setvalueforurl;                      // 47
  NPN_GetAuthenticationInfoPtr getauthenticationinfo;        // 48
  NPN_ScheduleTimerPtr scheduletimer;                        // 49
  NPN_UnscheduleTimerPtr unscheduletimer;                    // 50
  NPN_PopUpContextMenuPtr popupcontextmenu;                  // 51
  NPN_ConvertPointPtr convertpoint;                          // 52
} NPNetscapeFuncs;

// Plug-in side (NPP_*).
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
// Data to keep for a later instance comes back through the NPSavedData** out-parameter.
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
// `stype` is an out-parameter taking one of NP_NORMAL to NP_ASFILEONLY.
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream,
                                        NPBool seekable, uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
// Returns a signed 32-bit byte count; NP_MAXREADY is the largest value it can hold.
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
// `offset` and `len` are signed 32-bit, so streams are addressed only within the int32_t range.
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
// The event arrives untyped as void*, and the result is a 16-bit value.
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason,
                                     void* notifyData);
// The browser asks for NPPVariable values here; `ret_value` points to storage whose type depends
// on the variable.
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
// Takes an NPNVariable, the reverse of the browser-side SetValue.
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPBool (*NPP_GotFocusPtr)(NPP instance, NPFocusDirection direction);
typedef void (*NPP_LostFocusPtr)(NPP instance);
typedef void (*NPP_URLRedirectNotifyPtr)(NPP instance, const char* url, int32_t status,
                                         void* notifyData);
// `flags` and `maxAge` are 64-bit even on ILP32 builds.
typedef NPError (*NPP_ClearSiteDataPtr)(const char* site, uint64_t flags, uint64_t maxAge);
// Returns a char** list of sites, with no separate count.
typedef char** (*NPP_GetSitesWithDataPtr)(void);

// A uint16_t size and version, then 19 slots: slot n sits at 8n on LP64 and 4n on ILP32, for
// totals of 160 and 80.
typedef struct _NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;                         // slot 1
  NPP_DestroyProcPtr destroy;                  // 2
  NPP_SetWindowProcPtr setwindow;              // 3
  NPP_NewStreamProcPtr newstream;              // 4
  NPP_DestroyStreamProcPtr destroystream;      // 5
  NPP_StreamAsFileProcPtr asfile;              // 6
  NPP_WriteReadyProcPtr writeready;            // 7
  NPP_WriteProcPtr write;                      // 8
  NPP_PrintProcPtr print;                      // 9
  NPP_HandleEventProcPtr event;                // 10
  NPP_URLNotifyProcPtr urlnotify;              // 11
  // A plain void* rather than a function pointer, but the same width, so getvalue stays at slot 13
  // (104 or 52).
  void* javaClass;                             // 12
  NPP_GetValueProcPtr getvalue;                // 13
  NPP_SetValueProcPtr setvalue;                // 14
  NPP_GotFocusPtr gotfocus;                    // 15
  NPP_LostFocusPtr lostfocus;                  // 16
  NPP_URLRedirectNotifyPtr urlredirectnotify;  // 17
  NPP_ClearSiteDataPtr clearsitedata;          // 18
  // The last declared slot; its offset of 152 or 76 ends the table at the checked size.
  NPP_GetSitesWithDataPtr getsiteswithdata;    // 19
} NPPluginFuncs;

#ifdef __cplusplus
}
#endif

#endif  // CORVELLE_NPAPI_NPFUNCTIONS_H
