/*
 * Describes the chat protocol's messages as data and converts between packets and typed values by
 * that description. The catalogue lists the fields of each message in wire order; pl10_find picks
 * a description by id and direction, pl10_write and pl10_read walk it with a running wire index,
 * and pl10_describe turns the result of a read into a line of text. The index runs apart from the
 * field number because user entries, RSA blobs and lists can take several wire fields. User
 * entries, CLIENT_INFO and the media values also have functions of their own, which can be used
 * without the catalogue.
 */
#include "server/room_server/pl10_catalogue.h"

#include <cstdio>

namespace pls {

namespace {

// Entry indexes of a message-33 entry.
enum : int32_t {
  // These are wire indexes, so the numbers are fixed by the protocol. The gift values are
  // scattered: number 0 sits at 3, numbers 3 to 5 at 8 to 10, and numbers 1 and 2 at 12 and 13.
  entry_nick = 0,
  entry_flags = 1,
  entry_age = 2,
  entry_gift0 = 3,
  entry_cs_text = 4,
  entry_video_format = 5,
  entry_video_a = 6,
  entry_video_b = 7,
  entry_gift3 = 8,
  entry_gift4 = 9,
  entry_gift5 = 10,
  entry_cs_value_16 = 11,
  entry_gift1 = 12,
  entry_gift2 = 13,
  entry_sticker_set = 14,
  entry_cs_user_value = 15,
};

constexpr uint32_t media_flags_base = 0x2c0;
constexpr uint32_t media_flag_new_video_only = 0x20;
constexpr uint32_t media_flag_any_video = 0x02;
// Tested in the room's own flags. The 0x10 that room_media_flags puts into its result is a
// different bit set with the same value.
constexpr uint32_t room_flag_new_video_only = 0x10;
constexpr uint32_t media_value_defaults[3] = {90, 150, 250};

// A text field: the wire's one zero byte stands for the empty text.
std::string wire_text(const packet_field& field) {
  // A text that really is one zero byte therefore reads as empty too; longer texts keep their zero
  // bytes.
  if (field.value.size() == 1 && field.value[0] == '\0') return std::string();
  return field.value;
}

// Zero means "not a plain number". pl10_read and pl10_describe use that to separate numbers from
// the other types, so a new number type must get its width here.
size_t width_of(pl10_type type) {
  switch (type) {
    case pl10_type::byte: return 1;
    case pl10_type::u16: return 2;
    case pl10_type::u32: return 4;
    case pl10_type::u64: return 8;
    default: return 0;
  }
}

// The cast picks the overload of add and with it the width on the wire. Higher bits are cut off:
// 300 written as a byte becomes 44.
void add_number(packet& message, int32_t index, pl10_type type, uint64_t value) {
  switch (type) {
    case pl10_type::byte: message.add(index, static_cast<uint8_t>(value)); break;
    case pl10_type::u16: message.add(index, static_cast<uint16_t>(value)); break;
    case pl10_type::u32: message.add(index, static_cast<uint32_t>(value)); break;
    default: message.add(index, value); break;
  }
}

// The caller checks the field's size against width_of first; this function only chooses the
// getter.
uint64_t read_number(const packet_field& field, pl10_type type) {
  switch (type) {
    case pl10_type::byte: return field.get_u8();
    case pl10_type::u16: return field.get_u16();
    case pl10_type::u32: return field.get_u32();
    default: return field.get_u64();
  }
}

// The fields present from `index` on (layout 2 has no gaps, so this is a count of what can still be read).
int32_t fields_from(const packet& message, int32_t index) {
  int32_t n = 0;
  // Counting stops at the first gap: with fields 5, 6 and 8 present, a count from 5 gives 2.
  for (auto it = message.fields.lower_bound(index); it != message.fields.end() && it->first == index + n; ++it) ++n;
  return n;
}

// The value must be exactly four bytes long. On failure `out` keeps its old value.
bool read_u32_field(const packet& message, int32_t index, uint32_t& out) {
  auto it = message.fields.find(index);
  if (it == message.fields.end() || it->second.value.size() != 4) return false;
  out = it->second.get_u32();
  return true;
}

// Both text sequences print as "texts", with or without a count on the wire. The switch has no
// default, so a compiler that checks enum switches can point out a type that was forgotten.
const char* type_name(pl10_type type) {
  switch (type) {
    case pl10_type::byte: return "byte";
    case pl10_type::u16: return "u16";
    case pl10_type::u32: return "u32";
    case pl10_type::u64: return "u64";
    case pl10_type::text: return "text";
    case pl10_type::blank: return "blank";
    case pl10_type::rsa_blob: return "rsa";
    case pl10_type::entry32: return "entry32";
    case pl10_type::entry33: return "entry33";
    case pl10_type::entry32_list: return "list32";
    case pl10_type::entry33_list: return "list33";
    case pl10_type::text_list: return "texts";
    case pl10_type::text_tail: return "texts";
  }
  return "?";
}

// The position of a field in its list decides its wire index, so inserting or reordering fields
// changes the protocol.
std::vector<pl10_message> build_catalogue() {
  using t = pl10_type;
  // Marks a field before which a message may end. In LOGIN, "capabilities" is such a point: fields
  // 0 to 11 alone are a complete message, but one that has 12 and 13 must have 14 as well, because
  // "video_receive_version" is not marked.
  constexpr bool opt = true;
  return {
      // From the client.
      {PACKET_TYPE_LOGIN,
       true,
       "LOGIN",
       {{t::text, "nick"},
        {t::byte, "attribute"},
        {t::byte, "age"},
        {t::byte, "wants_audio"},
        {t::byte, "wants_video"},
        {t::blank, "unused5"},
        {t::byte, "protocol"},
        {t::blank, "unused7", opt},
        {t::blank, "unused8"},
        {t::blank, "unused9"},
        {t::blank, "unused10"},
        {t::text, "room"},
        {t::u32, "capabilities", opt},
        {t::u32, "video_send_version", opt},
        {t::u32, "video_receive_version"}}},
      {PACKET_TYPE_QUIT, true, "QUIT", {}},
      {PACKET_TYPE_PING, true, "PING", {}},
      {PACKET_TYPE_TEXT, true, "TEXT", {{t::text, "line"}, {t::text, "format", opt}}},
      {PACKET_TYPE_TALK_REQUEST, true, "TALK_REQUEST", {}},
      {PACKET_TYPE_TALK_RELEASE, true, "TALK_RELEASE", {}},
      {PACKET_TYPE_VIDEO_PAUSE, true, "VIDEO_PAUSE", {{t::u32, "paused"}}},
      {PACKET_TYPE_MEDIA_INFO,
       true,
       "MEDIA_INFO",
       {{t::u16, "audio_sending"},
        {t::u16, "audio_receiving"},
        {t::u16, "video_sending"},
        {t::u32, "video_format", opt},
        {t::u64, "video_descriptor"},
        {t::blank, "unused5"},
        {t::blank, "unused6"},
        {t::byte, "extended"}}},
      {PACKET_TYPE_VIDEO_OPEN, true, "VIDEO_OPEN", {{t::text, "nick"}}},
      {PACKET_TYPE_VIDEO_CLOSE, true, "VIDEO_CLOSE", {{t::text, "nick"}}},
      {PACKET_TYPE_AGREEMENT, true, "AGREEMENT", {}},
      {PACKET_TYPE_CLIENT_INFO,
       true,
       "CLIENT_INFO",
       {{t::rsa_blob, "nick"},
        {t::rsa_blob, "edition"},
        {t::rsa_blob, "kind"},
        {t::rsa_blob, "cookie"},
        {t::byte, "status_flag"},
        {t::byte, "client_version"}}},
      {PACKET_TYPE_STATUS_FLAG, true, "STATUS_FLAG", {{t::byte, "on"}}},
      {PACKET_TYPE_STATUS_MODE, true, "STATUS_MODE", {{t::byte, "on"}, {t::byte, "extended", opt}, {t::text, "text"}}},
      {PACKET_TYPE_STATUS_VALUE, true, "STATUS_VALUE", {{t::u32, "video_receive_version"}}},
      {PACKET_TYPE_STATUS_TEXT, true, "STATUS_TEXT", {{t::text, "text"}}},
      {PACKET_TYPE_IMAGE_REQUEST, true, "IMAGE_REQUEST", {{t::u32, "picture"}}},
      {PACKET_TYPE_PICTURE_REQUEST, true, "PICTURE_REQUEST", {{t::u32, "picture"}}},
      {PACKET_TYPE_STICKER, true, "STICKER", {{t::u32, "set"}, {t::u32, "sticker"}}},
      {PACKET_TYPE_YOUTUBE, true, "YOUTUBE", {{t::byte, "operation"}, {t::text, "video", opt}, {t::text_tail, "more"}}},
      // To the client.
      {MESSAGE_JOINED,
       false,
       "JOINED",
       {{t::byte, "talk_limit"},
        {t::byte, "hyperlinks_disabled"},
        {t::byte, "talk_controls_disabled"},
        {t::byte, "shared_video", opt},
        {t::byte, "shared_video_role"}}},
      {MESSAGE_DISCONNECT, false, "DISCONNECT", {{t::text, "reason"}, {t::byte, "flag"}}},
      {MESSAGE_KEEP_ALIVE, false, "KEEP_ALIVE", {}},
      {MESSAGE_CHAT, false, "CHAT", {{t::text, "sender"}, {t::text, "line"}, {t::text, "format", opt}}},
      {MESSAGE_KICKED, false, "KICKED", {{t::text, "reason"}}},
      {MESSAGE_MEDIA_PORTS,
       false,
       "MEDIA_PORTS",
       {{t::u16, "audio_in_port"},
        {t::u16, "audio_out_port"},
        {t::u16, "video_in_port"},
        {t::byte, "extended"},
        {t::u32, "media_flags"},
        {t::u32, "media_value_0"},
        {t::u32, "media_value_1"},
        {t::u32, "media_value_2"}}},
      {MESSAGE_VIDEO_STREAM,
       false,
       "VIDEO_STREAM",
       {{t::u16, "port"},
        {t::text, "nick"},
        {t::u64, "video_descriptor", opt},
        {t::u32, "video_format"},
        {t::byte, "zero4"},
        {t::byte, "zero5"},
        {t::byte, "extended"}}},
      {MESSAGE_VIEWERS, false, "VIEWERS", {{t::byte, "last_stopped"}, {t::byte, "extended"}, {t::u32, "two"}}},
      {MESSAGE_MOTD, false, "MOTD", {{t::byte, "answer_needed"}, {t::text, "text"}}},
      {MESSAGE_VIEWER, false, "VIEWER", {{t::byte, "started"}, {t::text, "nick"}}},
      {MESSAGE_TALKER, false, "TALKER", {{t::text, "nick"}}},
      {MESSAGE_SERVER_KEY, false, "SERVER_KEY", {{t::rsa_blob, "key"}}},
      {MESSAGE_USER_LEFT,
       false,
       "USER_LEFT",
       {{t::u32, "one"}, {t::text, "nick"}, {t::u32, "zero"}, {t::byte, "zero3"}}},
      {MESSAGE_TOPIC, false, "TOPIC", {{t::byte, "has_topic"}, {t::text, "topic", opt}}},
      {MESSAGE_STATUS_MODE,
       false,
       "STATUS_MODE",
       {{t::text, "nick"}, {t::byte, "on"}, {t::byte, "extended", opt}, {t::text, "text"}}},
      {MESSAGE_USER_LIST, false, "USER_LIST", {{t::entry32_list, "users"}}},
      {MESSAGE_USER_LIST_EX, false, "USER_LIST_EX", {{t::entry33_list, "users"}}},
      {MESSAGE_OSD_TEXT, false, "OSD_TEXT", {{t::text, "nick"}, {t::text, "text"}}},
      {MESSAGE_NOTICE, false, "NOTICE", {{t::text, "code"}, {t::text_list, "items"}}},
      {MESSAGE_CHANNEL, false, "CHANNEL", {{t::byte, "subscribed"}, {t::text, "channel"}}},
      {MESSAGE_CHANNEL_DATA, false, "CHANNEL_DATA", {{t::byte, "target"}, {t::u32, "value"}, {t::text_tail, "items"}}},
      {MESSAGE_GIFT,
       false,
       "GIFT",
       {{t::text, "recipient"},
        {t::text, "text1"},
        {t::u32, "value2"},
        {t::u32, "value3"},
        {t::u32, "picture"},
        {t::text, "text5"},
        {t::text, "text6"},
        {t::u32, "flags"},
        {t::u32, "picture2"}}},
      {MESSAGE_IMAGE, false, "IMAGE", {{t::byte, "found"}, {t::u32, "picture"}, {t::text, "data"}}},
      {MESSAGE_PICTURE, false, "PICTURE", {{t::u32, "picture"}, {t::text, "data", opt}}},
      {MESSAGE_STICKER, false, "STICKER", {{t::text, "sender"}, {t::u32, "set"}, {t::u32, "sticker"}}},
      {MESSAGE_SHARED_VIDEO_REPLY,
       false,
       "SHARED_VIDEO_REPLY",
       {{t::byte, "result"}, {t::byte, "operation"}, {t::text, "video"}}},
      {MESSAGE_SHARED_VIDEO_STATE,
       false,
       "SHARED_VIDEO_STATE",
       {{t::byte, "operation"},
        {t::text, "video"},
        {t::u32, "position", opt},
        {t::u32, "info"},
        {t::byte, "paused"},
        {t::text, "controller"}}},
  };
}

}  // namespace

// ---------------------------------------------------------------- user entries

namespace {

// Shifts instead of copying memory, so the bytes are little-endian on any host: 0x01020304 becomes
// 04 03 02 01.
void put_u32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(b, 4);
}

// One field of a layout-1 packet; an empty value is left out, as the packet's own writer does.
void put_field(std::string& out, int32_t index, const char* bytes, size_t size) {
  if (size == 0) return;
  put_u32(out, static_cast<uint32_t>(index));
  put_u32(out, static_cast<uint32_t>(size));
  out.append(bytes, size);
}

void put_field(std::string& out, int32_t index, const std::string& value) {
  put_field(out, index, value.data(), value.size());
}

// A number has four bytes even when it is 0, so it is never dropped as empty. It takes 12 bytes in
// all: index, length and value.
void put_field(std::string& out, int32_t index, uint32_t value) {
  char b[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
               static_cast<char>(value >> 24)};
  put_field(out, index, b, 4);
}

}  // namespace

