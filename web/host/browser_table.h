// The browser side of NPAPI for the JavaScript host's backends: the function
// table the plug-in is initialised with, and the calls a backend makes into
// the plug-in's instances and objects.  Memory, identifiers, object
// reference counts and variants are kept here; what only the page can do
// (call a page function, evaluate script, post a call onto the page's event
// loop, name the window, the user agent) goes to the backend's PageCalls.
// Page objects (the window, a callback function) are NPObjects holding a
// handle of the host's object table (values.js) and the page they belong
// to: the backend's own pointer, `owner`.
//
// Used by the WebAssembly backend (npapi_host.cpp, where the plug-in is
// linked in) and by the WPE extension (browser/wpe/, where it is loaded).
// Everything here runs on the page's thread, but for
// NPN_PluginThreadAsyncCall, which goes straight to PageCalls::asyncCall.
#ifndef CORVELLE_WEB_HOST_BROWSER_TABLE_H
#define CORVELLE_WEB_HOST_BROWSER_TABLE_H

#include <stdint.h>

#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"

namespace corvelle_host {

using AsyncFunction = void (*)(void*);

// What the page does for the plug-in.  A call answers nonzero when it did
// what was asked (and filled `result`), 0 when it refused.
struct PageCalls {
  int (*invokeDefault)(void* owner, int handle, const NPVariant* args, uint32_t count,
                       NPVariant* result);
  int (*evaluate)(void* owner, NPP npp, int handle, const char* script, uint32_t length,
                  NPVariant* result);
  // The plug-in's last reference of a page object is gone.
  void (*releaseHandle)(void* owner, int handle);
  // From any thread.
  void (*asyncCall)(NPP npp, AsyncFunction func, void* data);
  // The window's new handle, for GetValue(NPNVWindowNPObject).
  int (*windowHandle)(void* owner, NPP npp);
  // A text that lives as long as the process.
  const char* (*userAgent)(NPP npp);
};

// The table for NP_Initialize, calling `calls` (which must outlive it).
NPNetscapeFuncs* BrowserFuncs(const PageCalls* calls);

NPIdentifier StringIdentifier(const char* name);
void ReleaseObject(NPObject* object);
void ReleaseVariantValue(NPVariant* variant);

// A new page object holding `handle` of `owner`, one reference; null when
// there is no memory, and then the handle is given back.
NPObject* NewPageObject(void* owner, int handle);
// The handle of a page object; -1 for any other object (one of the
// plug-in's own).
int PageHandleOf(const NPObject* object);

void SetVoid(NPVariant& v);
void SetNull(NPVariant& v);
void SetBool(NPVariant& v, bool value);
void SetInt(NPVariant& v, int32_t value);
void SetDouble(NPVariant& v, double value);
// The variant takes `text` (malloc'd, `length` bytes).
void SetString(NPVariant& v, char* text, uint32_t length);
void SetObject(NPVariant& v, NPObject* object);

// Instances of the plug-in whose functions NP_Initialize filled in `plugin`.
// NewInstance: a windowless instance for the page's element number
// `element`, or null when the plug-in refused it (or no memory).
NPP NewInstance(const NPPluginFuncs& plugin, void* owner, int element);
void DestroyInstance(const NPPluginFuncs& plugin, NPP npp);
void* OwnerOf(NPP npp);
// The instance's scriptable object, a reference of the caller's own; null
// for none.
NPObject* Scriptable(const NPPluginFuncs& plugin, NPP npp);

// The plug-in object's answers, by name.  Invoke and GetProperty set
// `result` (void first) and answer whether the object took the call.
bool HasMethod(NPObject* object, const char* name);
bool HasProperty(NPObject* object, const char* name);
bool Invoke(NPObject* object, const char* name, const NPVariant* args, uint32_t count,
            NPVariant* result);
bool GetProperty(NPObject* object, const char* name, NPVariant* result);
bool SetProperty(NPObject* object, const char* name, const NPVariant* value);

}  // namespace corvelle_host

#endif  // CORVELLE_WEB_HOST_BROWSER_TABLE_H
