// Names the service and its scenario files share: the commands the service
// knows and the callback property name of each event type.
#ifndef CORVELLE_SIMULATOR_NAMES_H
#define CORVELLE_SIMULATOR_NAMES_H

#include <string>
#include <vector>

namespace corvelle {
namespace sim {

// The 23 commands the service knows: "SetAppInfo" and one per script method
// of the plug-in ("GetPluginInfo" is answered by the plug-in itself).
const std::vector<std::string>& KnownCommands();
bool IsKnownCommand(const std::string& name);
// The known command nearest to `name` by edit distance (letters inserted,
// removed or changed; case counts), when it is close enough to be a
// misspelling of it: at most 2 edits, or a third of the name's length for a
// longer name.  "" when none is; the first in the list above on a tie.
std::string NearestKnownCommand(const std::string& name);

// Names of the event types 0 to 3: the script callback properties.
const std::vector<std::string>& EventTypeNames();
// Whether `type` is one of the event types 0 to 3.
bool IsEventType(long long type);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_NAMES_H
