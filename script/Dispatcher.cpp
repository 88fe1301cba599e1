// The method dispatcher of the instance's scriptable object.
#include "script/ScriptablePluginObjectBase.h"

bool ScriptablePluginObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result) {
  return ScriptablePluginObjectBase::Invoke(name, args, argCount, result);
}
