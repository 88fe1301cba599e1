/*
 * Holds the fixed list of command names and the list of event callback names, and answers lookups
 * on them. IsKnownCommand is an exact, case-sensitive search of the command list.
 * NearestKnownCommand scans the same list, skips entries whose length differs too much, and keeps
 * the first entry with the smallest edit distance within a limit scaled to the name's length. The
 * position of each name in the event list is its type number, so IsEventType accepts exactly the
 * indexes of that list.
 */
#include "simulator/names.h"

#include <algorithm>
#include <cstddef>

namespace corvelle {
namespace sim {

const std::vector<std::string>& KnownCommands() {
  // Built once, on the first call; the order of the list decides NearestKnownCommand's ties.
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
  // Exact comparison: "getLocalTime" is not "GetLocalTime".
  return std::find(known.begin(), known.end(), name) != known.end();
}

namespace {

// The Levenshtein distance between `a` and `b`, one row at a time.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // Before row i is computed, row[j] holds the distance between a's first i-1 letters and b's
  // first j letters. Each cell needs only the cell above, the cell to its left and the old
  // diagonal, so one row is enough.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Saves the previous row's value before it is overwritten, to serve as the diagonal of column
    // 1.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // For a="ab" and b="b", the row goes [0,1], then [1,1], then [2,1], so the distance is 1
      // (one letter removed).
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestKnownCommand(const std::string& name) {
  // A name of up to 8 letters allows 2 edits; a 9-letter name allows 3.
  const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
  const std::string* nearest = nullptr;
  // Starting one above the limit means a distance is accepted only if it is no greater than the
  // limit. The strict < below keeps the earlier entry on a tie.
  std::size_t nearestDistance = limit + 1;
  for (const std::string& known : KnownCommands()) {
    // The distance is at least the difference in length: a long name is
    // never compared letter by letter.
    const std::size_t longer = std::max(name.size(), known.size());
    // For example, "Stop" (4 letters) and "SetUserPreference" (17) differ by 13, which is more
    // than 2, so that entry is skipped.
    if (longer - std::min(name.size(), known.size()) > limit) continue;
    const std::size_t distance = EditDistance(name, known);
    if (distance < nearestDistance) {
      nearest = &known;
      nearestDistance = distance;
    }
  }
  return nearest == nullptr ? std::string() : *nearest;
}

const std::vector<std::string>& EventTypeNames() {
  static const std::vector<std::string> names = {"OnNotifyNamedEntity",
                                                 "OnNotifyInvalidNamedEntity",
                                                 "OnNotifyClosecaption", "OnNotifySyncComplete"};
  return names;
}

bool IsEventType(long long type) {
  // The check is done on the long long itself, so a value beyond int's range is rejected rather
  // than wrapped into 0..3.
  return type >= 0 && type < static_cast<long long>(EventTypeNames().size());
}

}  // namespace sim
}  // namespace corvelle
