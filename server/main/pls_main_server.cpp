/*
 * Accepts sockets for the main, web and room ports, waits for the first message of each main or
 * room connection, and moves the socket to the room or control server by the event that message
 * produced. Web sockets go straight to the web administration. A cid stays in pending_ until its
 * first event, so later events for it are dropped, and the timer asks to close connections that
 * wait too long. Listener changes come as internal events, which update the shared status and
 * inform the control server. start builds the components in the order they depend on each other;
 * the destructor stops them all before releasing them.
 */
#include "server/main/pls_main_server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/ssl_setup.h"
#include "engine/tcp_listener_group.h"
#include "engine/traffic_stats.h"
#include "engine/utils.h"
#include "platform/profile_lock.h"
#include "platform/ranked_mutex.h"
#include "server/central/central_messages.h"
#include "server/console_link/ipc_interface.h"
#include "server/console_link/link_holder.h"
#include "server/control/pls_control_connection.h"
#include "server/control/pls_control_server.h"
#include "server/main/pls_main_connection.h"
#include "server/room_server/central_factory.h"
#include "server/room_server/commands/commands_manager.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/pls_tcp_connection.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"
#include "server/tls/tls_connection.h"
#include "server/web/http_connection.h"
#include "server/web_admin/pls_web_server.h"

