// Commits of op list (120/121) and ban list (124/125) changes, item by item.
#include <algorithm>
#include <vector>

#include "engine/logger.h"
#include "engine/packet.h"
#include "platform/atomic_file.h"
#include "platform/ranked_mutex.h"
#include "server/control/pls_control_server.h"
#include "server/control/room_server_commands.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// Why a list's file could not be written, for its line ("no reason given" where the system said none).
std::string write_reason() {
  const std::string reason = last_write_error();
  return reason.empty() ? std::string("no reason given") : reason;
}

constexpr uint32_t clear_whole_list = 0xFFFFFFFF;
// Fields of one ban list record in 124/125.
constexpr int32_t ban_record_fields = 9;

// The 120 layout of a change table: the roles set, then the nicks removed, both in table order.
packet oplist_push(const std::string& room, const oplist_changes& changes, int32_t& next_field) {
  packet p(control_packet::oplist_change);
  p.add(1, room);
  uint32_t set = 0;
  int32_t f = 3;
  for (const auto& [nick, change] : changes) {
    if (change.removed) continue;
    p.add(f++, nick);
    p.add(f++, static_cast<uint32_t>(change.role));
    ++set;
  }
  p.add(2, set);
  int32_t count_field = f++;
  uint32_t removed = 0;
  for (const auto& [nick, change] : changes) {
    if (!change.removed) continue;
    p.add(f++, nick);
    ++removed;
  }
  p.add(count_field, removed);
  next_field = f;
  return p;
}

// What one op list push may take. A console ends its session on a frame past control_frame::largest_answer,
// and a list the Central Server hands over (254-byte nicks, with no count of its own) or a reloaded file can
// change more than that at once: such a change goes out in several pushes, each well under the bound.
constexpr size_t oplist_push_piece_bytes = control_frame::largest_answer / 4;
// A field's index and length in front of its bytes (packet layout 1).
constexpr size_t field_head_bytes = 8;

// The change table as the pushes that carry it, in table order; a console lays each over its list in
// turn and ends with the whole change.
std::vector<packet> oplist_pushes(const std::string& room, const oplist_changes& changes) {
  std::vector<packet> out;
  // The id, the room and the two counts.
  const size_t head = 4 + field_head_bytes + room.size() + 2 * (field_head_bytes + 4);
  oplist_changes piece;
  size_t bytes = head;
  int32_t unused = 0;
  for (const auto& [nick, change] : changes) {
    const size_t entry = field_head_bytes + nick.size() + (change.removed ? 0 : field_head_bytes + 4);
    if (!piece.empty() && bytes + entry > oplist_push_piece_bytes) {
      out.push_back(oplist_push(room, piece, unused));
      piece.clear();
      bytes = head;
    }
    piece.emplace(nick, change);
    bytes += entry;
  }
  if (!piece.empty()) out.push_back(oplist_push(room, piece, unused));
  return out;
}

// The 124 layout of a ban list change: the entries set, in order of position, then the ids removed (or
// the whole list cleared).
packet banlist_push(const std::string& room, const std::vector<banlist_set>& set, bool clear,
                    const std::vector<uint64_t>& removed, int32_t& next_field) {
  packet p(control_packet::banlist_change);
  p.add(1, room);
  p.add(2, static_cast<uint32_t>(set.size()));
  int32_t f = 3;
  for (const banlist_set& a : set) {
    const ban_record& r = a.item.record;
    p.add(f, a.position);
    p.add(f + 1, a.id_sent);
    p.add(f + 2, a.item.id);
    p.add(f + 3, static_cast<uint8_t>(r.action != 0 ? 1 : 0));
    p.add(f + 4, r.nick);
    p.add(f + 5, r.address);
    p.add(f + 6, r.mask);
    p.add(f + 7, static_cast<uint32_t>(r.period));
    p.add(f + 8, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.expiry))));
    f += ban_record_fields;
  }
  p.add(f++, clear ? clear_whole_list : static_cast<uint32_t>(removed.size()));
  if (!clear)
    for (uint64_t id : removed) p.add(f++, id);
  next_field = f;
  return p;
}

}  // namespace

// A console removes a change's ids before it sets its entries, and ends its session on a change longer than
// control_frame::largest_ban_change: the removals go first, the entries set follow in order of position, no
// piece carries more of either, and the consoles end with the whole change.
std::vector<packet> pls_control_server::banlist_pushes(const std::string& room, const std::vector<banlist_set>& set,
                                                       bool clear, const std::vector<uint64_t>& removed) {
  constexpr size_t most = control_frame::largest_ban_change;
  std::vector<packet> out;
  size_t next_removed = clear ? removed.size() : 0;
  size_t next_set = 0;
  int32_t unused = 0;
  do {
    const size_t removed_end = std::min(removed.size(), next_removed + most);
    std::vector<uint64_t> removing(removed.begin() + static_cast<std::ptrdiff_t>(next_removed),
                                   removed.begin() + static_cast<std::ptrdiff_t>(removed_end));
    next_removed = removed_end;
    std::vector<banlist_set> setting;
    if (next_removed == removed.size()) {
      const size_t set_end = std::min(set.size(), next_set + most);
      setting.assign(set.begin() + static_cast<std::ptrdiff_t>(next_set),
                     set.begin() + static_cast<std::ptrdiff_t>(set_end));
      next_set = set_end;
    }
    out.push_back(banlist_push(room, setting, clear && out.empty(), removing, unused));
  } while (next_removed < removed.size() || next_set < set.size());
  return out;
}

