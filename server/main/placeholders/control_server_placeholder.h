#pragma once
// Stand-in for the control server until it is built: it implements the interfaces the rooms manager and
// the room server call (doing nothing, refusing every change), takes the console connections that the
// main server hands over inside a tls_connection and records their events (3001 with the hello, then
// later plaintext bytes as event_console_bytes, within the stand-ins' bounded record), and the local
// console's messages as 3001 for connection id 0. It never answers a console. Its one real duty is the hourly expiry of the rooms' bans, so bans end on time.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "server/rooms/listener_status.h"
#include "server/main/console_link/ipc_interface.h"
#include "server/main/placeholders/placeholder_server.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/server_manager.h"

namespace pls {

class profile_manager;
class pls_main_server;
class pls_server;
class pls_control_server : public placeholder_server,
                           public pls_control,
                           public pls_notification,
                           public manager_sink,
                           public ipc_control_target {
 public:
  static constexpr int32_t event_console_hello = 3001;
  // The local console's control session.
  static constexpr uint64_t local_console_cid = 0;
  static constexpr int32_t event_console_bytes = 0x50000002;

  pls_control_server(const std::string& profile_folder, server_manager* rooms, profile_manager* profiles);
  ~pls_control_server() override = default;

  void set_main_server_context(const listener_status& status, pls_main_server* main, pls_server* room_server);
  // Starts the server's threads.
  void allow_remote_connections();
  void set_ipc(ipc_interface* link);
  // True when the console connection of `cid` is held inside a TLS wrapper.
  bool holds_tls_connection(uint64_t cid);
  listener_status last_listener_status();

  // pls_control: nothing is built behind it yet, so every change is refused.
  bool set_room_config(const std::string& room, const std::vector<std::pair<std::string, std::string>>& values,
                       std::vector<std::string>& errors) override;
  int32_t add_oplist_entries(const std::string& room, const std::vector<oplist_record>& entries,
                             std::vector<int32_t>& results) override;
  int32_t delete_oplist_entries(const std::string& room, const std::vector<std::string>& nicks) override;
  void clear_oplist(const std::string&) override {}
  void add_banlist_entries(const std::string&, const ban_record&, uint32_t) override {}
  void remove_matching_bans(const std::string&, const std::string&, std::vector<std::string>&) override {}
  void clear_banlist(const std::string&) override {}

  // pls_notification: there are no consoles to tell; the listener state is kept for tests.
  void new_version_available(uint8_t, uint8_t, uint32_t) override {}
  void listeners_changed(const listener_status& status) override;
  void room_start_result(const std::string&, uint32_t, uint32_t, uint32_t) override {}
  void room_state_changed(const std::string&, uint32_t, uint32_t) override {}
  void room_statistics_changed(const std::string*, uint32_t, const statistics_record&) override {}
  void room_user_changed(const std::string&, uint32_t, const std::map<std::string, user_record>&) override {}
  void room_profile_changed(const std::string&) override {}
  void room_profile_result(const std::string&, uint64_t, uint32_t) override {}
  bool oplist_received(const std::string&, const oplist_map&, int32_t, const std::string&) override {
    return true;
  }
  void account_change_result(const std::string&, uint64_t, uint32_t) override {}

  // ipc_control_target: the local console's messages are recorded as events for connection id 0.
  void post_ipc_packet(const std::string& message) override;
  void on_ipc_opened() override {}
  void on_ipc_closed() override {}

  // manager_sink
  void process_manager_message(const std::string&) override {}
  // Removes the expired bans of every room (the roles managers save their lists by themselves). Runs with
  // the rooms manager's notification mutex held and takes its rooms mutex and each ban list's in turn.
  void hourly_task() override;

 private:
  server_manager* rooms_;
  std::mutex status_mutex_;
  listener_status status_;
  bool started_ = false;
};

// The console connection inside the TLS wrapper: plaintext in, and the tunnel's framing out.
class pls_control_connection {
 public:
  pls_control_connection(uint64_t cid, const sockaddr_in& remote, tcp_server* owner, int32_t state);
  void on_data(const char* data, int32_t size);
  // Puts the length (u32 little-endian) in front of a non-empty message: the frame of the TLS tunnel.
  bool tls_hook(std::string& message) {
    frame_packet(message);
    return true;
  }
  static void frame_packet(std::string& message);

 private:
  uint64_t cid_;
  placeholder_server* owner_;  // null when the owner is no stand-in: input is dropped
};

}  // namespace pls