namespace pls {

namespace {

std::string cid_text(uint64_t cid) { return std::to_string(cid); }

uint16_t as_port(int value) { return static_cast<uint16_t>(value); }

}  // namespace

pls_main_server::pls_main_server(tcp_listener_group* group)
    : tcp_server(false),
      waiting_bytes_(std::make_shared<byte_budget>(max_bytes_before_first_messages)),
      listener_group_(group) {
  config_params::build_table();
  rlimit descriptors{};
  // The total is a quarter of the soft descriptor limit, at least 1 and at most max_pending: a
  // limit of 1024 allows no more than 256 waiting connections. If the limit is infinite or cannot
  // be read, pending_caps_ keeps the caps it was built with.
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
    pending_caps_.set_caps({.total = std::min<size_t>(max_pending, std::max<size_t>(descriptors.rlim_cur / 4, 1)),
                            .per_address = max_pending_per_address});
}

// Everything is stopped first, so no thread uses a component while it goes. The three servers are
// released before the caches, the rooms manager, the traffic counters and the commands, because
// they were given raw pointers to those.
pls_main_server::~pls_main_server() {
  stop();
  if (local_link_) {
    // The control server keeps no pointer to a link that is gone.
    if (control_server_) control_server_->set_ipc(nullptr);
    local_link_.reset();
    LOG(LOG_MAIN, "Local listener: stopped");
  }
  room_server_.reset();
  web_admin_.reset();
  control_server_.reset();
  LOG(LOG_MAIN, "Main server: stopped");
  profile_cache_.reset();
  picture_cache_.reset();
  rooms_manager_.reset();
  traffic_.reset();
  commands_.reset();
  std::vector<uint32_t> ids;
  {
    // The ids are copied so that ssl_thread_cleanup runs without the mutex held; ssl_cleanup comes
    // after the last of them.
    std::lock_guard<ranked_mutex> lock(thread_ids_mutex_);
    ids = thread_ids_;
  }
  for (uint32_t id : ids) ssl_thread_cleanup(id);
  ssl_cleanup();
}

int64_t pls_main_server::now_seconds() { return static_cast<int64_t>(clock_ms() / 1000); }

// Opens the ports before the room server exists, because that server is built with the main port.
// Returns false only when the room server's key cannot be read or its constructor throws; a failed
// local link is logged, an unbound port goes into the status, and start carries on. After a false
// return the components made so far stay until the destructor.
bool pls_main_server::start(const std::string& profile_folder, const std::string& config_path, bool quiet,
                            const std::string& commands_path, bool service_mode, const uint32_t* server_id) {
  clock_init();
  net_startup();
  ssl_init();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  tzset();

  service_mode_ = service_mode;
  quiet_ = quiet;
  profile_folder_ = profile_folder;
  if (server_id) std::copy(server_id, server_id + 4, server_id_);

  rooms_manager_ = std::make_unique<server_manager>(profile_folder, config_path, quiet);
  profile_cache_ = std::make_unique<profile_manager>(profile_folder, server_id_, central_message::server_profile);
  picture_cache_ = std::make_unique<picture_cache>(profile_folder);
  control_server_ = std::make_unique<pls_control_server>(profile_folder, rooms_manager_.get(), profile_cache_.get());

  commands_ = std::make_unique<commands_manager>(commands_path, role_names());
  commands_->register_actions();
  commands_->load();

  traffic_ = std::make_unique<traffic_stats>();
  // Id 0 stays free for the local console's session.
  traffic_->next_cid();

  config_file2* config = rooms_manager_->global_config();

  // A failure is not fatal: on_timer tries again at each check while there is no link.
  if (init_local_listener(service_mode_)) {
    LOG(LOG_MAIN, "Local listener: initialized");
  } else {
    LOG(LOG_MAIN, "Local listener: initialization failed");
  }

  uint16_t configured_main = as_port(config->get_int(config_key::server_port, default_server_port));
  uint16_t bound_main = apply_main_listener();
  uint16_t configured_web = as_port(config->get_int(config_key::web_server_port, default_web_port));
  uint16_t bound_web = 0;
  bool web_enabled = config->get_bool(config_key::web_interface_enabled, false);
  if (web_enabled) bound_web = apply_web_listener();
  {
    // The status shows the port really bound, which with probing may differ from the configured
    // one. If nothing was bound, the configured number is stored beside not_listening, so a
    // console can still name the port that was wanted.
    std::lock_guard<ranked_mutex> lock(status_mutex_);
    listener_status_.main_state = bound_main != 0 ? listener_status::listening : listener_status::not_listening;
    listener_status_.main_port = bound_main != 0 ? bound_main : configured_main;
    if (web_enabled) {
      listener_status_.web_state = bound_web != 0 ? listener_status::listening : listener_status::not_listening;
      listener_status_.web_port = bound_web != 0 ? bound_web : configured_web;
    } else {
      listener_status_.web_state = listener_status::web_disabled;
      listener_status_.web_port = configured_web;
    }
  }

  // The note written by init_local_listener was made before the status was filled in, so it is
  // written again now that the main port's state is known.
  describe_local_link();

  listener_status status = get_listener_status();
  std::string room_key;
  if (!load_room_server_key(room_key)) return false;
  // Whatever the constructor throws becomes a logged false, so none of the steps below runs
  // without a room server.
  try {
    room_server_ = std::make_unique<pls_server>(status.main_port, rooms_manager_.get(), traffic_.get(), commands_.get(),
                                                profile_cache_.get(), picture_cache_.get(), control_server_.get(),
                                                control_server_.get(), server_id_, room_key);
  } catch (...) {
    LOG(LOG_MAIN, "Room server: not started, its key is not a usable RSA private key");
    return false;
  }
  room_server_->set_central_factory(make_central_factory(*room_server_, rooms_manager_.get(), profile_cache_.get(),
                                                         control_server_.get(), traffic_.get(), server_id_));
  // The sink is set before the rooms manager's thread starts, and the control server learns of the
  // main and room servers before it allows remote connections.
  rooms_manager_->set_notification_sink(control_server_.get());
  rooms_manager_->start();
  control_server_->set_main_server_context(status, this, room_server_.get());
  control_server_->allow_remote_connections();
  room_server_->start();
  LOG(LOG_MAIN, "Room server: started");

  std::string document_root;
  std::string ignored;
  resolve_file_path(nullptr, commands_path, "", document_root, ignored);
  document_root += "web-templates";
  web_admin_ = std::make_unique<pls_web_server>(document_root, rooms_manager_.get(), control_server_.get());
  web_admin_->build_handlers();
  // Stored only after build_handlers, so that no web socket reaches a server whose handlers are
  // not built.
  web_target_.store(web_admin_.get());
  if (web_enabled) log_web_without_certificate();

  // on_timer uses next_tick_ without a lock, so it is set before this server's own threads start.
  next_tick_ = now_seconds() + check_period_s;
  tcp_server::start();
  LOG(LOG_MAIN, "Main server: started");
  return true;
}

// State 1 is the only one that logs nothing; 0 and 3 have a reason of their own, and any other
// value is reported as a failed TLS context.
void pls_main_server::log_web_without_certificate() {
  server_state_record state;
  control_server_->get_server_state(state);
  if (state.ssl_state == 1) return;
  // The web administration speaks HTTPS only: without a certificate its port takes connections and
  // closes each one, which a browser shows as a broken connection, not as a missing certificate.
  const char* why = state.ssl_state == 0   ? "no certificate is set up (no SSL_certificate_param)"
                    : state.ssl_state == 3 ? "the certificate or its key cannot be loaded"
                                           : "the TLS context cannot be made from the certificate";
  LOG(LOG_MAIN, "Web-server: every connection will be closed: %s; make a certificate with plserver -g", why);
}

// Fills der with the key's bytes. An empty file name selects room_server_private_key(). Only
// reading is checked here: whether the key can be used shows when start constructs the room
// server.
bool pls_main_server::load_room_server_key(std::string& der) {
  std::string path = rooms_manager_->global_config()->get_value(config_key::room_server_key);
  if (path.empty()) {
    der = room_server_private_key();
    return true;
  }
  // A path without a leading slash is relative to the rooms manager's working folder, not to the
  // process's current directory.
  if (path[0] != '/') path = rooms_manager_->working_folder() + path;
  if (read_file(path, der, "rb") < 0) {
    LOG(LOG_MAIN, "Room server: not started, its key file %s cannot be read", path.c_str());
    return false;
  }
  return true;
}

// Returns true at once if the link exists, so both start and the timer can call it. The link
// becomes local_link_ only after init and the thread start have succeeded; on an earlier failure
// the local unique_ptr frees it and the next call begins afresh.
bool pls_main_server::init_local_listener(bool service_mode) {
  if (local_link_) return true;
  if (!control_server_) return false;
  auto link = std::make_unique<ipc_interface>(service_mode);
  link->attach_control_server(control_server_.get());
  if (link->init() != 0) return false;
  // Set before the thread runs, so the control server knows the link by the time a console can use
  // it. If the thread does not start it is cleared again, because the link is destroyed on return
  // and the pointer would dangle.
  control_server_->set_ipc(link.get());
  if (!link->start_thread()) {
    control_server_->set_ipc(nullptr);
    return false;
  }
  local_link_ = std::move(link);
  link_note_.clear();  // a new marker holds no note yet
  // At once, before the ports are open: whoever meets the link meanwhile can still name this process.
  describe_local_link();
  return true;
}

// Writes the note only when its text has changed, so calling it on each check is cheap. link_note_
// is updated only after describe_holder succeeds, so a failed write is tried again at the next
// call. While the main port is not listening the note is built with port 0.
void pls_main_server::describe_local_link() {
  if (!local_link_ || !rooms_manager_) return;
  const listener_status status = get_listener_status();
  const uint32_t port = status.main_state == listener_status::listening ? status.main_port : 0;
  std::string note = link_holder_note(::getpid(), port, rooms_manager_->working_folder());
  if (note == link_note_) return;
  if (local_link_->describe_holder(note)) link_note_ = std::move(note);
}

uint32_t pls_main_server::interface_address() {
  if (!rooms_manager_) return 0;
  std::string text = rooms_manager_->global_config()->get_value(config_key::interface);
  std::array<uint8_t, 4> parts{};
  if (text.empty() || !parse_ipv4(text, parts)) return 0;
  uint32_t address = 0;
  std::memcpy(&address, parts.data(), 4);  // the bytes in text order are network order
  return address;
}

// The first call adds the listener and returns the port it bound, or 0. Later calls change the
// range and port of that listener and return the configured port without waiting for the outcome;
// changes of state are taken in by on_listener_notification.
uint16_t pls_main_server::apply_main_listener() {
  std::lock_guard<ranked_mutex> lock(listener_mutex_);
  if (!listener_group_) return 0;
  config_file2* config = rooms_manager_->global_config();
  // With probing off the range stays 0:0, the same pair the web and room ports pass.
  uint16_t first = 0;
  uint16_t last = 0;
  if (config->get_bool(config_key::server_port_probing, true)) {
    auto range = config->get_range(config_key::server_port_range, default_port_range_first, default_port_range_last);
    first = as_port(range.first);
    last = as_port(range.second);
  }
  uint16_t port = as_port(config->get_int(config_key::server_port, default_server_port));
  // The flag is set whether or not the bind succeeds: the listener stays registered under
  // main_listener_id, and a later call has to change it, not add a second one.
  if (!main_listener_added_) {
    main_listener_port_ = 0;
    main_listener_added_ = true;
    // A port another program holds is the newcomer's first trouble: the log names what decides the port.
    const std::string settings = "the main port (server_port, server_port_probing and server_port_range in \"" +
                                 log_text(config->path(), 400) + "\")";
    uint16_t bound = listener_group_->add_listener(main_listener_id, true, port, first, last, this, this,
                                                   interface_address(), settings);
    if (bound != 0) main_listener_port_ = bound;
    return bound;
  }
  if (listener_group_->set_port_range(main_listener_id, first, last)) {
    LOG(LOG_DEBUG, "Main listener port range changed to %d:%d", first, last);
  }
  // The two also differ after a failed bind, or when probing bound another port than the
  // configured one, say 5001 for 5000. The configured port is then asked for again even though the
  // setting did not change.
  if (main_listener_port_ != port) {
    main_listener_port_ = 0;
    listener_group_->set_port(main_listener_id, port, interface_address());
  }
  return port;
}

// Brings the web listener in line with the settings and returns its bound port, or 0 if it is
// disabled or unbound. An unbound listener stays registered, which lets update_web_listener ask
// for the reason.
uint16_t pls_main_server::apply_web_listener() {
  std::lock_guard<ranked_mutex> lock(listener_mutex_);
  if (!listener_group_) return 0;
  config_file2* config = rooms_manager_->global_config();
  uint16_t port = as_port(config->get_int(config_key::web_server_port, default_web_port));
  if (config->get_bool(config_key::web_interface_enabled, false)) {
    // A new port, or the same one still unbound, is bound at once: whoever changed the setting hears
    // whether it took.
    if (web_listener_added_ && (web_listener_port_ != port || listener_group_->bound_port(web_listener_id) == 0)) {
      // The old listener has to go first, since the new one is added under the same id.
      listener_group_->remove_listener(web_listener_id);
      web_listener_added_ = false;
    }
    if (!web_listener_added_) {
      web_listener_added_ = true;
      web_listener_port_ = port;
      listener_group_->add_listener(web_listener_id, true, port, 0, 0, this, this, interface_address(),
                                    web_listener_settings());
    }
    return listener_group_->bound_port(web_listener_id);
  }
  if (web_listener_added_) {
    listener_group_->remove_listener(web_listener_id);
    web_listener_added_ = false;
    web_listener_port_ = 0;
  }
  return 0;
}

std::string pls_main_server::web_listener_settings() {
  return "the web port (web_server_port in \"" + log_text(rooms_manager_->global_config()->path(), 400) + "\")";
}

// A bound value of 0 has two meanings, told apart by the setting: not_listening if the web
// interface is enabled, web_disabled if it is not. In both cases the configured port is stored.
void pls_main_server::store_web_status(uint16_t bound) {
  config_file2* config = rooms_manager_->global_config();
  std::lock_guard<ranked_mutex> lock(status_mutex_);
  if (bound != 0) {
    listener_status_.web_state = listener_status::listening;
    listener_status_.web_port = bound;
  } else {
    listener_status_.web_port = as_port(config->get_int(config_key::web_server_port, default_web_port));
    listener_status_.web_state = config->get_bool(config_key::web_interface_enabled, false)
                                     ? listener_status::not_listening
                                     : listener_status::web_disabled;
  }
}

// Returns an empty string when the port is bound or there is no web listener to speak of,
// otherwise a sentence for the user saying which port could not be bound and why.
std::string pls_main_server::update_web_listener() {
  const uint16_t bound = apply_web_listener();
  store_web_status(bound);
  // The caller holds the control server's lock, which its report of the new state takes: it goes from the
  // work thread.
  insert_packet(packet(request_listener_notice).serialize(), ~uint64_t{0}, event_internal_request, 1);
  if (bound != 0) return std::string();
  std::string reason;
  {
    // apply_web_listener has released this mutex, so the state is read afresh: a web interface
    // that is off, or a detached group, is not a failure to report.
    std::lock_guard<ranked_mutex> lock(listener_mutex_);
    if (!web_listener_added_ || !listener_group_) return std::string();
    reason = listener_group_->unbound_reason(web_listener_id);
  }
  return web_listener_settings() + " cannot be bound" + (reason.empty() ? std::string() : ": " + reason) +
         "; the server tries again every " + std::to_string(tcp_listener_group::retry_ms / 1000) + " s";
}

// Each use of the group in this class is made under this mutex and after a null check, so once
// this returns the group may be destroyed while this object lives on.
void pls_main_server::detach_listeners() {
  std::lock_guard<ranked_mutex> lock(listener_mutex_);
  listener_group_ = nullptr;
}

// This server's own threads stop first, so that no hand-off reaches a component already stopped.
// The pointers are checked because start may have returned early. The destructor comes here again
// after an explicit stop, so each step must bear being repeated.
void pls_main_server::stop_components() {
  tcp_server::stop();
  // The consoles are told before the link and the control server's connections go.
  if (control_server_) control_server_->end_sessions();
  if (local_link_) local_link_->stop();
  // Cleared before the web server stops, so a socket accepted afterwards finds no target and is
  // closed in on_accepted_socket.
  web_target_.store(nullptr);
  if (web_admin_) web_admin_->stop();
  if (room_server_) room_server_->stop();
  if (control_server_) control_server_->stop();
  // The qualified name calls thread_action's stop itself, without virtual dispatch to an override.
  if (rooms_manager_) rooms_manager_->thread_action::stop();
}

void pls_main_server::stop() { stop_components(); }

// Only queues the request; on_internal_request applies it later. No connection is involved, so the
// cid is all ones, and direction 1 is the one on_event lets through.
void pls_main_server::request_main_listener_update() {
  insert_packet(packet(request_main_listener).serialize(), ~uint64_t{0}, event_internal_request, 1);
}

// Rooms on the same port share one listener: the first room binds it and later ones only join its
// set. Returns the port, or 0 if the room cannot have it.
uint16_t pls_main_server::add_room_port(uint16_t port, const std::string& room) {
  std::lock_guard<ranked_mutex> lock(listener_mutex_);
  auto it = room_ports_.find(port);
  if (it != room_ports_.end()) {
    // Stored in lower case so that remove_room_port finds the room however its name is
    // capitalised.
    it->second.insert(to_lower_ascii(room));
    return port;
  }
  if (!listener_group_) return 0;
  // A room's port doubles as its listener id, so the number web_listener_id would collide with the
  // web listener. The main listener's port is already in use.
  if (port == web_listener_id || port == main_listener_port_) return 0;
  uint16_t bound = listener_group_->add_listener(port, true, port, 0, 0, this, this, interface_address());
  // Unlike the main and web listeners, a room port that cannot be bound at once is not kept for
  // later tries.
  if (bound == 0) {
    listener_group_->remove_listener(port);
    return 0;
  }
  room_ports_[port].insert(to_lower_ascii(room));
  return bound;
}

// The listener goes with its last room: with rooms A and B on port 5000, removing A leaves the
// port open and removing B closes it. Unknown ports are ignored, and the table is still tidied
// after detach_listeners.
void pls_main_server::remove_room_port(uint16_t port, const std::string& room) {
  // Ports serve as listener ids here, so a number this low must not get through: web_listener_id
  // would take down the web port.
  if (port <= web_listener_id) return;
  std::lock_guard<ranked_mutex> lock(listener_mutex_);
  auto it = room_ports_.find(port);
  if (it == room_ports_.end()) return;
  it->second.erase(to_lower_ascii(room));
  if (!it->second.empty()) return;
  if (listener_group_) listener_group_->remove_listener(port);
  room_ports_.erase(it);
}

// Only gathers the ids; the destructor passes them to ssl_thread_cleanup after the threads have
// stopped.
void pls_main_server::on_thread_started(uint32_t thread_id) {
  std::lock_guard<ranked_mutex> lock(thread_ids_mutex_);
  thread_ids_.push_back(thread_id);
}

// Owns the handle from here on: each path either closes it or gives it to a connection object.
// Apart from the web listener's, sockets are treated alike whether they came through the main port
// or a room's, and the listener id is not passed on.
void pls_main_server::on_accepted_socket(uint16_t listener_id, int handle, const sockaddr_in& remote) {
  // The process stops the main server before it destroys the listener group.
  if (is_stopping()) {
    ::close(handle);
    return;
  }
  if (listener_id == web_listener_id) {
    // The web listener is bound before the web server exists; a connection in between is closed.
    pls_web_server* web = web_target_.load();
    if (!web || !traffic_) {
      ::close(handle);
      return;
    }
    web->IncomingConnection(std::make_unique<tls_connection<http_connection>>(handle, traffic_.get(), remote, web, 1));
    return;
  }
  if (!traffic_) {
    ::close(handle);
    return;
  }
  IncomingConnection(std::make_unique<pls_main_connection>(handle, traffic_.get(), remote, this));
}

// Returning false refuses the connection. Admitting it may push an older waiting connection out of
// the table. pending_mutex_ covers only the change to the table and is released before
// remove_connection_soon is called.
bool pls_main_server::accept_connection(tcp_connection_proto* connection) {
  admission_table::outcome outcome;
  {
    std::lock_guard<ranked_mutex> lock(pending_mutex_);
    outcome = add_pending(connection->cid, connection->remote.sin_addr.s_addr);
  }
  // Out of the table already: its first message, should one be on its way, is ignored. The socket thread
  // closes it, so a burst's accepts do not wait for the closes of the connections it pushes out.
  if (outcome.evicted) remove_connection_soon(outcome.evicted_key);
  if (!outcome.admitted) return false;
  LOG(LOG_CONNECTIONS, "Main server: new connection (cid %s) added to server", cid_text(connection->cid).c_str());
  return true;
}

// The caller holds pending_mutex_. pending_ and pending_caps_ must hold the same cids, so an entry
// the caps table evicted is erased from pending_ too. A new entry counts as silent until
// note_first_bytes is called for it.
admission_table::outcome pls_main_server::add_pending(uint64_t cid, uint32_t address) {
  admission_table::outcome outcome = pending_caps_.add(cid, address);
  if (outcome.evicted) pending_.erase(outcome.evicted_key);
  if (outcome.admitted) pending_.emplace(cid, pending_entry{now_seconds(), true});
  return outcome;
}

// The caller holds pending_mutex_. Returns true only once for an admitted cid, which is how
// on_event tells a connection's first event from later ones.
bool pls_main_server::erase_pending(uint64_t cid) {
  if (pending_.erase(cid) == 0) return false;
  pending_caps_.erase(cid);
  return true;
}

// Clears the mark that exposes a connection to silent_timeout_s when the table is crowded; a cid
// no longer pending is ignored. The call comes from on_data under the connections mutex, so
// pending_mutex_ is taken inside that one: code holding pending_mutex_ must not lock the
// connections, or the two threads could deadlock.
void pls_main_server::note_first_bytes(uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(pending_mutex_);
  auto it = pending_.find(cid);
  if (it != pending_.end()) it->second.silent = false;
}

size_t pls_main_server::pending_count() {
  std::lock_guard<ranked_mutex> lock(pending_mutex_);
  return pending_.size();
}

size_t pls_main_server::bytes_before_first_messages() const { return waiting_bytes_->held(); }

void pls_main_server::set_pending_caps(size_t per_address, size_t total) {
  std::lock_guard<ranked_mutex> lock(pending_mutex_);
  pending_caps_.set_caps({.total = total, .per_address = per_address});
}

listener_status pls_main_server::get_listener_status() {
  std::lock_guard<ranked_mutex> lock(status_mutex_);
  return listener_status_;
}

void pls_main_server::on_timer() {
  int64_t now = now_seconds();
  if (now < next_tick_) return;
  // Adding to the due time and not to now keeps the checks from drifting: with a period of 10, a
  // check due at 100 but run at 103 is followed by one due at 110.
  next_tick_ += check_period_s;
  check_profile_in_place();
  if (!local_link_ && init_local_listener(service_mode_)) LOG(LOG_MAIN, "Local listener: initialized");
  describe_local_link();
  std::lock_guard<ranked_mutex> lock(pending_mutex_);
  log_pending_caps();
  bool crowded = pending_caps_.above_half();
  for (const auto& [cid, entry] : pending_) {
    // This limit holds even for a connection that has sent part of a message. The bound is
    // inclusive: with a timeout of 30, an entry made at second 100 is closed by the first check at
    // 130 or later. The second limit applies only while the table is more than half full, and only
    // to connections that sent nothing.
    if (entry.since + first_message_timeout_s <= now) {
      LOG(LOG_CONNECTIONS, "Main server: connection (cid %s) was not attached to room or control server",
          cid_text(cid).c_str());
    } else if (crowded && entry.silent && entry.since + silent_timeout_s <= now) {
      LOG(LOG_CONNECTIONS, "Main server: connection (cid %s) sent nothing in %lld s while many wait, closed",
          cid_text(cid).c_str(), static_cast<long long>(silent_timeout_s));
    } else {
      continue;
    }
    // The entry stays: the close event that follows takes it out and closes the connection.
    send_close_request(cid, 1);
  }
}

// Warns once: the flag stays set, so later checks return at once. Without a profile lock there is
// nothing to check.
void pls_main_server::check_profile_in_place() {
  if (!profile_lock_ || profile_gone_logged_ || profile_lock_->in_place()) return;
  profile_gone_logged_ = true;
  const std::string pid = std::to_string(::getpid());
  std::string how = "kill " + pid;
  // The advice follows the way the server runs: the stop command for a service, the keys or kill
  // with a terminal, and kill alone in quiet mode.
  if (service_mode_) {
    how = "plserver -t";
  } else if (!quiet_) {
    how = "Ctrl-C or Esc in its terminal, or " + how;
  }
  LOG(LOG_ERRORS,
      "Profile: the profile folder %s is gone (its %s was deleted or moved): settings, op lists and ban lists "
      "changed from now on are not saved, and another server may start on that folder. Stop this server "
      "(pid %s: %s), then start it again",
      profile_folder_.empty() ? "./" : profile_folder_.c_str(), profile_lock::lock_file_name, pid.c_str(), how.c_str());
}

// The caller holds pending_mutex_. Refusals and evictions are logged as totals at each check, so a
// burst of connections adds at most two lines here.
void pls_main_server::log_pending_caps() {
  const admission_table::counts counts = pending_caps_.take_counts();
  if (counts.refused != 0)
    LOG(LOG_CONNECTIONS, "Main server: %llu connections refused: too many connections without a first message",
        static_cast<unsigned long long>(counts.refused));
  if (counts.evicted != 0)
    LOG(LOG_CONNECTIONS,
        "Main server: %llu connections without a first message closed to make room for new ones (the last from "
        "%s/24)",
        static_cast<unsigned long long>(counts.evicted), ip_to_text(counts.last_evicted_network).c_str());
}

// Apart from the two internal codes, which belong to no waiting connection, an event must find its
// cid in pending_ and takes it out. If a first message and a close are both queued for one
// connection, the earlier decides and the other is dropped; so is a late event for a connection
// already handed over or evicted.
void pls_main_server::on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (direction != 1) return;
  if (code != event_internal_request && code != EV_LISTENER_STATE) {
    std::lock_guard<ranked_mutex> lock(pending_mutex_);
    // Only the first event of a connection counts.
    if (!erase_pending(cid)) return;
  }
  switch (code) {
    case pls_main_connection::event_room_client: hand_to_room_server(data, cid); break;
    case pls_main_connection::event_console: hand_to_control_server(data, cid); break;
    case pls_main_connection::event_undetermined: on_undetermined_close(cid); break;
    case event_internal_request: on_internal_request(data); break;
    case EV_LISTENER_STATE: on_listener_notification(data); break;
    case EV_CONNECTION_CLOSED: on_connection_closed(cid); break;
    default: send_close_request(cid, 1); break;
  }
}

