#pragma once
// A real room server on 127.0.0.1 for tests and benchmarks: a rooms manager on a temporary profile with the
// given rooms, and a loopback listener whose connections are handed to the room server the way the main
// server hands over a chat client (the socket moved into a pls_tcp_connection, then registered).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/traffic_stats.h"
#include "platform/testutil.h"
#include "server/central/central_client_testutil.h"
#include "server/central/central_events.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/config_params.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/server_manager.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

// The global setting that gives the room server exactly this block of UDP ports.
inline std::string udp_range_setting(const udp_port_block& ports) {
  return "udp_port_range=" + std::to_string(ports.first) + "-" + std::to_string(ports.last) + "\n";
}

// The control server's interfaces as the room server sees them: every call is recorded; answers are set.
class recording_control : public pls_control {
 public:
  bool set_room_config(const std::string& room, const std::vector<std::pair<std::string, std::string>>& values,
                       std::vector<config_error>& errors) override {
    calls.push_back("set_room_config " + room + " " + values.at(0).first + "=" + values.at(0).second);
    errors.clear();
    if (!config_answer) return false;
    // With check_config, the values are checked and stored as a console's commit would be.
    config_file2* config = rooms && check_config ? rooms->get_room_config(room) : nullptr;
    if (!config) return true;
    for (const auto& [key, value] : values)
      if (int32_t code = config_params::validate(key, SCOPE_ROOM, value.c_str(), 2))
        errors.push_back({static_cast<uint32_t>(code), key, value});
    if (!errors.empty()) return true;
    for (const auto& [key, value] : values) config_params::commit_value(*config, key, SCOPE_ROOM, value);
    return true;
  }
  int32_t add_oplist_entries(const std::string& room, const std::vector<oplist_record>& entries,
                             std::vector<oplist_error>& errors) override {
    calls.push_back("add_oplist_entries " + room + " " + entries.at(0).nick + " " + std::to_string(entries.at(0).role));
    errors = entry_errors;
    return oplist_answer;
  }
  int32_t delete_oplist_entries(const std::string& room, const std::vector<std::string>& nicks) override {
    calls.push_back("delete_oplist_entries " + room + " " + nicks.at(0));
    return oplist_answer;
  }
  void reload_oplist(const std::string& room) override { calls.push_back("reload_oplist " + room); }
  // With `rooms` set, ban-list edits change the room's list as the control server would.
  int32_t add_banlist_entries(const std::string& room, const ban_record& record, int32_t position) override {
    calls.push_back("add_banlist_entries " + room);
    roles_manager* roles = rooms ? rooms->get_room_roles(room) : nullptr;
    if (!roles) return -1;
    if (!ban_answer) return 1;
    if (!ban_list_writable) return 2;
    ban_list_item item;
    item.record = record;
    uint32_t at = position < 0 ? static_cast<uint32_t>(roles->banlist_size()) : static_cast<uint32_t>(position);
    roles->add_ban(item, at);
    return 0;
  }
  int32_t remove_banlist_matches(const std::string& room, const std::string& filter,
                                 std::vector<std::string>& removed) override {
    calls.push_back("remove_banlist_matches " + room + " " + filter);
    removed.clear();
    roles_manager* roles = rooms ? rooms->get_room_roles(room) : nullptr;
    if (!roles) return -1;
    std::list<uint64_t> ids;
    roles->find_bans(filter, removed, ids);
    if (!ids.empty() && !ban_list_writable) {
      removed.clear();
      return 2;
    }
    for (uint64_t id : ids) roles->remove_ban(id);
    return 0;
  }
  int32_t clear_banlist(const std::string& room) override {
    calls.push_back("clear_banlist " + room);
    roles_manager* roles = rooms ? rooms->get_room_roles(room) : nullptr;
    if (!roles) return -1;
    if (!ban_list_writable) return 2;
    roles->clear_banlist();
    return 0;
  }

  std::vector<std::string> calls;
  server_manager* rooms = nullptr;
  bool ban_answer = true;
  // False: every ban list change answers as one whose file could not be written (2), and is undone.
  bool ban_list_writable = true;
  bool check_config = false;
  bool config_answer = true;
  int32_t oplist_answer = 0;
  std::vector<oplist_error> entry_errors;
};

