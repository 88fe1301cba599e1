// The plug-in library loaded with dlopen, as a browser loads it, with its
// exported module entry points resolved.  Loaded once per program and never
// unloaded (browsers keep plug-in libraries loaded, and the service library's
// threads may still run code of it until the process ends).
#ifndef CORVELLE_TESTS_SUPPORT_PLUGIN_LIBRARY_H
#define CORVELLE_TESTS_SUPPORT_PLUGIN_LIBRARY_H

#include <dlfcn.h>

#include <string>

#include "npapi.h"
#include "npfunctions.h"

namespace corvelle::test {

struct PluginLibrary {
  void* handle = nullptr;
  std::string error;  // empty when the library and every entry point were found
  NP_GetMIMEDescriptionFunc getMIMEDescription = nullptr;
  NP_GetValueFunc getValue = nullptr;
  NP_InitializeFunc initialize = nullptr;
  NP_ShutdownFunc shutdown = nullptr;
  NPP_GetScriptableInstanceFunc getScriptableInstance = nullptr;

  static PluginLibrary Load(const char* path) {
    PluginLibrary library;
    library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
      const char* why = dlerror();
      library.error = why ? why : "dlopen failed";
      return library;
    }
    Resolve(library, library.getMIMEDescription, "NP_GetMIMEDescription");
    Resolve(library, library.getValue, "NP_GetValue");
    Resolve(library, library.initialize, "NP_Initialize");
    Resolve(library, library.shutdown, "NP_Shutdown");
    Resolve(library, library.getScriptableInstance, "NPP_GetScriptableInstance");
    return library;
  }

 private:
  template <typename F>
  static void Resolve(PluginLibrary& library, F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(library.handle, name));
    if (!slot) library.error += std::string(" missing ") + name + ";";
  }
};

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_SUPPORT_PLUGIN_LIBRARY_H
