#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "server/room_server/pl10_catalogue.h"

namespace pls {

class pls_server;
class PL10_parser;
struct room_entry;
struct room_media;

// The room server's record of one chat client, keyed by the connection id of its TCP connection: what
// the room server and the client's parser know about the user, and the one way to send to the client
// (DeliverPacket) or to end the connection (Close). Created by the accept filter, deleted when the
// connection-closed event arrives. Read and written only on the room server's work thread under its mutex.
class pls_connection {
 public:
  static constexpr int32_t role_not_set = -1;
  // pro_status values.
  static constexpr int32_t pro_paid = 0, pro_free = 1, pro_unknown = 2;
  // client_kind values.
  static constexpr int32_t kind_none = 0, kind_plain = 1, kind_bot = 2;

  pls_connection(uint64_t cid, const sockaddr_in& peer, pls_server* server);
  ~pls_connection();
  pls_connection(const pls_connection&) = delete;
  pls_connection& operator=(const pls_connection&) = delete;

  // Frames the message (layout 2) and queues it on the connection; a connection already gone takes nothing.
  void DeliverPacket(packet message);
  // Queues a message already framed: the same bytes for many clients, shared rather than copied.
  void DeliverFrame(const std::shared_ptr<const std::string>& frame);
  // Like DeliverFrame, for notices that come in bursts (joins, quits): they go out together with whatever
  // else the client gets in the same pass of the work thread, in the order queued.
  void DeliverNotice(const std::shared_ptr<const std::string>& frame);
  // Queues a frame made with begin_frame / end_frame.
  void DeliverFramed(std::string&& frame);
  // The same for a frame the caller keeps (a buffer it reuses): copied only when the socket does not take
  // it whole at once.
  void DeliverFramed(const std::string& frame);
  // The frame DeliverPacket would queue.
  static std::string frame_of(const packet& message);
  // A frame written in place: begin_frame gives the frame's head and the message's id (layout 2); its
  // fields follow (append_indexed_field); end_frame sets the length.
  static std::string begin_frame(uint32_t id);
  static std::string end_frame(std::string&& frame);
  // The same in a buffer the caller keeps: begin_frame replaces what it held, end_frame sets the length.
  static void begin_frame(std::string& frame, uint32_t id);
  static void end_frame(std::string& frame);
  // The same at the end of bytes the buffer holds already: open_frame gives where the frame starts.
  static size_t open_frame(std::string& bytes, uint32_t id);
  static void close_frame(std::string& bytes, size_t start);
  // The buffer gathering what this connection is sent in the current scope (see pls_server's
  // held_writes), for a long frame written in place; null when nothing is being gathered.
  std::string* gathering_buffer();
  static void put_u32_at(std::string& bytes, size_t at, uint32_t value);
  static std::shared_ptr<const std::string> shared_frame_of(const packet& message);
  // Queues the graceful close: the socket is shut down after everything queued before it went out.
  void Close();

  // What a user gathers by watching, being watched, ignoring and using stickers. Most users never do any
  // of it, so the record holds these only from the first write on (an empty map or set is 48 bytes).
  struct user_sets {
    std::set<std::string> watching;                   // name keys of the users whose video this one opened
    std::map<std::string, uint32_t> video_deadlines;  // watched name key -> when free video time ends
    std::set<std::string> ignored;                    // name keys
    std::map<uint64_t, std::string> viewers;          // viewer cid -> viewer name key
    std::map<uint32_t, std::set<uint32_t>> sticker_sets;
    bool empty() const;
  };
  // To read: a shared empty instance while nothing was written, so looking never allocates.
  const user_sets& sets() const { return sets_ ? *sets_ : no_sets_; }
  // To add or change: makes the sets on first use.
  user_sets& make_sets();
  // To erase: each returns whether it erased, makes nothing, and frees the sets once all are empty again,
  // so a reference got from sets() or make_sets() must not be held across one of these.
  bool remove_watching(const std::string& key);
  bool remove_video_deadline(const std::string& key);
  bool remove_ignored(const std::string& key);
  bool remove_viewer(uint64_t viewer_cid);
  bool remove_sticker_set(uint32_t set_hash);
  // Whether the sets are held (none are while the user never wrote one, or erased all again).
  bool holds_sets() const { return sets_ != nullptr; }

  void add_watching(const std::string& key) { make_sets().watching.insert(key); }
  void start_video_deadline(const std::string& nick);
  void stop_video_deadline(const std::string& nick);

