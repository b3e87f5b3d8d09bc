/*
 * Checks the identity from both ends: the hexadecimal parsing by itself, then files made by the
 * installer's functions or the test helpers and read back by the server's reader. Files go into
 * temporary folders, so no installed identity is touched. Good files need the private key from the
 * source tree; without it the tests that make them fail rather than skip.
 */
#include "server/identity/installation_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/identity/identity_testutil.h"

namespace pls {

namespace {

// Four different words with digits and letters, so a swapped word or byte shows.
const std::string id_text = "0123456789ABCDEF0011223344556677";

std::string read_all(const std::string& path) {
  std::string text;
  read_file(path, text, "rb");
  return text;
}

TEST(server_id, hex_pairs_in_either_case) {
  struct row {
    const char* text;
    uint8_t value;
  } rows[] = {
      {"1A", 0x1A},
      {"1a", 0x1A},
      {"a1", 0xA1},
      {"ff", 0xFF},
      {"00", 0x00},
      {"F", 0x0F},  // one character is all there is
      {"0G", 0x00},
      {"G0", 0x00},
      {"7z", 0x07},
      {"\x80"
       "1",
       0x00},
      {"", 0x00},
      {"123", 0x12},  // at most two characters
  };
  // "7z" gives 0x07, not 0x70: the value moves up four bits only when another digit follows.
  for (const row& r : rows) EXPECT_EQ(parse_hex_byte(r.text), r.value) << "\"" << r.text << "\"";
}

TEST(server_id, words_are_read_most_significant_pair_first) {
  uint32_t id[4] = {};
  parse_server_id(id_text, id);
  EXPECT_EQ(id[0], 0x01234567u);
  EXPECT_EQ(id[1], 0x89ABCDEFu);
  EXPECT_EQ(id[2], 0x00112233u);
  EXPECT_EQ(id[3], 0x44556677u);
  uint32_t lower[4] = {};
  parse_server_id(to_lower_ascii(id_text), lower);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lower[i], id[i]) << "word " << i;
}

class identity_file_test : public ::testing::Test {
 protected:
  // The name is appended as it is, so the folder's path has to end with a separator.
  std::string path() { return folder_.path() + identity_file_name; }
  temp_folder folder_;
};

TEST_F(identity_file_test, a_file_made_with_the_private_key_reads_back) {
  ASSERT_TRUE(write_identity_file(folder_.path(), id_text));
  std::string text;
  std::string error;
  EXPECT_TRUE(read_installation_identity(folder_.path(), text, error)) << error;
  EXPECT_EQ(text, id_text);
}

TEST_F(identity_file_test, bad_files_are_refused_with_a_reason) {
  std::string good = make_identity_file_bytes(id_text);
  ASSERT_FALSE(good.empty());
  std::string tampered = good;
  // Byte 10 lies past the 4-byte length, so the length stays right and only the enciphered data is
  // wrong.
  tampered[10] = static_cast<char>(tampered[10] ^ 0x55);
  // The missing, empty and four-byte rows stop at the reader's size check; the 31 and 33 character
  // rows are made with the good key and fail because the text must be exactly 32 long.
  struct row {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no file
  } rows[] = {
      {"missing", std::nullopt},
      {"empty", std::string()},
      {"four_bytes", good.substr(0, 4)},
      {"cut_block", good.substr(0, good.size() - 1)},
      {"31_characters", make_identity_file_bytes(id_text.substr(0, 31))},
      {"33_characters", make_identity_file_bytes(id_text + "8")},
      {"tampered", tampered},
  };
  for (const row& r : rows) {
    // Each row starts with no file, so the missing row holds wherever it stands in the table.
    unlink(path().c_str());
    if (r.bytes) {
      ASSERT_TRUE(write_text_file(path(), *r.bytes));
    }
    // Filled beforehand to show that the reader clears it on failure too.
    std::string text = "stale";
    std::string error;
    EXPECT_FALSE(read_installation_identity(folder_.path(), text, error)) << r.name;
    EXPECT_FALSE(error.empty()) << r.name;
    EXPECT_TRUE(text.empty()) << r.name;
  }
  std::string text;
  std::string error;
  // An empty folder is refused before a path is built; otherwise the bare file name would be
  // looked up in the working directory.
  EXPECT_FALSE(read_installation_identity("", text, error));
}

TEST(installation_identity, identity_text_form) {
  identity_guid g;
  g.data1 = 0x0123abcd;
  g.data2 = 0x4567;
  g.data3 = 0x89ef;
  g.data4 = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11, 0x22, 0x33};
  // data2 and data3 share the second word, 456789ef, and the bytes of data4 follow in array order.
  EXPECT_EQ("0123abcd456789efdeadbeef00112233", identity_text(g));
  for (int i = 0; i < 20; ++i) {
    identity_guid r;
    ASSERT_TRUE(make_identity_guid(r));
    std::string text = identity_text(r);
    ASSERT_EQ(32u, text.size());
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789abcdef")) << text;
    std::string b64 = base64_encode(text);
    // 32 bytes are ten groups of three, 40 characters, and two bytes over, which take three
    // characters and a single '='.
    EXPECT_EQ(44u, b64.size());
    EXPECT_EQ('=', b64.back());
    EXPECT_NE('=', b64[42]);
  }
}

