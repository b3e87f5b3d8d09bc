/*
 * Exercises the saved-session store through client_mgr on real files in a temporary folder, and
 * the key builder directly. A manager loads the store when it is constructed and writes it when it
 * is destroyed, so the inner braces in the tests fix the moment at which a file is written or left
 * alone. Contents that a manager would not write are made with seal and record and put in place
 * beforehand. Results are read from return codes, session names, file bytes and the log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "console/client/client_mgr.h"
#include "console/client/crypto_context.h"
#include "console/client/store_key.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/packet.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// The store's own sealing, done by hand: container, SHA-1, Blowfish-ECB under the program's key.
std::string seal(const std::string& plain, const char* key_text = default_store_key_text) {
  // Nothing of seal_store is used here, so a change of cipher, digest or layout in the store alone
  // makes these files unreadable and the tests fail. It also seals bytes that are no container.
  uint8_t key[store_key_size];
  store_key_builder(key_text, key);
  crypto_context c;
  EXPECT_TRUE(c.set_cipher("bf-ecb", key, store_key_size));
  EXPECT_TRUE(c.set_digest("sha1"));
  std::string digest, sealed;
  EXPECT_TRUE(c.digest(plain, digest));
  EXPECT_TRUE(c.encrypt(plain + digest, sealed));
  return sealed;
}

std::string record(const char* name, int32_t kind = session_kind_settings) {
  session_info s(kind, 0);
  s.set_name(name);
  s.set_setting("k", name);
  std::string out;
  EXPECT_TRUE(s.serialize(out));
  return out;
}

std::vector<std::string> names_of(client_mgr& mgr) {
  std::vector<std::string> names;
  mgr.get_saved_session_names(names);
  return names;
}

// Logging starts before a test creates its first manager, since the constructor already logs how
// loading went. The log has its own folder, apart from the one that holds the store.
class session_store : public ::testing::Test {
 protected:
  void SetUp() override { log_to_folder(logs.path(), LOG_MAIN); }
  void TearDown() override { stop_logging_to_files(); }
  std::string logged() { return logged_text(logs.path()); }
  std::string store() { return dir.file("session.dat"); }

  temp_folder dir;
  temp_folder logs;
};

TEST(store_key, hex_pairs_stop_at_the_first_other_character) {
  struct row {
    const char* two;
    uint8_t value;
  };
  // Only capitals count as digits: "FF" is 15 * 16 + 15 = 255, while "ff" stops at once with 0 and
  // "9f" keeps the 9.
  const row rows[] = {{"00", 0}, {"FF", 255}, {"A0", 160}, {"4z", 4}, {"z4", 0}, {"ff", 0}, {"9f", 9}};
  for (const row& r : rows) EXPECT_EQ(hex_pair_value(r.two), r.value) << r.two;
  uint8_t key[store_key_size];
  // The 16 dots fill the part of the text that is skipped; the pairs after them run from 01 to 15
  // hexadecimal, which is 1 to 21, so byte i holds i + 1.
  store_key_builder("................0102030405060708090A0B0C0D0E0F101112131415", key);
  for (uint32_t i = 0; i < store_key_size; ++i) EXPECT_EQ(key[i], i + 1);
}

TEST_F(session_store, saved_sessions_come_back_in_a_new_manager_with_their_settings) {
  {
    client_mgr mgr(dir.path(), 0);
    session_info* s = nullptr;
    ASSERT_TRUE(mgr.create_session(session_kind_remote, &s));
    connect_info info;
    info.SetRemote("10.0.0.5", 6005, "admin", "pw");
    s->set_connect_info(info);
    s->set_setting(save_session_setting, setting_on);
    s->add_section("Lobby");
    s->set_setting("show_popup_notification", "on", "Lobby");
    ASSERT_EQ(mgr.save_session("$_rfc_10.0.0.5:6005", s), save_done);
    s->release();
    session_info* settings = nullptr;
    mgr.create_session(session_kind_settings, &settings);
    mgr.save_session("$_common_settings_$", settings);
    settings->release();
    EXPECT_EQ(mgr.save_store(), store_written);
  }
  struct stat st {};
  ASSERT_EQ(stat(store().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  client_mgr mgr(dir.path(), 0);
  // The first manager found no file, so this message can only come from the second one's
  // constructor.
  EXPECT_NE(logged().find("Control client: session store loaded"), std::string::npos);
  EXPECT_EQ(names_of(mgr), (std::vector<std::string>{"$_common_settings_$", "$_rfc_10.0.0.5:6005"}));
  session_info* s = nullptr;
  // Saved as "$_rfc_" and asked for as "$_RFC_": the lookup ignores letter case, as the section
  // lookup with "LOBBY" does below.
  ASSERT_TRUE(mgr.get_saved_session("$_RFC_10.0.0.5:6005", &s));
  EXPECT_EQ(s->get_id(), 2);  // ids follow the file's (name) order
  // One reference stays with the manager and one belongs to this caller, who gives it back with
  // release.
  EXPECT_EQ(s->get_refcount(), 2);
  connect_info out;
  ASSERT_TRUE(s->get_connect_info(out));
  EXPECT_EQ(out.password, "pw");
  std::string value;
  EXPECT_TRUE(s->get_setting("show_popup_notification", value, "LOBBY"));
  EXPECT_EQ(value, "on");
  s->release();
}

TEST_F(session_store, no_file_loads_nothing) {
  client_mgr mgr(dir.path(), 0);
  EXPECT_EQ(mgr.load_store(), store_not_found);
  EXPECT_NE(logged().find("Control client: session store file not found or its format is incorrect"),
            std::string::npos);
}

TEST_F(session_store, no_saved_session_writes_an_empty_file_which_reads_back_as_no_session) {
  { client_mgr mgr(dir.path(), 0); }
  // No test code called save_store up to here; the manager's end wrote the file.
  std::optional<std::string> file = read_whole_file(store());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->empty());
  client_mgr mgr(dir.path(), 0);
  EXPECT_EQ(mgr.load_store(), store_loaded);
  EXPECT_TRUE(names_of(mgr).empty());
  EXPECT_NE(logged().find("Control client: session store loaded"), std::string::npos);
  // An empty file must be recognised before deciphering, or a fresh installation would be reported
  // as damaged.
  EXPECT_EQ(logged().find("can't be decrypted"), std::string::npos) << logged();
  EXPECT_EQ(mgr.save_store(), store_written);
}

TEST_F(session_store, a_damaged_or_foreign_file_is_logged_and_left_untouched) {
  packet container;
  container.add(1, uint32_t{1});
  container.add(2, record("a"));
  std::string good = seal(container.serialize());
  // In ECB mode each 8-byte block is deciphered on its own, so one changed bit garbles only its
  // block and the rest still reads well. The digest is what exposes it.
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  struct row {
    const char* name;
    std::string bytes;
  };
  // The last text has 35 bytes, four blocks of 8 and 3 left over, so it cannot be whole Blowfish
  // blocks.
  const row rows[] = {
      {"one byte flipped", flipped},
      {"another key", seal(container.serialize(), "................FFEEDDCCBBAA99887766554433221100FFEEDDCCBB")},
      {"not a cipher text", "plain text, not a multiple of eight"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(write_file_atomic(store(), r.bytes, 0600));
    {
      client_mgr mgr(dir.path(), 0);
      EXPECT_TRUE(names_of(mgr).empty());
      // With no session to save, writing would replace a file that may still be recoverable with
      // an empty one, so the manager declines.
      EXPECT_EQ(mgr.save_store(), store_kept_unreadable);
    }
    // Read after the manager is gone, so this covers the write at its end as well as the explicit
    // save.
    EXPECT_EQ(read_whole_file(store()), r.bytes);
  }
  EXPECT_NE(logged().find("Control client: session store file can't be decrypted"), std::string::npos);
  EXPECT_NE(logged().find("Control client: unreadable store file left as it is"), std::string::npos);
}

// What another program may put in the store's place: nothing waits on it, nothing of it is read whole, and it
// is left as it is, as a damaged file would be.
TEST_F(session_store, a_fifo_a_link_or_a_huge_file_in_place_of_the_store_reads_as_damaged) {
  struct row {
    const char* name;
    std::function<bool(const std::string&)> make;
  };
  // Opening a fifo for reading normally blocks until a writer comes, and /dev/zero never reaches
  // an end. The third row first creates an empty file, then stretches it to 33 * 1048576 =
  // 34603008 bytes.
  const row rows[] = {
      {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"link to an endless device", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
      {"33 MiB",
       [](const std::string& p) { return ::truncate((write_file_atomic(p, "", 0600), p).c_str(), 33 << 20) == 0; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ::unlink(store().c_str());
    // mkfifo and symlink fail on a path that exists, hence the unlink before each row.
    ASSERT_TRUE(r.make(store()));
    {
      client_mgr mgr(dir.path(), 0);
      EXPECT_TRUE(names_of(mgr).empty());
      EXPECT_EQ(mgr.save_store(), store_kept_unreadable);
    }
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report on the device.
    EXPECT_EQ(::lstat(store().c_str(), &st), 0) << "left in place";
  }
}

TEST_F(session_store, saving_after_an_unreadable_file_keeps_that_file_beside_the_new_one) {
  const std::string foreign = seal("anything at all", "................FFEEDDCCBBAA99887766554433221100FFEEDDCCBB");
  ASSERT_TRUE(write_file_atomic(store(), foreign, 0644));
  {
    client_mgr mgr(dir.path(), 0);
    session_info* s = nullptr;
    mgr.create_session(session_kind_settings, &s);
    // Having a session to save is the difference from the damaged-file test: now a new store is
    // written and the old file moves to ".bad" instead of staying in place.
    mgr.save_session("new", s);
    s->release();
  }
  EXPECT_EQ(read_whole_file(store() + ".bad"), foreign);
  // It may hold saved passwords: owner only, whatever mode the damaged file had.
  EXPECT_EQ(file_mode(store() + ".bad"), 0600);
  client_mgr mgr(dir.path(), 0);
  EXPECT_EQ(names_of(mgr), std::vector<std::string>{"new"});
}

// Bad records are skipped but use up their ids; of two names that differ only in letter case the
// first is kept; a count is trusted only as far as the records present.
TEST_F(session_store, containers_and_the_sessions_they_give) {
  struct row {
    const char* name;
    uint32_t count;
    std::vector<std::string> records;
    std::vector<std::string> names;
    int32_t next_id;
  };
  // Ids start at 1 and each record tried takes one: three records use 1 to 3, even though the
  // second is bad, so the next session gets 4. The dropped "LOBBY" likewise uses up 2.
  const row rows[] = {
      {"one bad of three", 3, {record("first"), "not a record", record("third")}, {"first", "third"}, 4},
      {"names differing in case", 2, {record("Lobby"), record("LOBBY")}, {"Lobby"}, 3},
      {"count beyond the records", 0xFFFFFFFF, {record("only")}, {"only"}, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    packet container;
    container.add(1, r.count);
    int32_t index = 2;
    for (const std::string& bytes : r.records) container.add(index++, bytes);
    ASSERT_TRUE(write_file_atomic(store(), seal(container.serialize()), 0600));
    client_mgr mgr(dir.path(), 0);
    EXPECT_EQ(names_of(mgr), r.names);
    session_info* s = nullptr;
    ASSERT_TRUE(mgr.create_session(session_kind_remote, &s));
    EXPECT_EQ(s->get_id(), r.next_id);
    s->release();
    mgr.clear_saved_sessions();  // the next row writes its own file
  }
}

}  // namespace
}  // namespace pls
