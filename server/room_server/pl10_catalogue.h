#pragma once
// The chat client protocol's messages: every message a client sends and every message the room server
// sends, with its fields in wire order and their types. The room server and the chat-client stand-in both
// read and write through this one description, so the two sides cannot disagree silently.
// Pure data and functions; no state, any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/packet.h"

namespace pls {

// Frames of the client protocol: marker "PL10", payload a packet in layout 2.
inline constexpr const char* pl10_marker = "PL10";
inline constexpr uint32_t pl10_marker_length = 4;

// Messages from the client.
enum pl10_client_message : uint32_t {
  PACKET_TYPE_LOGIN = 0,
  PACKET_TYPE_QUIT = 3,
  PACKET_TYPE_PING = 5,
  PACKET_TYPE_TEXT = 6,
  PACKET_TYPE_TALK_REQUEST = 7,
  PACKET_TYPE_TALK_RELEASE = 8,
  PACKET_TYPE_VIDEO_PAUSE = 9,
  PACKET_TYPE_MEDIA_INFO = 12,
  PACKET_TYPE_VIDEO_OPEN = 13,
  PACKET_TYPE_VIDEO_CLOSE = 14,
  PACKET_TYPE_AGREEMENT = 18,
  PACKET_TYPE_CLIENT_INFO = 24,
  PACKET_TYPE_STATUS_FLAG = 25,
  PACKET_TYPE_STATUS_MODE = 31,
  PACKET_TYPE_STATUS_VALUE = 34,
  PACKET_TYPE_STATUS_TEXT = 35,
  PACKET_TYPE_IMAGE_REQUEST = 57,
  PACKET_TYPE_PICTURE_REQUEST = 61,
  PACKET_TYPE_STICKER = 63,
  PACKET_TYPE_YOUTUBE = 223,
};

// Messages to the client.
enum pl10_server_message : uint32_t {
  MESSAGE_JOINED = 1,
  MESSAGE_DISCONNECT = 2,
  MESSAGE_KEEP_ALIVE = 4,
  MESSAGE_CHAT = 6,
  MESSAGE_KICKED = 10,
  MESSAGE_MEDIA_PORTS = 12,
  MESSAGE_VIDEO_STREAM = 13,
  MESSAGE_VIEWERS = 15,
  MESSAGE_MOTD = 17,
  MESSAGE_VIEWER = 21,
  MESSAGE_TALKER = 22,
  MESSAGE_SERVER_KEY = 24,
  MESSAGE_USER_LEFT = 27,
  MESSAGE_TOPIC = 30,
  MESSAGE_STATUS_MODE = 31,
  MESSAGE_USER_LIST = 32,
  MESSAGE_USER_LIST_EX = 33,
  MESSAGE_OSD_TEXT = 35,
  MESSAGE_NOTICE = 39,
  MESSAGE_CHANNEL = 50,
  MESSAGE_CHANNEL_DATA = 51,
  MESSAGE_GIFT = 56,
  MESSAGE_IMAGE = 58,
  MESSAGE_PICTURE = 62,
  MESSAGE_STICKER = 63,
  MESSAGE_SHARED_VIDEO_REPLY = 224,
  MESSAGE_SHARED_VIDEO_STATE = 225,
};

// Fixed field indexes that the server reads or writes by number.
namespace pl10_login {
inline constexpr int32_t nick = 0, attribute = 1, age = 2, wants_audio = 3, wants_video = 4, protocol = 6,
                         room_name = 11, capabilities = 12, video_send_version = 13, video_receive_version = 14;
inline constexpr uint8_t protocol_value = 65;  // 'A'
}  // namespace pl10_login

// Marker byte 'E' of the extended forms (messages 12, 13, 15, 31).
inline constexpr uint8_t pl10_extended_marker = 69;

// Client capability bits (LOGIN field 12); a client that sends 0 counts as sending capability_default.
enum pl10_capability : uint32_t {
  capability_default = 0x2,
  capability_video_versions = 0x20,
  capability_osd = 0x200,
  capability_expired_video_notice = 0x800,
  capability_gifts = 0x80000,
  capability_stickers = 0x200000,
  capability_shared_video = 0x400000,
};

// Bits of the user flag word in user entries, computed for the described user each time an entry goes out.
enum pl10_user_flag : uint32_t {
  user_flag_audio_in = 0x1,
  user_flag_video_in = 0x2,
  user_flag_attribute = 0x4,
  user_flag_not_user = 0x8,
  user_flag_friend = 0x10,
  user_flag_owner = 0x20,
  user_flag_disabled = 0x40,
  user_flag_bot = 0x80,
  user_flag_status = 0x100,
  user_flag_ignored = 0x200,
  user_flag_mic_blocked = 0x400,
  user_flag_paid = 0x800,
  user_flag_owner_listed = 0x1000,
  user_flag_status_mode = 0x2000,
  user_flag_most_watched = 0x4000,
  user_flag_cs_value = 0x8000,
  user_flag_opplus = 0x10000,  // message 33 entries only
};

// Client version byte: 150 is version 5.0; from 160 on a client gets the extended user list (33).
inline constexpr uint8_t client_version_min = 150;
inline constexpr uint8_t client_version_extended_list = 160;

// One user as other users see it (messages 32 and 33).
struct pl10_user_entry {
  std::string nick;
  uint32_t flags = 0;
  uint8_t age = 0;
  uint32_t gift_values[6] = {};
  std::string cs_text_3;
  uint32_t video_format = 0;
  uint32_t video_format_a = 0;
  uint32_t video_format_b = 0;
  uint32_t cs_value_16 = 0;
  uint32_t sticker_set_id = 0;
  uint32_t cs_user_value = 0;

