/*
 * Lays the control client's records out as keyed parameter bags. The small put helpers fix the
 * stored width of each value, the Put functions build the layouts from them, and the commit
 * reports also choose the notification code that goes with the bag. The replies read a snapshot
 * slot through the flat interface and hand the record to the matching Put function once the read
 * succeeds. Layouts written into a caller's bag start at key 3 or 4, which leaves the lower keys
 * to the caller.
 */
#include "console/core/server_data_bags.h"

#include "console/client/sdk.h"
#include "console/shell/notification_codes.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

// The parameter type of each helper selects the stored width: one byte, 16, 32 or 64 bits. Choose
// the helper by the width the layout prescribes, because a reader that asks for another width
// would not match.
void put_byte(CParamBag& bag, int key, uint8_t value) { bag.Set(CParamValue(key, value)); }
void put_short(CParamBag& bag, int key, uint16_t value) { bag.Set(CParamValue(key, value)); }
void put_int(CParamBag& bag, int key, int32_t value) { bag.Set(CParamValue(key, value)); }
void put_uint(CParamBag& bag, int key, uint32_t value) { bag.Set(CParamValue(key, value)); }
// The cast keeps the bits: an id of 0xFFFFFFFFFFFFFFFE is stored as -2, and a reader gets it back
// by casting to unsigned.
void put_int64(CParamBag& bag, int key, uint64_t value) { bag.Set(CParamValue(key, static_cast<int64_t>(value))); }
void put_text(CParamBag& bag, int key, const std::string& value) { bag.Set(CParamValue(key, value)); }
// The nested bag is stored as its serialized form at this moment, so it must be complete before
// the call; later changes to it do not reach the outer bag.
void put_bag(CParamBag& bag, int key, const CParamBag& nested) { bag.Set(CParamValue(key, nested.Serialize())); }
int32_t count_of(size_t size) { return static_cast<int32_t>(size); }

// Keys 1 and 2 are common to refusals and notices. A caller that needs key 3 or 4 adds it before
// nesting the result.
CParamBag field_bag(const std::string& name, const std::string& value) {
  CParamBag field;
  put_text(field, 1, name);
  put_text(field, 2, value);
  return field;
}

// Statistics member i goes under this key (members are payload fields 1, 2, 3, 4, 9, 10, 5, 6, 7, 8).
constexpr int statistics_key_of[10] = {3, 4, 5, 6, 7, 12, 8, 9, 10, 11};

// The interface's own failure code also stands for a missing slot, so callers deal with a single
// set of result codes.
constexpr int32_t empty_slot = client::sdk_failed;

}  // namespace

void PutServerState(CParamBag& bag, const client::server_state_info& state) {
  namespace key = server_state_key;
  put_byte(bag, key::main_state, static_cast<uint8_t>(state.main_listener_state));
  put_short(bag, key::main_port, state.main_port);
  put_byte(bag, key::web_state, static_cast<uint8_t>(state.web_listener_state));
  put_short(bag, key::web_port, state.web_port);
  put_byte(bag, key::ssl_state, static_cast<uint8_t>(state.tls_state));
  put_byte(bag, key::major, state.version_major);
  put_byte(bag, key::minor, state.version_minor);
  put_uint(bag, key::build, state.version_build);
  put_byte(bag, key::new_major, state.newer_major);
  put_byte(bag, key::new_minor, state.newer_minor);
  put_uint(bag, key::new_build, state.newer_build);
  put_text(bag, key::system, state.os_description);
  put_uint(bag, key::flags, state.flags);
}

void PutStatistics(CParamBag& bag, const client::statistics_info& statistics) {
  // The index is the member's position, not its payload field number: counters[4] is field 9 and
  // goes to key 7, counters[5] is field 10 and goes to key 12, counters[6] is field 5 and goes to
  // key 8. The table has ten entries, so it must grow with the array.
  for (size_t i = 0; i < statistics.counters.size(); ++i) put_int64(bag, statistics_key_of[i], statistics.counters[i]);
}

