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
#include "engine/byte_budget.h"
#include "engine/fair_share.h"
#include "engine/heap_trim.h"
#include "engine/place_caps.h"
#include "engine/port_range.h"
#include "engine/rsa_key.h"
#include "engine/rsa_key_pool.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "platform/ranked_mutex.h"
#include "server/control/room_server_commands.h"
#include "server/relay/media_event_sink.h"
#include "server/room_server/server_room.h"

namespace pls {

class server_manager;
class commands_manager;
class profile_manager;
class picture_cache;
class pls_control;
class pls_notification;
class pls_connection;
class packet;
class command_run;
struct command_unit;
struct room_media;

// The room server's own RSA private key (DER RSAPrivateKey, 128-bit), built into the program from keys/.
const std::string& room_server_private_key();

// The room server: one TCP server for the chat clients of every room and the outgoing Central Server links
// of the started rooms. It owns the per-client records, the started rooms and their media state, and it is
// the only place where room state changes: every client message, media event, control command and Central
// Server message arrives as a server event and is handled on SERVER_WORK_THREAD under `server_mutex`.
// Other threads only queue events (insert_packet, the post_* operations) or pass the accept filter, which
// takes the mutex itself. The connections' own keys are made ahead on the key pool's thread.
class pls_server : public tcp_server, public media_event_sink {
 public:
  // Event codes of this server (the Central Server's 1001/1002 are in central_events.h).
  static constexpr int32_t event_client_message = 0;
  static constexpr int32_t event_media = 3;
  // A connection's CLIENT_INFO, deciphered by the key maker (PL10_parser::on_client_info_opened).
  static constexpr int32_t event_client_info_opened = 4;
  // A connection's own key, made by a key maker when none was ready at its LOGIN (PL10_parser::on_key_made).
  static constexpr int32_t event_connection_key = 5;
  // The next part of a room's round of /refresh lists (the room id as the event's direction).
  static constexpr int32_t event_list_round = 6;
  static constexpr int32_t event_control_command = room_event_command;
  static constexpr int32_t event_user_command = room_event_user_command;
  static constexpr int32_t event_ignored = 999;

