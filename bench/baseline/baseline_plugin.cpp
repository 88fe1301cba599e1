// The benchmark page's baseline: a minimal NPAPI plug-in whose scriptable
// object has the Corvelle plug-in's 23 method names and does nothing in them
// but answer a constant of the same script type (an empty String, or the
// Number 0).  A call on it costs what the browser's NPAPI bridge costs, so
// the benchmark page measures the Corvelle plug-in's calls against it.
#include <string.h>

#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"

#define BASELINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kMimeDescription[] =
    "application/x-corvelle-baseline:baseline:Corvelle benchmark baseline";

NPNetscapeFuncs* sBrowser = nullptr;

enum class Answer { kEmptyString, kNumber };

struct Method {
  const char* name;
  Answer answer;
};

// The Corvelle plug-in's methods with the script type each answers.
constexpr Method kMethods[] = {
    {"GetPluginInfo", Answer::kEmptyString},   {"Initialize", Answer::kNumber},
    {"Finalize", Answer::kNumber},             {"SetOption", Answer::kNumber},
    {"SetUserPreference", Answer::kNumber},    {"GetCategory", Answer::kEmptyString},
    {"StartCorvelle", Answer::kNumber},        {"StopCorvelle", Answer::kNumber},
    {"SyncDB", Answer::kNumber},               {"RemoveDB", Answer::kNumber},
    {"AddBookmark", Answer::kEmptyString},     {"DeleteBookmark", Answer::kNumber},
    {"UpdateBookmark", Answer::kNumber},       {"GetBookmarkNum", Answer::kEmptyString},
    {"GetBookmarkInfo", Answer::kEmptyString}, {"SearchBookmarkInfo", Answer::kEmptyString},
    {"GetEntityInfo", Answer::kEmptyString},   {"GetEpochTime", Answer::kEmptyString},
    {"GetLocalTime", Answer::kEmptyString},    {"GetUPnPDeviceInfo", Answer::kEmptyString},
    {"GetProgramInfo", Answer::kEmptyString},  {"StartUPnP", Answer::kNumber},
    {"StopUPnP", Answer::kNumber},
};
constexpr int kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);
NPIdentifier sMethodIds[kMethodCount];

int FindMethod(NPIdentifier name) {
  for (int i = 0; i < kMethodCount; ++i) {
    if (sMethodIds[i] == name) return i;
  }
  return -1;
}

bool HasMethod(NPObject*, NPIdentifier name) {
  return FindMethod(name) >= 0;
}

bool Invoke(NPObject*, NPIdentifier name, const NPVariant*, uint32_t, NPVariant* result) {
  const int index = FindMethod(name);
  if (index < 0) return false;
  if (kMethods[index].answer == Answer::kNumber) {
    result->type = NPVariantType_Int32;
    result->value.intValue = 0;
    return true;
  }
  // A String the browser releases, as any plug-in's text answer.
  char* text = static_cast<char*>(sBrowser->memalloc(1));
  if (text == nullptr) return true;
  text[0] = '\0';
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = text;
  result->value.stringValue.UTF8Length = 0;
  return true;
}

bool HasProperty(NPObject*, NPIdentifier) {
  return false;
}

NPClass MakeScriptableClass() {
  NPClass npClass{};
  npClass.structVersion = NP_CLASS_STRUCT_VERSION;
  npClass.hasMethod = HasMethod;
  npClass.invoke = Invoke;
  npClass.hasProperty = HasProperty;
  return npClass;
}
NPClass sScriptableClass = MakeScriptableClass();

struct Instance {
  NPObject* scriptable = nullptr;
};

NPError New(NPMIMEType, NPP npp, uint16_t, int16_t, char**, char**, NPSavedData*) {
  if (npp == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  npp->pdata = new Instance();
  sBrowser->setvalue(npp, NPPVpluginWindowBool, nullptr);  // windowless
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP npp, NPSavedData**) {
  if (npp == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  auto* instance = static_cast<Instance*>(npp->pdata);
  if (instance != nullptr && instance->scriptable != nullptr) {
    sBrowser->releaseobject(instance->scriptable);
  }
  delete instance;
  npp->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP, NPWindow*) {
  return NPERR_NO_ERROR;
}

NPError GetValue(NPP npp, NPPVariable variable, void* value) {
  switch (variable) {
    case NPPVpluginNeedsXEmbed:
      *static_cast<NPBool*>(value) = 1;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
      auto* instance = npp != nullptr ? static_cast<Instance*>(npp->pdata) : nullptr;
      if (instance == nullptr) return NPERR_GENERIC_ERROR;
      if (instance->scriptable == nullptr) {
        instance->scriptable = sBrowser->createobject(npp, &sScriptableClass);
        if (instance->scriptable == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
      }
      *static_cast<NPObject**>(value) = sBrowser->retainobject(instance->scriptable);
      return NPERR_NO_ERROR;
    }
    default:
      return NPERR_GENERIC_ERROR;
  }
}

}  // namespace

BASELINE_EXPORT const char* NP_GetMIMEDescription() {
  return kMimeDescription;
}

BASELINE_EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  if (value == nullptr) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = "Corvelle benchmark baseline";
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = "Empty methods: the browser's own cost of a call";
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

BASELINE_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin) {
  if (browser == nullptr || plugin == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  sBrowser = browser;
  for (int i = 0; i < kMethodCount; ++i) {
    sMethodIds[i] = browser->getstringidentifier(kMethods[i].name);
  }
  plugin->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  plugin->newp = New;
  plugin->destroy = Destroy;
  plugin->setwindow = SetWindow;
  plugin->getvalue = GetValue;
  return NPERR_NO_ERROR;
}

BASELINE_EXPORT NPError NP_Shutdown() {
  return NPERR_NO_ERROR;
}
