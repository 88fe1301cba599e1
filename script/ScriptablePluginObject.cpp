// Property side of the instance's scriptable object.
#include "script/ScriptablePluginObjectBase.h"

bool ScriptablePluginObject::HasMethod(NPIdentifier name) {
  return ScriptablePluginObjectBase::HasMethod(name);
}

bool ScriptablePluginObject::InvokeDefault(const NPVariant* args, uint32_t argCount,
                                           NPVariant* result) {
  return ScriptablePluginObjectBase::InvokeDefault(args, argCount, result);
}

bool ScriptablePluginObject::HasProperty(NPIdentifier name) {
  return ScriptablePluginObjectBase::HasProperty(name);
}

bool ScriptablePluginObject::GetProperty(NPIdentifier name, NPVariant* result) {
  return ScriptablePluginObjectBase::GetProperty(name, result);
}

bool ScriptablePluginObject::SetProperty(NPIdentifier name, const NPVariant* value) {
  return ScriptablePluginObjectBase::SetProperty(name, value);
}