class recording_notification : public pls_notification {
 public:
  void new_version_available(uint8_t major, uint8_t minor, uint32_t build) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("new_version_available " + std::to_string(major) + "." + std::to_string(minor) + "." +
                    std::to_string(build));
  }
  void listeners_changed(const listener_status&) override {}
  void room_start_result(const std::string& room, uint32_t requester, uint32_t result, uint32_t kind) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("room_start_result " + room + " " + std::to_string(requester) + " " + std::to_string(result) + " " +
                    std::to_string(kind));
  }
  void room_state_changed(const std::string& room, uint32_t status, uint32_t entries) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("room_state_changed " + room + " " + std::to_string(status) + " " + std::to_string(entries));
  }
  void room_statistics_changed(const std::string* room, uint32_t, const statistics_record& record) override {
    std::lock_guard<std::mutex> lock(mutex);
    statistics.emplace_back(room ? *room : std::string("(server)"), record);
  }
  void room_user_changed(const std::string& room, uint32_t,
                         const std::map<std::string, user_record>& changes) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [key, r] : changes) calls.push_back("room_user_changed " + room + " " + key + " " + r.nick);
  }
  void room_profile_changed(const std::string& room) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("room_profile_changed " + room);
  }
  void room_profile_result(const std::string& room, uint64_t key, uint32_t result) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("room_profile_result " + room + " " + std::to_string(key) + " " + std::to_string(result));
  }
  bool oplist_received(const std::string&, const oplist_map&, int32_t, const std::string&) override { return true; }
  void account_change_result(const std::string&, uint64_t, uint32_t) override {}

  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  std::vector<std::pair<std::string, statistics_record>> taken_statistics() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(statistics, {});
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, statistics_record>> statistics;  // room name or "(server)"
};

// The Central Server's verdict on one joining user, as the fake gives it.
struct user_check_answer {
  bool cookie_valid = true;
  std::optional<uint32_t> paid_state;  // none: paid when the client claimed "PRO", else not
  uint8_t age = 20;
  uint8_t attribute = 0;
  uint32_t account_flags = 0;
  std::string text_3 = "us";
  uint32_t sticker_set_id = 0;
  std::string sticker_sets;  // field 21: a layout-1 packet of sets
  std::string client_text;   // field 80
};

// The sticker-set field of a check answer holding one set: its id, then its stickers.
std::string sticker_sets_field(uint32_t set, const std::vector<uint32_t>& stickers);

// Message 115 as a room's Central Server client hands it to the room server.
packet make_user_check_result(const std::string& nick, uint64_t cid, const user_check_answer& answer, uint32_t kind);

// One filed cookie check.
struct cookie_check {
  uint64_t cid = 0;
  std::string nick;
  uint32_t kind = 0;
  uint32_t address = 0;
  uint32_t cookie[4] = {};
};

// What the fake Central Server clients of a room server share with the test: the calls they got and the
// answers they give. Touched on the room server's work thread: read and change it under the server's lock.
struct central_fake_state {
  std::vector<std::string> log;  // calls in order ("joined alice", "check alice", "image 7", ...)
  std::vector<cookie_check> checks;
  std::map<std::string, user_check_answer> answers;  // by nick as the client sent it; others get the default
  user_check_answer default_answer;
  bool answer_at_once = true;  // otherwise checks wait for answer_check
  uint32_t user_limit = 2000;
  std::string admin_email;
  bool signed_on = true;
};

// A room's Central Server client that records what the room server asks and answers user checks the way
// the real one does: the answer arrives later as the room's data event, through the room server's queue.
class fake_central : public central_client_stub {
 public:
  fake_central(pls_server& server, int32_t room_id, central_fake_state& state)
      : server_(server), room_id_(room_id), state_(state) {}
  void on_message(const std::string& message) override;
  void disconnect(bool reconnect) override { state_.log.push_back(reconnect ? "disconnect reconnect" : "disconnect"); }
  bool has_session() const override { return true; }
  void on_bytes(const std::string& b, uint64_t cid) override {
    state_.log.push_back("bytes " + b + " " + std::to_string(cid));
  }
  void on_connected(uint64_t cid) override { state_.log.push_back("connected " + std::to_string(cid)); }
  void on_disconnected(uint64_t cid) override { state_.log.push_back("disconnected " + std::to_string(cid)); }
  void SendPeople(bool joined, const std::string& nick) override {
    state_.log.push_back(std::string(joined ? "joined " : "left ") + nick);
  }
  bool request_cookie_match(uint64_t cid, const std::string& nick, uint32_t kind, uint32_t address,
                            const uint32_t cookie[4]) override;
  void remove_cookie_request(uint64_t cid) override { state_.log.push_back("forget " + std::to_string(cid)); }
  uint32_t get_user_limit() const override { return state_.user_limit; }
  bool get_profile_fields(uint32_t& extensions, std::string& email, std::string&, std::string&,
                          std::string&) const override {
    extensions = 0;
    email = state_.admin_email;
    return state_.signed_on;
  }
  void request_gift_image(uint32_t hash, const std::string&) override {
    state_.log.push_back("image " + std::to_string(hash));
  }
  void update_port(uint16_t port) override { state_.log.push_back("port " + std::to_string(port)); }
  void send_info_text(const std::string& text) override { state_.log.push_back("info " + text); }
  // Both answer as a signed-on client would only while `signed_on` is set.
  bool update_room_info(uint32_t extensions, const std::string& email, const std::string& homepage,
                        const std::string& country, const std::string& comment) override {
    state_.log.push_back("room info " + std::to_string(extensions) + " " + email + " " + homepage + " " + country +
                         " " + comment);
    return state_.signed_on;
  }
  bool request_account_change(uint64_t key, uint32_t flags, const std::string& text3, const std::string& text1,
                              const std::string& text2) override {
    state_.log.push_back("account " + std::to_string(key) + " " + std::to_string(flags) + " " + text3 + " " + text1 +
                         " " + text2);
    return state_.signed_on;
  }

