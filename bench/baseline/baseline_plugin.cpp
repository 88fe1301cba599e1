// The benchmark page's baseline: a minimal NPAPI plug-in whose scriptable
// object has the Corvelle plug-in's 23 method names and does nothing in them
// but answer a constant of the same script type (an empty String, or the
// Number 0).  A call on it costs what the browser's NPAPI bridge costs, so
// the benchmark page measures the Corvelle plug-in's calls against it.
//
// An embed with the attribute answers="sized" answers a constant String as
// long as the Corvelle plug-in's answer on the benchmark page instead: the
// browser's own cost of carrying that text into script.
#include <string.h>

#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"

// Default visibility keeps the NP_ entry points exported even when the library is built with
// hidden symbols, so the browser can find them.
#define BASELINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The NPAPI "type:suffix:description" form that the browser reads to map this MIME type to the
// plug-in.
const char kMimeDescription[] =
    "application/x-corvelle-baseline:baseline:Corvelle benchmark baseline";

// Set once by NP_Initialize; every other function here calls through it afterwards.
NPNetscapeFuncs* sBrowser = nullptr;

enum class Answer { kEmptyString, kNumber };

struct Method {
  const char* name;
  Answer answer;
  // A zero length makes the "sized" answer an empty String as well.
  uint32_t sizedLength;  // length of the "sized" answer (the benchmark scenario's)
};

// The Corvelle plug-in's methods with the script type each answers.
constexpr Method kMethods[] = {
    {"GetPluginInfo", Answer::kEmptyString, 13},  // "CORVELLE-0001"
    {"Initialize", Answer::kNumber, 0},
    {"Finalize", Answer::kNumber, 0},
    {"SetOption", Answer::kNumber, 0},
    {"SetUserPreference", Answer::kNumber, 0},
    {"GetCategory", Answer::kEmptyString, 255},
    {"StartCorvelle", Answer::kNumber, 0},
    {"StopCorvelle", Answer::kNumber, 0},
    {"SyncDB", Answer::kNumber, 0},
    {"RemoveDB", Answer::kNumber, 0},
    {"AddBookmark", Answer::kEmptyString, 0},
    {"DeleteBookmark", Answer::kNumber, 0},
    {"UpdateBookmark", Answer::kNumber, 0},
    {"GetBookmarkNum", Answer::kEmptyString, 0},
    {"GetBookmarkInfo", Answer::kEmptyString, 4096},
    {"SearchBookmarkInfo", Answer::kEmptyString, 0},
    {"GetEntityInfo", Answer::kEmptyString, 0},
    {"GetEpochTime", Answer::kEmptyString, 10},  // "1765584000"
    {"GetLocalTime", Answer::kEmptyString, 0},
    {"GetUPnPDeviceInfo", Answer::kEmptyString, 0},
    {"GetProgramInfo", Answer::kEmptyString, 0},
    {"StartUPnP", Answer::kNumber, 0},
    {"StopUPnP", Answer::kNumber, 0},
};
constexpr int kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);
// Filled by NP_Initialize in the order of kMethods, so index i names the same method in both
// arrays. The browser returns equal identifiers for equal names, so a plain comparison finds a
// method.
NPIdentifier sMethodIds[kMethodCount];

struct ScriptObject : NPObject {
  // Copied from the owning Instance when GetValue creates the object.
  bool sized = false;
};

// Linear scan over the 23 entries. Returns -1 for a name the plug-in does not have.
int FindMethod(NPIdentifier name) {
  for (int i = 0; i < kMethodCount; ++i) {
    if (sMethodIds[i] == name) return i;
  }
  return -1;
}

bool HasMethod(NPObject*, NPIdentifier name) {
  return FindMethod(name) >= 0;
}