// Takes the following bytes, moves the socket and drops the entry under one hold of the
// connections mutex, so no read can slip in between and be lost. On false nothing was moved: the
// cid is gone, or more bytes followed than the connection keeps and the stream would have a gap.
bool pls_main_server::move_connection(uint64_t cid, tcp_connection_proto& target, std::string& following) {
  std::unique_ptr<tcp_connection_proto> old;
  {
    auto lock = lock_connections();
    auto it = connections.find(cid);
    if (it == connections.end()) return false;
    auto* main_connection = dynamic_cast<pls_main_connection*>(it->second.get());
    if (main_connection != nullptr) {
      if (main_connection->following_overflowed()) return false;
      following = main_connection->take_following_bytes();
    }
    it->second->move_to(target);
    // old is declared outside the locked block, so the emptied connection is destroyed only after
    // the mutex is released.
    old = std::move(it->second);
    connections.erase(it);
  }
  return true;
}

// Builds the successor, moves the socket into it, and gives it to the target with the first
// message and the bytes that came after it, so the target continues the stream where this server
// left off.
bool pls_main_server::hand_over(uint64_t cid, const std::string& data, tcp_server& target, int32_t event,
                                const successor_factory& make, size_t send_queue_limit) {
  std::unique_ptr<tcp_connection_proto> fresh;
  {
    // The lock is released before move_connection takes it again; should the connection vanish in
    // between, move_connection does not find the cid and returns false.
    auto lock = lock_connections();
    auto it = connections.find(cid);
    if (it == connections.end()) return false;
    fresh = make(it->second->remote);
  }
  std::string following;
  if (!move_connection(cid, *fresh, following)) {
    // After an overflow the connection is still registered here, and with part of its stream
    // missing it is dropped, not handed on.
    remove_connection(cid);
    return false;
  }
  // After the move, which carries the first server's limit along.
  if (send_queue_limit != 0) fresh->set_send_queue_limit(send_queue_limit);
  target.IncomingConnection(std::move(fresh), tcp_server::moved_input{data, event, std::move(following)});
  return true;
}