  static constexpr int32_t default_youtube_control_role = 2;
  static constexpr const char* welcome_format = "You are now logged in %s";
  static constexpr uint32_t password_attempts_allowed = 3;
  static constexpr const char* server_kicker = "Pelorin Server";
  // A paused shared video whose controller left stops at the latest this long after.
  static constexpr int64_t shared_video_pause_grace_s = 300;
  // What a fetched picture is for: a gift message waits for it, or connections (or only the cache) do.
  static constexpr uint32_t picture_request_gift = 0;
  static constexpr uint32_t picture_request_waiters = 1;
  // Where texts send users whose client is too old for a feature.
  static constexpr const char* client_download_page = "https://pelorin.example/download";
  static constexpr const char* default_registration_url = "https://pelorin.example/register.phtml";
  // Periods of the timer's jobs, milliseconds.
  static constexpr uint64_t stats_period_ms = 10000;
  static constexpr uint64_t parser_timer_period_ms = 30000;
  static constexpr uint64_t user_check_period_ms = 2000;
  static constexpr uint64_t user_flush_period_ms = 3000;
  // A connection whose user is not verified yet (LOGIN, CLIENT_INFO and the Central Server's check not
  // all done) is closed this long after it reached the room server, whatever it sends meanwhile. The
  // global key "login_timeout" (seconds) sets another value.
  static constexpr int64_t default_login_timeout_s = 60;
  // Connections whose user is not verified yet, from one address and in all. One more from an address at
  // its cap is refused at once; when the total is reached the oldest of the /24 network holding the most
  // is closed to make room, so a crowd cannot keep every new user out. The total also stays within a
  // quarter of the process's descriptor limit.
  static constexpr size_t max_logins_per_address = 16;
  static constexpr size_t max_logins_waiting = 4096;
  // What the partial frames of all those connections may hold together (each holds at most one small
  // frame, pls_tcp_connection::max_frame_before_login): a connection that would pass it is closed.
  static constexpr size_t max_login_bytes = 16 * 1024 * 1024;
  // Refusals and closes by the caps above are logged at most this often, with their count.
  static constexpr uint64_t login_refusal_log_period_ms = 10000;
  // What the send queues of all logged-in chat clients may hold together. Each may hold two of the largest
  // messages (tcp_connection_proto::default_send_queue_limit), a room 2,000 of them, and a user's requests
  // (pictures) or commands (a user list for every member) fill those of users who read nothing. The rooms
  // are the tenants of fair_share, the rule the control and web servers apply to their answers: past the
  // bound a room over its share holds its pictures and lists until it is back under it, and loses the
  // connections whose queues have not drained for fair_share::stall_ms, whether they read nothing or a
  // trickle; no other room's user is touched.
  static constexpr size_t default_chat_queue_bytes = 256 * 1024 * 1024;
  // A round of a room's /refresh lists goes out this many members per pass of the work thread, each part
  // queued behind the events already waiting, so that other rooms wait for one part, not for the room.
  static constexpr size_t default_user_list_round_part = 64;
  // The shortest time from the end of one round to the next. Shared encodings leave a round in a room of
  // 2,000 over a tenth of a second of the work thread, nearly all of it the sockets' writes of 2,000 lists
  // (bench/user_list_refresh_bench.cpp): the pace keeps one room's /refresh to a few percent of it.
  static constexpr uint64_t user_list_pace_ms = 2000;
  // Pictures one user may have waiting for their turn while the room is over its share: past it, that user
  // is closed. Counted per user, so that one member asking again and again cannot take the others' turn.
  static constexpr size_t default_held_pictures_per_user = 64;
  // The talker keeps the microphone this much longer than the room's limit.
  static constexpr int64_t talk_time_grace_s = 10;
  // The per-address user count goes to the Central Server at most every 2 s, and within 10 s of the last
  // report only when it moved by more than a tenth.
  static constexpr int32_t reported_count_spacing_s = 2;
  static constexpr int32_t reported_count_window_s = 10;
  // Where the sticker notice sends clients that cannot show stickers.
  static constexpr const char* sticker_download_page = "https://pelorin.example/download";
  // Connection keys kept ready, so a burst of logins (a room refilling after a restart) finds them made.
  static constexpr size_t connection_keys_ready = 32;
  // The pool starts with this many and one maker, and grows to the above when logins outrun it: a server
  // that sees a login now and then does not hold a full pool and an idle maker from its first login on.
  static constexpr size_t connection_keys_first_ready = 2;
  // Key makers: one falls behind a room filling up on a busy machine, and the work thread then makes keys.
  static constexpr int connection_key_makers = 2;

  // Throws an int when `private_key_der` does not make a key (logged); nothing else fails.
  pls_server(uint16_t main_port, server_manager* rooms, traffic_stats* server_traffic, commands_manager* commands,
             profile_manager* profiles, picture_cache* pictures, pls_control* control, pls_notification* notification,
             const uint32_t* server_id, const std::string& private_key_der = room_server_private_key());
  ~pls_server() override;

  // tcp_server
  void on_thread_started(uint32_t thread_id) override;
  bool accept_connection(tcp_connection_proto* connection) override { return on_push_connection(connection); }
  void on_timer() override;
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override {
    on_process_data(data, cid, code, direction);
  }

  // The accept filter of a client connection (the registering thread; takes server_mutex).
  bool on_push_connection(tcp_connection_proto* connection);
  // One server event, on the work thread.
  void on_process_data(std::string& data, uint64_t cid, int32_t code, int32_t direction);
  // Synchronous entry of a room's Central Server client (work thread, server_mutex held).
  void accept_packet(const std::string& data, int32_t code, int32_t room_id);
  // media_event_sink: queues the relay's event as event 3 (relay thread; takes only the event queue lock).
  void media_core_event(int32_t room_id, int32_t code, uint64_t cid, uint64_t value) override;

