#pragma once
// Snapshots: the console's handles on one kind of a session's server data (and of one room), with the
// local edits of the editable kinds. The control client creates and deletes them; the console holds a
// pointer between get and release. Every field below the constant ones is guarded by `mutex`; the
// client's handlers and the console's reads both take it.
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/client/payload_records.h"

namespace pls::client {

// Snapshot kinds: the console's own numbers (sdk_get_snapshot), not the data kinds of a fetch on the wire.
inline constexpr int32_t snapshot_kind_server_state = 1;
inline constexpr int32_t snapshot_kind_room_list = 2;
inline constexpr int32_t snapshot_kind_statistics = 3;
inline constexpr int32_t snapshot_kind_users = 4;
inline constexpr int32_t snapshot_kind_profile = 5;
inline constexpr int32_t snapshot_kind_config = 6;
inline constexpr int32_t snapshot_kind_oplist = 7;
inline constexpr int32_t snapshot_kind_banlist = 8;

// Snapshot flags.
inline constexpr int32_t snapshot_commit_at_once = 1;
inline constexpr int32_t snapshot_live = 2;

// Bits of the state read by sdk_get_snapshot_state.
inline constexpr int32_t snapshot_state_filled = 1;
inline constexpr int32_t snapshot_state_config_edited = 2;
inline constexpr int32_t snapshot_state_commit_pending = 4;
inline constexpr int32_t snapshot_state_fetch_pending = 8;

// A ban entry with an address and no mask covers that one address.
inline constexpr const char* single_address_mask = "255.255.255.255";
// Temporary ids of ban entries added in the console count down from here until the server gives ids.
inline constexpr uint64_t first_temporary_ban_id = static_cast<uint64_t>(-2);

// A profile item as the profile commits and pushes carry it: `id` is a control_profile_item.
struct profile_field {
  uint32_t id = 0;
  std::string value;
  bool operator==(const profile_field&) const = default;
};

struct oplist_entry {
  std::string nick;
  int32_t role = 0;
  oplist_entry() = default;
  oplist_entry(const char* n, int32_t r) : nick(n ? n : ""), role(r) {}
  oplist_entry(std::string n, int32_t r) : nick(std::move(n)), role(r) {}
  bool operator==(const oplist_entry&) const = default;
};

// Change records of live updates.
struct user_changes {
  bool cleared = false;
  std::vector<user_info> changed;
  std::vector<std::string> removed;
};
struct oplist_changes {
  std::vector<oplist_entry> set;
  std::vector<std::string> removed;
};
struct room_list_change {
  bool added_or_changed = false;
  room_info room;
};

// What a commit's answer says: the result, and per item what failed (only when the result is 0).
struct commit_failure {
  uint32_t code = 0;
  uint32_t field_id = 0;  // profile
  std::string text;       // profile value sent, op list nick
  int32_t role = 0;       // op list role sent
  config_value config;    // configuration as edited
  ban_entry_ex ban;       // ban entry as edited
};
// A value the server stored but cannot put in effect now (a web port another program holds), with the
// server's text saying why.
struct commit_notice {
  std::string key;
  std::string text;
};
struct commit_result {
  uint32_t result = 0;
  std::vector<commit_failure> failures;
  std::vector<commit_notice> not_in_effect = {};  // configuration answers only
};

class ctrl_snapshot {
 public:
  ctrl_snapshot(int32_t session_id, int32_t kind, std::string room, int32_t flags)
      : session_id(session_id), kind(kind), room(std::move(room)), flags(flags) {}
  virtual ~ctrl_snapshot() = default;
  ctrl_snapshot(const ctrl_snapshot&) = delete;
  ctrl_snapshot& operator=(const ctrl_snapshot&) = delete;

  bool commit_at_once() const { return (flags & snapshot_commit_at_once) != 0; }
  bool live() const { return (flags & snapshot_live) != 0; }
  // The editable kinds answer; the others have nothing.
  virtual bool has_edits() const { return false; }

