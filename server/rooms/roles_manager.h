#pragma once
// One room's roles: the op list (with its revision agreed with the Central Server and the file
// "oplist.adv"), the owners named by the Central Server, the ban list (file "banlist.adv") and the queue
// of op list changes still to be confirmed by the Central Server.
// Called from the room server's work thread, the control and web servers' threads, the room's Central
// Server client and SERVER_MANAGER_THREAD. Two independent mutexes, the op list mutex and the ban list
// mutex; no operation holds both, and each public operation holds its mutex for its whole run.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/hand_edit_guard.h"
#include "platform/ranked_mutex.h"
#include "server/rooms/ban_list.h"

namespace pls {

class config_file;

enum user_role : int32_t {
  ROLE_USER = 0,
  ROLE_FRIEND = 1,
  ROLE_OPERATOR = 2,
  ROLE_OPPLUS = 3,
  ROLE_OWNER = 4,
};

// The role words of op list files, chat commands and consoles, with their numbers.
struct role_entry {
  const char* name;
  int32_t role;
};
inline constexpr role_entry role_table[] = {
    {"USER", ROLE_USER},     {"FRIEND", ROLE_FRIEND}, {"OPERATOR", ROLE_OPERATOR},
    {"OPPLUS", ROLE_OPPLUS}, {"OWNER", ROLE_OWNER},
};

// "FRIEND", "OPERATOR", "OPPLUS", "OWNER", "USER" (exact case) to their numbers; -1 for anything else.
int32_t role_from_name(const std::string& name);
// Every role word -> its number, as the chat command manager takes them.
std::map<std::string, int> role_names();

struct oplist_record {
  std::string nick;
  int32_t role = ROLE_USER;
};

// One entry of a change report; a removed nick carries role -1 in synchronisation reports.
struct oplist_change {
  std::string nick;
  int32_t role = ROLE_USER;
  bool removed = false;
};

// One change waiting for the Central Server; an empty nick stands for no item.
struct oplist_sync_item {
  bool removed = false;
  std::string nick;
  int32_t role = ROLE_USER;
  bool empty() const { return nick.empty(); }
};

// Upper-cased nick -> role, in byte order.
using oplist_map = std::map<std::string, int32_t>;
// Nick -> change.
using oplist_changes = std::map<std::string, oplist_change>;

// What "oplist.adv" holds, as its reader understands it.
struct oplist_file_content {
  oplist_map oplist;
  int32_t revision = 0;
  uint64_t stored_hash = 0;
  bool require_cache = false;  // in: the room key's value; cleared by a REVISION or HASH line
  bool error = false;          // a line the reader does not accept
  size_t bad_lines = 0;        // how many such lines
  std::string first_bad_line;  // the first of them, as read
};
// Reads the text of "oplist.adv" into `content` (whose require_cache the caller sets first); applies no
// hash check.
void parse_oplist_text(const std::string& text, oplist_file_content& content);

// The hash of an op list at a revision: 0 for an empty list, else FNV-1a 64 over the revision in
// decimal followed by every nick in map order.
uint64_t oplist_hash_of(const oplist_map& oplist, int32_t revision);

class roles_manager {
 public:
  // Why an op list change was refused: the code beside the nick in the server's answer.
  static constexpr uint32_t oplist_bad_nick = 201;
  static constexpr uint32_t oplist_bad_role = 202;
  // What the log line of a kept hand edit of a list file tells: the ways of changing a list that last.
  static constexpr const char* how_to_change_lists =
      "to change the list so that it stays, stop the server and edit the file, or change it while the server "
      "runs with the console or plctl --local oplist set|remove, banlist add|remove";

  // Loads "banlist.adv" and then "oplist.adv" from `folder`. `room_config` is the room's store, not
  // owned; it may be null (then the require-cache key is neither read nor written).
  roles_manager(const std::string& folder, config_file* room_config);
  // Sweeps expired bans and saves the ban list when it changed. Unconfirmed op list changes are lost.
  ~roles_manager();
  roles_manager(const roles_manager&) = delete;
  roles_manager& operator=(const roles_manager&) = delete;

  // ---- roles and op list
  int32_t get_role(const std::string& nick);
  bool is_owner(const std::string& nick);
  bool is_op(const std::string& nick);
  void set_owners(const std::string& list);
  void set_op(const oplist_record& record);
  void remove_op(const std::string& nick);
  void get_oplist(oplist_map& out);
  void get_oplist_page(std::vector<oplist_record>& out, int32_t start, int32_t count);
  int32_t oplist_size();
  // The op list as the control protocol's op list payload.
  void export_oplist(std::string& out);
  // Re-reads "oplist.adv" and reports what differs from the list held before.
  void reload_oplist(oplist_changes& out);
  // Re-reads "oplist.adv" without a report.
  void reload_oplist();
  // Gives a nick already on the op list another role (a role word of role_table); false when the nick
  // is not listed or the word names no role. Memory only: nothing is saved or queued for the Central
  // Server.
  bool change_op_role(const std::string& nick, const std::string& role);
  bool oplist_empty();
  // Writes the op list now, changes the Central Server has yet to confirm included: while any wait, the
  // file holds the local list in the form the next sign-on hands to the Central Server (the room's
  // require-cache key is written first). False when a file could not be written; the list in memory
  // stays as it is and flush_oplist tries again.
  bool persist_oplist();
  // Sets and removes the nicks of `changes` (keyed by nick) and writes the list as persist_oplist does,
  // in one step under the list's lock. When a file cannot be written, the list, the changes waiting for
  // the Central Server and the room's require-cache key are put back as they were, and false returned:
  // a failed write changes nothing.
  bool commit_oplist(const oplist_changes& changes);
  // Writes the op list when an earlier write failed; true when nothing is left unwritten.
  bool flush_oplist();
  static const char* role_name(int32_t role);

