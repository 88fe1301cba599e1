/*
 * Defines the browser function table and the extern "C" NPN_* entry points that forward each call
 * to its slot there. The table is a zero-filled global until NP_Initialize copies the browser's
 * table into it. Every wrapper reads its slot without a check, so each one needs that step to have
 * run first.
 */
#include "base/npn.h"

#include "base/NpnReferences.h"

NPNetscapeFuncs NPNFuncs;

// Each wrapper calls the browser's slot.  NP_Initialize refuses tables too
// short to hold these slots, so they are present once an instance exists.
extern "C" {

const char* NPN_UserAgent(NPP instance) {
  return NPNFuncs.uagent(instance);
}

void* NPN_MemAlloc(uint32_t size) {
  // This memory comes from the browser's allocator and is freed with NPN_MemFree.
  return NPNFuncs.memalloc(size);
}

void NPN_MemFree(void* ptr) {
  NPNFuncs.memfree(ptr);
}

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
  return NPNFuncs.getvalue(instance, variable, value);
}

NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value) {
  return NPNFuncs.setvalue(instance, variable, value);
}

void NPN_InvalidateRect(NPP instance, NPRect* invalidRect) {
  NPNFuncs.invalidaterect(instance, invalidRect);
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name) {
  return NPNFuncs.getstringidentifier(name);
}

NPObject* NPN_CreateObject(NPP npp, NPClass* aClass) {
  return NPNFuncs.createobject(npp, aClass);
}

NPObject* NPN_RetainObject(NPObject* npobj) {
  return NPNFuncs.retainobject(npobj);
}

void NPN_ReleaseObject(NPObject* npobj) {
  // Gives back a reference from NPN_RetainObject or NPN_CreateObject.
  NPNFuncs.releaseobject(npobj);
}

bool NPN_InvokeDefault(NPP npp, NPObject* npobj, const NPVariant* args, uint32_t argCount,
                       NPVariant* result) {
  return NPNFuncs.invokeDefault(npp, npobj, args, argCount, result);
}

bool NPN_Evaluate(NPP npp, NPObject* npobj, NPString* script, NPVariant* result) {
  return NPNFuncs.evaluate(npp, npobj, script, result);
}

void NPN_ReleaseVariantValue(NPVariant* variant) {
  // Frees a String's bytes or drops an Object's reference; other types have nothing to free.
  NPNFuncs.releasevariantvalue(variant);
}

// NPAPI lets this be called from any thread; func later runs with userData on the plug-in thread.
void NPN_PluginThreadAsyncCall(NPP instance, void (*func)(void*), void* userData) {
  NPNFuncs.pluginthreadasynccall(instance, func, userData);
}

}  // extern "C"
