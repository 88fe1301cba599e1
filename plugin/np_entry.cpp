// The library's exported NPAPI entry points and instance callbacks.
#include <stddef.h>
#include <string.h>

#include <new>

#include "base/Log.h"
#include "base/npn.h"
#include "plugin/CPlugin.h"
#include "plugin/EntryPoints.h"
#include "plugin/FuncTables.h"

namespace {

// The MIME description is handed to the browser unchanged by NP_GetMIMEDescription.
constexpr char kMimeDescription[] = "application/corvelle:*.swf11:Corvelle_plug-in";
constexpr char kPluginName[] = "Corvelle";
constexpr char kPluginDescription[] = "OXA_Corvelle_Plugin";
constexpr uint16_t kPluginTableVersion = 24;
// NPP_WriteReady reports this byte count, so the browser may send stream data in large pieces;
// NPP_Write then claims every byte it is given, which means streams are accepted and dropped.
constexpr int32_t kWriteReadyAll = 0x0FFFFFFF;

// Copies the slots of the browser table this plug-in calls.
void CopyBrowserFuncs(const NPNetscapeFuncs* from) {
  // The copy is zero-filled first, so every slot not copied below stays null in the process-wide
  // NPNFuncs.
  NPNetscapeFuncs copy;
  memset(&copy, 0, sizeof(copy));
  copy.size = from->size;
  copy.version = from->version;
  // Slots 1 to 40 are contiguous: geturl .. setexception.
  const size_t first = offsetof(NPNetscapeFuncs, geturl);
  // The span ends past the last byte of setexception. NP_Initialize has already required the
  // browser's table to reach convertpoint, which lies beyond both this run and
  // pluginthreadasynccall.
  const size_t end = offsetof(NPNetscapeFuncs, setexception) + sizeof(copy.setexception);
  memcpy(reinterpret_cast<char*>(&copy) + first, reinterpret_cast<const char*>(from) + first,
         end - first);
  copy.pluginthreadasynccall = from->pluginthreadasynccall;
  NPNFuncs = copy;
}

}  // namespace