// Adds to the end of `out` without clearing it, so a caller can build a larger buffer in place.
// `extended` adds the fields at 11 to 13, and the entry carries no total length of its own.
void append_entry33(std::string& out, const pl10_user_entry& e, bool extended) {
  // Written in place (a user list holds one per user): the fields in ascending order, as a packet of
  // them would serialise.
  put_u32(out, pl10_entry_packet_id);
  put_field(out, entry_nick, e.nick);
  put_field(out, entry_flags, e.flags);
  // The age goes out as a single byte, also when it is 0, because its size is given as 1.
  char age = static_cast<char>(e.age);
  put_field(out, entry_age, &age, 1);
  put_field(out, entry_gift0, e.gift_values[0]);
  put_field(out, entry_cs_text, e.cs_text_3);
  put_field(out, entry_video_format, e.video_format);
  // Without this capability bit the indexes 6 and 7 are left out, even if the two values are set.
  if (e.video_format & capability_video_versions) {
    put_field(out, entry_video_a, e.video_format_a);
    put_field(out, entry_video_b, e.video_format_b);
  }
  // Gift values 3 to 5 come before 1 and 2 because the wire index, not the gift number, must
  // ascend.
  put_field(out, entry_gift3, e.gift_values[3]);
  put_field(out, entry_gift4, e.gift_values[4]);
  put_field(out, entry_gift5, e.gift_values[5]);
  if (extended) {
    put_field(out, entry_cs_value_16, e.cs_value_16);
    put_field(out, entry_gift1, e.gift_values[1]);
    put_field(out, entry_gift2, e.gift_values[2]);
  }
  // Index 14 is present whenever 15 is: set 0 with user value 7 writes 14 as 0 and 15 as 7, while
  // set 5 with user value 0 writes 14 alone.
  if (e.sticker_set_id != 0 || e.cs_user_value != 0) put_field(out, entry_sticker_set, e.sticker_set_id);
  if (e.cs_user_value != 0) put_field(out, entry_cs_user_value, e.cs_user_value);
}