// The successor is built with the same cid, so the client keeps its number in the room server.
void pls_main_server::hand_to_room_server(const std::string& data, uint64_t cid) {
  if (!room_server_) {
    remove_connection(cid);
    return;
  }
  hand_over(cid, data, *room_server_, room_event_first_message, [&](const sockaddr_in& remote) {
    return std::make_unique<pls_tcp_connection>(cid, remote, room_server_.get());
  });
}

// The hello is framed on a plain connection, but the successor is a TLS one. Bytes that came right
// after the hello may already be TLS records, which is why hand_over must carry them along.
void pls_main_server::hand_to_control_server(const std::string& data, uint64_t cid) {
  if (!control_server_) {
    remove_connection(cid);
    return;
  }
  if (hand_over(
          cid, data, *control_server_, pls_control_connection::event_packet,
          [&](const sockaddr_in& remote) {
            return std::make_unique<tls_connection<pls_control_connection>>(cid, remote, control_server_.get(), 1);
          },
          pls_control_connection::send_queue_limit)) {
    LOG(LOG_CONNECTIONS, "Main server: connection (cid %s) was switched to control connection", cid_text(cid).c_str());
  }
}

// Reached when the first message has an id other than 0, for which pls_main_connection posts
// event_undetermined.
void pls_main_server::on_undetermined_close(uint64_t cid) {
  remove_connection(cid);
  LOG(LOG_CONNECTIONS, "Main server: connection (cid %s) is closed (can't determine connection type)",
      cid_text(cid).c_str());
}

