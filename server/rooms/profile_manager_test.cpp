/*
 * Checks the profile cache through its public calls and through the exact bytes of its file. The
 * helpers build the expected file contents on their own, with their own byte order and scrambling,
 * so a change of format in the class shows up as a mismatch instead of being mirrored. Tests
 * either store profiles and compare the file, or write a file first and then open a manager on it
 * to see what is loaded and whether the file is rewritten. Opening a second manager on the same
 * folder stands for a restart.
 */
#include "server/rooms/profile_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/packet.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {

namespace {

constexpr uint32_t kProfileId = 110;
const uint32_t kServerId[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
// Differs from kServerId in every byte, so records scrambled with one key do not come out readable
// with the other.
const uint32_t kOtherServerId[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};

// Fills all eight fields under literal numbers, so renumbering the shared field constants would
// make the get_profile test fail. Passing another id yields a packet that the loader must refuse.
packet make_profile(const std::string& room, const std::string& comment = "hello", uint32_t id = kProfileId) {
  packet p(id);
  p.add(0, room);
  p.add(1, std::string("pw"));
  p.add(2, std::string("not copied"));
  p.add(3, std::string("a@b.c"));
  p.add(4, std::string("http://home"));
  p.add(5, comment);
  p.add(6, uint32_t{0x00C0FFEE});
  p.add(7, std::string("DE"));
  return p;
}

std::string u32le(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// One record as the file holds it, built independently of the class under test.
std::string record(const packet& p, const uint32_t* id = kServerId, uint32_t hash = 0) {
  std::string data = p.serialize();
  // A hash of 0 asks for the real one; any other value is written as given, even if it does not
  // match the data.
  if (hash == 0) hash = profile_hash(data);
  std::string out = u32le(hash) + u32le(static_cast<uint32_t>(data.size()));
  for (size_t i = 0; i < data.size(); ++i) {
    // Picks the key byte straight from the words: for i = 5 that is word 1 shifted by 8, which is
    // 0x77 for kServerId. At i = 16 it starts again with word 0.
    unsigned char key = static_cast<unsigned char>(id[(i % 16) / 4] >> (8 * (i % 4)));
    out.push_back(static_cast<char>(data[i] ^ key));
  }
  return out;
}

// Each test gets a folder of its own; managers opened within one test share it, and with it the
// file.
class profile_test : public ::testing::Test {
 protected:
  std::unique_ptr<profile_manager> open(const uint32_t* id = kServerId) {
    return std::make_unique<profile_manager>(dir.path(), id, kProfileId);
  }
  std::string file() const { return dir.file("pl_cache.prm"); }
  temp_folder dir;
};

}  // namespace

TEST(profile_hash, follows_the_shared_formula) {
  struct row {
    std::string data;
    uint32_t hash;
  } cases[] = {
      {"", 0u},
      {std::string(1, '\0'), 0x9E3779B9u},
      {"\xff", 0x9E3779B8u},  // bytes count as signed
      {"ab", 0xCD94A53Bu},
      {"lobby", 0x5B05964Cu},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_hash(c.data), c.hash) << c.data;
  // One run over all 256 byte values covers the sign extension of the upper half, mixed into a
  // hash that is no longer 0.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(profile_hash(all), 0xCBC06537u);
}

TEST_F(profile_test, lookups_ignore_case_and_need_the_stored_hash) {
  auto cache = open();
  uint32_t hash = cache->store_profile(make_profile("lobby"));
  EXPECT_EQ(hash, profile_hash(make_profile("lobby").serialize()));
  for (const char* name : {"lobby", "LOBBY", "Lobby"}) {
    packet out;
    ASSERT_TRUE(cache->find_profile(name, hash, out)) << name;
    EXPECT_EQ(out.id, kProfileId);
    EXPECT_EQ(out.get_field(5).get_string(), "hello");
  }
  packet out;
  // First the right room with a wrong hash, then the right hash with an unknown room: both have to
  // match.
  EXPECT_FALSE(cache->find_profile("lobby", hash + 1, out));
  EXPECT_FALSE(cache->find_profile("other", hash, out));
}

TEST_F(profile_test, file_holds_scrambled_records_in_key_order) {
  auto cache = open();
  cache->store_profile(make_profile("zeta"));
  cache->store_profile(make_profile("Alpha"));
  // Stored as zeta then Alpha, but the map sorts by the keys ALPHA and ZETA. The records
  // themselves keep the spelling that was stored.
  EXPECT_EQ(file_bytes(file()), u32le(2) + record(make_profile("Alpha")) + record(make_profile("zeta")));
  // Written through a temporary name that does not stay behind.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename(), "pl_cache.prm");
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// The profiles hold the rooms' account passwords; the scrambling key is readable by every account.
TEST_F(profile_test, file_is_owner_only_whatever_the_umask) {
  // With this umask a file created with the usual 0666 would end up 0644, so only an explicitly
  // restricted mode passes.
  scoped_umask loose(022);
  open()->store_profile(make_profile("Lobby"));
  EXPECT_EQ(file_mode(file()), 0600);
}

TEST_F(profile_test, second_store_for_a_room_replaces_the_first) {
  auto cache = open();
  cache->store_profile(make_profile("lobby", "old"));
  uint32_t hash = cache->store_profile(make_profile("LOBBY", "new"));
  EXPECT_EQ(cache->size(), 1u);
  // Both spellings share the key LOBBY, so the file holds one record, with the newer packet's
  // spelling and comment.
  EXPECT_EQ(file_bytes(file()), u32le(1) + record(make_profile("LOBBY", "new")));
  packet out;
  ASSERT_TRUE(cache->find_profile("lobby", hash, out));
  EXPECT_EQ(out.get_field(5).get_string(), "new");
}

TEST_F(profile_test, restart_finds_the_same_profiles_and_hashes) {
  uint32_t h1, h2;
  {
    // The inner scope destroys the first manager before the second one reads the file. The
    // destructor writes nothing; each store has already saved.
    auto cache = open();
    h1 = cache->store_profile(make_profile("one"));
    h2 = cache->store_profile(make_profile("two", "second"));
  }
  auto cache = open();
  EXPECT_EQ(cache->size(), 2u);
  packet out;
  EXPECT_TRUE(cache->find_profile("ONE", h1, out));
  EXPECT_TRUE(cache->find_profile("two", h2, out));
  EXPECT_EQ(out.get_field(5).get_string(), "second");
}

TEST_F(profile_test, file_of_another_installation_loads_nothing_and_is_emptied) {
  {
    auto cache = open(kOtherServerId);
    cache->store_profile(make_profile("one"));
    cache->store_profile(make_profile("two"));
  }
  // Count, hashes and lengths are not scrambled, so both records are found at their right places,
  // but their data does not unscramble into a profile packet. That counts as damage and triggers a
  // rewrite from an empty map.
  auto cache = open();
  EXPECT_EQ(cache->size(), 0u);
  EXPECT_EQ(file_bytes(file()), "");
  EXPECT_TRUE(path_exists(file()));
}

TEST_F(profile_test, file_ending_at_a_record_boundary_is_kept_as_it_is) {
  // The count promises three records and two are there. Since this is not damage, the file is not
  // rewritten and its count stays 3.
  const std::string bytes = u32le(3) + record(make_profile("a")) + record(make_profile("b"));
  write_text_file(file(), bytes);
  auto cache = open();
  EXPECT_EQ(cache->size(), 2u);
  EXPECT_EQ(file_bytes(file()), bytes);
}

TEST_F(profile_test, file_cut_inside_a_record_keeps_those_before_and_is_repaired) {
  struct row {
    const char* name;
    // A record starts with 4 bytes of hash and 4 of length. Cutting at 6 leaves half the length,
    // cutting at 20 leaves 12 bytes of data.
    size_t cut;  // bytes of the third record kept
  } cases[] = {{"inside the length", 6}, {"inside the data", 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string third = record(make_profile("c"));
    write_text_file(file(), u32le(3) + record(make_profile("a")) + record(make_profile("b")) + third.substr(0, c.cut));
    auto cache = open();
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_EQ(file_bytes(file()), u32le(2) + record(make_profile("a")) + record(make_profile("b")));
    cache->store_profile(make_profile("c"));
    // Storing the lost profile again gives the full three-record file, which shows that the
    // repaired cache goes on working normally.
    EXPECT_EQ(file_bytes(file()), u32le(3) + record(make_profile("a")) + record(make_profile("b")) + third);
  }
}

TEST_F(profile_test, bad_records_are_dropped_and_the_file_rewritten) {
  // The leading 1 is this record's hash, not a file count. Its length equals max_record, the
  // smallest value that is refused.
  std::string too_long = u32le(1) + u32le(profile_manager::max_record) + std::string(20, 'x');
  struct row {
    const char* name;
    std::string bytes;
    size_t kept;
  } cases[] = {
      {"wrong message id in the middle",
       u32le(3) + record(make_profile("a")) + record(make_profile("b", "x", 111)) + record(make_profile("c")), 2},
      {"too short to parse", u32le(2) + u32le(5) + u32le(2) + "\x01\x02" + record(make_profile("c")), 1},
      {"length over the limit ends reading", u32le(2) + record(make_profile("a")) + too_long, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text_file(file(), c.bytes);
    auto cache = open();
    EXPECT_EQ(cache->size(), c.kept);
    std::string rewritten = file_bytes(file());
    ASSERT_GE(rewritten.size(), 4u);
    // The first four bytes are the count, which must match the records kept and no longer the
    // number the damaged file claimed.
    EXPECT_EQ(rewritten.substr(0, 4), u32le(static_cast<uint32_t>(c.kept)));
  }
}

TEST_F(profile_test, hash_read_from_the_file_is_kept_unchanged) {
  // The hash given here is not the one the data would produce, so the lookup succeeds only if
  // loading does not recompute it.
  write_text_file(file(), u32le(1) + record(make_profile("a"), kServerId, 0x12345678));
  auto cache = open();
  packet out;
  EXPECT_TRUE(cache->find_profile("A", 0x12345678, out));
}

TEST_F(profile_test, empty_or_short_files_load_nothing_and_stay) {
  // The explicit length 2 keeps the zero byte in the string. Two bytes are too few for a count,
  // and a count of 0 ends reading before the junk is looked at.
  for (const std::string& bytes : {std::string(), std::string("\x01\x00", 2), u32le(0) + "junk"}) {
    write_text_file(file(), bytes);
    auto cache = open();
    EXPECT_EQ(cache->size(), 0u);
    EXPECT_EQ(file_bytes(file()), bytes);
  }
}

TEST_F(profile_test, oversized_profile_stays_in_memory_only) {
  auto cache = open();
  // The comment alone is max_record bytes long, so the serialized packet is certain to be over the
  // limit.
  uint32_t hash = cache->store_profile(make_profile("big", std::string(profile_manager::max_record, 'x')));
  EXPECT_EQ(file_bytes(file()), "");  // nothing writable: no bytes at all
  packet out;
  EXPECT_TRUE(cache->find_profile("big", hash, out));
  cache->store_profile(make_profile("small"));
  // The big profile is still in the map but is neither written nor counted, so the count is 1.
  EXPECT_EQ(file_bytes(file()), u32le(1) + record(make_profile("small")));
}

TEST_F(profile_test, get_profile_copies_the_console_fields) {
  auto cache = open();
  room_profile_record rec;
  // A marker value: looking up a room that is not cached must leave the record as it was.
  rec.comment = "untouched";
  cache->get_profile("lobby", rec);
  EXPECT_EQ(rec.comment, "untouched");

  cache->store_profile(make_profile("lobby"));
  cache->get_profile("LOBBY", rec);
  EXPECT_EQ(rec.password, "pw");
  EXPECT_EQ(rec.email, "a@b.c");
  EXPECT_EQ(rec.homepage, "http://home");
  EXPECT_EQ(rec.comment, "hello");
  EXPECT_EQ(rec.extensions, 0x00C0FFEEu);
  EXPECT_EQ(rec.country_code, "DE");

  packet odd(kProfileId);
  odd.add(0, std::string("odd"));
  odd.add(6, uint16_t{7});  // not 4 bytes: reads as 0
  cache->store_profile(odd);
  // rec still holds the values of lobby, so the zero and the empty texts show that fields absent
  // from the packet overwrite old contents.
  cache->get_profile("odd", rec);
  EXPECT_EQ(rec.extensions, 0u);
  EXPECT_EQ(rec.password, "");
  EXPECT_EQ(rec.country_code, "");
}

TEST_F(profile_test, unwritable_folder_keeps_profiles_in_memory) {
  // The folder does not exist, so both the read at construction and the write after the store
  // fail. Neither may lose the profile in memory or create the folder.
  profile_manager cache(dir.file("missing/"), kServerId, kProfileId);
  uint32_t hash = cache.store_profile(make_profile("lobby"));
  packet out;
  EXPECT_TRUE(cache.find_profile("lobby", hash, out));
  EXPECT_FALSE(path_exists(dir.file("missing")));
}

}  // namespace pls