std::string write_entry33(const pl10_user_entry& e, bool extended) {
  std::string out;
  append_entry33(out, e, extended);
  return out;
}

// Success depends on the bytes parsing as a packet with the entry id. Single fields are not
// checked, since the writer leaves some out by rule.
bool read_entry33(const std::string& bytes, pl10_user_entry& out) {
  packet p;
  if (!p.parse(bytes) || p.id != pl10_entry_packet_id) return false;
  // Reset only after the checks, so a failed read leaves the caller's entry as it was.
  out = pl10_user_entry{};
  // No wire_text here: inside an entry an empty text is left out instead of being sent as one zero
  // byte.
  out.nick = p.get_field(entry_nick).get_string();
  out.flags = p.get_field(entry_flags).get_u32();
  out.age = p.get_field(entry_age).get_u8();
  out.gift_values[0] = p.get_field(entry_gift0).get_u32();
  out.cs_text_3 = p.get_field(entry_cs_text).get_string();
  out.video_format = p.get_field(entry_video_format).get_u32();
  out.video_format_a = p.get_field(entry_video_a).get_u32();
  out.video_format_b = p.get_field(entry_video_b).get_u32();
  out.gift_values[3] = p.get_field(entry_gift3).get_u32();
  out.gift_values[4] = p.get_field(entry_gift4).get_u32();
  out.gift_values[5] = p.get_field(entry_gift5).get_u32();
  out.cs_value_16 = p.get_field(entry_cs_value_16).get_u32();
  out.gift_values[1] = p.get_field(entry_gift1).get_u32();
  out.gift_values[2] = p.get_field(entry_gift2).get_u32();
  out.sticker_set_id = p.get_field(entry_sticker_set).get_u32();
  out.cs_user_value = p.get_field(entry_cs_user_value).get_u32();
  return true;
}