  // ---- op list synchronisation with the Central Server
  int32_t get_oplist_revision();
  oplist_sync_item next_oplist_sync_item(bool wait);
  // True when nothing is left to send.
  bool sync_oplist(const oplist_map& received, int32_t revision, const std::string& status, oplist_changes& report);

  // ---- ban list
  // `address` is the user's IPv4 address in network byte order.
  bool is_banned(const std::string& nick, uint32_t address);
  bool match_nick_rules(const std::string& nick);
  static int32_t check_ban_record(const ban_record& record);
  // True for a new entry (id and expiry written back), false for an update of an existing id.
  bool add_ban(ban_list_item& item, uint32_t& position);
  // Removes `removed` (every entry when `clear`), then adds each edit as add_ban does (its item and
  // position written back), and writes the file, in one step under the list's lock. When the file
  // cannot be written the list is put back as it was and false returned: a failed write changes nothing.
  struct ban_edit {
    uint32_t position = 0;
    ban_list_item item;
  };
  bool commit_bans(bool clear, const std::set<uint64_t>& removed, std::vector<ban_edit>& edits);
  void remove_ban(uint64_t id);
  bool get_ban(uint64_t id, uint32_t* position, ban_list_item* item);
  void clear_banlist();
  int32_t banlist_size();
  void get_banlist_page(std::vector<ban_list_item>& out, int32_t start, int32_t count);
  void copy_banlist(ban_list& out);
  void find_bans(const std::string& filter, std::vector<std::string>& lines, std::list<uint64_t>& ids);
  void export_banlist(std::string& out);
  void expire_bans(std::vector<uint64_t>& expired);
  // Writes the ban list when it changed; true when nothing is left unwritten.
  bool flush_banlist();
  // Re-reads "banlist.adv"; changes not yet written are lost.
  void reload_banlist();
  // The edits below change the list in memory and mark it changed; they save nothing. The rule keeps
  // the expiry it carries, and gets the next entry id.
  void append_ban(const ban_record& record);
  // A nick ban (deny, no address, no expiry); false unless the nick is 1 to 39 letters a-z, A-Z,
  // digits and "_".
  bool ban_nick(const std::string& nick);
  // `position` -1 appends, 0 to banlist_size() inserts before that place; false for any other.
  bool insert_ban(const ban_record& record, int32_t position);
  // Moves an entry. Absolute: to `position`, -1 to banlist_size() - 1 (-1: the last place). Relative:
  // by `position` places, stopping at the first and the last place (0 moves nothing but still counts
  // as a change). False for an unknown id or an absolute place out of range.
  bool move_ban(uint64_t id, int32_t position, bool absolute);

  // ---- for tests and the rooms manager
  int32_t revision();
  bool require_cache();
  size_t sync_queue_size();
  bool banlist_changed();
  const std::string& folder() const { return folder_; }

 private:
  // Op list mutex held by the caller. False when the file could not be written.
  bool save_oplist();
  bool persist_locked();
  // Op list mutex held by the caller; they save nothing. drop_op: false for a nick not listed.
  void put_op(const oplist_record& record);
  bool drop_op(const std::string& nick);
  void load_oplist();
  uint64_t oplist_hash() const { return oplist_hash_of(oplist_, revision_); }
  void queue_change(bool removed, const std::string& nick, int32_t role);
  void clear_sync_state();
  void set_require_cache_key(bool on);
  bool sync_first_answer(oplist_map received, int32_t revision, oplist_changes& report);
  bool sync_confirmation(int32_t revision, const std::string& status, oplist_changes& report);

  // Ban list mutex held by the caller. False when the file could not be written.
  bool save_banlist();
  // Copies the ban list file to its backup; false (logged) when it cannot.
  bool keep_banlist_backup();
  void load_banlist();
  struct ban_slot {
    ban_list::iterator item;
    uint64_t rank;  // orders the entry for the matcher as in the list
  };
  using ban_slots = std::map<uint64_t, ban_slot>;
  void erase_ban(ban_slots::iterator slot);
  // add_ban with the ban list mutex held by the caller.
  bool put_ban(ban_list_item& item, uint32_t& position);
  void sweep_expired(std::vector<uint64_t>* expired);
  uint64_t rank_before(ban_list::iterator at);
  // Puts a rule before `before` with the next entry id, indexed for the matcher.
  void insert_ban_before(ban_list::iterator before, const ban_record& record);
  void renumber_bans();

  std::string folder_;  // ends with "/"
  config_file* room_config_;

  ranked_mutex oplist_mutex_{lock_rank::oplist};
  oplist_map oplist_;
  std::set<std::string> owners_;
  int32_t revision_ = 0;
  bool require_cache_ = false;
  std::deque<oplist_sync_item> sync_queue_;
  bool sync_started_ = false;
  bool sync_ready_ = false;
  bool oplist_save_due_ = false;  // the last write failed
  hand_edit_guard oplist_edits_;  // the file as last read or written

  ranked_mutex banlist_mutex_{lock_rank::banlist};
  ban_list bans_;
  ban_slots ban_ids_;
  uint64_t next_ban_id_ = 1;
  bool banlist_changed_ = false;
  // The file holds lines the reader did not take: the next save first copies it beside itself, so
  // what a person wrote is not lost.
  bool banlist_backup_due_ = false;
  hand_edit_guard banlist_edits_;  // the file as last read or written
  ban_matcher matcher_;
};

}  // namespace pls
