/*
 * Decodes a ban-list packet into a banlist_change and lays it over a plain list, a room's cached
 * list or the snapshot that was committed. decode_banlist_change sorts the changed entries by
 * position, and apply_ban_changes depends on that order because its cursor moves forward only. The
 * indexes hold list iterators, so each insertion or erasure has to be matched in the index, and
 * entries elsewhere in the list must keep their iterators.
 */
#include "console/client/ban_changes.h"

#include <algorithm>
#include <iterator>

#include "console/client/packet_fields.h"
#include "console/client/pls_control_client.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

// Positions count in the list as it stands after the removals and the earlier insertions. With
// "abc", x at 1 and y at 3: one step reaches b and gives "axbc", two more from x reach c and give
// "axbyc", three steps in all.
size_t apply_ban_changes(banlist& list, ban_index& by_id, const std::vector<uint64_t>& removed,
                         const std::vector<ban_change>& changed) {
  size_t steps = 0;
  for (uint64_t id : removed) {
    auto found = by_id.find(id);
    // An unknown id, or one listed a second time, is passed over.
    if (found == by_id.end()) continue;
    list.erase(found->second);
    by_id.erase(found);
  }
  // Positions only grow through `changed`, so one cursor walks the list once for all the insertions.
  auto cursor = list.begin();
  size_t cursor_at = 0;
  for (const ban_change& e : changed) {
    // A replacement ignores its position and leaves the cursor alone. The index also knows entries
    // inserted earlier in this same change, so a repeated id replaces instead of adding.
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
      // Keeps cursor_at in step with the appended entry. With "abc" and two entries at 3, x is
      // appended at 3, then y finds 3 below the new size 4 and goes in before x: "abcyx".
      cursor_at = list.size() - 1;
    }
    // The cursor rests on the new entry, which now stands at cursor_at, so the next entry for the
    // same position goes in front of it.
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
  // Indexed after the move, so that the iterators belong to the list held here.
  index = index_of(list);
}

bool ban_cache::apply(bool cleared, const std::vector<uint64_t>& removed, const std::vector<ban_change>& changed,
                      size_t limit) {
  if (cleared) {
    list.clear();
    index.clear();
  }
  apply_ban_changes(list, index, removed, changed);
  // Checked after the change is laid, so replacements do not count against the limit; on false the
  // change stays applied.
  return list.size() <= limit;
}

namespace {

// Reads fields 3 to 8 of an entry's nine; the position and the two ids before them are left to the
// caller, which must set the id.
ban_entry_ex read_ban_fields(const packet& p, int64_t first) {
  ban_entry_ex b;
  b.entry.action = field_at(p, first + 3).get_u8();
  b.entry.nick = name_at(p, first + 4);
  b.entry.address = name_at(p, first + 5);
  b.entry.mask = name_at(p, first + 6);
  b.entry.period = static_cast<int32_t>(field_at(p, first + 7).get_u32());
  // Keeps the low 32 bits and extends their sign: 0xFFFFFFFF becomes -1.
  b.entry.expiry_time = static_cast<int64_t>(static_cast<int32_t>(field_at(p, first + 8).get_u64() & 0xFFFFFFFFu));
  return b;
}

}  // namespace

banlist_change decode_banlist_change(const packet& p) {
  banlist_change out;
  out.read_head(p, control_packet::banlist_reply);
  if (!out.carries_changes()) return out;
  const uint32_t limit = static_cast<uint32_t>(p.fields.size());
  const uint32_t listed = p.get_field(2).get_u32();
  // Bounding the count by the number of fields also keeps the signed cast from going negative: a
  // packet of 20 fields that claims 4,000,000,000 entries gives 20.
  const int32_t c = static_cast<int32_t>(std::min<uint32_t>(listed, limit));
  out.too_many = c > static_cast<int32_t>(max_ban_changes_per_packet);
  for (int32_t k = 0; k < c && !out.too_many; ++k) {
    // Entry 0 takes fields 3 to 11 and entry 1 fields 12 to 20; after two entries the count of
    // removals is field 21.
    const int64_t first = 3 + 9 * int64_t{k};
    ban_change e;
    e.position = field_at(p, first).get_u32();
    e.console_id = field_at(p, first + 1).get_u64();
    e.data = read_ban_fields(p, first);
    e.data.id = field_at(p, first + 2).get_u64();
    out.changed.push_back(std::move(e));
  }
  const int64_t removed_at = 9 * int64_t{c} + 3;
  const uint32_t r = field_at(p, removed_at).get_u32();
  int64_t failures_at = removed_at + 1;
  if (r == 0xFFFFFFFF) {
    // This count stands for a clear and no ids follow it, so failures_at stays on the very next
    // field.
    out.cleared = true;
  } else {
    const int64_t r_count = std::min(r, limit);
    out.too_many = out.too_many || r_count > static_cast<int64_t>(max_ban_changes_per_packet);
    for (int64_t j = 0; j < r_count && !out.too_many; ++j)
      out.removed.push_back(field_at(p, failures_at + j).get_u64());
    failures_at += r_count;
  }
  if (out.reply && !out.too_many) {
    // A count, then pairs of id and code. With no changes and no removals the count is field 4 and
    // the first pair fields 5 and 6.
    const int64_t f = std::min(field_at(p, failures_at).get_u32(), limit);
    for (int64_t j = 0; j < f; ++j)
      out.failed.emplace_back(field_at(p, failures_at + 1 + 2 * j).get_u64(),
                              field_at(p, failures_at + 2 + 2 * j).get_u32());
  }
  // Stable, because the server's order among equal positions decides which entry ends up in front
  // when they are applied.
  std::stable_sort(out.changed.begin(), out.changed.end(),
                   [](const ban_change& a, const ban_change& b) { return a.position < b.position; });
  return out;
}

void settle_committed_banlist(full_banlist_snapshot& mine, const banlist_change& change, commit_result& outcome) {
  for (const auto& [id, code] : change.failed) {
    auto found = mine.index.find(id);
    // A refusal for an entry that has no pending edit has nothing to undo.
    if (found == mine.index.end() || !found->second->link) continue;
    auto item = found->second;
    commit_failure cf;
    cf.code = code;
    cf.ban = (*item->link)->data;
    outcome.failures.push_back(cf);
    // The data and is_new are read through the link before the edit it points to is erased.
    const bool added = (*item->link)->is_new;
    mine.edits.erase(*item->link);
    if (added) {
      mine.items.erase(item);
      mine.index.erase(found);
    } else {
      item->link.reset();
    }
  }
  for (const ban_change& e : change.changed) {
    // Looked up by the console's own id, since a newly added entry is indexed under that until the
    // server's id arrives.
    auto found = mine.index.find(e.console_id);
    if (found == mine.index.end()) continue;
    auto item = found->second;
    if (item->link) mine.edits.erase(*item->link);
    item->link.reset();
    item->server = e.data;
    // Erased before the new key is set: when both ids are equal, the other order would remove the
    // entry just indexed.
    mine.index.erase(found);
    mine.index[e.data.id] = item;
  }
  for (uint64_t id : change.removed) {
    auto found = mine.index.find(id);
    if (found == mine.index.end()) continue;
    if (found->second->link) mine.edits.erase(*found->second->link);
    mine.items.erase(found->second);
    mine.index.erase(found);
  }
  mine.drop_edits();
}

}  // namespace pls::client