// Fills four consecutive indexes from `first`; the caller moves its own index on. The opplus bit
// is removed from the flags in this short form, whereas the message-33 entry sends the flags
// whole.
void write_entry32(packet& message, int32_t first, const pl10_user_entry& e) {
  message.add(first, e.nick);
  message.add(first + 1, static_cast<uint32_t>(e.flags & ~static_cast<uint32_t>(user_flag_opplus)));
  message.add(first + 2, e.age);
  message.add(first + 3, e.gift_values[0]);
}

// The same four fields as write_entry32, appended to a byte string instead of a packet. Order and
// flag masking must stay equal in both, or the two ways of building a list would differ.
void append_entry32(std::string& out, const pl10_user_entry& e) {
  append_indexed_field(out, e.nick.data(), e.nick.size());
  append_indexed_field(out, e.flags & ~static_cast<uint32_t>(user_flag_opplus));
  char age = static_cast<char>(e.age);
  append_indexed_field(out, &age, 1);
  append_indexed_field(out, e.gift_values[0]);
}

bool read_entry32(const packet& message, int32_t first, pl10_user_entry& out) {
  // Checked first so that an entry cut off at the end of the message is refused before `out` is
  // touched.
  if (fields_from(message, first) < pl10_entry32_fields) return false;
  out = pl10_user_entry{};
  out.nick = wire_text(message.get_field(first));
  out.flags = message.get_field(first + 1).get_u32();
  out.age = message.get_field(first + 2).get_u8();
  out.gift_values[0] = message.get_field(first + 3).get_u32();
  return true;
}