  bool operator==(const pl10_user_entry&) const = default;
};

// The id of a nested entry packet inside message 33.
inline constexpr uint32_t pl10_entry_packet_id = 0xFFFFFFFF;
// Fields of one message-32 entry.
inline constexpr int32_t pl10_entry32_fields = 4;

// Message 33 entry: layout 1 of packet 0xFFFFFFFF. `extended` writes indexes 11 to 13.
std::string write_entry33(const pl10_user_entry& entry, bool extended);
// Appends the bytes write_entry33 returns.
void append_entry33(std::string& out, const pl10_user_entry& entry, bool extended);
// False when the bytes are not a layout-1 packet with the entry id; absent indexes read as 0.
bool read_entry33(const std::string& bytes, pl10_user_entry& out);
// Message 32 entry: four fields from `first` (nick, flags without user_flag_opplus, age, gift value 0).
void write_entry32(packet& message, int32_t first, const pl10_user_entry& entry);
// The same four fields appended to a message written in place (begin_indexed).
void append_entry32(std::string& out, const pl10_user_entry& entry);
// False when the four fields are not all present.
bool read_entry32(const packet& message, int32_t first, pl10_user_entry& out);

// A value enciphered with raw RSA: three consecutive fields (original length, cipher length, cipher bytes
// only when the cipher length is not 0).
struct pl10_rsa_blob {
  uint32_t original_length = 0;
  std::string cipher;

  bool operator==(const pl10_rsa_blob&) const = default;
};
// Writes the blob's fields from `index`; returns the index after them.
int32_t write_rsa_blob(packet& message, int32_t index, const pl10_rsa_blob& blob);
// Reads a blob from `index` and moves `index` past it. False when a field is missing or of the wrong width,
// or the cipher length does not match the bytes present.
bool read_rsa_blob(const packet& message, int32_t& index, pl10_rsa_blob& out);

// CLIENT_INFO (message 24): four blobs (nick, "PRO"/"FREE", "PLAIN"/"BOT", 16-byte cookie), then the status
// flag byte and the client version byte, whose indexes follow from which cipher parts are present.
struct pl10_client_info {
  pl10_rsa_blob nick, edition, kind, cookie;
  uint8_t status_flag = 0;
  uint8_t client_version = 0;

  bool operator==(const pl10_client_info&) const = default;
};
packet write_client_info(const pl10_client_info& info);
bool read_client_info(const packet& message, pl10_client_info& out);
// Indexes of the status flag and the version for the given presence of the four cipher parts.
void client_info_tail_indexes(const bool cipher_present[4], int32_t& status_index, int32_t& version_index);

// Room media flags of message 12 field 4, from the Central Server's room flags and `room_type_cache`.
uint32_t room_media_flags(uint32_t room_flags, int32_t room_type);
// One of the three media values of message 12 (0, 1, 2): 0 is replaced by its default.
uint32_t media_value_or_default(int32_t which, uint32_t value);

// ---------------------------------------------------------------- the generic description

enum class pl10_type : uint8_t {
  byte,
  u16,
  u32,
  u64,
  text,
  blank,         // a field the protocol leaves unused: written empty
  rsa_blob,      // 2 or 3 fields
  entry32,       // 4 fields
  entry33,       // 1 field holding a nested packet
  entry32_list,  // u32 count, then that many entry32
  entry33_list,  // u32 count, then that many entry33
  text_list,     // u32 count, then that many texts
  text_tail,     // every remaining field, each a text
};

struct pl10_field {
  pl10_type type;
  const char* name;
  // The message may end before this field (a shorter form); fields after it without the mark must then
  // follow it.
  bool optional = false;
};

struct pl10_message {
  uint32_t id;
  bool from_client;
  const char* name;
  std::vector<pl10_field> fields;
};

// Every message of the protocol, client messages first.
const std::vector<pl10_message>& pl10_catalogue();
// Null for an id the catalogue does not know in that direction.
const pl10_message* pl10_find(uint32_t id, bool from_client);

// One value of a message read or written through the description.
struct pl10_value {
  pl10_type type = pl10_type::blank;
  uint64_t number = 0;
  std::string text;
  pl10_rsa_blob blob;
  std::vector<pl10_user_entry> entries;  // one for entry32/entry33
  std::vector<std::string> texts;

  bool operator==(const pl10_value&) const = default;
};

// Writes the values in the description's order; values past the end of `values` are left out, so a
// shorter list gives a message's shorter form. Entries of 33 are written in the extended form.
packet pl10_write(const pl10_message& description, const std::vector<pl10_value>& values);
// Reads a message along its description. False when a required field is absent, a typed field has the
// wrong width, or a count exceeds the fields present. Values read before a failure stay in `out`.
bool pl10_read(const pl10_message& description, const packet& message, std::vector<pl10_value>& out);
// One line per field ("name=value"), for transcripts.
std::string pl10_describe(const packet& message, bool from_client);

}  // namespace pls
