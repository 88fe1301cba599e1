// The simulated service's bookmark store: texts under ids that are handed
// out in rising order and never reused.  Not thread-safe: the service
// guards it.
#ifndef CORVELLE_SIMULATOR_BOOKMARK_STORE_H
#define CORVELLE_SIMULATOR_BOOKMARK_STORE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvelle {
namespace sim {

class BookmarkStore {
 public:
  struct Entry {
    int id;  // 0 in Replace(): give it a new id
    std::string text;
  };
  // The largest id: ids are read as at most nine decimal digits.
  static constexpr int kMaxId = 999999999;

  // The store at start: `texts` under the ids 1, 2, ...
  explicit BookmarkStore(const std::vector<std::string>& texts = {});

  // Adds `text` unless the store already holds `limit` entries or every id
  // up to kMaxId has been handed out; its new id.
  std::optional<int> Add(std::string text, std::size_t limit);
  // False for an unknown id.
  bool Remove(int id);
  bool Update(int id, std::string text);

  std::size_t Count() const { return entries_.size(); }
  const std::vector<Entry>& Entries() const { return entries_; }
  // The entries whose text contains `query` (all for an empty one), as the
  // JSON array text [{"id", "text"}, ...].
  std::string ListJson(const std::string& query) const;

  // Replaces every entry, in the given order; entries with id 0 get new ids
  // after the largest id handed out so far or given here.  Nothing changes
  // and the one-line reason is answered when a new id would pass kMaxId.
  std::string Replace(std::vector<Entry> entries);

 private:
  std::vector<Entry> entries_;
  int lastId_ = 0;
};

// The bookmark id in a command parameter: one to nine decimal digits.
std::optional<int> ParseBookmarkId(const std::string& text);

}  // namespace sim
}  // namespace corvelle

#endif  // CORVELLE_SIMULATOR_BOOKMARK_STORE_H