// ---------------------------------------------------------------- RSA blobs and CLIENT_INFO

int32_t write_rsa_blob(packet& message, int32_t index, const pl10_rsa_blob& blob) {
  // A blob takes two fields when its cipher is empty and three otherwise, so the next free index
  // is returned and callers must go on from there.
  message.add(index++, blob.original_length);
  message.add(index++, static_cast<uint32_t>(blob.cipher.size()));
  if (!blob.cipher.empty()) message.add(index++, blob.cipher);
  return index;
}

// On success `index` moves past the blob; on failure it stays where it was, though `out` may
// already hold the new length.
bool read_rsa_blob(const packet& message, int32_t& index, pl10_rsa_blob& out) {
  uint32_t original = 0;
  uint32_t cipher_length = 0;
  if (!read_u32_field(message, index, original) || !read_u32_field(message, index + 1, cipher_length)) return false;
  out.original_length = original;
  out.cipher.clear();
  // An announced length of 0 means no third field was sent, so what follows at index + 2 belongs
  // to the next item.
  if (cipher_length == 0) {
    index += 2;
    return true;
  }
  auto it = message.fields.find(index + 2);
  // The announced length must equal the real size of the cipher field; otherwise the blob is
  // refused.
  if (it == message.fields.end() || it->second.value.size() != cipher_length) return false;
  out.cipher = it->second.value;
  index += 3;
  return true;
}