 private:
  pls_server& server_;
  int32_t room_id_;
  central_fake_state& state_;
};

// Queues the answer to a filed check as the room's Central Server message (any thread).
void post_user_check(pls_server& server, int32_t room_id, const packet& result);

// A chat client over loopback that the fixture put into a room the way the login road ends.
struct joined_user {
  pl10_client client;
  uint64_t cid = 0;
};

struct join_options {
  int32_t role = 0;
  uint32_t capabilities = 0;
  bool text_sticker_notice = false;
};

class room_server_fixture {
 public:
  // `rooms`: the value of rooms_available; `extra_config`: more lines of pl_server.conf.
  // `commands`: the chat command manager the room server uses (none by default).
  // `with_pictures`: the room server gets a picture cache ("pl_cache.pcx" in the profile folder).
  explicit room_server_fixture(const std::string& rooms = "Lobby", const std::string& extra_config = "",
                               commands_manager* commands = nullptr, bool with_pictures = false);
  ~room_server_fixture();
  room_server_fixture(const room_server_fixture&) = delete;
  room_server_fixture& operator=(const room_server_fixture&) = delete;

  pls_server& server() { return *server_; }
  server_manager& rooms() { return *rooms_; }
  traffic_stats& traffic() { return traffic_; }
  recording_control& control() { return control_; }
  recording_notification& notification() { return notification_; }
  picture_cache* pictures() { return pictures_.get(); }
  // The fake Central Server clients every started room gets (unless a test sets its own factory).
  central_fake_state& central() { return central_; }
  // Answers the filed check of `cid` with the answer set for its nick (or the default).
  bool answer_check(uint64_t cid);
  std::string folder() const { return folder_.path(); }
  // The loopback port whose connections go to the room server.
  uint16_t port() const { return port_; }
  // Starts a room as the control server does and waits until it is started; its id (0 on failure).
  int32_t start_room(const std::string& name);
  void stop_room(const std::string& name);
  // Connects `user`, sends LOGIN for `room` and, once admitted, joins it as `nick`; false when that failed.
  bool join(joined_user& user, const std::string& room, const std::string& nick, const join_options& options);
  // The whole login road for `client` (LOGIN, the key, CLIENT_INFO, the Central Server's check): connects to
  // port() and logs in; false when the server refused (`refusal` gets its message) or did not answer.
  bool log_in(pl10_client& client, const pl10_login_options& login, const pl10_client_claims& claims = {},
              std::optional<packet>* refusal = nullptr);
  // The cid of the logged-in member `nick` of room `room_id` once it is there; 0 when it never comes.
  // `on_found` runs on the record under the room server's lock (tests set a user's own options there).
  uint64_t wait_for_member(int32_t room_id, const std::string& nick,
                           const std::function<void(pls_connection&)>& on_found = {});
  // The messages `user` receives before a marker the server queues behind everything sent to him so far.
  std::vector<packet> received_until_marker(joined_user& user);
  // Waits until the room server's work thread has handled everything queued so far.
  bool settle();
  // Connections the room server holds.
  size_t client_count();

 private:
  void accept_loop();

  temp_folder folder_;
  traffic_stats traffic_;
  recording_control control_;
  recording_notification notification_;
  central_fake_state central_;
  std::unique_ptr<server_manager> rooms_;
  std::unique_ptr<picture_cache> pictures_;
  std::unique_ptr<pls_server> server_;
  int listener_ = -1;
  uint16_t port_ = 0;
  uint64_t last_joined_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
};

}  // namespace pls
