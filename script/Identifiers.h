// The process-wide identifier table: one NPIdentifier per script method name
// and per callback property name, filled at each instance creation.  The
// method names come from the method table (script/MethodTable.h).
#ifndef CORVELLE_SCRIPT_IDENTIFIERS_H
#define CORVELLE_SCRIPT_IDENTIFIERS_H

#include "base/Types.h"
#include "npruntime.h"

namespace NSPlCorvelle {

// Number of script methods.
constexpr int kMethodCount = 23;

// Callback property names, indexed by EventType.
extern const char* const kPropertyNames[kEventTypeCount];

// Asks the browser for all 27 identifiers (methods first, in method table
// order, then properties).
void FillIdentifierTable();

// Index of `name` among the methods (the method table's index) / properties
// (the EventType), or -1.
int FindMethod(NPIdentifier name);
int FindProperty(NPIdentifier name);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_SCRIPT_IDENTIFIERS_H
