#include "console/client/ban_changes.h"

#include <iterator>

namespace pls::client {

size_t apply_ban_changes(banlist& list, ban_index& by_id, const std::vector<uint64_t>& removed,
                         const std::vector<ban_change>& changed) {
  size_t steps = 0;
  for (uint64_t id : removed) {
    auto found = by_id.find(id);
    if (found == by_id.end()) continue;
    list.erase(found->second);
    by_id.erase(found);
  }
  // Positions only grow through `changed`, so one cursor walks the list once for all the insertions.
  auto cursor = list.begin();
  size_t cursor_at = 0;
  for (const ban_change& e : changed) {
    if (auto found = by_id.find(e.data.id); found != by_id.end()) {
      *found->second = e.data;
      continue;
    }
    banlist::iterator placed;
    if (e.position < list.size()) {
      while (cursor_at < e.position) {
        ++cursor;
        ++cursor_at;
        ++steps;
      }
      placed = list.insert(cursor, e.data);
    } else {
      list.push_back(e.data);
      placed = std::prev(list.end());
      cursor_at = list.size() - 1;
    }
    cursor = placed;
    by_id.emplace(e.data.id, placed);
  }
  return steps;
}

namespace {

// A forged list may name an id twice: the first one is the indexed one, as a change finds it.
ban_index index_of(banlist& list) {
  ban_index by_id;
  by_id.reserve(list.size());
  for (auto it = list.begin(); it != list.end(); ++it) by_id.emplace(it->id, it);
  return by_id;
}

}  // namespace

size_t apply_ban_changes(banlist& list, const std::vector<uint64_t>& removed, const std::vector<ban_change>& changed) {
  const size_t indexing_steps = list.size();
  ban_index by_id = index_of(list);
  return indexing_steps + apply_ban_changes(list, by_id, removed, changed);
}

void ban_cache::assign(banlist entries) {
  list = std::move(entries);
  index = index_of(list);
}

bool ban_cache::apply(bool cleared, const std::vector<uint64_t>& removed, const std::vector<ban_change>& changed,
                      size_t limit) {
  if (cleared) {
    list.clear();
    index.clear();
  }
  apply_ban_changes(list, index, removed, changed);
  return list.size() <= limit;
}

}  // namespace pls::client