  const int32_t session_id;
  const int32_t kind;
  const std::string room;
  const int32_t flags;
  bool filled = false;
  bool commit_pending = false;
  bool fetch_pending = false;
  std::mutex mutex;
};

struct server_state_snapshot final : ctrl_snapshot {
  using ctrl_snapshot::ctrl_snapshot;
  server_state_info data;
};

struct roomlist_snapshot final : ctrl_snapshot {
  using ctrl_snapshot::ctrl_snapshot;
  std::map<std::string, room_info> rooms;
};

struct statistics_snapshot final : ctrl_snapshot {
  using ctrl_snapshot::ctrl_snapshot;
  statistics_info data;
};

struct userlist_snapshot final : ctrl_snapshot {
  using ctrl_snapshot::ctrl_snapshot;
  user_map users;
};

class profile_snapshot final : public ctrl_snapshot {
 public:
  using ctrl_snapshot::ctrl_snapshot;
  bool has_edits() const override { return !edits.empty(); }
  void set_fields(const std::vector<profile_field>& fields, bool only_changed);
  // The server's data with the edits laid over it.
  profile_info applied() const;
  static void apply_field(profile_info& info, uint32_t id, const std::string& value);
  static std::string field_value(const profile_info& info, uint32_t id);

  profile_info data;
  std::map<uint32_t, std::string> edits;
};

class config_snapshot final : public ctrl_snapshot {
 public:
  using ctrl_snapshot::ctrl_snapshot;
  bool has_edits() const override { return !edits.empty(); }
  void set_values(const std::vector<std::pair<std::string, std::string>>& values, bool only_changed);
  // Each known key's record filled from the entry and stored as its edit; unknown keys get status 1.
  void resend_values(std::vector<config_value>& values);
  // The entries' type, value and flags (as status), a pending edit's value winning; unknown keys status 1.
  void get_values(std::vector<config_value>& values) const;

  config_map entries;
  std::map<std::string, config_value> edits;
};

// Op list: nicks are lower-cased on the way in and shown lower-cased.
class oplist_snapshot final : public ctrl_snapshot {
 public:
  struct edit {
    int32_t role = -1;
    bool removed = false;
    bool is_new = false;  // the nick was not on the list when the edit was made
  };
  struct entry {
    int32_t role = -1;
    bool linked = false;  // an edit of the same nick concerns it
  };

  using ctrl_snapshot::ctrl_snapshot;
  bool has_edits() const override { return !edits.empty(); }
  void set(const std::string& nick, int32_t role);
  void remove(const std::string& nick);
  // The entries become `server`'s, then the pending edits are laid over them again.
  void refill(const oplist_map& server);
  // Entries back as the server has them; the edits dropped.
  void restore();
  // The visible entries in nick order, edited roles shown.
  std::vector<oplist_entry> visible() const;
  std::optional<int32_t> role_of(const std::string& nick) const;

  std::map<std::string, entry> entries;
  std::map<std::string, edit> edits;
};

// Ban list: entries in list order; edits in the order they were made, each linked from its entry.
class full_banlist_snapshot final : public ctrl_snapshot {
 public:
  struct edit {
    bool removed = false;
    bool is_new = false;
    ban_entry_ex data;
  };
  using edit_list = std::list<edit>;
  struct item {
    ban_entry_ex server;  // the entry as the server has it (or as added, for a new one)
    std::optional<edit_list::iterator> link;
  };
  using item_list = std::list<item>;

  using ctrl_snapshot::ctrl_snapshot;
  bool has_edits() const override { return !edits.empty(); }

  // Adds or changes; a new entry's temporary id is written back to `in`.
  void add(ban_entry_ex& in, int32_t position);
  void remove(uint64_t id);
  // False (21) when the id is not present and visible.
  bool move(uint64_t& id, int32_t position, bool relative);
  void refill(const banlist& server);
  void reset();
  std::vector<ban_entry_ex> visible() const;
  std::optional<ban_entry_ex> find(uint64_t id) const;
  // 0-based among the visible entries; -1 when removed or absent.
  int32_t visible_position(uint64_t id) const;
  // Puts an entry at a visible position with an edit (new when its id is unknown) and keeps its id.
  void apply_entry(const ban_entry_ex& data, int32_t position);
  void drop_edits();

  item_list items;
  std::map<uint64_t, item_list::iterator> index;
  edit_list edits;
  uint64_t next_temporary_id = first_temporary_ban_id;

 private:
  bool is_visible(const item& i) const { return !(i.link && (*i.link)->removed); }
  item_list::iterator position_iterator(int32_t position);
  void normalize(ban_entry& entry) const;
};

}  // namespace pls::client
