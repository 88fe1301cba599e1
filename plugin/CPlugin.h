// One CPlugin per plug-in instance: owns the service object, holds the page's
// window object and the instance's scriptable object.
#ifndef CORVELLE_PLUGIN_CPLUGIN_H
#define CORVELLE_PLUGIN_CPLUGIN_H

#include "channel/CPlCorvelle.h"
#include "npapi.h"
#include "npruntime.h"
#include "script/InstanceService.h"

class CPlugin {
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
  NPObject* m_pScriptableObject;
  char* m_szUserAgent;
  NSPlCorvelle::CPlCorvelle* m_pService;
  // The page's window object, with the reference the browser handed over.
  // Kept per instance so that instances never release each other's object.
  NPObject* m_pWindowObj;

 private:
  // Closes the service and drops the references held: the destructor's work,
  // also done by a constructor that fails part-way.
  void Release();
};

// The CPlugin behind an instance handle, or null.
CPlugin* PluginOf(NPP npp);

#endif  // CORVELLE_PLUGIN_CPLUGIN_H