  // Makes a started room's Central Server client (room id, room, logon password, port); without one a
  // started room has none.
  using central_factory =
      std::function<std::unique_ptr<central_client>(int32_t, room_entry&, const std::string&, uint16_t)>;
  void set_central_factory(central_factory make);

  // --- posting operations of the control server (any thread; they only queue) ---
  void post_room_start(const std::string& room, const std::string& logon_password, uint32_t requester,
                       uint16_t room_port);
  void post_room_stop(const std::string& room);

  // --- operations of the room server's handlers (work thread, server_mutex held) ---
  void ProcessData(const packet& message, pls_connection& connection);
  void join_complete(pls_connection& connection, bool send_motd, server_room& room);
  void announce_join(pls_connection& connection);
  void announce_quit(pls_connection& connection, bool quiet);
  void send_shared_video_state(pls_connection& connection);
  // Message 223 of a logged-in client that plays shared videos: one request on the room's shared video.
  void shared_video_request(const packet& request, pls_connection& connection);
  // A key maker hands over the key it made for the connection `cid` (any thread): kept until the work
  // thread takes it with the event it queues.
  void deliver_connection_key(uint64_t cid, rsa_key_pool::made_key&& made);
  // Moves an admitted connection from the incoming queue into its admission room's map (the login's step
  // once the user is verified); false when that room is not started.
  bool enter_room(pls_connection& connection);
  // How far a connection's login has come: a full table of connections not logged in closes those that
  // made no progress first, and never one whose login the Central Server is verifying.
  void note_login_progress(pls_connection& connection, admission_table::progress level);
  // A chat line of a client. While the room password is awaited the line is the password.
  void process_text(const std::string& text, const std::string& format, pls_connection& connection);
  // A line past the per-line checks: moderator mode, repeats and line breaks, then the room gets it.
  void send_chat(const std::string& text, const std::string& format, pls_connection& sender);
  void send_sticker(pls_connection& sender, uint32_t set, uint32_t sticker);
  // Disables the user until `until` (seconds) through the room's punish list: his microphone is freed and
  // his video streams, both ways, are cut. False when he is not logged in or already disabled.
  bool punish_user(pls_connection& connection, int64_t until);
  void stop_room(int32_t room_id);
  bool set_room_option(int32_t room_id, const std::string& key, const std::string& value);
  bool set_room_option(int32_t room_id, const std::string& key, int value);
  bool set_room_option(int32_t room_id, const std::string& key, bool value);
  bool add_op(int32_t room_id, const std::string& nick, int32_t role);
  bool remove_op(int32_t room_id, const std::string& nick);
  // The started room's record, or null.
  server_room* find_room(int32_t room_id);
  // The started room's id for a name in any letter case; 0 when it is not started.
  int32_t room_id(const std::string& name) const;
  pls_connection* find_connection(uint64_t cid);
  // The connections of a room (0: the incoming queue), or null when it has none.
  const std::map<uint64_t, pls_connection*>* room_members(int32_t room_id) const;
  std::string room_name(int32_t room_id);