packet write_client_info(const pl10_client_info& info) {
  packet p(PACKET_TYPE_CLIENT_INFO);
  int32_t i = 0;
  // The order nick, edition, kind, cookie is the wire order, and the reader uses the same one.
  for (const pl10_rsa_blob* blob : {&info.nick, &info.edition, &info.kind, &info.cookie})
    i = write_rsa_blob(p, i, *blob);
  // The place of the tail depends on the blobs: 12 and 13 with four ciphers, 8 and 9 with none.
  p.add(i, info.status_flag);
  p.add(i + 1, info.client_version);
  return p;
}

// Stops at the first malformed blob, leaving the earlier ones filled in `out`. The result speaks
// for the four blobs; the two tail bytes are taken as they come.
bool read_client_info(const packet& message, pl10_client_info& out) {
  int32_t i = 0;
  for (pl10_rsa_blob* blob : {&out.nick, &out.edition, &out.kind, &out.cookie})
    if (!read_rsa_blob(message, i, *blob)) return false;
  out.status_flag = message.get_field(i).get_u8();
  out.client_version = message.get_field(i + 1).get_u8();
  return true;
}

// Computes where the two tail bytes lie without building a packet. If only the third cipher is
// absent, 3 + 3 + 2 + 3 gives 11 for the status and 12 for the version. The 3 and 2 must match
// write_rsa_blob.
void client_info_tail_indexes(const bool cipher_present[4], int32_t& status_index, int32_t& version_index) {
  int32_t i = 0;
  for (int k = 0; k < 4; ++k) i += cipher_present[k] ? 3 : 2;
  status_index = i;
  version_index = i + 1;
}

// ---------------------------------------------------------------- message 12 values

uint32_t room_media_flags(uint32_t room_flags, int32_t room_type) {
  // Exactly one video bit and one room type bit join the base. Room flag 0x10 with type 0 gives
  // 0x2c0 + 0x20 + 0x08 = 0x2e8; no room flag with type 2 gives 0x2c0 + 0x02 + 0x10 = 0x2d2.
  uint32_t flags = media_flags_base;
  flags |= (room_flags & room_flag_new_video_only) ? media_flag_new_video_only : media_flag_any_video;
  if (room_type == 0) {
    flags |= 0x08;
  } else if (room_type == 2) {
    flags |= 0x10;
  } else {
    // Any type other than 0 and 2 lands here, negative ones included.
    flags |= 0x04;
  }
  return flags;
}

uint32_t media_value_or_default(int32_t which, uint32_t value) {
  // Zero means "not set" and is replaced, so a zero cannot be sent for positions 0 to 2. The range
  // test also guards the array: position 5 with value 0 returns 0.
  if (value != 0 || which < 0 || which > 2) return value;
  return media_value_defaults[which];
}

// ---------------------------------------------------------------- the generic description

