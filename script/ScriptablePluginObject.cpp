// Property side of the instance's scriptable object: the four callback
// properties, through which page script registers a function object or a
// function name per service event type, and the answers to the browser's
// questions about names.
#include <string.h>

#include "base/Log.h"
#include "base/NpnText.h"
#include "base/npn.h"
#include "channel/CPlCorvelle.h"
#include "script/Identifiers.h"
#include "script/InstanceService.h"
#include "script/ScriptablePluginObjectBase.h"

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

  // A registered name is answered first; when its copy cannot be made, the
  // registered object (or nothing) is.
  const char* callbackName = service->callbackNames[slot];
  if (callbackName != nullptr &&
      NSPlCorvelle::SetStringResult(result, callbackName, strlen(callbackName))) {
    return true;
  }
  NPObject* callbackObject = service->callbackObjects[slot];
  if (callbackObject != nullptr) {
    result->type = NPVariantType_Object;
    result->value.objectValue = NPN_RetainObject(callbackObject);
  }
  return true;
}

bool ScriptablePluginObject::SetProperty(NPIdentifier name, const NPVariant* value) {
  CORVELLE_LOG("[%s][%d]SetProperty");
  CPlCorvelle* service = ServiceOf(m_NPP);
  if (service == nullptr || value == nullptr) return false;
  const int slot = NSPlCorvelle::FindProperty(name);

  switch (value->type) {
    case NPVariantType_String: {
      if (slot < 0) return true;
      // The old name goes first; if the new one cannot be copied the slot
      // stays empty and the assignment answers false.
      char*& callbackName = service->callbackNames[slot];
      if (callbackName != nullptr) NPN_MemFree(callbackName);
      callbackName = nullptr;
      const NPString& text = value->value.stringValue;
      const uint32_t length = text.UTF8Characters != nullptr ? text.UTF8Length : 0;
      NSPlCorvelle::NpnText copy = NSPlCorvelle::CopyToNpnText(text.UTF8Characters, length);
      if (copy == nullptr) return false;
      callbackName = copy.release();
      return true;
    }
    case NPVariantType_Object: {
      NPObject* object = value->value.objectValue;
      if (object == nullptr) return true;
      if (slot < 0) return false;
      // Retain before release: assigning the registered object again keeps it.
      NPObject*& callbackObject = service->callbackObjects[slot];
      NPN_RetainObject(object);
      if (callbackObject != nullptr) NPN_ReleaseObject(callbackObject);
      callbackObject = object;
      return true;
    }
    default:
      // Null, undefined, booleans and numbers register nothing and, in
      // particular, do not unregister what is there.
      return true;
  }
}