  // --- room media, microphone and video (work thread, server_mutex held) ---
  // Finds or creates the room's media state and counts one more holder; null when it could not be made.
  room_media* get_room_media(int32_t room_id, const std::string& name);
  // One holder less; a stopping state without holders is freed.
  void release_room_media(int32_t room_id);
  room_media* find_room_media(int32_t room_id);
  void talk_request(pls_connection& connection);
  void talk_release(pls_connection& connection);
  void open_video(const std::string& nick, pls_connection& viewer);
  void close_video(const std::string& nick, pls_connection& viewer);
  void add_watched_stream(pls_connection& publisher, const std::string& viewer_key, uint64_t viewer_cid);
  void remove_watched_stream(pls_connection& publisher, uint64_t viewer_cid);
  void remove_viewer_from_room(int32_t room_id, uint64_t viewer_cid);
  // The leaving user's entry leaves the viewer counts; a new most-watched user is chosen when it was it.
  void forget_viewed(pls_connection& connection);
  bool is_video_allowed(pls_connection& viewer, const std::string& nick);
  void block_video(pls_connection& viewer, const std::string& nick);
  void notify_viewers_status_mode(pls_connection& connection);
  void notify_viewers_status_text(pls_connection& connection);
  // True when the room's punish list disables the user now (disable state stored in the record); expired
  // entries go, and the users they disabled are enabled again.
  bool apply_punish_list(pls_connection& connection);
  bool is_temporarily_disabled(pls_connection& connection);
  bool unpunish_user(pls_connection& connection);
  void count_user_address(pls_connection& connection);
  void uncount_user_address(pls_connection& connection);
  void report_address_count(server_room& room);
  void record_join(int32_t room_id, room_media& media, bool paid);
  // Asks the room's Central Server for a picture the picture cache neither holds nor awaits.
  void request_picture(server_room& room, int32_t room_id, uint32_t picture);
  void request_pictures(server_room& room, int32_t room_id, const std::set<uint32_t>& pictures);
  void broadcast_user_info(pls_connection& connection);
  // --- the chat queue bound (work thread, server_mutex held) ---
  // Whether the room holds more than its share of the chat queue bound (never while the sum is within it).
  bool over_chat_share(int32_t room_id) const;
  // A cached picture (message 62; a gift image, message 58, when `gift_image`) for the connection: sent now,
  // or, while its room is over its share, held and sent in turn once the room is back within it. So a room
  // whose users do not read waits for its own answers, and queues no more of them meanwhile.
  void answer_picture(pls_connection& connection, uint32_t id, bool gift_image);
  // The answer to a picture request that cannot be served: message 62 with the id alone.
  void send_missing_picture(pls_connection& connection, uint32_t id);
  // The user lists /refresh sends every logged-in member of the room: a round, served in parts
  // (default_user_list_round_part members each) and held while the room is over its share, like its pictures. Each view
  // of the list is encoded once per part for all members that share it. While a round is under way or within
  // user_list_pace_ms of its end, a further /refresh is folded into one round that starts when the pace
  // ends, so a room's users cannot keep the work thread, which every room shares, writing lists.
  void refresh_user_lists(int32_t room_id);
  void send_room_text(int32_t room_id, const std::string& text);
  // The text that tells a user without the paid edition that the free video time is over.
  std::string free_video_expired_text() const;

  // --- room statistics (work thread, server_mutex held) ---
  void roll_daily_stats(int32_t room_id);
  void record_ban(int32_t room_id, const std::string& nick);
  void record_disable(int32_t room_id, const std::string& nick);
  std::string daily_stats_text(server_room& room);

  // --- chat commands (work thread, server_mutex held) ---
  // A chat line beginning with "/" typed by `user`; true only when the command's actions ran to the end.
  // `awaiting_password`: the user still owes the room password (only PREPASSWORD commands run).
  bool execute_command(const std::string& line, pls_connection& user, bool awaiting_password);
  // True when the user's level is below `required_level` (the user has been told).
  bool check_command_level(const std::string& line, int32_t required_level, bool nolog, pls_connection& user);
  bool run_command_actions(const command_unit& unit, pls_connection& user);
  commands_manager* commands_interface() const { return commands; }

  // Runs `f` under server_mutex: for the other threads' read-only looks and for tests.
  template <class F>
  auto locked(F&& f) {
    std::lock_guard<ranked_mutex> lock(server_mutex);
    return f();
  }