const std::vector<pl10_message>& pl10_catalogue() {
  // Built once, at the first call, and kept until the program ends; C++ guards this first call
  // between threads. Pointers returned by pl10_find stay valid for that reason.
  static const std::vector<pl10_message> catalogue = build_catalogue();
  return catalogue;
}

// Both id and direction must match, because a number alone does not say which side sent the
// message.
const pl10_message* pl10_find(uint32_t id, bool from_client) {
  for (const pl10_message& m : pl10_catalogue())
    if (m.id == id && m.from_client == from_client) return &m;
  return nullptr;
}

// Stops at the shorter of the two lists, so passing fewer values leaves out the trailing fields.
// The description decides how a value is written; the type stored in the value is not looked at.
packet pl10_write(const pl10_message& description, const std::vector<pl10_value>& values) {
  packet p(description.id);
  // `i` is the wire index and `k` the field number. They part after the first field that does not
  // take exactly one index.
  int32_t i = 0;
  for (size_t k = 0; k < description.fields.size() && k < values.size(); ++k) {
    const pl10_value& v = values[k];
    switch (description.fields[k].type) {
      case pl10_type::byte:
      case pl10_type::u16:
      case pl10_type::u32:
      case pl10_type::u64: add_number(p, i++, description.fields[k].type, v.number); break;
      case pl10_type::text: p.add(i++, v.text); break;
      case pl10_type::blank: p.add(i++, std::string()); break;
      case pl10_type::rsa_blob: i = write_rsa_blob(p, i, v.blob); break;
      case pl10_type::entry32:
        if (!v.entries.empty()) write_entry32(p, i, v.entries.front());
        // The index moves on even when no entry was given, so later fields keep their places and a
        // gap remains.
        i += pl10_entry32_fields;
        break;
      case pl10_type::entry33:
        // Entries written through the catalogue use the extended form.
        p.add(i++, v.entries.empty() ? std::string() : write_entry33(v.entries.front(), true));
        break;
      case pl10_type::entry32_list:
        // The count comes first as a u32, because pl10_read checks it against the fields that
        // follow.
        p.add(i++, static_cast<uint32_t>(v.entries.size()));
        for (const pl10_user_entry& e : v.entries) {
          write_entry32(p, i, e);
          i += pl10_entry32_fields;
        }
        break;
      case pl10_type::entry33_list:
        p.add(i++, static_cast<uint32_t>(v.entries.size()));
        for (const pl10_user_entry& e : v.entries) p.add(i++, write_entry33(e, true));
        break;
      case pl10_type::text_list:
        p.add(i++, static_cast<uint32_t>(v.texts.size()));
        for (const std::string& s : v.texts) p.add(i++, s);
        break;
      case pl10_type::text_tail:
        // No count is written, so the tail ends where the message ends and must be the last field
        // of its description.
        for (const std::string& s : v.texts) p.add(i++, s);
        break;
    }
  }
  return p;
}

