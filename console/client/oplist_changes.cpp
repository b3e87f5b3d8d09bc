/*
 * Decodes an op-list packet and lays the result over the maps that hold the list. For a commit's
 * answer, settling must come before applying the change to the same snapshot: it needs the edits
 * to report refusals, then clears them, so the change that follows writes straight to the entries.
 * Applied to a snapshot with live edits, a change updates what lies under them.
 */
#include "console/client/oplist_changes.h"

#include <algorithm>

#include "console/client/packet_fields.h"
#include "console/client/pls_control_client.h"
#include "console/client/server_texts.h"
#include "engine/utils.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

oplist_change decode_oplist_change(const packet& p) {
  oplist_change out;
  out.read_head(p, control_packet::oplist_reply);
  if (!out.carries_changes()) return out;
  const uint32_t limit = static_cast<uint32_t>(p.fields.size());
  // The cap is the field count: 100000 roles claimed in a 7-field packet give 7 passes, and pairs
  // past the end read as an empty nick with role 0.
  const int64_t set = std::min(p.get_field(2).get_u32(), limit);
  for (int64_t k = 0; k < set; ++k)
    out.changes.set.emplace_back(to_lower_ascii(name_at(p, 3 + 2 * k)),
                                 static_cast<int32_t>(field_at(p, 4 + 2 * k).get_u32()));
  // With two pairs in fields 3 to 6, the removal count is field 7 and the nicks start at 8.
  const int64_t removed_at = 2 * set + 3;
  const int64_t removed = std::min(field_at(p, removed_at).get_u32(), limit);
  for (int64_t j = 0; j < removed; ++j) out.changes.removed.push_back(to_lower_ascii(name_at(p, removed_at + 1 + j)));
  if (!out.reply) return out;
  const int64_t failures_at = removed_at + 1 + removed;
  const int64_t f = std::min(field_at(p, failures_at).get_u32(), limit);
  // A refused nick is matched to the edit as the server read it: the form the console shows drops what the
  // server refused it for, and would match no edit.
  for (int64_t j = 0; j < f; ++j)
    out.failed.emplace_back(to_lower_ascii(field_at(p, failures_at + 1 + 2 * j).get_text()),
                            field_at(p, failures_at + 2 + 2 * j).get_u32());
  return out;
}

void settle_committed_oplist(oplist_snapshot& mine, const oplist_change& change, commit_result& outcome) {
  for (const auto& [nick, code] : change.failed) {
    auto e = mine.edits.find(nick);
    if (e == mine.edits.end()) continue;
    commit_failure cf;
    cf.code = code;
    cf.text = nick;
    bound_server_name(cf.text);
    cf.role = e->second.role;
    outcome.failures.push_back(cf);
  }
  // The server's change brings what it accepted; what it refused shows the server's data.
  for (auto& [nick, e] : mine.edits) {
    if (e.removed) continue;
    if (e.is_new) {
      mine.entries.erase(nick);
    } else if (auto it = mine.entries.find(nick); it != mine.entries.end()) {
      // The entry still holds the server's role beside the edited one, so unlinking brings it
      // back.
      it->second.linked = false;
    }
  }
  mine.edits.clear();
}

void apply_oplist_changes(oplist_map& list, const oplist_changes& changes) {
  for (const oplist_entry& e : changes.set) list[e.nick] = e.role;
  // Removals run last, so a nick in both lists ends up absent.
  for (const std::string& nick : changes.removed) list.erase(nick);
}

void apply_oplist_changes(oplist_snapshot& snapshot, const oplist_changes& changes) {
  for (const oplist_entry& e : changes.set) {
    auto edit = snapshot.edits.find(e.nick);
    if (edit == snapshot.edits.end()) {
      snapshot.entries[e.nick] = oplist_snapshot::entry{e.role, false};
      continue;
    }
    edit->second.is_new = false;
    if (edit->second.removed) {
      // The nick stays hidden; the role is kept here for when the removal is undone.
      edit->second.role = e.role;
    } else {
      auto& entry = snapshot.entries[e.nick];
      entry.role = e.role;
      entry.linked = true;
    }
  }
  for (const std::string& nick : changes.removed) {
    auto edit = snapshot.edits.find(nick);
    if (edit == snapshot.edits.end()) {
      snapshot.entries.erase(nick);
    } else {
      // The entry stays visible: dave, edited to role 1 and then removed by the server, still
      // shows 1.
      edit->second.is_new = true;
    }
  }
}

}  // namespace pls::client
