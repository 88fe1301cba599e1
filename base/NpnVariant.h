// Variants (NPVariant) whose values the plug-in owns: the results of browser
// calls it makes and the arguments it passes to them.
#ifndef CORVELLE_BASE_NPNVARIANT_H
#define CORVELLE_BASE_NPNVARIANT_H

#include <stddef.h>
#include <stdint.h>

#include "npapi.h"
#include "npruntime.h"

namespace NSPlCorvelle {

// Gives back the values of `count` variants, first to last
// (NPN_ReleaseVariantValue).
void ReleaseVariants(NPVariant* variants, size_t count);

// Sole owner of one variant, Void at first, for a browser call to fill
// (NPN_InvokeDefault's and NPN_Evaluate's result): its value is given back
// exactly once, when reset or destroyed, whatever its type -- a Void one too,
// which the browser takes as a no-op.
class NpnVariant {
 public:
  NpnVariant() { variant_.type = NPVariantType_Void; }
  ~NpnVariant() { reset(); }
  NpnVariant(const NpnVariant&) = delete;
  NpnVariant& operator=(const NpnVariant&) = delete;

  NPVariant* get() { return &variant_; }

  void reset() {
    if (!held_) return;
    held_ = false;
    ReleaseVariants(&variant_, 1);
  }

 private:
  NPVariant variant_;
  bool held_ = true;
};

// Up to N arguments of a browser call, made one after the other and owned
// here: the values made are given back first to last, when released or
// destroyed.
template <size_t N>
class NpnArguments {
 public:
  NpnArguments() = default;
  ~NpnArguments() { Release(); }
  NpnArguments(const NpnArguments&) = delete;
  NpnArguments& operator=(const NpnArguments&) = delete;

  // Appends a String holding an NPN_MemAlloc'd copy of `length` bytes of
  // `text`; false, and nothing appended, when all N are made or the copy
  // cannot be allocated.
  bool AppendString(const char* text, size_t length);

  const NPVariant* data() const { return values_; }
  uint32_t size() const { return count_; }

  void Release() {
    ReleaseVariants(values_, count_);
    count_ = 0;
  }

 private:
  NPVariant values_[N] = {};
  uint32_t count_ = 0;
};

// A String holding an NPN_MemAlloc'd copy of `length` bytes of `text` in
// `variant`; false, and `variant` Void, when the copy cannot be allocated.
bool MakeStringVariant(NPVariant* variant, const char* text, size_t length);

template <size_t N>
bool NpnArguments<N>::AppendString(const char* text, size_t length) {
  if (count_ == N || !MakeStringVariant(&values_[count_], text, length)) return false;
  ++count_;
  return true;
}

}  // namespace NSPlCorvelle

#endif  // CORVELLE_BASE_NPNVARIANT_H
