#include "simulator/names.h"

#include <algorithm>

namespace corvelle {
namespace sim {

const std::vector<std::string>& KnownCommands() {
  static const std::vector<std::string> commands = {"SetAppInfo",
                                                    "Initialize",
                                                    "Finalize",
                                                    "SetOption",
                                                    "SetUserPreference",
                                                    "StartCorvelle",
                                                    "StopCorvelle",
                                                    "GetCategory",
                                                    "SyncDB",
                                                    "RemoveDB",
                                                    "GetEntityInfo",
                                                    "AddBookmark",
                                                    "DeleteBookmark",
                                                    "UpdateBookmark",
                                                    "GetBookmarkNum",
                                                    "GetBookmarkInfo",
                                                    "SearchBookmarkInfo",
                                                    "GetEpochTime",
                                                    "GetLocalTime",
                                                    "GetProgramInfo",
                                                    "GetUPnPDeviceInfo",
                                                    "StartUPnP",
                                                    "StopUPnP"};
  return commands;
}

bool IsKnownCommand(const std::string& name) {
  const std::vector<std::string>& known = KnownCommands();
  return std::find(known.begin(), known.end(), name) != known.end();
}

const std::vector<std::string>& EventTypeNames() {
  static const std::vector<std::string> names = {"OnNotifyNamedEntity",
                                                 "OnNotifyInvalidNamedEntity",
                                                 "OnNotifyClosecaption", "OnNotifySyncComplete"};
  return names;
}

bool IsEventType(long long type) {
  return type >= 0 && type < static_cast<long long>(EventTypeNames().size());
}

}  // namespace sim
}  // namespace corvelle
