#pragma once
// The control server's records of console sessions and rooms. Owned by pls_control_server's tables and
// touched only with its main lock held.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/packet.h"
#include "engine/utils.h"
#include "server/control/control_payloads.h"
#include "server/control_protocol/control_protocol.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace pls {

class config_file2;
class roles_manager;

// Session kinds, as the console names them in its hello.
enum : uint32_t {
  session_not_greeted = 0,
  session_local = control_session_kind::local,  // always connection id 0
  session_remote_full = control_session_kind::remote,
  session_remote_room = control_session_kind::remote_room,
};

// Subscription bits of a room in a session.
enum : uint32_t {
  subscribed_users = 1,
  subscribed_oplist = 2,
  subscribed_banlist = 4,
  subscribed_room_info = 8,
};

// Which authenticated sessions a push goes to. The room "" stands for the server's own settings and
// statistics, which every full-control session follows.
enum class recipient_class {
  full_control,                    // every full-control session
  room_followers,                  // every session that follows the room, whatever it follows of it
  room_followers_or_full_control,  // the room's followers; for room "" every full-control session
  room_info_followers,             // sessions that follow the room's info; for room "" full control
  user_list_followers,
  oplist_followers,
  banlist_followers,
};

// Connection ids: 0 is the local console; all ones (-1) is no console (the control interface, launch).
constexpr uint64_t local_console_cid = 0;
constexpr uint64_t no_console = ~uint64_t{0};

// A count read from a packet, bounded by the fields it has: absent fields read as empty (empty texts
// are not sent at all), but a forged count must not make a reader loop or reserve for nothing.
inline uint32_t bounded_count(const packet& p, uint32_t count) {
  return static_cast<uint32_t>(std::min<size_t>(count, p.fields.size()));
}

struct control_session_record {
  uint64_t cid = 0;
  uint32_t ssl_id = 0;  // TLS context of the connection; 0 for none
  uint32_t kind = session_not_greeted;
  std::string room;      // kind 4: the room as the console named it
  std::string peer;      // "address:port" of a remote console, for the log
  uint32_t address = 0;  // IPv4 address of a remote console, network order
  bool greeted = false;
  bool authenticated = false;
  bool login_pending = false;  // a login is being checked or waits out its delay
  // No place among the consoles not logged in: its hello, read already, is answered that the server is busy.
  bool refused_busy = false;
  // How a session finished as busy before its login was answered: its connection closed unanswered, the
  // answer written and the connection closed at once, or the answer waiting for the TLS handshake to end.
  enum class busy_answer : uint8_t { none, dropped, written, after_handshake };
  busy_answer told_busy = busy_answer::none;
  uint32_t failed_logins = 0;
  int64_t deadline = 0;        // monotonic seconds; 0 for the local session
  int64_t login_deadline = 0;  // monotonic seconds: a remote session not logged in by then is finished
  std::map<std::string, uint32_t, nocase_compare> subscriptions;
  // What the queues of its tenant of the answers budget hold (null until its first request): read, under the
  // control server's lock, by pushes made on any thread.
  std::shared_ptr<const std::atomic<size_t>> answers_queued;

  bool full() const { return authenticated && (kind == session_local || kind == session_remote_full); }
  bool room_session() const { return authenticated && kind == session_remote_room; }
};

struct control_room_record {
  control_room_info info;
  room_profile_record profile;
  statistics_record statistics;
  user_table users;
  config_file2* config = nullptr;  // owned by the rooms manager
  roles_manager* roles = nullptr;  // owned by the rooms manager
  std::string pending_password;
  int64_t pending_requester = -1;  // connection id of the console waiting for a start; -1 none
  uint32_t start_counter = 0;
};

using control_room_table = std::map<std::string, control_room_record, nocase_compare>;

// A TLS context with the number of its holders (being current counts as one).
struct ssl_context_entry {
  SSL_CTX* context = nullptr;
  uint32_t count = 0;
};

// One entry a ban list change sets, as its 124 carries it: where it stands, the id its commit sent (none
// for a new one) and the entry with the server's id.
struct banlist_set {
  uint32_t position = 0;
  uint64_t id_sent = 0;
  ban_list_item item;
};

}  // namespace pls