  // The user flag word of this user as `recipient` sees it (null: nobody in particular); `extended`
  // adds the bits only message 33 carries.
  uint32_t user_flags(const pls_connection* recipient, bool extended) const;
  // This user's entry for messages 32 and 33.
  pl10_user_entry user_entry(const pls_connection* recipient, bool extended) const;
  // The forms an entry takes in a user list: message 32's four fields; message 33's nested packet behind
  // its length, without or with the values only clients with gifts get.
  enum class list_entry_form { entry32 = 0, entry33 = 1, entry33_gifts = 2 };
  // Appends this user's user-list entry as `recipient` gets it. The bytes of each form are kept and made
  // again only once one of the entry's values differs from those they were made from, so a room that
  // fills up serialises each user once, not once per later join; a recipient who ignores the user gets
  // the entry made afresh with that flag.
  void append_list_entry(std::string& frame, const pls_connection& recipient, list_entry_form form) const;
  // The peer address in network order.
  uint32_t peer_address() const { return peer.sin_addr.s_addr; }
  uint16_t peer_port() const { return ntohs(peer.sin_port); }

  // Members are grouped by size (a record per connection: no padding between them).
  uint64_t cid;
  pls_server* server;
  // Owned by the room server, which deletes it before the record.
  std::unique_ptr<PL10_parser> parser;
  room_entry* entry = nullptr;  // the room's record in the rooms manager (`room_entry`)
  room_media* media = nullptr;
  uint64_t video_descriptor = 0;
  // Until the user is verified: when the connection is closed (clock_ms), whether it holds one of the
  // room server's slots for connections not logged in, and whether its close was asked for the deadline.
  uint64_t login_deadline_ms = 0;
  sockaddr_in peer;

  std::string login_name;
  std::string cs_text_3;
  std::string nick;
  std::string name_key;
  std::string status_text;
  std::string last_line;
  std::string ip_text;
  std::string osd_text;

  uint32_t connect_time;
  uint32_t created_time;
  uint32_t spam_second;
  int32_t admission_room = 0;
  int32_t room = 0;
  int32_t protocol_state = 0;  // 0 new, 1 parser attached
  int32_t role = role_not_set;
  uint32_t cookie[4] = {};
  uint32_t account_flags = 0;
  uint32_t gift_values[6] = {};
  uint32_t cs_value_16 = 0;
  uint32_t disabled_until = 0;
  uint32_t video_format = 0;
  int32_t timed_state = 0;
  uint32_t spam_count = 0;
  uint32_t status_mode = 0;
  int32_t pro_status = pro_unknown;
  int32_t client_kind = kind_none;
  uint32_t password_attempts = 0;
  uint32_t repeat_count = 0;
  uint32_t capabilities = 0;
  uint32_t video_format_a = 0;
  uint32_t video_format_b = 0;
  uint32_t video_time_limit = 0;
  uint32_t video_delay = 0;
  uint32_t cs_value_9 = 0;
  uint32_t cs_user_value = 0;
  uint32_t sticker_set_id = 0;
  uint32_t last_sticker_time = 0;

  uint8_t age = 0;
  uint8_t attribute = 0;
  uint8_t wants_audio = 0;
  uint8_t wants_video = 0;
  uint8_t client_version = 0;
  bool logged_in = false;
  bool status_flag = false;
  bool media_link = false;
  bool password_accepted = false;
  bool talking = false;
  bool audio_in_connected = false;
  bool video_in_connected = false;
  bool temporarily_disabled = false;
  bool show_join_quit = false;
  bool video_paused = false;
  bool video_descriptor_set = false;
  bool has_video = false;
  bool owner_listed = false;
  bool most_watched = false;
  bool text_sticker_notice = false;
  bool media_info_seen = false;
  bool login_slot = false;
  bool login_expired = false;

 private:
  struct list_entry_cache;
  void fill_user_entry(pl10_user_entry& e, const pls_connection* recipient, bool extended) const;
  template <class Container, class Key>
  bool remove_from(Container user_sets::*container, const Key& key);

  static const user_sets no_sets_;

  // Made at the first user list that carries the user (none while it is alone or not logged in).
  mutable std::unique_ptr<list_entry_cache> list_entry_cache_;
  std::unique_ptr<user_sets> sets_;
};

}  // namespace pls
