/*
 * Gives back and takes browser object references for NpnObject, and makes an object the result of
 * a scripted call.
 */
#include "base/NpnObject.h"

#include "base/NpnReferences.h"

namespace NSPlCorvelle {

NpnObject& NpnObject::operator=(NpnObject&& other) noexcept {
  // A self-move would otherwise release the only reference while still keeping its pointer.
  if (&other == this) return *this;
  NPObject* old = object_;
  object_ = other.release();
  if (old != nullptr) NPN_ReleaseObject(old);
  return *this;
}

NpnObject NpnObject::Retain(NPObject* object) {
  if (object != nullptr) NPN_RetainObject(object);
  return NpnObject(object);
}

void NpnObject::reset() {
  NPObject* object = release();
  if (object != nullptr) NPN_ReleaseObject(object);
}

void SetObjectResult(NPVariant* result, NPObject* object) {
  result->type = NPVariantType_Object;
  // The result gets its own reference, and the caller keeps the one it passed in.
  result->value.objectValue = NPN_RetainObject(object);
}

}  // namespace NSPlCorvelle