  server_manager* rooms() const { return rooms_manager; }
  pls_control* control_interface() const { return control; }
  pls_notification* notification_interface() const { return notification; }
  const rsa_key& key() const { return server_key; }
  rsa_key_pool& connection_keys() { return connection_keys_; }
  port_range* udp_port_allocator() { return udp_ports.get(); }
  picture_cache* picture_store() const { return pictures; }
  int32_t youtube_role() const { return youtube_control_role; }
  uint16_t main_listener_port() const { return main_port; }
  size_t started_room_count() const { return rooms_.size(); }
  size_t client_count() const { return connections_.size(); }
  // Connections whose user is not verified yet, in all and from one address (network order).
  size_t logins_waiting() const { return logins_.size(); }
  size_t logins_waiting_from(uint32_t address) const { return logins_.from(address); }
  size_t login_cap() const { return logins_.cap(); }
  size_t login_cap_per_address() const { return logins_.cap_per_address(); }
  // Other caps (tests use small ones); under server_mutex.
  void set_login_caps(place_caps caps) { logins_.set_caps(caps); }
  // Another chat queue bound (tests use small ones); under server_mutex.
  void set_chat_queue_bytes(size_t bytes) { chat_queue_bytes_ = bytes; }
  // Another cap of the pictures one user may have waiting (tests use small ones); under server_mutex.
  void set_held_pictures_per_user(size_t pictures) { held_pictures_per_user_ = pictures; }
  // Another part size for /refresh rounds (tests use small ones); under server_mutex.
  void set_user_list_round_part(size_t members) { user_list_round_part_ = members; }
  // The bytes the connections not logged in hold in partial frames (any thread).
  const std::shared_ptr<byte_budget>& login_bytes() const { return login_bytes_; }

 private:
  // The actions of a command read and change the rooms' records directly.
  friend class command_run;

  // What the room server sends one connection within the scope goes out in one write at its end (a
  // login's answers and user list), instead of one system call per message.
  // Within a scope that holds the connection already, the outer scope sends.
  class held_writes {
   public:
    held_writes(tcp_server& server, uint64_t cid) : server_(server), owner_(server.corked() != cid) {
      if (owner_) server_.cork(cid);
    }
    ~held_writes() {
      if (owner_) server_.uncork();
    }
    held_writes(const held_writes&) = delete;
    held_writes& operator=(const held_writes&) = delete;

   private:
    tcp_server& server_;
    const bool owner_;
  };

