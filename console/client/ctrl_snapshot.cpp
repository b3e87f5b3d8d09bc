/*
 * Holds pending edits beside the last server copy for the four editable kinds and merges the two
 * for reads. Profile and configuration leave the server copy alone and consult the edits when
 * read. The op list and ban list change their entries as edits arrive and connect an entry to its
 * edit, so that a refill can lay the edits over fresh server data and a reset can take them off
 * again. No method here locks `mutex`, so the caller must hold it.
 */
#include "console/client/ctrl_snapshot.h"

#include <algorithm>
#include <cstdlib>

#include "engine/utils.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

// ---- profile ----

std::string profile_snapshot::field_value(const profile_info& info, uint32_t id) {
  switch (id) {
    case control_profile_item::password: return info.password;
    case control_profile_item::email: return info.email;
    case control_profile_item::homepage: return info.homepage;
    case control_profile_item::country: return info.country_code;
    case control_profile_item::comment: return info.comment;
    case control_profile_item::extensions: return std::to_string(info.extensions);
    default: return "";
  }
}

void profile_snapshot::apply_field(profile_info& info, uint32_t id, const std::string& value) {
  switch (id) {
    case control_profile_item::password: info.password = value; break;
    case control_profile_item::email: info.email = value; break;
    case control_profile_item::homepage: info.homepage = value; break;
    case control_profile_item::country: info.country_code = value; break;
    case control_profile_item::comment: info.comment = value; break;
    case control_profile_item::extensions:
      // Parsing stops at the first character that is not a digit: "12abc" stores 12, and text with
      // no number stores 0 without an error.
      info.extensions = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
      break;
    default: break;
  }
}

void profile_snapshot::set_fields(const std::vector<profile_field>& fields, bool only_changed) {
  for (const profile_field& f : fields) {
    // An id outside the range would otherwise sit in `edits` and make has_edits() true, although
    // apply_field ignores it.
    if (f.id < control_profile_item::password || f.id > control_profile_item::extensions) continue;
    // Before the first fill `data` holds only defaults, so a comparison would drop edits against
    // values the server never sent.
    if (only_changed && filled) {
      // The extensions value is compared as a number, so "007" counts as equal to a stored 7.
      bool same = f.id == control_profile_item::extensions
                      ? std::strtoul(f.value.c_str(), nullptr, 10) == data.extensions
                      : f.value == field_value(data, f.id);
      // Setting a field back to the server's value leaves nothing to send for it.
      if (same) {
        edits.erase(f.id);
        continue;
      }
    }
    edits[f.id] = f.value;
  }
}

// Works on a copy: `data` must stay as the server sent it, because set_fields compares new values
// with it.
profile_info profile_snapshot::applied() const {
  profile_info out = data;
  for (const auto& [id, value] : edits) apply_field(out, id, value);
  return out;
}

// ---- configuration ----

void config_snapshot::set_values(const std::vector<std::pair<std::string, std::string>>& values, bool only_changed) {
  for (const auto& [key, value] : values) {
    auto it = entries.find(key);
    // A key without an entry is dropped, so nothing can be edited while `entries` is empty.
    if (it == entries.end()) continue;
    if (only_changed && filled && value == it->second.value) {
      // Back at the server's value: with "7000" on the server and "7001" pending, setting "7000"
      // leaves no edit.
      edits.erase(key);
      continue;
    }
    // Type and flags stay at their defaults here; get_values takes them from the entry.
    config_value v;
    v.key = key;
    v.value = value;
    edits[key] = v;
  }
}

namespace {

// The entry `v` names, with its type and flags copied into `v`; an unknown key gets flags 1 and no entry.
const config_entry* describe_value(const config_map& entries, config_value& v) {
  auto it = entries.find(v.key);
  if (it == entries.end()) {
    v.flags = 1;
    return nullptr;
  }
  v.type = it->second.type;
  v.flags = it->second.flags;
  return &it->second;
}

}  // namespace

void config_snapshot::resend_values(std::vector<config_value>& values) {
  for (config_value& v : values) {
    const config_entry* entry = describe_value(entries, v);
    if (!entry) continue;
    // The server's value wins over a pending edit and is stored as an edit even though nothing
    // differs, which set_values with `only_changed` would refuse to do.
    v.value = entry->value;
    edits[v.key] = v;
  }
}

void config_snapshot::get_values(std::vector<config_value>& values) const {
  for (config_value& v : values) {
    const config_entry* entry = describe_value(entries, v);
    if (!entry) continue;
    auto e = edits.find(v.key);
    v.value = e != edits.end() ? e->second.value : entry->value;
  }
}

// ---- op list ----

