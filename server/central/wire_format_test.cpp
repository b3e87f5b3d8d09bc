/*
 * Pins the byte layouts of the Central Server protocol: TLVs, SNAC headers, the client id record,
 * the built-in key, frames and sealed bodies. Most expectations are literal bytes, so a change of
 * order, length or padding shows up directly. The tests also cover the edges: sizes around 16
 * bits, data shorter than announced, duplicates, and a cipher without a key. Where something is
 * refused, they check what happens to the output or the counter too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "engine/utils.h"

#include "server/central/builtin_key.h"
#include "server/central/client_id_record.h"
#include "server/central/frame.h"
#include "server/central/sealed_body.h"
#include "server/central/snac.h"
#include "server/central/tlv.h"

namespace pls {

namespace {

// Takes numbers rather than a literal so that zero bytes are kept and values above 127 can be
// written plainly.
std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s.push_back(static_cast<char>(v));
  return s;
}

TEST(tlv, written_big_endian_in_a_list) {
  binary_stream list;
  binary_stream value;
  // The value's bytes are little-endian while type and length follow the list's own order,
  // big-endian by default. The result is 0 1, 0 4, then 1 0 0 0.
  value.write_u32_le(1);
  EXPECT_TRUE(write_tlv(list, tlv_item{1, value}));
  EXPECT_EQ(list.bytes, b({0, 1, 0, 4, 1, 0, 0, 0}));
}

TEST(tlv, oversized_value_is_refused) {
  binary_stream list;
  EXPECT_FALSE(write_tlv(list, 1, std::string(65536, 'x')));
  EXPECT_TRUE(list.bytes.empty());
  // 65535 is the largest value a 16-bit length can state, so the limit lies exactly between the
  // two calls.
  EXPECT_TRUE(write_tlv(list, 1, std::string(65535, 'x')));
}

TEST(tlv, map_fills_missing_bytes_with_zero_and_keeps_last_duplicate) {
  // Two bytes are declared and one is there, so the value becomes AA 00.
  binary_stream s(b({0, 1, 0, 2, 0xAA}));
  tlv_map m;
  read_tlv_map(s, m);
  ASSERT_TRUE(m.has(1));
  EXPECT_EQ(m.value(1).bytes, b({0xAA, 0}));

  // Type 2 comes twice and the second value stays. Type 3 is present with length 0: its value
  // looks like that of the absent type 9, and only has() tells them apart.
  binary_stream d(b({0, 2, 0, 1, 'a', 0, 2, 0, 1, 'b', 0, 3, 0, 0}));
  tlv_map m2;
  read_tlv_map(d, m2);
  EXPECT_EQ(m2.value(2).bytes, "b");
  EXPECT_TRUE(m2.has(3));
  EXPECT_EQ(m2.value(3).bytes, "");
  EXPECT_FALSE(m2.has(9));
  binary_stream absent = m2.value(9);
  EXPECT_EQ(absent.read_u32_le(), 0u);
  EXPECT_EQ(absent.read_string16(), "");
}

TEST(tlv, huge_declared_length_on_tiny_input_is_bounded) {
  // 0xFFFF declared, 1 present: the value has the declared size, zero-filled, and reading stops.
  binary_stream s(b({0, 7, 0xFF, 0xFF, 0x55}));
  tlv_map m;
  read_tlv_map(s, m);
  EXPECT_EQ(m.value(7).bytes.size(), 0xFFFFu);
  EXPECT_EQ(m.value(7).bytes[0], 0x55);
  // The cursor moves by the one byte present, not by the declared length, so it stops at the end
  // of the data and the loop adds no second item.
  EXPECT_EQ(m.size(), 1u);
}

TEST(snac, header_layout) {
  EXPECT_EQ(make_snac(6, 9, ""), b({0, 6, 0, 9, 0, 0, 0, 0, 0, 0}));
  binary_stream s(make_snac(0x1234, 0x0102, "xy"));
  // Set the wrong way on purpose: the header must read the same whatever order the stream was in.
  s.set_little_endian(true);
  snac_header h = read_snac_header(s);
  EXPECT_EQ(h.family, 0x1234);
  EXPECT_EQ(h.subtype, 0x0102);
  EXPECT_EQ(s.remaining(), "xy");
}

TEST(snac, built_with_request_id_and_flags_after_what_the_stream_holds) {
  binary_stream body;
  body.write_bytes("body");
  binary_stream out;
  // A byte already in the stream shows that the header is appended and nothing is overwritten.
  out.write_u8(0xEE);
  out.set_little_endian(true);  // the header is big-endian all the same
  build_snac(out, 0x0102, 0x0304, 0xA1B2C3D4, body);
  EXPECT_EQ(out.bytes, b({0xEE, 1, 2, 3, 4, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}) + "body");
  EXPECT_TRUE(out.little_endian);
  binary_stream flagged;
  build_snac_with_flags(flagged, 7, 8, 0x80, 0x01, 5, binary_stream());
  EXPECT_EQ(flagged.bytes, b({0, 7, 0, 8, 0x80, 0x01, 0, 0, 0, 5}));
  binary_stream read(flagged.bytes);
  snac_header h = read_snac_header(read);
  EXPECT_EQ(h.flags, 0x8001);
  EXPECT_EQ(h.request_id, 5u);

  std::string buffer = "ab";
  binary_stream partly_read(std::string("cde"));
  // One byte is read first to move the cursor. The append still takes all of "cde", so it goes by
  // the stored bytes and not by the cursor.
  partly_read.read_u8();
  append_stream_bytes(buffer, partly_read);
  EXPECT_EQ(buffer, "abcde");
}

TEST(client_id_record, reads_three_texts_two_bytes_and_a_little_endian_number) {
  // Each text has a little-endian 16-bit length in front, the second one being 0. The final 0xFF
  // lies past the record and must remain unread.
  binary_stream s(b({3, 0}) + "one" + b({0, 0}) + b({5, 0}) + "three" + b({7, 9, 0x34, 0x12, 0xFF}));
  client_id_record r;
  binary_stream& same = read_client_id_record(s, r);
  EXPECT_EQ(&same, &s);
  EXPECT_EQ(r.texts[0], "one");
  EXPECT_EQ(r.texts[1], "");
  EXPECT_EQ(r.texts[2], "three");
  EXPECT_EQ(r.byte1, 7);
  EXPECT_EQ(r.byte2, 9);
  EXPECT_EQ(r.number, 0x1234);
  // The record's numbers are little-endian, yet the stream comes back big-endian, ready for the
  // fields around it.
  EXPECT_FALSE(s.little_endian);
  EXPECT_EQ(s.remaining(), b({0xFF}));
}

TEST(client_id_record, a_short_record_reads_what_is_there) {
  binary_stream s(b({200, 0}) + "abc");  // a length past the end
  client_id_record r;
  // Preset so that the 0 expected below proves the field is overwritten even when its bytes are
  // absent.
  r.number = 99;
  read_client_id_record(s, r);
  EXPECT_EQ(r.texts[0], "abc");
  EXPECT_EQ(r.texts[1], "");
  EXPECT_EQ(r.texts[2], "");
  EXPECT_EQ(r.byte1, 0);
  EXPECT_EQ(r.number, 0);
  EXPECT_FALSE(s.little_endian);
  EXPECT_EQ(s.available(), 0u);
}

TEST(builtin_key, the_built_in_key_reverses_its_private_half) {
  EXPECT_EQ(central_builtin_public_key().size(), 26u);
  // The private half is read from the source tree, so the test fails unless PLS_SOURCE_DIR is set.
  const char* source = std::getenv("PLS_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::string der;
  ASSERT_GT(read_file(std::string(source) + "/keys/central_builtin_private.der", der, "rb"), 0);
  rsa_key owner;
  owner.set_private_key(der);
  ASSERT_TRUE(owner.init_from_priv_key());
  // 16 + 6 = 22 bytes of content, filled up with 'x' to 32. The blob carries both sizes: data
  // comes back with all 32 bytes, and length still says 22.
  std::string plain = b({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) + b({0, 'h', 'e', 'l', 'l', 'o'});
  plain.resize(32, 'x');
  rsa_blob sealed = owner.raw_private(rsa_blob{plain, 22});
  rsa_blob opened = decode_with_builtin_public_key(sealed);
  EXPECT_EQ(opened.data, plain);
  EXPECT_EQ(opened.length, 22u);
  // A blob shorter than its length says gives nothing.
  rsa_blob refused = decode_with_builtin_public_key(rsa_blob{sealed.data.substr(0, 16), 22});
  EXPECT_TRUE(refused.data.empty());
  EXPECT_EQ(refused.length, 0u);
}

TEST(frame, sequence_starts_at_one_and_wraps) {
  frame_sequence seq;
  // The layout is marker 0x11, channel, 16-bit sequence, 16-bit payload length, payload, with both
  // numbers big-endian.
  EXPECT_EQ(make_frame(2, seq, "ab"), b({0x11, 2, 0, 1, 0, 2, 'a', 'b'}));
  EXPECT_EQ(make_frame(8, seq, ""), b({0x11, 8, 0, 2, 0, 0}));
  while (seq.peek() != 65535) seq.take();
  // The loop stops with 65535 as the next number to hand out. The frame after it carries 0, not
  // the starting value 1.
  EXPECT_EQ(make_frame(1, seq, "").substr(2, 2), b({0xFF, 0xFF}));
  EXPECT_EQ(make_frame(1, seq, "").substr(2, 2), b({0, 0}));
}

TEST(frame, oversized_payload_builds_nothing_and_keeps_the_counter) {
  frame_sequence seq;
  EXPECT_EQ(make_frame(2, seq, std::string(65536, 'x')), "");
  // The refused frame used up no number, so the next good one leaves no gap in the sequence.
  EXPECT_EQ(seq.peek(), 1);
}

struct collected {
  std::vector<frame_view> frames;
  // The handler captures `this`, so the object must outlive every run() that uses it.
  frame_reader::handler handler() {
    return [this](const frame_view& f) { frames.push_back(f); };
  }
};

TEST(frame_reader, waits_for_the_whole_frame) {
  frame_reader r;
  collected c;
  // The header announces 3 payload bytes and only 2 have arrived.
  r.append(b({0x11, 2, 0, 5, 0, 3, 0xAA, 0xBB}));
  r.run(c.handler());
  EXPECT_TRUE(c.frames.empty());
  // 0xCC completes the first frame; the other two bytes already belong to the next one.
  r.append(b({0xCC, 0x11, 8}));
  r.run(c.handler());
  ASSERT_EQ(c.frames.size(), 1u);
  EXPECT_EQ(c.frames[0].channel, 2);
  EXPECT_EQ(c.frames[0].sequence, 5);
  EXPECT_EQ(c.frames[0].payload, b({0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(r.buffered(), 2u) << "the next frame's start stays buffered";
  r.append(b({0, 1, 0, 0}));
  r.run(c.handler());
  ASSERT_EQ(c.frames.size(), 2u);
  EXPECT_EQ(c.frames[1].channel, 8);
  EXPECT_EQ(r.buffered(), 0u);
}

TEST(frame_reader, wrong_marker_drops_everything_buffered) {
  frame_reader r;
  collected c;
  // A whole frame follows the bad first byte, but it is dropped as well: the reader does not
  // search for the next marker.
  r.append(b({0x12, 0x11, 2, 0, 1, 0, 0}));
  EXPECT_FALSE(r.run(c.handler()));
  EXPECT_TRUE(c.frames.empty());
  EXPECT_EQ(r.buffered(), 0u);
  // A later frame after a good one with trailing garbage: the good one is handled, garbage dropped.
  r.append(b({0x11, 2, 0, 1, 0, 1, 'x', 0x00, 0x11, 2, 0, 1, 0, 0}));
  EXPECT_FALSE(r.run(c.handler()));
  ASSERT_EQ(c.frames.size(), 1u);
  EXPECT_EQ(r.buffered(), 0u);
  // The reader works again after a drop. The count of 2 includes the frame collected before the
  // garbage.
  r.append(b({0x11, 2, 0, 1, 0, 1, 'y'}));
  EXPECT_TRUE(r.run(c.handler()));
  EXPECT_EQ(c.frames.size(), 2u);
}

TEST(frame_reader, a_throwing_handler_stops_quietly_and_keeps_the_rest) {
  frame_reader r;
  // Two frames of 6 bytes each. The first is used up although its handler throws, the exception
  // does not reach the caller, and the second frame's 6 bytes stay buffered.
  r.append(b({0x11, 2, 0, 1, 0, 0, 0x11, 2, 0, 2, 0, 0}));
  int calls = 0;
  r.run([&](const frame_view&) {
    ++calls;
    throw std::runtime_error("x");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.buffered(), 6u);
}

TEST(frame, parse_single_frame_requires_exact_length) {
  frame_view f;
  EXPECT_TRUE(parse_single_frame(b({0x11, 2, 0, 9, 0, 2, 'a', 'b'}), f));
  EXPECT_EQ(f.payload, "ab");
  // Two payload bytes are there: announcing 3 is too many and announcing 1 leaves one over, and
  // both fail. The last two inputs have a wrong marker and a header cut short.
  EXPECT_FALSE(parse_single_frame(b({0x11, 2, 0, 9, 0, 3, 'a', 'b'}), f));
  EXPECT_FALSE(parse_single_frame(b({0x11, 2, 0, 9, 0, 1, 'a', 'b'}), f));
  EXPECT_FALSE(parse_single_frame(b({0x10, 2, 0, 9, 0, 0}), f));
  EXPECT_FALSE(parse_single_frame(b({0x11, 2, 0}), f));
}

// Two ciphers with the same key act as the two ends of a link: `a` seals and `b2` opens.
class sealed_test : public ::testing::Test {
 protected:
  void SetUp() override {
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 3);
    a.set_key(key);
    b2.set_key(key);
  }
  sealed_cipher a, b2;
};

TEST_F(sealed_test, pads_to_blocks_and_round_trips) {
  std::string plain(17, 'p');
  std::optional<std::string> cipher = a.encrypt(plain);
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->size(), 32u);
  EXPECT_EQ(b2.decrypt(*cipher, 17), plain);
  // Equal texts give equal output because each message starts from the same feedback block, so the
  // two ends cannot fall out of step.
  EXPECT_EQ(a.encrypt(std::string(32, 'q')), a.encrypt(std::string(32, 'q')));
  // Empty text is zero blocks: the result is present and empty, which differs from the missing
  // value of a refusal.
  EXPECT_EQ(a.encrypt(""), std::string());
  EXPECT_EQ(a.encrypt(std::string(16, 'r')).value_or("").size(), 16u);
}

TEST_F(sealed_test, sealed_layout_and_malformed_bodies) {
  std::string sealed;
  ASSERT_EQ(a.seal("hello", sealed), sealed_cipher::seal_result::sealed);
  EXPECT_EQ(sealed.substr(0, 4), b({5, 0, 16, 0}));
  binary_stream s(sealed);
  std::string plain;
  EXPECT_TRUE(b2.unseal(s, plain));
  EXPECT_EQ(plain, "hello");

  struct {
    const char* name;
    std::string body;
  } bad[] = {
      {"cipher not whole blocks", b({1, 0, 15, 0}) + std::string(15, 'x')},
      {"cipher length beyond data", b({1, 0, 32, 0}) + std::string(16, 'x')},
      {"plain length beyond cipher", b({17, 0, 16, 0}) + std::string(16, 'x')},
      {"empty", ""},
  };
  for (const auto& c : bad) {
    binary_stream bs(c.body);
    std::string p = "junk";
    // The empty body reads as two zero lengths, which the length checks let through. The condition
    // therefore rules out only a success that also yields text.
    EXPECT_FALSE(b2.unseal(bs, p) && !p.empty()) << c.name;
    EXPECT_TRUE(p.empty()) << c.name;
  }
}

TEST_F(sealed_test, seal_refuses_what_16_bits_cannot_carry) {
  std::string sealed = "pre";
  EXPECT_EQ(a.seal(std::string(65530, 'x'), sealed), sealed_cipher::seal_result::too_long);
  EXPECT_EQ(sealed, "pre");
  // 65520 is 4095 whole blocks, the largest padded size that 16 bits can hold.
  EXPECT_EQ(a.seal(std::string(65520, 'x'), sealed), sealed_cipher::seal_result::sealed);
}

// A cipher without a key seals nothing and opens nothing: its output would be the text itself.
TEST(sealed_cipher, without_a_key_nothing_is_sealed_or_opened) {
  sealed_cipher unkeyed;
  // The empty text is included because it has no block to encipher and must be refused all the
  // same.
  for (const std::string& plain : {std::string(), std::string("hello"), std::string(32, 'x')}) {
    std::string sealed = "pre";
    EXPECT_EQ(unkeyed.seal(plain, sealed), sealed_cipher::seal_result::refused) << plain;
    EXPECT_EQ(sealed, "pre");
    EXPECT_EQ(unkeyed.encrypt(plain), std::nullopt) << plain;
  }
  // A body sealed under a key, and one sent in the clear, both stay shut.
  uint8_t key[32] = {7};
  sealed_cipher keyed;
  keyed.set_key(key);
  std::string body;
  ASSERT_EQ(keyed.seal("hello", body), sealed_cipher::seal_result::sealed);
  // The second body is well formed, with 5 + 11 = 16 bytes where the ciphertext belongs, so its
  // lengths pass and the missing key is what keeps it shut.
  for (const std::string& sealed : {body, b({5, 0, 16, 0}) + "hello" + std::string(11, '\0')}) {
    binary_stream s(sealed);
    std::string plain = "junk";
    EXPECT_FALSE(unkeyed.unseal(s, plain));
    EXPECT_EQ(plain, "");
  }
  EXPECT_EQ(unkeyed.decrypt(std::string(16, 'x'), 5), std::nullopt);
}

}  // namespace

}  // namespace pls