// Arguments are ignored. An unknown name returns false, and the browser reports that as a failed
// call.
bool Invoke(NPObject* object, NPIdentifier name, const NPVariant*, uint32_t, NPVariant* result) {
  const int index = FindMethod(name);
  if (index < 0) return false;
  if (kMethods[index].answer == Answer::kNumber) {
    result->type = NPVariantType_Int32;
    result->value.intValue = 0;
    return true;
  }
  // A String the browser releases, as any plug-in's text answer.
  const uint32_t length =
      static_cast<ScriptObject*>(object)->sized ? kMethods[index].sizedLength : 0;
  // The buffer holds the length plus one for the terminator. For example, a sized GetCategory
  // answer takes 256 bytes: 255 'x' and a NUL. memalloc matches the memfree that the browser's
  // releasevariantvalue uses.
  char* text = static_cast<char*>(sBrowser->memalloc(length + 1));
  // On allocation failure the call still succeeds, and result is left as the browser passed it in.
  if (text == nullptr) return true;
  memset(text, 'x', length);
  text[length] = '\0';
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = text;
  result->value.stringValue.UTF8Length = length;
  return true;
}

// There are no properties, so every property lookup misses.
bool HasProperty(NPObject*, NPIdentifier) {
  return false;
}

// The browser fills in _class and the reference count after this returns. Deallocate deletes
// through the same subclass type.
NPObject* Allocate(NPP, NPClass*) {
  return new ScriptObject();
}

void Deallocate(NPObject* object) {
  delete static_cast<ScriptObject*>(object);
}

NPClass MakeScriptableClass() {
  NPClass npClass{};
  npClass.structVersion = NP_CLASS_STRUCT_VERSION;
  npClass.allocate = Allocate;
  npClass.deallocate = Deallocate;
  npClass.hasMethod = HasMethod;
  npClass.invoke = Invoke;
  npClass.hasProperty = HasProperty;
  return npClass;
}
NPClass sScriptableClass = MakeScriptableClass();

// One per NPP, stored in pdata. It holds the creation reference to the scriptable object.
struct Instance {
  NPObject* scriptable = nullptr;
  bool sized = false;
};

// argn and argv are parallel attribute arrays. If "answers" appears more than once, the last one
// wins, and any value other than "sized" leaves plain answers.
NPError New(NPMIMEType, NPP npp, uint16_t, int16_t argc, char** argn, char** argv, NPSavedData*) {
  if (npp == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  auto* instance = new Instance();
  for (int16_t i = 0; i < argc; ++i) {
    if (argn[i] != nullptr && argv[i] != nullptr && strcmp(argn[i], "answers") == 0) {
      instance->sized = strcmp(argv[i], "sized") == 0;
    }
  }
  npp->pdata = instance;
  // A null value for NPPVpluginWindowBool turns window mode off, which makes the plug-in
  // windowless.
  sBrowser->setvalue(npp, NPPVpluginWindowBool, nullptr);  // windowless
  return NPERR_NO_ERROR;
}

// Releases only the plug-in's own reference; the object lives on while the page still holds
// others.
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
      // Created lazily on the first request, once per instance, so the sized flag is copied only
      // here.
      if (instance->scriptable == nullptr) {
        instance->scriptable = sBrowser->createobject(npp, &sScriptableClass);
        if (instance->scriptable == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
        static_cast<ScriptObject*>(instance->scriptable)->sized = instance->sized;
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
  // Both answers below write through value, so a null pointer is refused first.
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

// Identifiers are interned once here, which keeps FindMethod to pointer comparisons.
BASELINE_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin) {
  if (browser == nullptr || plugin == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  sBrowser = browser;
  for (int i = 0; i < kMethodCount; ++i) {
    sMethodIds[i] = browser->getstringidentifier(kMethods[i].name);
  }
  // Major version in the high byte, minor in the low byte.
  plugin->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  plugin->newp = New;
  plugin->destroy = Destroy;
  plugin->setwindow = SetWindow;
  plugin->getvalue = GetValue;
  return NPERR_NO_ERROR;
}

// Nothing allocated at init needs freeing: the identifiers belong to the browser.
BASELINE_EXPORT NPError NP_Shutdown() {
  return NPERR_NO_ERROR;
}