  // on_process_data's work, with server_mutex held.
  void dispatch_event(std::string& data, uint64_t cid, int32_t code, int32_t direction);
  void on_connection_closed(uint64_t cid, int32_t direction);
  void on_client_closed(uint64_t cid);
  void on_central_bytes(const std::string& data, uint64_t cid);
  void on_central_message(const std::string& data);
  void on_central_link(uint64_t cid, bool connected);
  void process_control_command(const packet& command);
  void process_user_command(const packet& command);
  void process_media_message(int32_t room_id, int32_t kind, uint64_t cid, uint64_t value);
  // The caps on connections not logged in: false (counted as a refusal) when `address` may not add one.
  // A full table closes the connection it gave up to make room.
  bool take_login_slot(pls_connection& connection);
  void release_login_slot(pls_connection& connection);
  void give_up_login(uint64_t cid);
  // The connections of the incoming queue past their login deadline are closed (logged once each).
  void check_login_deadlines(uint64_t now_ms);
  void log_login_refusals(uint64_t now_ms);
  // The user of `cid` is verified: its socket connection leaves the small frame limit and the budget.
  // From then on its queue counts toward `room_queue`, its room's share of the chat queue bound.
  void lift_login_limits(uint64_t cid, const std::shared_ptr<std::atomic<size_t>>& room_queue);
  // The timer's part of the chat queue bound: the rooms over their share lose their connections whose
  // queues have not drained within fair_share::stall_ms.
  void check_chat_queues();
  // The shared rule as the rooms' queues stand now.
  fair_share chat_rule() const;
  void send_picture(pls_connection& connection, uint32_t id, bool gift_image);
  // A closed connection's pictures waiting for their turn go.
  void forget_held_pictures(const pls_connection& connection);
  // Sends what the rooms within their share hold for their users, in turn, while they stay within it.
  void serve_held_answers();
  // A round of the room's /refresh lists: every logged-in member is owed a list (held_lists), and the
  // first part goes out now.
  void start_list_round(int32_t room_id, server_room& room);
  // The next part of what the room owes, while it is within its share; the rest follows in the next
  // pass (event_list_round), or, while the room is over its share, once the timer finds it within it.
  void serve_owed_lists(int32_t room_id, server_room& room);
  // The rounds folded while the rooms' pace ran, for the rooms whose pace has ended.
  void serve_owed_refreshes(uint64_t now_ms);
  // The jobs of on_timer, each under server_mutex.
  void report_statistics();
  void run_parser_timers(uint64_t now_ms, int64_t now_s);
  void check_users(int64_t now_s);
  void expire_video_deadlines(pls_connection& viewer, int64_t now_s);
  void run_room_jobs(uint64_t now_ms, int64_t now_s);
  void flush_media_statistics(room_media& media);
  void end_shared_video(server_room& room, int32_t room_id);
  void expire_video_blocks(server_room& room, int64_t now_s);
  // Everyone in the talker's room hears that nobody talks; the relay forgets its source.
  void silence(server_room& room, pls_connection& talker);
  // The first user of the room whose name key is `key`, or null.
  pls_connection* find_member(int32_t room_id, const std::string& key);
  void process_CS_event(int32_t room_id, const packet& event);
  void process_CS_message(int32_t room_id, const packet& message);
  // Message 223: the room's new topic, announced to its users.
  void on_room_topic(int32_t room_id, const packet& message);
  // Message 110: the room's profile after sign-on; the room is online.
  void on_room_info(int32_t room_id, const packet& profile);
  // Message 115: a joining user's check result for the connection it names.
  void on_user_check_result(int32_t room_id, const packet& message);
  void start_room(const packet& command);
  // Gifts, room entries, sticker sets and images from the room's Central Server; false for other messages.
  bool process_gift_message(int32_t room_id, const packet& message);
  void on_user_gift(int32_t room_id, const packet& message);
  void on_room_gift(int32_t room_id, const packet& message);
  void on_room_entry_ended(int32_t room_id, const packet& message);
  // Messages 220 and 221: a user's sticker set id or value.
  void on_user_value(int32_t room_id, const packet& message);
  void on_sticker_sets(int32_t room_id, const packet& message);
  // True when an image of the gift is not cached yet: it is asked for (once) and `message` comes back
  // with it.
  bool gift_images_missing(server_room& room, int32_t room_id, const packet& message, uint32_t image_a,
                           uint32_t image_b);
  // One piece of a fetched image (messages 216 and 219).
  void image_received(int32_t room_id, uint32_t image_id, const std::string& carried, uint8_t present,
                      uint8_t chunk_count, uint8_t chunk_number, const std::string& data);
  void send_image_to_waiters(uint32_t image_id, const std::set<uint64_t>& waiters);
  // The waiters of image requests dropped before their image came (the room's Central Server link went,
  // the room stopped, the download outgrew the cache) get the answer of a picture that cannot come, as
  // they would have had it had nothing been pending when they asked.
  void answer_dropped_waiters();
  // The room's first logged-in user of that nick in any letter case, or null.
  pls_connection* first_logged_in(int32_t room_id, const std::string& nick);
  // Command 2: rooms on the old main port (or the named room) move to the new port; rooms without a
  // Central Server client are stopped.
  void change_port(const packet& command);
  void set_udp_range(const packet& command);
  // Command 3: the room's profile values go to the Central Server, or the control server hears they did not.
  void send_room_profile(const packet& command);
  // Command 7: a console's profile request goes to the Central Server, or is answered with result 0.
  void request_profile_change(const packet& command);
  // Command 6: the room's traffic and join statistics start again from zero (not its daily figures).
  void reset_room_statistics(const packet& command);
  // The room's Central Server client announces `port` from now on.
  void move_room_port(server_room& room, uint16_t port);
  // Gives the room's present users the roles of an op list change (a removal makes a plain user).
  void apply_oplist_changes(const packet& command);
  // Ends a shared video whose play time is over (a cool-down follows when noticed soon after its end).
  void expire_shared_video(server_room& room);
  void clear_shared_video(server_room& room);
  void reply_shared_video(pls_connection& connection, uint8_t result, uint8_t op, const std::string& video);
  // Message 225 to the room's capable users; `notice_old_clients`: the others who want it get a text.
  void announce_shared_video(int32_t room_id, const packet& state, bool notice_old_clients);
  // The user's entry in the room's change table for the control server.
  void record_user(const pls_connection& connection);
  void record_user_left(const pls_connection& connection);
  // First message of a connection: choose the room and create the parser.
  void admit(const packet& message, pls_connection& connection);
  bool set_room_values(int32_t room_id, const std::vector<std::pair<std::string, std::string>>& values);
  void delete_all();
  void take_room_password(const std::string& text, pls_connection& connection);
  // The users of the sender's room who hear its lines: logged in, not ignoring it, not disabled.
  void for_each_listener(pls_connection& sender, const std::function<void(pls_connection&)>& visit);
  void deliver_to_listeners(pls_connection& sender, const std::shared_ptr<const std::string>& frame);