void pls_control_server::on_commit_oplist(const packet& p, uint64_t cid) {
  std::string room = p.get_field(1).get_string();
  uint32_t n = bounded_count(p, p.get_field(2).get_u32());
  oplist_changes changes;
  for (uint32_t k = 0; k < n; ++k) {
    int32_t f = static_cast<int32_t>(3 + 2 * k);
    std::string nick = to_upper_ascii(p.get_field(f).get_string());
    changes[nick] = oplist_change{nick, static_cast<int32_t>(p.get_field(f + 1).get_u32()), false};
  }
  int32_t m_field = static_cast<int32_t>(3 + 2 * n);
  uint32_t m = bounded_count(p, p.get_field(m_field).get_u32());
  for (uint32_t j = 0; j < m; ++j) {
    std::string nick = to_upper_ascii(p.get_field(m_field + 1 + static_cast<int32_t>(j)).get_string());
    changes[nick] = oplist_change{nick, -1, true};
  }
  std::lock_guard<ranked_mutex> lock(main_lock_);
  uint32_t result = control_result::ok;
  auto session = sessions_.find(cid);
  control_room_record* record = find_room(room);
  if (session == sessions_.end() || !session->second.authenticated) {
    result = control_result::not_authenticated;
  } else if (!record || session->second.subscriptions.count(room) == 0) {
    result = control_result::unknown_room;
  } else if (record->info.state == room_offline) {
    result = control_result::room_offline;
  }
  if (result != control_result::ok) {
    refuse_commit(control_packet::oplist_reply, result, room, cid);
    return;
  }
  std::vector<oplist_error> errors;
  commit_oplist(record->info.name, record->roles, std::move(changes), errors, cid);
}

bool pls_control_server::commit_oplist(const std::string& room, roles_manager* roles, oplist_changes changes,
                                       std::vector<oplist_error>& errors, uint64_t cid) {
  errors.clear();
  if (!roles) return true;
  for (auto it = changes.begin(); it != changes.end();) {
    const oplist_change& change = it->second;
    uint32_t code = change.removed                  ? 0
                    : !is_valid_role(change.role)   ? roles_manager::oplist_bad_role
                    : !is_valid_nickname(it->first) ? roles_manager::oplist_bad_nick
                                                    : 0;
    if (code != 0) {
      errors.push_back({code, it->first, change.role});
      it = changes.erase(it);
      continue;
    }
    ++it;
  }
  // A change that cannot be written is undone and heard of by nobody but its sender: the answer of
  // failure means that nothing changed.
  const bool saved = changes.empty() || roles->commit_oplist(changes);
  if (!saved) {
    LOG(LOG_ERRORS, "Control server: the op list of room %s could not be written (%s); the change is undone",
        room.c_str(), write_reason().c_str());
    changes.clear();
  }
  recipient_list recipients;
  if (!changes.empty()) collect_recipients(recipient_class::oplist_followers, room, recipients, cid);
  bool answer = static_cast<int64_t>(cid) >= 0;
  if (!recipients.empty() || answer) {
    for (const packet& piece : oplist_pushes(room, changes)) push_list(piece, recipients, control_data::oplist, room);
    if (answer) {
      // The answer repeats what its own commit changed, no longer than the commit's own frame.
      int32_t f = 0;
      packet p = oplist_push(room, changes, f);
      p.id = control_packet::oplist_reply;
      p.add(0, saved ? uint32_t{control_result::ok} : uint32_t{control_result::disk_failed});
      p.add(f++, static_cast<uint32_t>(errors.size()));
      for (const oplist_error& e : errors) {
        p.add(f++, e.nick);
        p.add(f++, e.code);
      }
      send_to(p.serialize(), cid);
    }
  }
  if (!changes.empty()) post_oplist_changes(room_server_, room, changes);
  return saved;
}

void pls_control_server::push_oplist_changes(const std::string& room, const oplist_changes& changes,
                                             uint64_t excepted) {
  recipient_list recipients;
  collect_recipients(recipient_class::oplist_followers, room, recipients, excepted);
  if (!changes.empty() && !recipients.empty())
    for (const packet& piece : oplist_pushes(room, changes)) push_list(piece, recipients, control_data::oplist, room);
}

