/*
 * Connects the browser's NPClass callbacks to a C++ class hierarchy. Each static trampoline casts
 * the NPObject it receives back to ScriptablePluginObjectBase and calls the virtual of the same
 * name inside Firewall, so no C++ exception crosses into the browser. The base virtuals do nothing
 * and answer false, so a subclass overrides only what it supports. The two class tables are built
 * from one macro and differ only in the allocate function, which picks the concrete C++ type; the
 * object is freed through _Deallocate.
 */
#include "script/ScriptablePluginObjectBase.h"

#include <new>

#include "base/npn.h"

namespace {

// The cast is valid only because the objects reaching these trampolines come from the two allocate
// functions below, and both create subclasses of ScriptablePluginObjectBase.
ScriptablePluginObjectBase* Self(NPObject* npobj) {
  return static_cast<ScriptablePluginObjectBase*>(npobj);
}

// Runs `call` and turns an escaping exception into `fallback`.
template <typename Result, typename Call>
Result Firewall(Result fallback, Call call) noexcept {
  // catch (...) catches any C++ exception, so `fallback` replaces the result whatever was thrown,
  // and the noexcept on Firewall cannot end the program through this path.
  try {
    return call();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

void ScriptablePluginObjectBase::Invalidate() {}
// Every query default answers false and leaves its out-argument unwritten, so a caller must not
// read `result` or `identifiers` after a false answer.
bool ScriptablePluginObjectBase::HasMethod(NPIdentifier) {
  return false;
}
bool ScriptablePluginObjectBase::Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) {
  return false;
}
bool ScriptablePluginObjectBase::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) {
  return false;
}
bool ScriptablePluginObjectBase::HasProperty(NPIdentifier) {
  return false;
}
bool ScriptablePluginObjectBase::GetProperty(NPIdentifier, NPVariant*) {
  return false;
}
bool ScriptablePluginObjectBase::SetProperty(NPIdentifier, const NPVariant*) {
  return false;
}
bool ScriptablePluginObjectBase::RemoveProperty(NPIdentifier) {
  return false;
}
bool ScriptablePluginObjectBase::Enumerate(NPIdentifier**, uint32_t*) {
  return false;
}
bool ScriptablePluginObjectBase::Construct(const NPVariant*, uint32_t, NPVariant*) {
  return false;
}

void ScriptablePluginObjectBase::_Deallocate(NPObject* npobj) {
  // Deleting through the base pointer runs the subclass destructor because the base destructor is
  // virtual; the memory came from the new (std::nothrow) calls in the allocate functions.
  if (npobj != nullptr) delete Self(npobj);
}

void ScriptablePluginObjectBase::_Invalidate(NPObject* npobj) {
  // Invalidate returns void, so the lambda returns 0 only to give Firewall a result type; the 0 is
  // dropped.
  Firewall(0, [&] {
    Self(npobj)->Invalidate();
    return 0;
  });
}

bool ScriptablePluginObjectBase::_HasMethod(NPObject* npobj, NPIdentifier name) {
  return Firewall(false, [&] { return Self(npobj)->HasMethod(name); });
}

bool ScriptablePluginObjectBase::_Invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                         uint32_t argCount, NPVariant* result) {
  return Firewall(false, [&] { return Self(npobj)->Invoke(name, args, argCount, result); });
}

bool ScriptablePluginObjectBase::_InvokeDefault(NPObject* npobj, const NPVariant* args,
                                                uint32_t argCount, NPVariant* result) {
  return Firewall(false, [&] { return Self(npobj)->InvokeDefault(args, argCount, result); });
}

bool ScriptablePluginObjectBase::_HasProperty(NPObject* npobj, NPIdentifier name) {
  return Firewall(false, [&] { return Self(npobj)->HasProperty(name); });
}

bool ScriptablePluginObjectBase::_GetProperty(NPObject* npobj, NPIdentifier name,
                                              NPVariant* result) {
  return Firewall(false, [&] { return Self(npobj)->GetProperty(name, result); });
}

bool ScriptablePluginObjectBase::_SetProperty(NPObject* npobj, NPIdentifier name,
                                              const NPVariant* value) {
  return Firewall(false, [&] { return Self(npobj)->SetProperty(name, value); });
}

bool ScriptablePluginObjectBase::_RemoveProperty(NPObject* npobj, NPIdentifier name) {
  return Firewall(false, [&] { return Self(npobj)->RemoveProperty(name); });
}

bool ScriptablePluginObjectBase::_Enumerate(NPObject* npobj, NPIdentifier** identifiers,
                                            uint32_t* count) {
  return Firewall(false, [&] { return Self(npobj)->Enumerate(identifiers, count); });
}

bool ScriptablePluginObjectBase::_Construct(NPObject* npobj, const NPVariant* args,
                                            uint32_t argCount, NPVariant* result) {
  return Firewall(false, [&] { return Self(npobj)->Construct(args, argCount, result); });
}

NPObject* ScriptablePluginObjectAllocate(NPP npp, NPClass*) {
  // With std::nothrow, a failed allocation returns null instead of throwing.
  return new (std::nothrow) ScriptablePluginObject(npp);
}

NPObject* ConstructablePluginObjectAllocate(NPP npp, NPClass*) {
  return new (std::nothrow) ConstructablePluginObject(npp);
}

// The arguments are ignored; the result is always a new ConstructablePluginObject, so the
// constructed object can itself be constructed again.
bool ConstructablePluginObject::Construct(const NPVariant*, uint32_t, NPVariant* result) {
  NPObject* object = NPN_CreateObject(m_NPP, &ConstructablePluginObjectClass);
  if (object == nullptr) return false;
  // NPN_CreateObject hands back one reference, and that reference now belongs to the variant given
  // to the caller.
  result->type = NPVariantType_Object;
  result->value.objectValue = object;
  return true;
}

// The entries follow NPClass field order: version, allocate, deallocate, invalidate, hasMethod,
// invoke, invokeDefault, hasProperty, getProperty, setProperty, removeProperty, enumerate,
// construct. A misplaced entry would call the wrong trampoline.
#define CORVELLE_NPCLASS(allocateFunction)                                                     \
  {                                                                                            \
    NP_CLASS_STRUCT_VERSION_CTOR, allocateFunction, ScriptablePluginObjectBase::_Deallocate,   \
        ScriptablePluginObjectBase::_Invalidate, ScriptablePluginObjectBase::_HasMethod,       \
        ScriptablePluginObjectBase::_Invoke, ScriptablePluginObjectBase::_InvokeDefault,       \
        ScriptablePluginObjectBase::_HasProperty, ScriptablePluginObjectBase::_GetProperty,    \
        ScriptablePluginObjectBase::_SetProperty, ScriptablePluginObjectBase::_RemoveProperty, \
        ScriptablePluginObjectBase::_Enumerate, ScriptablePluginObjectBase::_Construct         \
  }

// Both tables share every trampoline and differ only in the allocate function.
NPClass ScriptablePluginObjectClass = CORVELLE_NPCLASS(ScriptablePluginObjectAllocate);
NPClass ConstructablePluginObjectClass = CORVELLE_NPCLASS(ConstructablePluginObjectAllocate);
