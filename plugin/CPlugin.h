// One CPlugin per plug-in instance: owns the service object, holds the page's
// window object and the instance's scriptable object.  The instance's private
// data points at its InstanceService part, through which the script layer
// finds the service object (PluginOf turns it back into the CPlugin).
#ifndef CORVELLE_PLUGIN_CPLUGIN_H
#define CORVELLE_PLUGIN_CPLUGIN_H

#include "base/NpnObject.h"
#include "npapi.h"
#include "npruntime.h"
#include "script/InstanceService.h"
#include "service/CPlCorvelle.h"

class CPlugin : public InstanceService {
 public:
  explicit CPlugin(NPP npp);
  ~CPlugin();

  CPlugin(const CPlugin&) = delete;
  CPlugin& operator=(const CPlugin&) = delete;

  bool init(NPWindow* window);
  void shut();
  bool isInitialized();
  int16_t handleEvent(void* event);
  // The instance's scriptable object, created on first request; each call
  // hands the caller one reference.
  NPObject* GetScriptableObject();
  void showVersion();
  void clear();
  void getVersion(char** version);

  // The browser's host-defined variables that describe the running application.
  static constexpr int kHostValueCount = 4;
  static constexpr size_t kHostValueSize = 1024;

  NPP m_NPInstance;
  NPWindow* m_Window;
  bool m_bInitialized;
  // The instance's scriptable object, with the reference it was created with.
  NSPlCorvelle::NpnObject m_pScriptableObject;
  char* m_szUserAgent;
  // The service object, m_pService, is a member of the InstanceService part.
  // The page's window object, with the reference the browser handed over.
  // Kept per instance so that instances never release each other's object.
  NSPlCorvelle::NpnObject m_pWindowObj;

 private:
  // Closes the service and drops the references held: the destructor's work,
  // also done by a constructor that fails part-way.
  void Release();
};

// The CPlugin behind an instance handle, or null.
CPlugin* PluginOf(NPP npp);

// What an instance's private data holds for `plugin`.
void* PrivateDataOf(CPlugin* plugin);

#endif  // CORVELLE_PLUGIN_CPLUGIN_H
