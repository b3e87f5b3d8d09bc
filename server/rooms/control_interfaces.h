#pragma once
// What the rooms and the room server need of the control server: its operation interface (edits that
// must be saved and pushed to the consoles) and its notification interface (room events for the
// consoles). The control server implements both; callers keep plain pointers to them.
// Every operation of pls_control takes the control server's main lock.
#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/rooms/ban_list.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/user_record.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace pls {

// Ten counters a room (or the whole server) reports every 10 s: bytes in/out of the client connections,
// bytes in/out of the media relay, visits, 0, current input/output bandwidth, peak input/output bandwidth.
struct statistics_record {
  uint64_t values[10] = {};

  bool operator==(const statistics_record&) const = default;
};

// The state of the main server's listeners (server/rooms/listener_status.h).
struct listener_status;

class pls_control {
 public:
  // A room's state as get_room_state gives it.
  enum : uint32_t { state_offline = 1, state_connecting = 2, state_online = 3 };

  virtual ~pls_control() = default;

  // Commits configuration values of a room as a console's commit would (through the settable-parameter
  // schema); true when every value was accepted.
  virtual bool set_room_config(const std::string& room, const std::vector<std::pair<std::string, std::string>>& values,
                               std::vector<std::string>& errors) = 0;
  // 0 done; -1 unknown room; 1 room offline; another non-zero value for a failure.
  virtual int32_t add_oplist_entries(const std::string& room, const std::vector<oplist_record>& entries,
                                     std::vector<int32_t>& results) = 0;
  virtual int32_t delete_oplist_entries(const std::string& room, const std::vector<std::string>& nicks) = 0;
  // Re-reads the room's op list from its file and tells the room server about the changed roles.
  virtual void clear_oplist(const std::string& room) = 0;
  // Commits the rule at `position` (0 = top) of a started room's ban list and tells the consoles.
  virtual void add_banlist_entries(const std::string& room, const ban_record& record, uint32_t position) = 0;
  // Removes every rule whose lower-cased file line contains the lower-cased filter; returns those lines.
  virtual void remove_matching_bans(const std::string& room, const std::string& filter,
                                    std::vector<std::string>& removed) = 0;
  virtual void clear_banlist(const std::string& room) = 0;

  // --- the web administration's entry points. Until a control server implements them they refuse:
  // no TLS context (so no web connection), only loopback trusted, no room known, nothing changed.

  // The current TLS context with its reference count raised; false when there is none.
  virtual bool acquire_ssl_context(uint32_t& id, SSL_CTX*& context) {
    (void)id;
    (void)context;
    return false;
  }
  virtual void release_ssl_context(uint32_t id) { (void)id; }
  // `address` in network byte order: loopback always, otherwise only the listed addresses (an empty
  // list admits loopback only).
  virtual bool is_trusted_address(uint32_t address) { return address == htonl(INADDR_LOOPBACK); }
  // False for an unknown room; otherwise its state.
  virtual bool get_room_state(const std::string& room, uint32_t& state) {
    (void)room;
    (void)state;
    return false;
  }
  // Sets each named parameter that the schema knows and may change to its default; false: unknown room.
  virtual bool restore_room_config(const std::string& room, const std::vector<std::pair<std::string, std::string>>& names) {
    (void)room;
    (void)names;
    return false;
  }
  // -1 unknown room; 1 or 2 the room's state refuses op list changes; 0 done (an old nick that is not in
  // the list is no error).
  virtual int32_t update_oplist_entry(const std::string& room, const std::string& old_nick, const oplist_record& entry) {
    (void)room;
    (void)old_nick;
    (void)entry;
    return -1;
  }
  // Inserts a ban rule at `position` (negative: after the last); -1 unknown or unavailable room, 0 done,
  // another value when the rule was refused.
  virtual int32_t insert_banlist_entry(const std::string& room, const ban_record& record, int32_t position) {
    (void)room;
    (void)record;
    (void)position;
    return -1;
  }
  // -1 unknown or unavailable room; 1 no rule with that id; 0 done.
  virtual int32_t update_banlist_entry(const std::string& room, uint64_t id, const ban_record& record) {
    (void)room;
    (void)id;
    (void)record;
    return -1;
  }
  // Absolute: a negative position is the last; relative: offset 0 changes nothing, the target is the
  // rule's index plus the offset, at least 0. -1 unknown or unavailable room; 1 no rule with that id; 0.
  virtual int32_t move_banlist_entry(const std::string& room, uint64_t id, int32_t position, bool absolute) {
    (void)room;
    (void)id;
    (void)position;
    (void)absolute;
    return -1;
  }
  // Unknown ids are ignored; -1 unknown or unavailable room; 0.
  virtual int32_t delete_banlist_entries(const std::string& room, const std::set<uint64_t>& ids) {
    (void)room;
    (void)ids;
    return -1;
  }
};

class pls_notification {
 public:
  virtual ~pls_notification() = default;

  virtual void new_version_available(uint8_t major, uint8_t minor, uint32_t build) = 0;
  virtual void listeners_changed(const listener_status& status) = 0;
  // result: 1 stopped, 2 connecting, 3 signed on; kind: the reason of a stop.
  virtual void room_start_result(const std::string& room, uint32_t requester, uint32_t result, uint32_t kind) = 0;
  virtual void room_state_changed(const std::string& room, uint32_t status, uint32_t count) = 0;
  // room null: the whole server.
  virtual void room_statistics_changed(const std::string* room, uint32_t requester,
                                       const statistics_record& statistics) = 0;
  virtual void room_user_changed(const std::string& room, uint32_t requester,
                                 const std::map<std::string, user_record>& changes) = 0;
  virtual void room_profile_changed(const std::string& room) = 0;
  virtual void room_profile_result(const std::string& room, uint64_t request_key, uint32_t result) = 0;
  // The Central Server's op list for a room: runs roles_manager::sync_oplist, pushes the change report
  // and returns its result (true: nothing left to send; also true for a room it does not know).
  virtual bool oplist_received(const std::string& room, const oplist_map& received, int32_t revision,
                               const std::string& status) = 0;
  virtual void account_change_result(const std::string& room, uint64_t cid, uint32_t success) = 0;
};

}  // namespace pls
