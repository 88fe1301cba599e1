// References to browser objects (NPObject) that the plug-in holds.
#ifndef CORVELLE_BASE_NPNOBJECT_H
#define CORVELLE_BASE_NPNOBJECT_H

#include "npapi.h"
#include "npruntime.h"

namespace NSPlCorvelle {

// Sole owner of one reference to an NPObject (or of none): gives it back with
// NPN_ReleaseObject exactly once, when reset, assigned over or destroyed.  It
// converts to the object pointer for the browser calls that borrow it.
class NpnObject {
 public:
  NpnObject() = default;
  ~NpnObject() { reset(); }
  NpnObject(NpnObject&& other) noexcept : object_(other.release()) {}
  // Takes `other`'s reference first, then gives back its own: assigning a
  // reference to the object already held keeps the object alive.
  NpnObject& operator=(NpnObject&& other) noexcept;
  NpnObject(const NpnObject&) = delete;
  NpnObject& operator=(const NpnObject&) = delete;

  // A new reference to `object` (NPN_RetainObject); none for null.
  static NpnObject Retain(NPObject* object);
  // Takes over a reference the caller holds, such as the one NPN_CreateObject
  // hands out.
  static NpnObject Adopt(NPObject* object) { return NpnObject(object); }

  NPObject* get() const { return object_; }
  operator NPObject*() const { return object_; }

  // Gives the reference back, if one is held.
  void reset();
  // Hands the reference to the caller, who then owns it.
  NPObject* release() {
    NPObject* object = object_;
    object_ = nullptr;
    return object;
  }
  // Gives back the reference held and returns where a browser call that
  // hands out a new one writes it (NPN_GetValue of NPNVWindowNPObject).
  NPObject** Receive() {
    reset();
    return &object_;
  }

 private:
  explicit NpnObject(NPObject* object) : object_(object) {}

  NPObject* object_ = nullptr;
};

// Holds nothing but the pointer: a slot of NpnObject is a slot of NPObject*.
static_assert(sizeof(NpnObject) == sizeof(NPObject*), "an NpnObject is one object pointer");

// Makes `result` an Object holding a new reference to `object` (not null),
// which the receiver gives back with NPN_ReleaseVariantValue.
void SetObjectResult(NPVariant* result, NPObject* object);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_BASE_NPNOBJECT_H
