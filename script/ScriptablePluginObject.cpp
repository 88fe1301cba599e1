// Property side of the instance's scriptable object: the four callback
// properties, through which page script registers a function object or a
// function name per service event type, and the answers to the browser's
// questions about names.
#include <string.h>

#include "base/Log.h"
#include "base/NpnObject.h"
#include "base/NpnText.h"
#include "script/Identifiers.h"
#include "script/InstanceService.h"
#include "script/ScriptablePluginObjectBase.h"
#include "service/CPlCorvelle.h"

using NSPlCorvelle::CPlCorvelle;

bool ScriptablePluginObject::HasMethod(NPIdentifier name) {
  return NSPlCorvelle::FindMethod(name) >= 0;
}

bool ScriptablePluginObject::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) {
  return true;
}

bool ScriptablePluginObject::HasProperty(NPIdentifier name) {
  return NSPlCorvelle::FindProperty(name) >= 0;
}

bool ScriptablePluginObject::GetProperty(NPIdentifier name, NPVariant* result) {
  CPlCorvelle* service = ServiceOf(m_NPP);
  if (service == nullptr || result == nullptr) return false;
  result->type = NPVariantType_Void;
  const int slot = NSPlCorvelle::FindProperty(name);
  if (slot < 0) return false;

  const auto type = static_cast<NSPlCorvelle::EventType>(slot);

  // A registered name is answered first; when its copy cannot be made, the
  // registered object (or nothing) is.
  const char* callbackName = service->CallbackName(type);
  if (callbackName != nullptr &&
      NSPlCorvelle::SetStringResult(result, callbackName, strlen(callbackName))) {
    return true;
  }
  NPObject* callbackObject = service->CallbackObject(type);
  if (callbackObject != nullptr) NSPlCorvelle::SetObjectResult(result, callbackObject);
  return true;
}

bool ScriptablePluginObject::SetProperty(NPIdentifier name, const NPVariant* value) {
  CORVELLE_LOG("[%s][%d]SetProperty");
  CPlCorvelle* service = ServiceOf(m_NPP);
  if (service == nullptr || value == nullptr) return false;
  const int slot = NSPlCorvelle::FindProperty(name);

  const auto type = static_cast<NSPlCorvelle::EventType>(slot);

  switch (value->type) {
    case NPVariantType_String: {
      if (slot < 0) return true;
      // The old name goes first; if the new one cannot be copied the slot
      // stays empty and the assignment answers false.
      const NPString& text = value->value.stringValue;
      const uint32_t length = text.UTF8Characters != nullptr ? text.UTF8Length : 0;
      return service->SetCallbackName(type, text.UTF8Characters, length);
    }
    case NPVariantType_Object: {
      NPObject* object = value->value.objectValue;
      if (object == nullptr) return true;
      if (slot < 0) return false;
      // Retain before release: assigning the registered object again keeps it.
      service->SetCallbackObject(type, object);
      return true;
    }
    default:
      // Null, undefined, booleans and numbers register nothing and, in
      // particular, do not unregister what is there.
      return true;
  }
}
