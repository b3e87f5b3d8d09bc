#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/admission_table.h"
#include "engine/tcp_server.h"
#include "platform/ranked_mutex.h"
#include "server/control/main_server_link.h"
#include "server/rooms/listener_status.h"

namespace pls {

class tcp_listener_group;
class server_manager;
class profile_manager;
class picture_cache;
class commands_manager;
class traffic_stats;
class pls_web_server;
class pls_server;
class pls_control_server;
class ipc_interface;
class byte_budget;
class profile_lock;

// The server's top object: creates, starts, stops and frees every long-lived server object, owns the
// listening ports through the process's listener group, and sorts each main-port connection by its
// first message, handing the socket to the room server or (console hello) to the control server.
// Its socket thread frames the pending connections; its work thread runs hand-offs, listener changes
// and the 60-second check; the listener group's thread calls on_accepted_socket.
class pls_main_server : public tcp_server, public main_server_link {
 public:
  static constexpr uint16_t main_listener_id = 0;
  static constexpr uint16_t web_listener_id = 1;
  static constexpr int64_t first_message_timeout_s = 60;
  static constexpr int64_t check_period_s = 5;
  static constexpr int32_t event_internal_request = 2004;
  static constexpr uint32_t request_main_listener = 400;
  static constexpr uint32_t request_listener_notice = 402;  // tell the consoles the listeners' state
  // Room server event carrying a client's first message (a console's goes as the control server's own
  // pls_control_connection::event_packet).
  static constexpr int32_t room_event_first_message = 0;
  // What all connections that have not sent their first message may hold together (each holds at most
  // pls_main_connection::max_bytes_before_first_message): room for hundreds of hellos under way at once,
  // while a crowd of clients that never finish one cannot grow the server's memory past it.
  static constexpr size_t max_bytes_before_first_messages = 16 * 1024 * 1024;
  // Connections without a first message, from one address and in all (the total also within a quarter
  // of the descriptor limit). One more from an address at its cap is closed at once; a full table closes
  // the oldest of the /24 network holding the most instead, so a crowd cannot keep everyone out. Both are
  // logged with their count.
  static constexpr size_t max_pending_per_address = 16;
  static constexpr size_t max_pending = 4096;
  // While the table is more than half full, a connection that has sent nothing for this long is closed:
  // a client sends its first message as soon as it is connected.
  static constexpr int64_t silent_timeout_s = 10;

  explicit pls_main_server(tcp_listener_group* group);
  ~pls_main_server() override;

  // Each step logs its own failure and start-up goes on, except the room server's: without its key there
  // is no room server, and the start returns false (the caller stops and exits with an error).
  bool start(const std::string& profile_folder, const std::string& config_path, bool quiet,
             const std::string& commands_path, bool service_mode, const uint32_t* server_id);
  void detach_listeners();
  void stop();
  // The hold on the profile folder the server was started on (it must outlive the server): the
  // 5-second check logs once when that folder is gone, since nothing written from then on is kept.
  void watch_profile(const profile_lock* lock) { profile_lock_ = lock; }

  // main_server_link
  void request_main_listener_update() override;
  std::string update_web_listener() override;
  uint16_t add_room_port(uint16_t port, const std::string& room) override;
  void remove_room_port(uint16_t port, const std::string& room) override;
  uint32_t interface_address();

  // tcp_server
  void on_thread_started(uint32_t thread_id) override;
  void on_accepted_socket(uint16_t listener_id, int handle, const sockaddr_in& remote) override;
  bool accept_connection(tcp_connection_proto* connection) override;
  void on_timer() override;
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;

  // For the control server, the process and tests.
  listener_status get_listener_status();
  pls_server* room_server() const { return room_server_.get(); }
  pls_control_server* control_server() const { return control_server_.get(); }
  pls_web_server* web_server() const { return web_admin_.get(); }
  server_manager* rooms_manager() const { return rooms_manager_.get(); }
  size_t pending_count();
  // The budget the connections without a first message share, and what they hold of it now.
  std::shared_ptr<byte_budget> waiting_bytes() const { return waiting_bytes_; }
  size_t bytes_before_first_messages() const;
  // Other caps on connections without a first message (tests use small ones).
  void set_pending_caps(size_t per_address, size_t total);
  // A pending connection received its first bytes (its socket thread).
  void note_first_bytes(uint64_t cid);