void oplist_snapshot::set(const std::string& nick_in, int32_t role) {
  const std::string nick = to_lower_ascii(nick_in);
  auto e = edits.find(nick);
  const bool existed = e != edits.end();
  const bool revived = existed && e->second.removed;
  // Must be read before the role is overwritten below. For a nick the server had, the removal
  // saved its server role here: bob with role 2, removed and then set to 4, gets an entry with
  // role 2 and an edit with role 4.
  const int32_t kept_role = revived ? e->second.role : -1;
  if (!existed) e = edits.emplace(nick, edit{}).first;
  e->second.role = role;
  e->second.removed = false;
  // Without a server list there is nothing to link to; refill later links the edit and decides
  // `is_new`.
  if (!filled) return;
  auto it = entries.find(nick);
  if (it == entries.end()) {
    // A revived removal brings the nick back with the role it had on the server.
    entries[nick] = entry{kept_role, true};
    if (!revived) e->second.is_new = true;
  } else {
    it->second.linked = true;
    // An earlier edit keeps its `is_new`. A second set of a nick the server lacks also arrives
    // here, since the first set created the entry, and the nick is still new.
    if (!existed) e->second.is_new = false;
  }
}

void oplist_snapshot::remove(const std::string& nick_in) {
  const std::string nick = to_lower_ascii(nick_in);
  auto found = edits.find(nick);
  // Removed already: the nick is absent because of that removal, which keeps what it knew.
  if (found != edits.end() && found->second.removed) return;
  // A pending set is turned into the removal, so a nick never has two edits.
  edit& e = found != edits.end() ? found->second : edits[nick];
  e.removed = true;
  if (!filled) return;
  auto it = entries.find(nick);
  if (it == entries.end()) {
    e.is_new = true;
    return;
  }
  // The entry still holds the server's role, because set() writes a changed role only to the edit.
  // Saving it here lets restore() or a later set() bring the nick back.
  e.role = it->second.role;
  entries.erase(it);
}

void oplist_snapshot::refill(const oplist_map& server) {
  entries.clear();
  for (const auto& [nick, role] : server) entries[to_lower_ascii(nick)] = entry{role, false};
  // `is_new` and the saved role are worked out again for every edit, since the server may have
  // gained or lost the nick since the last fill.
  for (auto& [nick, e] : edits) {
    auto it = entries.find(nick);
    if (e.removed) {
      if (it != entries.end()) {
        e.role = it->second.role;
        e.is_new = false;
        entries.erase(it);
      } else {
        e.role = -1;
        e.is_new = true;
      }
    } else if (it != entries.end()) {
      it->second.linked = true;
      e.is_new = false;
    } else {
      // The -1 is only a placeholder: the entry is linked, so reads show the edit's role.
      entries[nick] = entry{-1, true};
      e.is_new = true;
    }
  }
  filled = true;
}

void oplist_snapshot::restore() {
  // Before the first fill set() and remove() leave `entries` alone, so only the edits need
  // dropping.
  if (filled) {
    for (const auto& [nick, e] : edits) {
      if (!e.removed) {
        if (e.is_new) {
          entries.erase(nick);
        } else if (auto it = entries.find(nick); it != entries.end()) {
          // The entry's own role was never changed, so unlinking is enough to show the server's
          // role again.
          it->second.linked = false;
        }
      } else if (!e.is_new) {
        entries[nick] = entry{e.role, false};
      }
    }
  }
  edits.clear();
}

std::vector<oplist_entry> oplist_snapshot::visible() const {
  std::vector<oplist_entry> out;
  out.reserve(entries.size());
  for (const auto& [nick, en] : entries) {
    int32_t role = en.role;
    if (en.linked) {
      auto e = edits.find(nick);
      if (e != edits.end()) role = e->second.role;
    }
    out.emplace_back(nick, role);
  }
  return out;
}

std::optional<int32_t> oplist_snapshot::role_of(const std::string& nick_in) const {
  const std::string nick = to_lower_ascii(nick_in);
  auto it = entries.find(nick);
  // A removed nick has no entry, so it reads as absent even while its removal is pending.
  if (it == entries.end()) return std::nullopt;
  if (it->second.linked) {
    auto e = edits.find(nick);
    if (e != edits.end()) return e->second.role;
  }
  return it->second.role;
}

// ---- ban list ----

void full_banlist_snapshot::normalize(ban_entry& entry) const {
  entry.nick = to_lower_ascii(entry.nick);
  if (!entry.address.empty() && entry.mask.empty()) entry.mask = single_address_mask;
}

full_banlist_snapshot::item_list::iterator full_banlist_snapshot::position_iterator(int32_t position) {
  // The result is the item to insert before, with `position` counted over visible items only.
  // Negative or too large means the end. With a, removed b, and c, position 1 gives the slot right
  // after a, ahead of the hidden b.
  if (position < 0) return items.end();
  if (position == 0) {
    for (auto it = items.begin(); it != items.end(); ++it)
      if (is_visible(*it)) return it;
    return items.end();
  }
  int32_t seen = 0;
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (!is_visible(*it)) continue;
    if (++seen == position) return std::next(it);
  }
  return items.end();
}

// `position` matters only for an unknown id. A known entry stays where it is, takes over the data
// in its one edit, and becomes visible again if it was removed.
void full_banlist_snapshot::apply_entry(const ban_entry_ex& data, int32_t position) {
  auto found = index.find(data.id);
  if (found != index.end()) {
    item& i = *found->second;
    if (i.link) {
      (*i.link)->data = data;
      (*i.link)->removed = false;
    } else {
      edits.push_back(edit{false, false, data});
      // Links and index hold list iterators, which stay valid while other elements are inserted or
      // erased; a vector would break them.
      i.link = std::prev(edits.end());
    }
    return;
  }
  edits.push_back(edit{false, true, data});
  auto it = items.insert(position_iterator(position), item{data, std::prev(edits.end())});
  index[data.id] = it;
}