void PutOplist(CParamBag& bag, const std::vector<client::oplist_entry>& entries) {
  put_int(bag, 3, count_of(entries.size()));
  // Entry 0 takes keys 4 and 5, entry 1 takes 6 and 7. Nothing marks the end of the list, so a
  // reader depends on the count in key 3.
  int key = 4;
  for (const client::oplist_entry& entry : entries) {
    put_text(bag, key++, entry.nick);
    put_int(bag, key++, entry.role);
  }
}

void PutBanlist(CParamBag& bag, const std::vector<client::ban_entry_ex>& entries) {
  put_int(bag, 3, count_of(entries.size()));
  int b = 4;
  for (const client::ban_entry_ex& ban : entries) {
    put_int64(bag, b, ban.id);
    put_text(bag, b + 1, ban.entry.nick);
    // Any non-zero action becomes 1, so an action of 7 reaches the views as 1.
    put_byte(bag, b + 2, ban.entry.action != 0 ? 1 : 0);
    put_int(bag, b + 3, ban.entry.period);
    put_uint(bag, b + 4, static_cast<uint32_t>(ban.entry.expiry_time));
    put_text(bag, b + 5, ban.entry.address);
    put_text(bag, b + 6, ban.entry.mask);
    // The step equals the number of keys written above: the second ban starts at 11 and ends at
    // 17. Adding a key to an entry means changing this step and the readers together.
    b += 7;
  }
}

CParamBag MakeUserEntry(const client::user_info& user) {
  CParamBag entry;
  put_text(entry, 1, user.nick);
  put_byte(entry, 2, user.value_a);
  put_uint(entry, 3, user.value_b);
  put_uint(entry, 4, user.value_c);
  return entry;
}

void PutUserList(CParamBag& bag, const std::vector<client::user_info>& users) {
  put_int(bag, 4, count_of(users.size()));
  int key = 5;
  for (const client::user_info& user : users) put_bag(bag, key++, MakeUserEntry(user));
}

void PutUserChanges(CParamBag& bag, const client::user_changes& changes) {
  put_byte(bag, 4, changes.cleared ? 1 : 0);
  // When the list was cleared, keys 5 and 6 stay out even if the record holds changes, so a reader
  // must look at key 4 first.
  if (changes.cleared) return;
  CParamBag changed;
  put_int(changed, 1, count_of(changes.changed.size()));
  // Unlike the full list, the changed users are flattened into one bag with four keys each: the
  // first takes 2 to 5, the second 6 to 9.
  int key = 2;
  for (const client::user_info& user : changes.changed) {
    put_text(changed, key++, user.nick);
    put_byte(changed, key++, user.value_a);
    put_uint(changed, key++, user.value_b);
    put_uint(changed, key++, user.value_c);
  }
  CParamBag removed;
  put_int(removed, 1, count_of(changes.removed.size()));
  // The removed nicks go into a bag of their own, so numbering starts again at 2. Both bags are
  // nested even when their count is 0.
  key = 2;
  for (const std::string& nick : changes.removed) put_text(removed, key++, nick);
  put_bag(bag, 5, changed);
  put_bag(bag, 6, removed);
}

std::string ProfileFieldName(uint32_t field_id) {
  switch (field_id) {
    case control_profile_item::password: return "profile_password";
    case control_profile_item::email: return "profile_email";
    case control_profile_item::homepage: return "profile_homepage";
    case control_profile_item::country: return "profile_country_code";
    case control_profile_item::comment: return "profile_comment";
    case control_profile_item::extensions: return "profile_extensions";
    default: return {};
  }
}