// On failure `out` keeps the values read so far, which pl10_describe needs. Fields beyond the
// description are ignored and do not make a read fail.
bool pl10_read(const pl10_message& description, const packet& message, std::vector<pl10_value>& out) {
  out.clear();
  int32_t i = 0;
  for (const pl10_field& field : description.fields) {
    // A missing field ends the read: successfully if it is optional, otherwise as malformed. A
    // text tail is exempt because it may be empty. This test also guarantees that the first at(i)
    // for each other field finds something.
    if (!message.has_field(i) && field.type != pl10_type::text_tail) return field.optional;
    pl10_value v;
    v.type = field.type;
    size_t width = width_of(field.type);
    if (width != 0) {
      const packet_field& f = message.fields.at(i++);
      // The width must match exactly; a u32 sent in two bytes is refused, not widened.
      if (f.value.size() != width) return false;
      v.number = read_number(f, field.type);
      out.push_back(std::move(v));
      continue;
    }
    switch (field.type) {
      case pl10_type::text:
      // A blank field must be present, but its content is free and is kept as text.
      case pl10_type::blank: v.text = wire_text(message.fields.at(i++)); break;
      case pl10_type::rsa_blob:
        if (!read_rsa_blob(message, i, v.blob)) return false;
        break;
      case pl10_type::entry32: {
        pl10_user_entry e;
        if (!read_entry32(message, i, e)) return false;
        v.entries.push_back(std::move(e));
        i += pl10_entry32_fields;
        break;
      }
      case pl10_type::entry33: {
        pl10_user_entry e;
        if (!read_entry33(message.fields.at(i++).value, e)) return false;
        v.entries.push_back(std::move(e));
        break;
      }
      case pl10_type::entry32_list:
      case pl10_type::entry33_list:
      case pl10_type::text_list: {
        uint32_t count = 0;
        // The index steps past the count here, so `i` stands on the first item in the test and
        // loop below.
        if (!read_u32_field(message, i++, count)) return false;
        int32_t per = field.type == pl10_type::entry32_list ? pl10_entry32_fields : 1;
        // The count is checked against the fields really present before anything is reserved.
        if (count > static_cast<uint32_t>(fields_from(message, i) / per)) return false;
        // For USER_LIST with a count of 2 the items start at 1 and 5 and end before 9. With seven
        // fields left instead of eight, 7 / 4 = 1 is below the count and the message was refused
        // above.
        for (uint32_t k = 0; k < count; ++k) {
          if (field.type == pl10_type::text_list) {
            v.texts.push_back(wire_text(message.fields.at(i++)));
            continue;
          }
          pl10_user_entry e;
          bool ok = field.type == pl10_type::entry32_list ? read_entry32(message, i, e)
                                                          : read_entry33(message.fields.at(i).value, e);
          if (!ok) return false;
          v.entries.push_back(std::move(e));
          // The entry readers do not move the index, so it is advanced here, by four fields or by
          // one.
          i += per;
        }
        break;
      }
      case pl10_type::text_tail:
        while (message.has_field(i)) v.texts.push_back(wire_text(message.fields.at(i++)));
        break;
      default: break;
    }
    out.push_back(std::move(v));
  }
  return true;
}

// Gives the id, the name and then name=value pairs, such as nick="ann" for a text. A malformed
// message still shows the values that were read before the fault.
std::string pl10_describe(const packet& message, bool from_client) {
  const pl10_message* d = pl10_find(message.id, from_client);
  std::string out = std::to_string(message.id);
  if (!d) return out + " (unknown)";
  out += std::string(" ") + d->name;
  std::vector<pl10_value> values;
  bool ok = pl10_read(*d, message, values);
  for (size_t k = 0; k < values.size(); ++k) {
    const pl10_value& v = values[k];
    out += std::string(" ") + d->fields[k].name + "=";
    if (width_of(v.type) != 0) {
      out += std::to_string(v.number);
    } else if (v.type == pl10_type::rsa_blob) {
      // Prints the two lengths, original and cipher, and not the bytes.
      out += std::to_string(v.blob.original_length) + "/" + std::to_string(v.blob.cipher.size());
    } else if (!v.entries.empty() || v.type == pl10_type::entry32_list || v.type == pl10_type::entry33_list) {
      out += "[";
      for (size_t e = 0; e < v.entries.size(); ++e) {
        // Room enough: 32 bits in hex take at most eight digits and the closing zero.
        char flags[16];
        std::snprintf(flags, sizeof flags, "%x", v.entries[e].flags);
        out += (e ? "," : "") + v.entries[e].nick + ":" + flags;
      }
      out += "]";
    } else if (!v.texts.empty() || v.type == pl10_type::text_list || v.type == pl10_type::text_tail) {
      out += "[";
      for (size_t e = 0; e < v.texts.size(); ++e) out += (e ? "," : "") + v.texts[e];
      out += "]";
    } else {
      out += "\"" + v.text + "\"";
    }
  }
  // pl10_read adds one value for each finished field, so values.size() is the number of the field
  // that failed. A VIDEO_PAUSE whose only field has two bytes yields no values and ends in
  // "(malformed u32)".
  if (!ok)
    out += std::string(" (malformed ") +
           (values.size() < d->fields.size() ? type_name(d->fields[values.size()].type) : "") + ")";
  return out;
}

}  // namespace pls