TEST(installation_identity, identity_file_is_written_once_and_the_server_reads_the_guid) {
  temp_folder common;
  ASSERT_EQ(identity_result::written, write_installation_identity(common.path(), identity_private_key()));
  std::string first = read_all(common.path() + "pl_server.dat");
  // 4 length bytes and 64 of RSA blocks. The length counts the Base64 text, 0x2c = 44, not the
  // blocks.
  ASSERT_EQ(68u, first.size());
  EXPECT_EQ(std::string("\x2c\0\0\0", 4), first.substr(0, 4));
  EXPECT_EQ(identity_result::exists, write_installation_identity(common.path(), identity_private_key()));
  EXPECT_EQ(first, read_all(common.path() + "pl_server.dat"));

  std::string text, error;
  ASSERT_TRUE(read_installation_identity(common.path(), text, error)) << error;
  EXPECT_EQ(32u, text.size());
  EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789abcdef"));
}

// Every account's server reads the file, whatever umask the installer ran under.
TEST(installation_identity, identity_file_is_readable_by_all_under_any_umask) {
  // Under 077 a file created with 0644 would come out as 0600; the writer's fchmod brings the mode
  // back.
  for (mode_t mask : {mode_t{077}, mode_t{0}, mode_t{022}}) {
    SCOPED_TRACE(mask);
    temp_folder common;
    // The umask belongs to the whole process, so the old one is restored before an ASSERT can
    // leave the test.
    mode_t old_mask = ::umask(mask);
    identity_result result = write_installation_identity(common.path(), identity_private_key());
    ::umask(old_mask);
    ASSERT_EQ(identity_result::written, result);
    struct stat st {};
    ASSERT_EQ(0, ::stat((common.path() + "pl_server.dat").c_str(), &st));
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(0644u, st.st_mode & 07777);
  }
}

// The words come by two ways, straight from the GUID's fields and through text, file and parser,
// and must agree in byte order.
TEST(installation_identity, server_id_equals_the_guid_words) {
  temp_folder common;
  identity_guid guid;
  ASSERT_TRUE(make_identity_guid(guid));
  std::string bytes = identity_file_bytes(identity_text(guid), identity_private_key());
  ASSERT_EQ(68u, bytes.size());
  write_text_file(common.path() + "pl_server.dat", bytes);
  std::string text, error;
  ASSERT_TRUE(read_installation_identity(common.path(), text, error)) << error;
  uint32_t id[4];
  parse_server_id(text, id);
  std::array<uint32_t, 4> expected = identity_words(guid);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], id[i]) << i;
}

TEST(installation_identity, unusable_key_or_folder_writes_nothing) {
  temp_folder common;
  // The key fails while the bytes are being made, before any file is opened.
  EXPECT_EQ(identity_result::failed, write_installation_identity(common.path(), "not a key"));
  EXPECT_FALSE(path_exists(common.path() + "pl_server.dat"));
  EXPECT_EQ(identity_result::no_folder, write_installation_identity("", identity_private_key()));
}

}  // namespace

}  // namespace pls