// Reached only for a connection that closes while still waiting, among them those that on_timer or
// a connection's own refuse asked to close.
void pls_main_server::on_connection_closed(uint64_t cid) {
  remove_connection(cid);
  LOG(LOG_CONNECTIONS, "Main server: connection (cid %s) is closed", cid_text(cid).c_str());
}

// Passes a copy of the status, so status_mutex_ is not held while the control server takes its own
// lock.
void pls_main_server::notify_listeners() {
  if (control_server_) control_server_->listeners_changed(get_listener_status());
}

// Carries out what request_main_listener_update and update_web_listener queued. Data that does not
// parse and unknown ids are ignored.
void pls_main_server::on_internal_request(const std::string& data) {
  packet request;
  if (!request.parse(data)) return;
  if (request.id == request_main_listener) {
    apply_main_listener();
    return;
  }
  if (request.id == request_listener_notice) notify_listeners();
}

// A malformed notice is ignored, and so is one for a room's port, whose id matches neither branch.
void pls_main_server::on_listener_notification(const std::string& data) {
  const std::optional<listener_notice> notice = listener_notice::parse(data);
  if (!notice) return;
  const uint16_t id = notice->id;
  const uint16_t port = notice->port;
  const bool bound = notice->bound;
  if (id == main_listener_id) {
    LOG(LOG_DEBUG, "got main listener notify %d:%d", static_cast<int>(bound), port);
    {
      // The inner block releases status_mutex_ before notify_listeners, which locks it again
      // through get_listener_status.
      std::lock_guard<ranked_mutex> lock(status_mutex_);
      listener_status_.main_port = port;
      listener_status_.main_state = bound ? listener_status::listening : listener_status::not_listening;
    }
    notify_listeners();
  } else if (id == web_listener_id) {
    LOG(LOG_DEBUG, "got web listener notify %d:%d", static_cast<int>(bound), port);
    {
      std::lock_guard<ranked_mutex> lock(status_mutex_);
      listener_status_.web_port = port;
      listener_status_.web_state = bound ? listener_status::listening : listener_status::not_listening;
    }
    notify_listeners();
  }
}

}  // namespace pls
