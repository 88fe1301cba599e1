// Gives the browser's NPObjects a C++ class hierarchy: one virtual operation
// per NPClass entry, reached through static trampolines that the class tables
// register with the browser.
#ifndef CORVELLE_SCRIPT_SCRIPTABLEPLUGINOBJECTBASE_H
#define CORVELLE_SCRIPT_SCRIPTABLEPLUGINOBJECTBASE_H

#include "npapi.h"
#include "npruntime.h"

class ScriptablePluginObjectBase : public NPObject {
 public:
  explicit ScriptablePluginObjectBase(NPP npp) : NPObject(), m_NPP(npp) {}
  virtual ~ScriptablePluginObjectBase() = default;

  ScriptablePluginObjectBase(const ScriptablePluginObjectBase&) = delete;
  ScriptablePluginObjectBase& operator=(const ScriptablePluginObjectBase&) = delete;

  // Base behaviour: do nothing, answer false, write no out-argument.
  virtual void Invalidate();
  virtual bool HasMethod(NPIdentifier name);
  virtual bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                      NPVariant* result);
  virtual bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result);
  virtual bool HasProperty(NPIdentifier name);
  virtual bool GetProperty(NPIdentifier name, NPVariant* result);
  virtual bool SetProperty(NPIdentifier name, const NPVariant* value);
  virtual bool RemoveProperty(NPIdentifier name);
  virtual bool Enumerate(NPIdentifier** identifiers, uint32_t* count);
  virtual bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result);

  // NPClass trampolines: forward to the virtual of the same name.  They only
  // stop exceptions at the browser boundary (an escaping one answers false).
  static void _Deallocate(NPObject* npobj);
  static void _Invalidate(NPObject* npobj);
  static bool _HasMethod(NPObject* npobj, NPIdentifier name);
  static bool _Invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                      NPVariant* result);
  static bool _InvokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                             NPVariant* result);
  static bool _HasProperty(NPObject* npobj, NPIdentifier name);
  static bool _GetProperty(NPObject* npobj, NPIdentifier name, NPVariant* result);
  static bool _SetProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value);
  static bool _RemoveProperty(NPObject* npobj, NPIdentifier name);
  static bool _Enumerate(NPObject* npobj, NPIdentifier** identifiers, uint32_t* count);
  static bool _Construct(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                         NPVariant* result);

  // The instance this object belongs to.
  NPP m_NPP;
};

// The object each plug-in instance hands to page script.
class ScriptablePluginObject : public ScriptablePluginObjectBase {
 public:
  explicit ScriptablePluginObject(NPP npp) : ScriptablePluginObjectBase(npp) {}

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;
  bool SetProperty(NPIdentifier name, const NPVariant* value) override;
};

// An object whose only own operation is construction (of another such object).
class ConstructablePluginObject : public ScriptablePluginObjectBase {
 public:
  explicit ConstructablePluginObject(NPP npp) : ScriptablePluginObjectBase(npp) {}

  bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
};

NPObject* ScriptablePluginObjectAllocate(NPP npp, NPClass* aClass);
NPObject* ConstructablePluginObjectAllocate(NPP npp, NPClass* aClass);

extern NPClass ScriptablePluginObjectClass;
extern NPClass ConstructablePluginObjectClass;

#endif  // CORVELLE_SCRIPT_SCRIPTABLEPLUGINOBJECTBASE_H
