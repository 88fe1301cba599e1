// The browser's reference counting of objects and variant values.  Only the
// owners in base/ (NpnObject.h, NpnVariant.h) include this: everywhere else a
// reference is taken and given back through one of them, so that each has
// exactly one owner.
#ifndef CORVELLE_BASE_NPNREFERENCES_H
#define CORVELLE_BASE_NPNREFERENCES_H

#include "base/npn.h"

extern "C" {
CORVELLE_HIDDEN NPObject* NPN_RetainObject(NPObject* npobj);
CORVELLE_HIDDEN void NPN_ReleaseObject(NPObject* npobj);
CORVELLE_HIDDEN void NPN_ReleaseVariantValue(NPVariant* variant);
}

#endif  // CORVELLE_BASE_NPNREFERENCES_H