 private:
  bool init_local_listener(bool service_mode);
  // Writes who holds the local link (pid, main port, profile) into its marker when that changed, so a
  // second server, a script or a console can name this one.
  void describe_local_link();
  // The room server's private key (DER): the built-in one, or the file the global key names (a path in
  // the profile folder unless absolute); false (logged) when that file cannot be read.
  bool load_room_server_key(std::string& der);
  // At start with the web administration on: logs why its port cannot serve when no TLS context is ready.
  void log_web_without_certificate();
  uint16_t apply_main_listener();
  // Binds, moves or drops the web listener as the settings say; its bound port, 0 when it has none.
  uint16_t apply_web_listener();
  // What the log and an answer call the web listener: the setting and the file that decide its port.
  std::string web_listener_settings();
  void store_web_status(uint16_t bound);
  using successor_factory = std::function<std::unique_ptr<tcp_connection_proto>(const sockaddr_in& remote)>;
  // Moves the connection of `cid` into the one `make` builds for `target`, then queues the first message there
  // as `event` with the bytes that followed it; false when the cid is gone or the move failed (then dropped).
  // A `send_queue_limit` other than 0 is the moved connection's own from then on.
  bool hand_over(uint64_t cid, const std::string& data, tcp_server& target, int32_t event,
                 const successor_factory& make, size_t send_queue_limit = 0);
  void hand_to_room_server(const std::string& data, uint64_t cid);
  void hand_to_control_server(const std::string& data, uint64_t cid);
  void on_undetermined_close(uint64_t cid);
  void on_connection_closed(uint64_t cid);
  void on_internal_request(const std::string& data);
  void on_listener_notification(const std::string& data);
  // Takes the connection of `cid` out of the table into `target` (which receives the socket); false
  // when the cid is gone or its client sent more than can be carried over.
  bool move_connection(uint64_t cid, tcp_connection_proto& target, std::string& following);
  void notify_listeners();
  void stop_components();
  // Logs once that the profile folder is gone, and what to do.
  void check_profile_in_place();
  static int64_t now_seconds();

  ranked_mutex thread_ids_mutex_{lock_rank::thread_ids};
  std::vector<uint32_t> thread_ids_;
  struct pending_entry {
    int64_t since = 0;   // seconds
    bool silent = true;  // nothing received yet
  };
  // Under pending_mutex_: the caps' verdict (the table counts refusals and evictions for the log); an evicted
  // connection is out of the table and is closed by the caller.
  admission_table::outcome add_pending(uint64_t cid, uint32_t address);
  // Takes the entry out; false when there was none.
  bool erase_pending(uint64_t cid);
  void log_pending_caps();

  ranked_mutex pending_mutex_{lock_rank::main_pending};
  std::map<uint64_t, pending_entry> pending_;
  admission_table pending_caps_{{.total = max_pending, .per_address = max_pending_per_address}};
  // Shared with the connections, which may be freed after the server when a listener registers one late.
  std::shared_ptr<byte_budget> waiting_bytes_;
  int64_t next_tick_ = 0;
  const profile_lock* profile_lock_ = nullptr;
  std::string profile_folder_;
  bool profile_gone_logged_ = false;

  std::unique_ptr<server_manager> rooms_manager_;
  std::unique_ptr<profile_manager> profile_cache_;
  std::unique_ptr<picture_cache> picture_cache_;
  std::unique_ptr<commands_manager> commands_;
  std::unique_ptr<traffic_stats> traffic_;
  ranked_mutex status_mutex_{lock_rank::main_status};  // the block is read by other threads for status
  listener_status listener_status_;
  std::unique_ptr<pls_web_server> web_admin_;
  // The web server as the listener group's thread sees it: set once it exists, cleared as it stops.
  std::atomic<pls_web_server*> web_target_{nullptr};
  // The installation identity, copied at start: a caller's array may not outlive the start (a service's
  // start handler returns while the rooms sign on).
  uint32_t server_id_[4] = {};
  bool service_mode_ = false;
  bool quiet_ = false;  // no console: a daemon or a service
  std::unique_ptr<pls_server> room_server_;
  std::unique_ptr<pls_control_server> control_server_;
  std::unique_ptr<ipc_interface> local_link_;
  std::string link_note_;  // what describe_local_link last wrote into the link's marker

  tcp_listener_group* listener_group_;
  ranked_mutex listener_mutex_{lock_rank::main_listeners};
  bool main_listener_added_ = false;
  uint16_t main_listener_port_ = 0;
  bool web_listener_added_ = false;
  uint16_t web_listener_port_ = 0;
  std::map<uint16_t, std::set<std::string>> room_ports_;
};

}  // namespace pls
