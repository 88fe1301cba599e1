/*
 * Keeps the bookmarks in a vector in the order they were added, with lastId_ the largest id handed
 * out so far. The constructor, Add and Replace raise lastId_ and Remove never lowers it, so a
 * removed id is not handed out again. Lookups by id are linear scans.
 */
#include "simulator/bookmark_store.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

namespace corvelle {
namespace sim {

BookmarkStore::BookmarkStore(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) entries_.push_back(Entry{++lastId_, text});
}

std::optional<int> BookmarkStore::Add(std::string text, std::size_t limit) {
  // A limit of 0 refuses every Add; the id check keeps ++lastId_ at or below kMaxId.
  if (entries_.size() >= limit || lastId_ >= kMaxId) return std::nullopt;
  entries_.push_back(Entry{++lastId_, std::move(text)});
  return lastId_;
}

bool BookmarkStore::Remove(int id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id == id) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool BookmarkStore::Update(int id, std::string text) {
  for (Entry& entry : entries_) {
    if (entry.id == id) {
      entry.text = std::move(text);
      return true;
    }
  }
  return false;
}

std::string BookmarkStore::ListJson(const std::string& query) const {
  using Json = nlohmann::ordered_json;
  Json list = Json::array();
  for (const Entry& entry : entries_) {
    // An empty query is found at position 0 of any text, so it lists every entry.
    if (entry.text.find(query) != std::string::npos) {
      list.push_back({{"id", entry.id}, {"text", entry.text}});
    }
  }
  return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Works on local copies, so a failure leaves the store as it was. Example: lastId_ 5 and ids {7,
// 0, 0} give last 7, new ids 8 and 9, and lastId_ 9.
std::string BookmarkStore::Replace(std::vector<Entry> entries) {
  int last = lastId_;
  for (const Entry& entry : entries) last = std::max(last, entry.id);
  for (Entry& entry : entries) {
    if (entry.id != 0) continue;
    if (last >= kMaxId) {
      return "no id is left for a new bookmark (ids go up to " + std::to_string(kMaxId) +
             " and are not reused)";
    }
    entry.id = ++last;
  }
  entries_ = std::move(entries);
  lastId_ = last;
  return std::string();
}

std::optional<int> ParseBookmarkId(const std::string& text) {
  // Nine digits keep the value at or below kMaxId, inside int; leading zeros are accepted ("007"
  // is 7), and "0" parses as 0.
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::atoi(text.c_str());
}

}  // namespace sim
}  // namespace corvelle