std::pair<int, CParamBag> ProfileCommitReport(const std::string& room, const client::commit_result& result) {
  CParamBag bag;
  put_text(bag, 1, room);
  // The room was written before this test, so both outcomes name it.
  if (result.failures.empty()) return {NTF_ROOM_REQUEST_FAILED, bag};
  // The key counts the bags written, not the failures. Refused extensions in first place take keys
  // 2 and 3, and the next failure goes to key 4.
  int key = 2;
  for (const client::commit_failure& failure : result.failures) {
    if (failure.field_id == control_profile_item::extensions) {
      // The views show the extensions in two fields; both are marked.
      put_bag(bag, key++, field_bag(profile_extensions_first, failure.text));
      put_bag(bag, key++, field_bag(profile_extensions_second, failure.text));
    } else {
      put_bag(bag, key++, field_bag(ProfileFieldName(failure.field_id), failure.text));
    }
  }
  return {NTF_ROOM_CONFIG_REJECTED, bag};
}

std::pair<int, CParamBag> ConfigCommitReport(const std::string& room, const client::commit_result& result) {
  // The empty name decides three things together: whether key 1 holds the room, where the field
  // bags start, and which pair of codes is used.
  const bool server = room.empty();
  CParamBag bag;
  if (!server) put_text(bag, 1, room);
  int key = server ? 1 : 2;
  for (const client::commit_failure& failure : result.failures) {
    CParamBag field = field_bag(failure.config.key, failure.config.value);
    put_uint(field, 3, failure.code);
    put_bag(bag, key++, field);
  }
  // A partly refused commit still stored the rest: what of it is not in effect is told either way, marked
  // under key 4 so that it is not read as a refusal.
  for (const client::commit_notice& notice : result.not_in_effect) {
    // Numbering continues after the refusals: with one refused server parameter in key 1, the
    // first notice lands in key 2. Refusals carry key 3 and notices key 4, never both.
    CParamBag field = field_bag(notice.key, notice.text);
    put_uint(field, 4, 1);
    put_bag(bag, key++, field);
  }
  // Only refusals decide the code. A commit with notices alone returns the same code as one with
  // nothing to report, and the notices travel in its bag.
  if (result.failures.empty()) return {server ? NTF_SERVER_CONFIG_FAILED : NTF_ROOM_REQUEST_FAILED, bag};
  return {server ? NTF_SERVER_CONFIG_REJECTED : NTF_ROOM_CONFIG_REJECTED, bag};
}

int32_t ServerStateReply(CParamBag& bag, client::ctrl_snapshot* slot) {
  if (!slot) return empty_slot;
  client::server_state_info state;
  const int32_t r = client::sdk_get_server_state(slot, &state);
  // The bag is filled only after a successful read, so on any other result it stays as the caller
  // passed it.
  if (r == client::sdk_ok) PutServerState(bag, state);
  return r;
}

int32_t StatisticsReply(CParamBag& bag, client::ctrl_snapshot* slot) {
  if (!slot) return empty_slot;
  client::statistics_info statistics;
  const int32_t r = client::sdk_get_statistics(slot, &statistics);
  if (r == client::sdk_ok) PutStatistics(bag, statistics);
  return r;
}

int32_t OplistToBag(CParamBag& bag, client::ctrl_snapshot* slot) {
  if (!slot) return empty_slot;
  std::vector<client::oplist_entry> entries;
  const int32_t r = client::sdk_get_oplist(slot, entries, 0, -1);
  if (r == client::sdk_ok) PutOplist(bag, entries);
  return r;
}

int32_t BanlistToBag(CParamBag& bag, client::ctrl_snapshot* slot) {
  if (!slot) return empty_slot;
  int32_t count = 0;
  // The count is read first because the list call below needs it. If this read fails, the function
  // returns before touching the bag.
  const int32_t r = client::sdk_get_banlist_count(slot, &count);
  if (r != client::sdk_ok) return r;
  std::vector<client::ban_entry_ex> entries;
  client::sdk_get_banlist(slot, entries, 0, count);
  PutBanlist(bag, entries);
  return r;
}

}  // namespace pls