void pls_control_server::on_commit_banlist(const packet& p, uint64_t cid) {
  std::string room = p.get_field(1).get_string();
  uint32_t n = bounded_count(p, p.get_field(2).get_u32());
  std::map<uint32_t, ban_list_item> records;
  for (uint32_t k = 0; k < n; ++k) {
    int32_t b = static_cast<int32_t>(3 + ban_record_fields * k);
    ban_list_item item;
    item.id = p.get_field(b + 1).get_u64();
    item.record.action = p.get_field(b + 3).get_u8() != 0 ? BAN_DENY : BAN_ALLOW;
    item.record.nick = to_lower_ascii(p.get_field(b + 4).get_string());
    item.record.address = p.get_field(b + 5).get_string();
    item.record.mask = p.get_field(b + 6).get_string();
    if (!item.record.address.empty() && item.record.mask.empty()) item.record.mask = "255.255.255.255";
    item.record.period = static_cast<int32_t>(p.get_field(b + 7).get_u32());
    records[p.get_field(b).get_u32()] = item;
  }
  int32_t m_field = static_cast<int32_t>(3 + ban_record_fields * n);
  uint32_t m = p.get_field(m_field).get_u32();
  bool clear = m == clear_whole_list;
  if (!clear) m = bounded_count(p, m);
  std::set<uint64_t> ids;
  for (uint32_t j = 0; !clear && j < m; ++j) ids.insert(p.get_field(m_field + 1 + static_cast<int32_t>(j)).get_u64());
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* record = nullptr;
  if (!commit_allowed(access_check::banlist_commit, control_packet::banlist_reply, room, cid, nullptr, &record)) return;
  // A console commits no more than a console takes in one change: a longer commit would reach the other
  // consoles that follow the list as a change that ends their sessions.
  if (records.size() > control_frame::largest_ban_change || ids.size() > control_frame::largest_ban_change) {
    LOG(LOG_MAIN, "Control server: a ban list commit to room %s (cid %s) changes more than a console takes; refused",
        record->info.name.c_str(), std::to_string(cid).c_str());
    refuse_commit(control_packet::banlist_reply, control_result::failed, room, cid);
    return;
  }
  std::vector<banlist_error> errors;
  commit_banlist(record->info.name, record->roles, clear, records, ids, errors, cid);
}

bool pls_control_server::commit_banlist(const std::string& room, roles_manager* roles, bool clear,
                                        const std::map<uint32_t, ban_list_item>& records, const std::set<uint64_t>& ids,
                                        std::vector<banlist_error>& errors, uint64_t cid) {
  errors.clear();
  if (!roles) return true;
  std::vector<roles_manager::ban_edit> edits;
  std::vector<uint64_t> ids_sent;
  uint32_t refused = 0;
  for (const auto& [position, sent] : records) {
    if (int32_t code = roles_manager::check_ban_record(sent.record)) {
      errors.push_back({static_cast<uint32_t>(code), position, sent});
      ++refused;
      continue;
    }
    edits.push_back({position - refused, sent});
    ids_sent.push_back(sent.id);
  }
  bool answer = static_cast<int64_t>(cid) >= 0;
  bool changed = !edits.empty() || !ids.empty() || clear;
  // A change that cannot be written is undone and heard of by nobody but its sender: the answer of
  // failure means that nothing changed.
  bool saved = !changed || roles->commit_bans(clear, ids, edits);
  std::vector<banlist_set> stored;
  std::vector<uint64_t> removed;
  if (saved) {
    for (size_t k = 0; k < edits.size(); ++k) stored.push_back({edits[k].position, ids_sent[k], edits[k].item});
    if (!clear) removed.assign(ids.begin(), ids.end());
  } else {
    LOG(LOG_ERRORS, "Control server: the ban list of room %s could not be written (%s); the change is undone",
        room.c_str(), write_reason().c_str());
    changed = false;
  }
  recipient_list recipients;
  if (changed) collect_recipients(recipient_class::banlist_followers, room, recipients, cid);
  if (!recipients.empty())
    for (const packet& piece : banlist_pushes(room, stored, clear && saved, removed))
      push_list(piece, recipients, control_data::banlist, room);
  if (!answer) return saved;
  // The answer repeats what its own commit changed, no longer than the commit's own frame.
  int32_t f = 0;
  packet p = banlist_push(room, stored, clear && saved, removed, f);
  p.id = control_packet::banlist_reply;
  p.add(0, saved ? uint32_t{control_result::ok} : uint32_t{control_result::disk_failed});
  p.add(f++, static_cast<uint32_t>(errors.size()));
  for (const banlist_error& e : errors) {
    p.add(f++, e.item.id);
    p.add(f++, e.code);
  }
  send_to(p.serialize(), cid);
  return saved;
}

}  // namespace pls