extern "C" {

const char* NP_GetMIMEDescription(void) {
  return kMimeDescription;
}

// The future pointer is passed on as the instance handle; the name, description and XEmbed answers
// do not depend on it.
NPError NP_GetValue(void* future, NPPVariable variable, void* value) {
  return NPP_GetValue(static_cast<NPP>(future), variable, value);
}

NPError NPP_Initialize(void) {
  return NPERR_NO_ERROR;
}

void NPP_Shutdown(void) {}

NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs) {
  CORVELLE_LOG("[%s][%d]Start NP_Initialize");
  if (browserFuncs == nullptr || pluginFuncs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // Only the major part, version >> 8, must match: a table of version 27 gives 27 >> 8 = 0, so
  // minor differences pass.
  if ((browserFuncs->version >> 8) != NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // A smaller table would let CopyBrowserFuncs read past the end of the browser's table.
  if (browserFuncs->size < corvelle::kBrowserFuncsSize) return NPERR_INVALID_FUNCTABLE_ERROR;

  CopyBrowserFuncs(browserFuncs);

  // The size covers the table up to getsiteswithdata, but slots after getvalue are not written
  // here.
  pluginFuncs->size = static_cast<uint16_t>(corvelle::kPluginFuncsSize);
  pluginFuncs->version = kPluginTableVersion;
  pluginFuncs->newp = NPP_New;
  pluginFuncs->destroy = NPP_Destroy;
  pluginFuncs->setwindow = NPP_SetWindow;
  pluginFuncs->newstream = NPP_NewStream;
  pluginFuncs->destroystream = NPP_DestroyStream;
  pluginFuncs->asfile = NPP_StreamAsFile;
  pluginFuncs->writeready = NPP_WriteReady;
  pluginFuncs->write = NPP_Write;
  pluginFuncs->print = NPP_Print;
  pluginFuncs->event = NPP_HandleEvent;
  pluginFuncs->urlnotify = NPP_URLNotify;
  pluginFuncs->getvalue = NPP_GetValue;

  NPP_Initialize();
  CORVELLE_LOG("[%s][%d]End NP_Initialize\n");
  return NPERR_NO_ERROR;
}

NPError NP_Shutdown(void) {
  CORVELLE_LOG("[%s][%d]NP_Shutdown\n");
  return NPERR_NO_ERROR;
}

NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  CORVELLE_LOG_LIFECYCLE("[%s][%d]NPP_New Corvelle");
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  CPlugin* plugin = nullptr;
  try {
    // std::nothrow turns a failure to allocate the CPlugin itself into null, and the catch turns
    // exceptions from inside the constructor into null; both end as NPERR_OUT_OF_MEMORY_ERROR.
    plugin = new (std::nothrow) CPlugin(instance);
  } catch (...) {
    plugin = nullptr;  // a member's allocation failed inside the constructor
  }
  if (plugin == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  // Points at the InstanceService part of the CPlugin, which ServiceOf and PluginOf read back from
  // the handle.
  instance->pdata = PrivateDataOf(plugin);
  NPN_SetValue(instance, NPPVpluginWindowBool, nullptr);  // windowless
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  CPlugin* plugin = PluginOf(instance);
  // An instance without a CPlugin counts as already destroyed, so a second NPP_Destroy on the same
  // handle does nothing.
  if (plugin == nullptr) return NPERR_NO_ERROR;
  plugin->shut();
  delete plugin;
  instance->pdata = nullptr;  // nothing may reach the deleted CPlugin through the handle
  CORVELLE_LOG_LIFECYCLE("[%s][%d]NPP_Destroy Corvelle, pPlugin is deleted!!");
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  CPlugin* plugin = PluginOf(instance);
  if (window == nullptr || plugin == nullptr) return NPERR_GENERIC_ERROR;
  // Only the first window that has a native handle initializes the plug-in; later calls, and
  // windows whose handle is null, change nothing.
  if (!plugin->isInitialized() && window->window != nullptr) plugin->init(window);
  return NPERR_NO_ERROR;
}

NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR;
}

int32_t NPP_WriteReady(NPP instance, NPStream*) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : kWriteReadyAll;
}

int32_t NPP_Write(NPP instance, NPStream*, int32_t, int32_t len, void*) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : len;
}

NPError NPP_DestroyStream(NPP instance, NPStream*, NPReason) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

void NPP_Print(NPP, NPPrint*) {}

int16_t NPP_HandleEvent(NPP instance, void* event) {
  CPlugin* plugin = PluginOf(instance);
  // Returning 0 tells the browser the event was not handled.
  return plugin != nullptr ? plugin->handleEvent(event) : 0;
}

void NPP_URLNotify(NPP, const char*, NPReason, void*) {}

// Each case writes through value as the type its variable implies, so the caller must supply
// storage of that type.
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginNeedsXEmbed:
      *static_cast<NPBool*>(value) = 1;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
      // Unlike the fixed strings, the scriptable object needs a live CPlugin; the reference it
      // returns passes to the caller.
      CPlugin* plugin = PluginOf(instance);
      if (plugin == nullptr) return NPERR_GENERIC_ERROR;
      *static_cast<NPObject**>(value) = plugin->GetScriptableObject();
      return NPERR_NO_ERROR;
    }
    default:
      // Any other variable is refused, and value is left untouched.
      return NPERR_GENERIC_ERROR;
  }
}

NPError NPP_SetValue(NPP instance, NPNVariable, void*) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR;
}

NPObject* NPP_GetScriptableInstance(NPP instance) {
  CPlugin* plugin = PluginOf(instance);
  return plugin != nullptr ? plugin->GetScriptableObject() : nullptr;
}

}  // extern "C"