  server_manager* rooms_manager;
  pls_control* control;
  pls_notification* notification;
  std::vector<uint32_t> thread_ids;
  ranked_mutex thread_ids_mutex{lock_rank::thread_ids};
  ranked_mutex server_mutex{lock_rank::room_server};
  commands_manager* commands;
  std::unique_ptr<port_range> udp_ports;
  std::unique_ptr<traffic_stats> room_traffic;
  uint64_t next_stats_time = 0, next_parser_timer_time = 0, next_user_check_time = 0, next_user_flush_time = 0;
  // Logins and quits, so the heap is trimmed once a burst of them has passed (under server_mutex).
  heap_trim heap_trim_;
  rsa_key server_key;
  traffic_stats* server_traffic;
  profile_manager* profiles;
  picture_cache* pictures;
  // Room id -> cid -> the connection; room 0 is the incoming queue. Maps of rooms without users are removed.
  std::map<int32_t, std::map<uint64_t, pls_connection*>> room_connections;
  // Owns every client record.
  std::map<uint64_t, std::unique_ptr<pls_connection>> connections_;
  std::map<int32_t, server_room> rooms_;
  std::map<std::string, int32_t> room_ids;  // upper-cased name
  int32_t next_room_id = 1;
  std::map<int32_t, std::unique_ptr<room_media>> room_medias;
  uint16_t main_port;
  const uint32_t* server_id;
  int32_t youtube_control_role = default_youtube_control_role;
  central_factory make_central;
  // Clients of rooms stopped from inside their own calls; deleted at the next timer pass.
  std::vector<std::unique_ptr<central_client>> retired_clients;
  std::string registration_url = default_registration_url;
  uint64_t login_timeout_ms_ = default_login_timeout_s * 1000;
  size_t chat_queue_bytes_ = default_chat_queue_bytes;
  size_t user_list_round_part_ = default_user_list_round_part;
  size_t held_pictures_per_user_ = default_held_pictures_per_user;
  admission_table logins_{{.total = max_logins_waiting, .per_address = max_logins_per_address}};
  uint64_t next_refusal_log_ms_ = 0;
  std::shared_ptr<byte_budget> login_bytes_;
  // Keys the makers made for connections that found none ready, until their event takes them (declared
  // before the pool, whose makers may deliver until it stops).
  ranked_mutex made_keys_mutex_{lock_rank::made_keys};
  std::map<uint64_t, rsa_key_pool::made_key> made_keys_;
  // Each admitted connection's own key pair, made ahead off the work thread.
  rsa_key_pool connection_keys_;
};

}  // namespace pls
