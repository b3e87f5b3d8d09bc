/*
 * Checks the message description by sending sample values through it and comparing what comes
 * back, and by feeding hand-built packets that the readers must refuse. The sample builders give
 * every value a predictable content. A written message then goes through a real frame and, for the
 * client's direction, a second serialisation, before pl10_read turns it back into values. Further
 * tests pin the layouts whose field indexes depend on the content: the user entries, the
 * enciphered blobs and the tail of CLIENT_INFO. The tests share no state, so their order does not
 * matter.
 */
#include "server/room_server/pl10_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stream_framer.h"

namespace pls {

namespace {

// Builds an entry that must compare equal after a write and a read, so it sets just what the
// chosen form carries. The message-32 form has four fields, hence the early return with the rest
// at their defaults. Anything more set there would be lost on the wire and fail the comparison.
pl10_user_entry sample_entry(uint32_t seed, bool for_entry32) {
  pl10_user_entry e;
  e.nick = "user" + std::to_string(seed);
  // The opplus bit is left out for message 32, whose writer drops it. The seed is OR-ed in, so it
  // can fall on a bit already set: seed 1 gives the same flags as seed 0.
  e.flags = user_flag_audio_in | user_flag_owner | (for_entry32 ? 0u : static_cast<uint32_t>(user_flag_opplus)) | seed;
  e.age = static_cast<uint8_t>(20 + seed);
  e.gift_values[0] = 1000 + seed;
  if (for_entry32) return e;
  // Gift values 1 and 2 and cs_value_16 travel at indexes 11 to 13, so they survive the round trip
  // because pl10_write uses the extended form.
  for (uint32_t k = 1; k < 6; ++k) e.gift_values[k] = 1000 * k + seed;
  e.cs_text_3 = "TEXT" + std::to_string(seed);
  // Odd seeds set the video-versions bit, even seeds do not. The two extra format values are
  // written under that bit alone, so they must stay 0 without it or the entry read back would
  // differ.
  e.video_format = seed % 2 ? static_cast<uint32_t>(capability_video_versions) : 0x4u;
  if (e.video_format & capability_video_versions) {
    e.video_format_a = 7 + seed;
    e.video_format_b = 9 + seed;
  }
  e.cs_value_16 = 16 + seed;
  // Seeds 1, 2 and 3 give the three combinations of the optional tail: both values (301 and 501),
  // the sticker set alone (302), the user value alone (503). In the last one index 14 must still
  // be written, holding 0. Both values at 0 does not occur here; the test of the optional indexes
  // covers it.
  e.sticker_set_id = seed % 3 == 0 ? 0 : 300 + seed;
  e.cs_user_value = seed % 3 == 2 ? 0 : 500 + seed;
  return e;
}

// A value of each type whose bytes differ from field to field, so a shifted index shows.
pl10_value sample_value(pl10_type type, uint32_t k) {
  pl10_value v;
  v.type = type;
  switch (type) {
    // The reader returns the number at the field's own width, so a sample must fit it: 0x10 + k
    // fits a byte up to k = 239.
    case pl10_type::byte: v.number = 0x10 + k; break;
    case pl10_type::u16: v.number = 0x1200 + k; break;
    case pl10_type::u32: v.number = 0x12345600u + k; break;
    case pl10_type::u64: v.number = 0x1122334455667700ull + k; break;
    case pl10_type::text: v.text = "text " + std::to_string(k); break;
    case pl10_type::blank: break;
    // Cipher parts present and absent in turn, so the indexes after a blob move.
    case pl10_type::rsa_blob:
      // The original length is set even when there is no cipher, since it is written in both
      // forms. An even k gives a blob of three fields, an odd k one of two.
      v.blob.original_length = 5 + k;
      if (k % 2 == 0) v.blob.cipher = std::string(16, static_cast<char>('a' + k));
      break;
    case pl10_type::entry32: v.entries = {sample_entry(k, true)}; break;
    case pl10_type::entry33: v.entries = {sample_entry(k, false)}; break;
    case pl10_type::entry32_list:
      v.entries = {sample_entry(1, true), sample_entry(2, true), sample_entry(3, true)};
      break;
    case pl10_type::entry33_list:
      v.entries = {sample_entry(1, false), sample_entry(2, false), sample_entry(3, false)};
      break;
    case pl10_type::text_list:
    // The empty text in the middle must keep its own field; if a writer skipped it, "third" would
    // move up one index.
    case pl10_type::text_tail: v.texts = {"first", "", "third"}; break;
  }
  return v;
}

// Through a frame as a writer sends it and a framer cuts it, in layout 2.
packet through_frame(const packet& message) {
  struct catcher : pls_connection_proto {
    // The packet is copied because the sink hands it back after the framer is done with it. If no
    // message is delivered, `got` stays a default packet and the caller's checks have to notice.
    void on_message(packet& p) override { got = p; }
    packet got;
  } sink;
  stream_framer framer(&sink, pl10_marker, pl10_marker_length, 1);
  std::string frame = stream_framer::make_frame(pl10_marker, pl10_marker_length, message.serialize_indexed());
  // The whole frame goes in with one call and `got` is read straight afterwards, so this relies on
  // the message being delivered inside feed.
  framer.feed(frame.data(), frame.size());
  return sink.got;
}

// What the room server's handlers see of a client message: the frame's packet re-serialised in layout 1.
packet as_server_event(const packet& message) {
  packet event;
  event.parse(through_frame(message).serialize());
  return event;
}

}  // namespace

TEST(pl10_catalogue, every_message_round_trips_between_writer_and_reader) {
  for (const pl10_message& m : pl10_catalogue()) {
    SCOPED_TRACE(m.name);
    std::vector<pl10_value> values;
    // The position serves as the seed, so two number or text fields of the same type in one
    // message hold different values and a swap shows up. The list types ignore it.
    for (uint32_t k = 0; k < m.fields.size(); ++k) values.push_back(sample_value(m.fields[k].type, k));
    // Client messages reach the server as events; server messages reach the client as frames.
    packet written = pl10_write(m, values);
    packet arrived = m.from_client ? as_server_event(written) : through_frame(written);
    EXPECT_EQ(arrived.id, m.id);
    std::vector<pl10_value> read;
    // A failed read ends the whole test, not just this message, so the messages after it in the
    // catalogue go unchecked in that run.
    ASSERT_TRUE(pl10_read(m, arrived, read));
    EXPECT_EQ(read, values);
    // And back: what was read writes the same bytes again.
    EXPECT_EQ(pl10_write(m, read).serialize_indexed(), written.serialize_indexed());
  }
}

// Compares addresses, not contents: if an id stood twice in one direction, pl10_find could return
// just one of the two, and the pass for the other would fail. The direction is part of the key, as
// 6 is TEXT from the client and CHAT to it. LOGIN's 0 is no server message, so that lookup must
// give null.
TEST(pl10_catalogue, each_id_is_described_once_per_direction) {
  for (const pl10_message& m : pl10_catalogue()) EXPECT_EQ(pl10_find(m.id, m.from_client), &m) << m.name;
  EXPECT_EQ(pl10_find(PACKET_TYPE_LOGIN, false), nullptr);
  EXPECT_EQ(pl10_find(4242, true), nullptr);
}

TEST(pl10_catalogue, shorter_forms_end_at_an_optional_field) {
  struct form {
    uint32_t id;
    bool from_client;
    // How many leading values are written, which must not exceed the number of fields described,
    // as the loop below indexes them unchecked.
    size_t values;
    bool readable;
  };
  const form forms[] = {
      {MESSAGE_VIDEO_STREAM, false, 2, true},   // port 0: exactly two fields
      {MESSAGE_VIDEO_STREAM, false, 1, false},  // the nick is not optional
      {MESSAGE_TOPIC, false, 1, true},          // no topic
      {MESSAGE_JOINED, false, 3, true},         // a client without shared video
      {MESSAGE_JOINED, false, 4, false},        // the role must follow the flag
      {PACKET_TYPE_LOGIN, true, 7, true},       // no room named
      {PACKET_TYPE_MEDIA_INFO, true, 3, true},  // no video format
      {MESSAGE_PICTURE, false, 1, true},        // an unknown picture
  };
  for (const form& f : forms) {
    // Dereferenced without a check, so each id in the table must be in the catalogue for its
    // direction.
    const pl10_message& m = *pl10_find(f.id, f.from_client);
    SCOPED_TRACE(std::string(m.name) + " with " + std::to_string(f.values));
    std::vector<pl10_value> values;
    for (uint32_t k = 0; k < f.values; ++k) values.push_back(sample_value(m.fields[k].type, k));
    packet written = pl10_write(m, values);
    std::vector<pl10_value> read;
    EXPECT_EQ(pl10_read(m, through_frame(written), read), f.readable);
    if (f.readable) {
      // Equality also shows that fields left off the end add nothing to the result, not even a
      // default value. A refused read may leave a partial list, so it is not compared.
      EXPECT_EQ(read, values);
    }
  }
  EXPECT_EQ(through_frame(pl10_write(*pl10_find(MESSAGE_VIDEO_STREAM, false),
                                     {sample_value(pl10_type::u16, 0), sample_value(pl10_type::text, 1)}))
                .fields.size(),
            2u);
}

TEST(pl10_catalogue, user_lists_carry_the_documented_number_of_fields) {
  pl10_value list32 = sample_value(pl10_type::entry32_list, 0);
  pl10_value list33 = sample_value(pl10_type::entry33_list, 0);
  // Three entries of four fields after the count make 1 + 3 * 4 = 13. In message 33 each entry is
  // one nested packet, so the same three users make 1 + 3 = 4.
  EXPECT_EQ(through_frame(pl10_write(*pl10_find(MESSAGE_USER_LIST, false), {list32})).fields.size(), 13u);
  EXPECT_EQ(through_frame(pl10_write(*pl10_find(MESSAGE_USER_LIST_EX, false), {list33})).fields.size(), 4u);
}

TEST(pl10_catalogue, entry33_writes_optional_indexes_only_when_they_apply) {
  struct entry_case {
    const char* name;
    uint32_t video_format, sticker_set, user_value;
    bool extended;
    // The exact indexes expected, in ascending order. Indexes 6 and 7 depend on the video-versions
    // bit (0x20), 11 to 13 on `extended`, 15 on a user value other than 0, and 14 on either a
    // sticker set or a user value. With user value 9 and sticker set 0, both 14 and 15 are
    // therefore present.
    std::vector<int32_t> present;
  };
  const entry_case cases[] = {
      {"plain", 0x4, 0, 0, false, {0, 1, 2, 3, 4, 5, 8, 9, 10}},
      {"video_versions", 0x20, 0, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"extended", 0x4, 0, 0, true, {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}},
      {"user_value_brings_the_sticker_set", 0x4, 0, 9, false, {0, 1, 2, 3, 4, 5, 8, 9, 10, 14, 15}},
      {"sticker_set_alone", 0x4, 3, 0, false, {0, 1, 2, 3, 4, 5, 8, 9, 10, 14}},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    pl10_user_entry e;
    e.nick = "n";
    e.cs_text_3 = "t";
    e.video_format = c.video_format;
    e.sticker_set_id = c.sticker_set;
    e.cs_user_value = c.user_value;
    packet p;
    ASSERT_TRUE(p.parse(write_entry33(e, c.extended)));
    EXPECT_EQ(p.id, pl10_entry_packet_id);
    std::vector<int32_t> present;
    for (const auto& [index, field] : p.fields) present.push_back(index);
    EXPECT_EQ(present, c.present);
  }
}

// The entry as a packet of its fields: the form the in-place writers must match byte for byte.
std::string entry33_as_packet(const pl10_user_entry& e, bool extended) {
  packet p(pl10_entry_packet_id);
  p.add(0, e.nick);
  p.add(1, e.flags);
  p.add(2, e.age);
  p.add(3, e.gift_values[0]);
  p.add(4, e.cs_text_3);
  p.add(5, e.video_format);
  if (e.video_format & capability_video_versions) {
    p.add(6, e.video_format_a);
    p.add(7, e.video_format_b);
  }
  // The gift values are not contiguous on the wire: value 0 is at index 3, values 3 to 5 are at 8
  // to 10, and values 1 and 2 come at 12 and 13 in the extended form.
  for (int k = 3; k < 6; ++k) p.add(5 + k, e.gift_values[k]);
  if (extended) {
    p.add(11, e.cs_value_16);
    p.add(12, e.gift_values[1]);
    p.add(13, e.gift_values[2]);
  }
  if (e.sticker_set_id != 0 || e.cs_user_value != 0) p.add(14, e.sticker_set_id);
  if (e.cs_user_value != 0) p.add(15, e.cs_user_value);
  return p.serialize();
}

TEST(pl10_catalogue, entries_written_in_place_match_the_packet_form) {
  std::vector<pl10_user_entry> entries;
  // Six seeds cover both parities of the video format with each of the three sticker and user
  // value combinations.
  for (uint32_t seed = 0; seed < 6; ++seed) entries.push_back(sample_entry(seed, false));
  pl10_user_entry empty_texts = sample_entry(1, false);
  empty_texts.nick.clear();
  empty_texts.cs_text_3.clear();
  entries.push_back(empty_texts);
  for (const pl10_user_entry& e : entries) {
    SCOPED_TRACE(e.nick);
    for (bool extended : {false, true}) {
      // Starting from a non-empty string shows that the writer appends and leaves the earlier
      // bytes alone.
      std::string appended = "head";
      append_entry33(appended, e, extended);
      EXPECT_EQ(appended, "head" + entry33_as_packet(e, extended));
    }
    packet list(MESSAGE_USER_LIST);
    list.add(0, uint32_t{1});
    write_entry32(list, 1, e);
    std::string in_place;
    // The in-place calls take no index, so their order alone places the fields: the message start,
    // then the count, then the entry. The packet form names its indexes instead, 0 for the count
    // and 1 for the entry's first field.
    begin_indexed(in_place, MESSAGE_USER_LIST);
    append_indexed_field(in_place, uint32_t{1});
    append_entry32(in_place, e);
    EXPECT_EQ(in_place, list.serialize_indexed());
  }
}

TEST(pl10_catalogue, entry32_never_carries_the_opplus_bit) {
  pl10_user_entry e;
  e.nick = "op";
  e.flags = user_flag_not_user | user_flag_opplus;
  packet p(MESSAGE_USER_LIST);
  write_entry32(p, 1, e);
  // The entry starts at index 1 with the nick, so its flags are at 2. Of 0x8 and 0x10000 just 0x8
  // may remain. The byte comparison in the previous test extends this to append_entry32.
  EXPECT_EQ(p.get_field(2).get_u32(), static_cast<uint32_t>(user_flag_not_user));
}

// Each blob takes two fields, or three with its cipher, so the status flag sits at 8 plus the
// number of ciphers present and the version right after it. With the first and third present that
// is 3 + 2 + 3 + 2 = 10, then 11.
TEST(pl10_catalogue, client_info_indexes_follow_the_cipher_parts_present) {
  struct presence_case {
    bool present[4];
    int32_t status, version;
  };
  const presence_case cases[] = {
      {{true, true, true, true}, 12, 13},
      {{false, false, false, false}, 8, 9},
      {{true, false, true, false}, 10, 11},
      {{false, false, false, true}, 9, 10},
  };
  for (const presence_case& c : cases) {
    int32_t status = 0, version = 0;
    client_info_tail_indexes(c.present, status, version);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(version, c.version);

    pl10_client_info info;
    // Must list the blobs in wire order, because `present` is matched to them by position.
    pl10_rsa_blob* blobs[4] = {&info.nick, &info.edition, &info.kind, &info.cookie};
    for (int k = 0; k < 4; ++k) {
      blobs[k]->original_length = 4 + k;
      if (c.present[k]) blobs[k]->cipher = std::string(16, static_cast<char>('k' + k));
    }
    info.status_flag = 1;
    info.client_version = 160;
    packet written = write_client_info(info);
    EXPECT_EQ(written.get_field(c.status).get_u8(), 1);
    EXPECT_EQ(written.get_field(c.version).get_u8(), 160);
    pl10_client_info read;
    ASSERT_TRUE(read_client_info(as_server_event(written), read));
    EXPECT_EQ(read, info);
  }
}

TEST(pl10_catalogue, truncated_or_mistyped_rsa_blobs_are_refused) {
  struct blob_case {
    const char* name;
    std::vector<std::string> fields;
  };
  // The explicit length is needed: built from the literal alone, the string would end at the first
  // zero byte and be one byte wide instead of four.
  const std::string u32_16("\x10\0\0\0", 4);
  const std::string u32_5("\x05\0\0\0", 4);
  const blob_case cases[] = {
      {"no_fields", {}},
      {"length_only", {u32_5}},
      {"cipher_length_too_short", {u32_5, std::string(2, '\x10')}},
      {"cipher_missing", {u32_5, u32_16}},
      {"cipher_shorter_than_said", {u32_5, u32_16, std::string(15, 'x')}},
      {"cipher_longer_than_said", {u32_5, u32_16, std::string(17, 'x')}},
      {"length_of_wrong_width", {std::string(8, '\x05'), u32_16, std::string(16, 'x')}},
  };
  for (const blob_case& c : cases) {
    SCOPED_TRACE(c.name);
    packet p(MESSAGE_SERVER_KEY);
    // Fields go in as raw bytes, so a case can have a width that a typed add would not produce.
    for (size_t k = 0; k < c.fields.size(); ++k) p.add(static_cast<int32_t>(k), c.fields[k]);
    int32_t index = 0;
    pl10_rsa_blob blob;
    EXPECT_FALSE(read_rsa_blob(p, index, blob));
    std::vector<pl10_value> values;
    // The same fields must also be refused when read through the description of a message that
    // carries blobs.
    EXPECT_FALSE(pl10_read(*pl10_find(MESSAGE_SERVER_KEY, false), p, values));
  }
}

TEST(pl10_catalogue, counts_beyond_the_fields_present_are_refused) {
  packet p(MESSAGE_USER_LIST_EX);
  // The count claims a million entries and one follows, so the reader has to hold the count
  // against the fields present. The notice below uses the largest 32-bit count, where adding an
  // index in 32 bits would wrap round to a small number.
  p.add(0, uint32_t{1000000});
  p.add(1, write_entry33(sample_entry(1, false), true));
  std::vector<pl10_value> values;
  EXPECT_FALSE(pl10_read(*pl10_find(MESSAGE_USER_LIST_EX, false), p, values));
  packet notice(MESSAGE_NOTICE);
  notice.add(0, std::string("user_video_expired"));
  notice.add(1, uint32_t{0xFFFFFFFF});
  EXPECT_FALSE(pl10_read(*pl10_find(MESSAGE_NOTICE, false), notice, values));
}

TEST(pl10_catalogue, fields_of_the_wrong_width_are_refused) {
  packet p(PACKET_TYPE_STICKER);
  p.add(0, uint32_t{1});
  p.add(1, uint16_t{2});
  std::vector<pl10_value> values;
  EXPECT_FALSE(pl10_read(*pl10_find(PACKET_TYPE_STICKER, true), p, values));
  // Stops before values[0] is touched if nothing was kept. The refused field itself must add no
  // value, hence exactly one.
  ASSERT_EQ(values.size(), 1u) << "what was read before the bad field is kept";
  EXPECT_EQ(values[0].number, 1u);
}

// In these cases 0x2c0 is set throughout, room flag 0x10 selects 0x20 in place of 0x02, and the
// room type selects one more bit: 0x08 for 0, 0x10 for 2, 0x04 for 1 and 7. Room flags 0x10 with
// type 1 thus give 0x2e4.
TEST(pl10_catalogue, room_media_flags_and_media_values) {
  struct flags_case {
    uint32_t room_flags;
    int32_t room_type;
    uint32_t expected;
  };
  const flags_case cases[] = {
      {0, 0, 0x2c0 | 0x02 | 0x08},    {0x10, 0, 0x2c0 | 0x20 | 0x08}, {0, 2, 0x2c0 | 0x02 | 0x10},
      {0x10, 1, 0x2c0 | 0x20 | 0x04}, {0x1, 7, 0x2c0 | 0x02 | 0x04},
  };
  for (const flags_case& c : cases) EXPECT_EQ(room_media_flags(c.room_flags, c.room_type), c.expected);
  EXPECT_EQ(media_value_or_default(0, 0), 90u);
  EXPECT_EQ(media_value_or_default(1, 0), 150u);
  EXPECT_EQ(media_value_or_default(2, 0), 250u);
  // A value other than 0 passes through unchanged; the defaults 90, 150 and 250 replace 0 alone.
  EXPECT_EQ(media_value_or_default(2, 7), 7u);
}

TEST(pl10_catalogue, describe_names_the_fields_of_a_transcript_line) {
  packet p(MESSAGE_CHAT);
  p.add(0, std::string("alice"));
  p.add(1, std::string("hello"));
  EXPECT_EQ(pl10_describe(through_frame(p), false), "6 CHAT sender=\"alice\" line=\"hello\"");
  // An unknown id still yields a line, with the number and no fields, so a transcript can go on
  // past it.
  EXPECT_EQ(pl10_describe(packet(777), true), "777 (unknown)");
}

}  // namespace pls