void full_banlist_snapshot::add(ban_entry_ex& in, int32_t position) {
  normalize(in.entry);
  // A known id, even one hidden by a removal, means a change. Whatever else the caller passed is
  // replaced by the next temporary id.
  if (index.count(in.id) == 0) in.id = next_temporary_id--;
  apply_entry(in, position);
}

void full_banlist_snapshot::remove(uint64_t id) {
  auto found = index.find(id);
  if (found == index.end()) return;
  auto it = found->second;
  if (!it->link) {
    // The item stays in the list, hidden, so that dropping the edit brings it back in its old
    // place.
    edits.push_back(edit{true, false, it->server});
    it->link = std::prev(edits.end());
  } else if ((*it->link)->is_new) {
    // The edit goes first, because the link to it lives in the item erased next.
    edits.erase(*it->link);
    items.erase(it);
    index.erase(found);
  } else {
    (*it->link)->removed = true;
  }
}

bool full_banlist_snapshot::move(uint64_t& id, int32_t position, bool relative) {
  std::optional<ban_entry_ex> current = find(id);
  if (!current) return false;
  // Taken while the entry is still in place. Moving a by +1 in a, b, c gives position 1; with a
  // gone that is after b, so the result is b, a, c. The clamp matters because a negative position
  // means the end.
  if (relative) position = std::max(0, visible_position(id) + position);
  remove(id);
  // A fresh id is required: a server entry stays hidden under its old id, and reusing that would
  // make apply_entry revive it in place.
  current->id = next_temporary_id--;
  apply_entry(*current, position);
  id = current->id;
  return true;
}

void full_banlist_snapshot::refill(const banlist& server) {
  struct noted {
    int32_t position;
    ban_entry_ex data;
  };
  std::vector<noted> again;
  std::vector<uint64_t> removals;
  for (const edit& e : edits) {
    if (e.removed) {
      removals.push_back(e.data.id);
    } else {
      // Positions are noted while the old items still exist.
      again.push_back(noted{visible_position(e.data.id), e.data});
    }
  }
  // Lowest position first, so that later ones count the entries already put back. For x, y, a with
  // only a on the server, placing y before x would end in x, a, y.
  std::stable_sort(again.begin(), again.end(), [](const noted& a, const noted& b) { return a.position < b.position; });
  std::vector<ban_entry_ex> removal_data;
  for (const edit& e : edits)
    if (e.removed) removal_data.push_back(e.data);
  // The three containers hold iterators into one another and must be emptied together; what is
  // needed later was copied above.
  items.clear();
  index.clear();
  edits.clear();
  for (const ban_entry_ex& b : server) {
    items.push_back(item{b, std::nullopt});
    index[b.id] = std::prev(items.end());
  }
  // Removals come before the other edits, since the noted positions count visible entries only. A
  // removal whose entry the server no longer has is dropped.
  for (const ban_entry_ex& d : removal_data) {
    auto found = index.find(d.id);
    if (found == index.end()) continue;
    edits.push_back(edit{true, false, d});
    found->second->link = std::prev(edits.end());
  }
  // An edited entry that is missing from the new server list comes back as a new one at its noted
  // position.
  for (const noted& n : again) apply_entry(n.data, n.position);
  filled = true;
}

void full_banlist_snapshot::drop_edits() {
  for (auto it = items.begin(); it != items.end();) {
    if (it->link && (*it->link)->is_new) {
      index.erase(it->server.id);
      it = items.erase(it);
    } else {
      it->link.reset();
      ++it;
    }
  }
  // Cleared last, because the loop reads `is_new` through the links. `next_temporary_id` is left
  // alone, so dropped ids are not handed out again.
  edits.clear();
}

void full_banlist_snapshot::reset() { drop_edits(); }

std::vector<ban_entry_ex> full_banlist_snapshot::visible() const {
  std::vector<ban_entry_ex> out;
  for (const item& i : items) {
    if (!is_visible(i)) continue;
    ban_entry_ex b = i.link ? (*i.link)->data : i.server;
    b.id = i.server.id;
    out.push_back(std::move(b));
  }
  return out;
}

std::optional<ban_entry_ex> full_banlist_snapshot::find(uint64_t id) const {
  auto found = index.find(id);
  if (found == index.end() || !is_visible(*found->second)) return std::nullopt;
  const item& i = *found->second;
  ban_entry_ex b = i.link ? (*i.link)->data : i.server;
  b.id = id;
  return b;
}

int32_t full_banlist_snapshot::visible_position(uint64_t id) const {
  int32_t at = 0;
  for (const item& i : items) {
    if (!is_visible(i)) continue;
    if (i.server.id == id) return at;
    ++at;
  }
  return -1;
}

}  // namespace pls::client
