// Netscape Plug-in API: the scripting runtime (NPObject, NPClass, NPVariant).
#ifndef CORVELLE_NPAPI_NPRUNTIME_H
#define CORVELLE_NPAPI_NPRUNTIME_H

#include <stdbool.h>
#include <stdint.h>

#include "npapi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Plain char, so string data is handled byte by byte.
typedef char NPUTF8;

// The byte length is carried separately in UTF8Length rather than found by a terminator. On LP64,
// padding after the length makes the size 16.
typedef struct _NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;
} NPString;

// Values run from 0 to 6 in declaration order; the checks pin Void at 0, String at 5 and Object at
// 6.
typedef enum {
  NPVariantType_Void,
  NPVariantType_Null,
  NPVariantType_Bool,
  NPVariantType_Int32,
  NPVariantType_Double,
  NPVariantType_String,
  NPVariantType_Object
} NPVariantType;

typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

// `type` says which union member holds the value. The union's alignment, set by the double or the
// NPString, decides where `value` starts on each target.
typedef struct _NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
} NPVariant;

// An opaque handle, the size of a pointer.
typedef void* NPIdentifier;

typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args,
                                           uint32_t argCount, NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name,
                                         const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// The current version equals NP_CLASS_STRUCT_VERSION_CTOR (3). NP_CLASS_STRUCT_VERSION_ENUM (2) is
// the version from which enumerate is present.
#define NP_CLASS_STRUCT_VERSION 3
#define NP_CLASS_STRUCT_VERSION_ENUM 2
#define NP_CLASS_STRUCT_VERSION_CTOR 3

// `structVersion` comes first so its number can be read before any later pointer. Twelve function
// pointers follow, at 8n or 4n for the n-th.
struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

// `_class` comes first, and `referenceCount` follows at 8 on LP64 and 4 on ILP32.
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

#ifdef __cplusplus
}
#endif

#endif  // CORVELLE_NPAPI_NPRUNTIME_H
