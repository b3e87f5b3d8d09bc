/*
 * Exercises the ban list of roles_manager through its public calls, mostly against a banlist.adv
 * in a temporary folder. Tests build a manager, which reads that file, then edit rules and check
 * three views of the result: what is_banned answers, what the list calls return, and the bytes on
 * disk after flush_banlist or destruction. Time comes from a manual clock that moves only through
 * clock_advance, so expiry can be checked to the second. Later tests compare the manager with a
 * plain scan of the list over thousands of random edits, and check that a commit which cannot be
 * written leaves no trace.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>

#include "engine/clock.h"
#include "engine/log_line_cap.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// Returns the address in network byte order, as inet_pton stores it, which is the order is_banned
// expects. A mistyped address fails the calling test but does not stop it.
uint32_t net(const char* dotted) {
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
  return a.s_addr;
}

// Builds a rule that is not in a list yet: no_ban_id makes add_ban treat it as new, and the expiry
// of 0 is only a start value, since add_ban works out the real one from the period.
ban_list_item rule(int32_t action, const std::string& nick, const std::string& address, const std::string& mask,
                   int32_t period = BAN_NO_EXPIRE) {
  return ban_list_item{no_ban_id, ban_record{action, nick, address, mask, period, 0}};
}

// gtest builds a fresh fixture for each test, so every test starts with an empty folder and the
// same time, 31 January 2025 10:00 local. Managers are locals of the test bodies, so their
// destructors can still save before dir_ goes away.
class banlist_test : public ::testing::Test {
 protected:
  // The zone_ member is constructed before SetUp runs, so local_seconds already works in the
  // test's zone here.
  void SetUp() override { clock_set_manual(0, local_seconds(2025, 1, 31, 10)); }
  // The manual clock is shared state outside the fixture; left in place, it would stand still for
  // whatever test runs next.
  void TearDown() override { clock_set_real(); }

  // For new rules only: add_ban returns true for an insertion and false for an update. It writes
  // the id it gave into the item, which is why the item is a local copy whose id can be returned.
  // The default position, the largest uint32_t, lies past any end and so appends.
  uint64_t add(roles_manager& roles, ban_list_item item, uint32_t position = ~0u) {
    EXPECT_TRUE(roles.add_ban(item, position));
    return item.id;
  }
  std::string banlist_file() { return file_bytes(dir_.file("banlist.adv")); }

  // A zone with daylight saving time, written as a rule so no time zone database is needed.
  scoped_time_zone zone_{"EST5EDT,M3.2.0,M11.1.0"};
  temp_folder dir_;
};

// The first rule that matches, from the top down, decides. Order alone therefore separates an
// exception to a network ban from a rule that has no effect.
TEST_F(banlist_test, allow_rule_above_a_network_ban_lets_that_nick_in) {
  roles_manager roles(dir_.path(), nullptr);
  add(roles, rule(BAN_DENY, "", "10.1.2.3", "255.255.0.0"));
  EXPECT_TRUE(roles.is_banned("Alice", net("10.1.9.9")));
  // Position 0 puts the allow rule above the network ban, so it is met first.
  add(roles, rule(BAN_ALLOW, "ALICE", "", ""), 0);
  EXPECT_FALSE(roles.is_banned("alice", net("10.1.9.9")));
  EXPECT_TRUE(roles.is_banned("mallory", net("10.1.9.9")));
  EXPECT_FALSE(roles.is_banned("mallory", net("10.2.9.9")));
  // This check takes no address and reports that a nick rule matches, even though the rule allows.
  // Mallory gets false because the only other rule names no nick.
  EXPECT_TRUE(roles.match_nick_rules("aLiCe"));
  EXPECT_FALSE(roles.match_nick_rules("mallory"));

  // The same two rules the other way round keep him out.
  roles.clear_banlist();
  add(roles, rule(BAN_DENY, "", "10.1.2.3", "255.255.0.0"));
  add(roles, rule(BAN_ALLOW, "alice", "", ""));
  EXPECT_TRUE(roles.is_banned("ALICE", net("10.1.9.9")));
}

TEST_F(banlist_test, nick_and_address_rules) {
  roles_manager roles(dir_.path(), nullptr);
  add(roles, rule(BAN_DENY, "Bob", "192.168.1.10", "255.255.255.255"));
  add(roles, rule(BAN_DENY, "", "172.16.0.0", "255.255.0.0"));
  EXPECT_TRUE(roles.is_banned("bob", net("192.168.1.10")));
  EXPECT_FALSE(roles.is_banned("bob", net("192.168.1.11")));
  EXPECT_TRUE(roles.is_banned("anyone", net("172.16.44.1")));
  EXPECT_TRUE(roles.is_banned("bob", net("172.16.44.1")));
  EXPECT_FALSE(roles.is_banned("anyone", net("172.17.0.1")));
  // An edit is seen by the very next check.
  ban_list_item changed;
  ASSERT_TRUE(roles.get_ban(2, nullptr, &changed));
  changed.record.action = BAN_ALLOW;
  uint32_t position = 0;
  // The item carries an id the list knows, so this replaces that entry and returns false.
  EXPECT_FALSE(roles.add_ban(changed, position));
  EXPECT_FALSE(roles.is_banned("anyone", net("172.16.44.1")));
  roles.remove_ban(1);
  EXPECT_FALSE(roles.is_banned("bob", net("192.168.1.10")));
}

// Covers how positions are clamped, how ids are handed out and how a page is cut. Position is also
// an output: add_ban sets it to the place the entry really got.
TEST_F(banlist_test, add_positions_ids_and_updates) {
  roles_manager roles(dir_.path(), nullptr);
  uint64_t a = add(roles, rule(BAN_DENY, "a", "", ""));
  uint64_t b = add(roles, rule(BAN_DENY, "b", "", ""));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  uint32_t position = 0;
  ban_list_item top = rule(BAN_DENY, "top", "", "");
  EXPECT_TRUE(roles.add_ban(top, position));
  EXPECT_EQ(position, 0u);
  // The list holds three entries here, so 99 is cut back to 3, the place just past the last one.
  position = 99;
  ban_list_item end = rule(BAN_DENY, "end", "", "");
  EXPECT_TRUE(roles.add_ban(end, position));
  EXPECT_EQ(position, 3u);
  position = static_cast<uint32_t>(-1);
  ban_list_item neg = rule(BAN_DENY, "neg", "", "");
  EXPECT_TRUE(roles.add_ban(neg, position));
  EXPECT_EQ(position, 4u);
  position = 2;
  ban_list_item mid = rule(BAN_DENY, "mid", "", "");
  EXPECT_TRUE(roles.add_ban(mid, position));

  std::vector<ban_list_item> page;
  // A count of -1 asks for everything from the start index on. The order comes about as a b, then
  // top a b, then end and neg behind them, then mid at index 2, which pushes b to index 3.
  roles.get_banlist_page(page, 0, -1);
  std::string order;
  for (const auto& item : page) order += item.record.nick + " ";
  EXPECT_EQ(order, "top a mid b end neg ");
  EXPECT_TRUE(roles.get_ban(b, &position, nullptr));
  EXPECT_EQ(position, 3u);
  EXPECT_FALSE(roles.get_ban(999, &position, nullptr));

  // An id that no entry carries is a new entry with a fresh id.
  ban_list_item stray = rule(BAN_DENY, "stray", "", "");
  stray.id = 12345;
  position = 0;
  EXPECT_TRUE(roles.add_ban(stray, position));
  // Six entries took ids 1 to 6, so the stray one gets 7 and its own 12345 is dropped.
  EXPECT_EQ(stray.id, 7u);

  roles.get_banlist_page(page, 2, 2);
  ASSERT_EQ(page.size(), 2u);
  // With seven entries, index 6 is the last, so asking for five yields one. Each call replaces
  // what the vector held, as the empty results below show. A start at the end gives an empty page,
  // and so does a count of -2; only -1 means no limit.
  roles.get_banlist_page(page, 6, 5);
  EXPECT_EQ(page.size(), 1u);
  roles.get_banlist_page(page, 7, 1);
  EXPECT_TRUE(page.empty());
  roles.get_banlist_page(page, 0, -2);
  EXPECT_TRUE(page.empty());
  EXPECT_EQ(roles.banlist_size(), 7);
}

// An expiry is fixed when the rule is added. Editing other fields must not extend the ban, while a
// new period restarts it from the current time.
TEST_F(banlist_test, update_keeps_expiry_unless_the_period_changes) {
  roles_manager roles(dir_.path(), nullptr);
  ban_list_item item = rule(BAN_DENY, "bob", "", "", BAN_MONTH);
  uint32_t position = 0;
  ASSERT_TRUE(roles.add_ban(item, position));
  // One month after 31 January is 31 February; with 28 days in February 2025, the 3 days over give
  // 3 March.
  EXPECT_EQ(item.record.expiry, local_seconds(2025, 3, 3, 10));  // 31 February is early March

  clock_advance(3600 * 1000);
  item.record.nick = "robert";
  EXPECT_FALSE(roles.add_ban(item, position));
  EXPECT_EQ(item.record.expiry, local_seconds(2025, 3, 3, 10));
  // The clock now reads 11:00, and the day is counted from there rather than from the first add at
  // 10:00, which gives 1 February 11:00.
  item.record.period = BAN_DAY;
  EXPECT_FALSE(roles.add_ban(item, position));
  EXPECT_EQ(item.record.expiry, local_seconds(2025, 2, 1, 11));
  ban_list_item stored;
  ASSERT_TRUE(roles.get_ban(item.id, nullptr, &stored));
  // The caller's item is brought up to date with the stored one, expiry included.
  EXPECT_EQ(stored.record, item.record);
}

TEST_F(banlist_test, expiry_sweep_removes_only_what_has_passed) {
  roles_manager roles(dir_.path(), nullptr);
  uint64_t hour = add(roles, rule(BAN_DENY, "h", "", "", BAN_HOUR));
  uint64_t day = add(roles, rule(BAN_DENY, "d", "", "", BAN_DAY));
  add(roles, rule(BAN_DENY, "n", "", "", BAN_NO_EXPIRE));
  // Saving first clears the changed mark, so the mark seen further down can only come from the
  // sweep.
  roles.flush_banlist();
  EXPECT_FALSE(roles.banlist_changed());

  // The leftover 42 shows that expire_bans empties the vector before filling it.
  std::vector<uint64_t> expired{42};
  clock_advance(3600 * 1000);  // exactly the expiry: not yet earlier than now
  roles.expire_bans(expired);
  EXPECT_TRUE(expired.empty());
  EXPECT_TRUE(roles.is_banned("h", net("1.1.1.1")));  // still in force until swept
  // One second past the expiry is enough, as the sweep removes rules whose expiry is earlier than
  // now.
  clock_advance(1000);
  roles.expire_bans(expired);
  EXPECT_EQ(expired, std::vector<uint64_t>{hour});
  EXPECT_FALSE(roles.is_banned("h", net("1.1.1.1")));
  EXPECT_TRUE(roles.banlist_changed());
  clock_advance(2ull * 24 * 3600 * 1000);
  roles.expire_bans(expired);
  EXPECT_EQ(expired, std::vector<uint64_t>{day});
  EXPECT_EQ(roles.banlist_size(), 1);
}

// Saves three rules, one for each line form (nick, ip and nick_ip), and reads them back with a
// second manager. The first manager lives in its own block, so its destructor has run before the
// file is looked at.
TEST_F(banlist_test, file_round_trip_and_rewrite_rules) {
  {
    roles_manager roles(dir_.path(), nullptr);
    add(roles, rule(BAN_DENY, "Bob", "", ""));
    add(roles, rule(BAN_ALLOW, "", "10.0.0.0", "255.0.0.0", BAN_YEAR));
    add(roles, rule(BAN_DENY, "eve", "1.2.3.4", "255.255.255.255", BAN_HOUR));
    roles.flush_banlist();
  }
  std::string text = banlist_file();
  // Searching backwards from position 0 can match only at position 0, so this checks that the text
  // starts with the header.
  EXPECT_EQ(text.rfind("# Pelorin Server auto-generated banlist\n# top items have higher priority\n# generated "
                       "2025/01/31 10:00:00\n\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("deny nick Bob no-expire\n"
                      "allow ip 10.0.0.0 255.0.0.0 expire year 01/31/2026 10:00:00\n"
                      "deny nick_ip eve 1.2.3.4 255.255.255.255 expire hour 01/31/2025 11:00:00\n"),
            std::string::npos)
      << text;

  roles_manager again(dir_.path(), nullptr);
  // Loading a file whose lines are all taken and still in force leaves nothing to save.
  EXPECT_FALSE(again.banlist_changed());
  ban_list list;
  again.copy_banlist(list);
  ASSERT_EQ(list.size(), 3u);
  auto it = list.begin();
  // The fields are action, nick, address, mask, period and expiry; action 1 denies and 0 allows.
  // Ids are not in the file, so loading numbers the entries from 1 again.
  EXPECT_EQ(it->record, (ban_record{1, "bob", "", "", BAN_NO_EXPIRE, 0}));  // nicks come back lower-cased
  EXPECT_EQ(it->id, 1u);
  ++it;
  EXPECT_EQ(it->record, (ban_record{0, "", "10.0.0.0", "255.0.0.0", BAN_YEAR, local_seconds(2026, 1, 31, 10)}));
  ++it;
  EXPECT_EQ(it->record.expiry, local_seconds(2025, 1, 31, 11));
  EXPECT_TRUE(again.is_banned("BOB", net("9.9.9.9")));
}

TEST_F(banlist_test, hand_written_file_loads_what_is_valid) {
  const std::string hand =
      "# my bans\r\n"
      "DENY NICK_IP MiXeD 10.1.2.3 255.255.0.0 EXPIRE MONTH 3/5/2025 7:08:09\r\n"
      "   allow nick friend no-expire   # always welcome\r\n"
      "deny nick gone expire day 01/30/2025 10:00:00\r\n"  // expired
      "block nick who no-expire\r\n"                       // unknown action
      "deny nick " +
      std::string(2000, 'z') +
      " no-expire\r\n"                   // over-long: read as pieces
      "deny ip 5.6.7.8  no-expire\r\n";  // empty mask: kept, never matches
  // The reader accepts CRLF line ends, leading spaces, trailing comments, keywords in capitals and
  // dates without leading zeros.
  write_text_file(dir_.file("banlist.adv"), hand);
  roles_manager roles(dir_.path(), nullptr);
  ban_list list;
  roles.copy_banlist(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.front().record,
            (ban_record{1, "mixed", "10.1.2.3", "255.255.0.0", BAN_MONTH, local_seconds(2025, 3, 5, 7, 8, 9)}));
  EXPECT_EQ(std::next(list.begin())->record.nick, "friend");
  EXPECT_EQ(list.back().record.mask, "");
  EXPECT_FALSE(roles.is_banned("x", net("5.6.7.8")));
  EXPECT_TRUE(roles.is_banned("MIXED", net("10.1.200.1")));
  // Dropping an expired rule makes the list differ from its file, so loading alone sets the mark.
  EXPECT_TRUE(roles.banlist_changed());
  EXPECT_EQ(banlist_file(), hand);  // not rewritten until a flush

  roles.flush_banlist();
  std::string text = banlist_file();
  EXPECT_EQ(text.find("my bans"), std::string::npos);
  // Saving rewrites lines in one form: lower-case words and nick, and two-digit date and time
  // parts, so 3/5/2025 7:08:09 becomes 03/05/2025 07:08:09.
  EXPECT_NE(text.find("deny nick_ip mixed 10.1.2.3 255.255.0.0 expire month 03/05/2025 07:08:09\n"), std::string::npos)
      << text;
  // The two spaces hold the place of the empty mask, and the line reads back the same way.
  EXPECT_NE(text.find("deny ip 5.6.7.8  no-expire\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("gone"), std::string::npos);
  // The lines the reader did not take survive beside the list.
  EXPECT_EQ(file_bytes(dir_.file("banlist.adv.bak")), hand);
}

TEST_F(banlist_test, the_copy_kept_aside_is_owner_only_whatever_the_umask) {
  // A umask of 022 takes away only write access for group and others, so a file created with
  // ordinary permissions would stay readable to them. Mode 0600 must therefore be asked for
  // explicitly.
  scoped_umask loose(022);
  write_text_file(dir_.file("banlist.adv"), "deny ip 5.6.7.8  no-expire\nnot a ban line\n");
  roles_manager roles(dir_.path(), nullptr);
  // The line that cannot be read does not trigger a save by itself. The new ban does, and that
  // save is what makes the backup.
  ASSERT_TRUE(roles.ban_nick("Troll"));
  ASSERT_TRUE(roles.flush_banlist());
  EXPECT_EQ(file_mode(dir_.file("banlist.adv.bak")), 0600);
}

// A hand-made list of thousands of lines the reader does not take would write a line each at every start:
// the first ones are shown, one more line counts the rest.
TEST_F(banlist_test, past_the_first_lines_not_read_one_line_counts_the_rest) {
  constexpr size_t cap = log_line_cap::default_lines;
  // The expected texts contain literal counts, such as 100000 - 20 = 99980, so a different cap
  // must stop the build here.
  static_assert(cap == 20, "the rows' counts");
  const struct {
    // The rows stand far above the cap, one above it, where the closing line turns singular, and
    // exactly on it, where nothing is left to count.
    size_t bad;
    size_t shown;
    const char* closing;  // empty: no closing line
  } rows[] = {
      {100000, cap, "... and 99980 more lines not read, left out"},
      {cap + 1, cap, "... and 1 more line not read, left out"},
      {cap, cap, ""},
  };
  const std::string log_folder = dir_.file("log");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bad);
    // Log text from the row before would be counted again otherwise.
    std::filesystem::remove_all(log_folder);
    log_to_folder(log_folder, LOG_ERRORS);
    std::string text = "deny ip 5.6.7.8  no-expire\n";
    for (size_t i = 0; i < r.bad; ++i) text += "not a ban line " + std::to_string(i) + "\n";
    write_text_file(dir_.file("banlist.adv"), text);
    // The constructor reads the file, so the log lines are written here.
    roles_manager roles(dir_.path(), nullptr);
    const std::string log = logged_text(log_folder);
    EXPECT_EQ(occurrences(log, "line not read, left out: \"not a ban line "), r.shown);
    EXPECT_EQ(occurrences(log, "Ban list \"" + dir_.file("banlist.adv") + "\": ... and "), *r.closing ? 1u : 0u);
    if (*r.closing) {
      EXPECT_NE(log.find(r.closing), std::string::npos) << log.substr(log.size() - 300);
    }
    // The rule the file holds is read all the same.
    EXPECT_EQ(roles.banlist_size(), 1);
  }
  // Logging must let go of its files before the fixture removes the folder they are in.
  stop_logging_to_files();
}

// Lines that were not read exist only in the file, so a save would lose them. The backup therefore
// has to succeed before the list is written, and a failed backup holds back the save.
TEST_F(banlist_test, lines_not_read_are_logged_and_kept_in_a_backup_before_the_save_drops_them) {
  const std::string log_folder = dir_.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  auto logged = [&] { return logged_text(log_folder); };

  // An unknown period does not force a save, but the next save would drop the line.
  const std::string hand = "deny nick a no-expire\ndeny nick b expire week 01/01/2030 00:00:00\n";
  write_text_file(dir_.file("banlist.adv"), hand);
  {
    roles_manager roles(dir_.path(), nullptr);
    EXPECT_NE(logged().find("line not read, left out: \"deny nick b expire week 01/01/2030 00:00:00\""),
              std::string::npos)
        << logged();
    // Nothing has changed yet, so the flush leaves the file alone and needs no backup.
    roles.flush_banlist();
    EXPECT_FALSE(path_exists(dir_.file("banlist.adv.bak")));
    add(roles, rule(BAN_DENY, "c", "", ""));
    // While the backup cannot be written the list is not saved either.
    std::filesystem::create_directories(dir_.file("banlist.adv.bak/blocker"));
    // A folder that is not empty now has the backup's name, so the backup fails. The list stays
    // marked as changed and its file keeps the old bytes, ready for another try.
    roles.flush_banlist();
    EXPECT_TRUE(roles.banlist_changed());
    EXPECT_EQ(banlist_file(), hand);
    std::filesystem::remove_all(dir_.file("banlist.adv.bak"));
    // With the name free again, the same call writes the backup and then the list.
    roles.flush_banlist();
    EXPECT_FALSE(roles.banlist_changed());
  }
  EXPECT_EQ(file_bytes(dir_.file("banlist.adv.bak")), hand);
  EXPECT_NE(banlist_file().find("deny nick c no-expire"), std::string::npos);
  EXPECT_NE(logged().find("banlist.adv.bak"), std::string::npos);

  // Expired rules leave as designed: no backup, no line.
  std::filesystem::remove(dir_.file("banlist.adv.bak"));
  // The log size is remembered so that one line too many from the expired rule would show.
  const size_t before = logged().size();
  write_text_file(dir_.file("banlist.adv"), "deny nick gone expire day 01/30/2025 10:00:00\n");
  {
    // The mark is set on loading, and the destructor at the end of this block does the save.
    roles_manager roles(dir_.path(), nullptr);
    EXPECT_TRUE(roles.banlist_changed());
  }
  EXPECT_FALSE(path_exists(dir_.file("banlist.adv.bak")));
  EXPECT_EQ(banlist_file().find("gone"), std::string::npos);
  EXPECT_EQ(logged().size(), before);
  stop_logging_to_files();
}

// The file must stay byte for byte the same through both an explicit flush and the destructor,
// even though one of its lines was left out.
TEST_F(banlist_test, clean_file_is_not_rewritten_and_unknown_period_does_not_force_it) {
  const std::string hand = "deny nick a no-expire\ndeny nick b expire fortnight 01/01/2030 00:00:00\n";
  write_text_file(dir_.file("banlist.adv"), hand);
  {
    roles_manager roles(dir_.path(), nullptr);
    EXPECT_EQ(roles.banlist_size(), 1);
    EXPECT_FALSE(roles.banlist_changed());
    roles.flush_banlist();
  }
  EXPECT_EQ(banlist_file(), hand);
}

TEST_F(banlist_test, failed_save_keeps_the_list_marked_and_retries) {
  roles_manager roles(dir_.path(), nullptr);
  add(roles, rule(BAN_DENY, "bob", "", ""));
  // A folder in the file's place makes the save fail.
  std::filesystem::create_directories(dir_.file("banlist.adv/blocker"));
  // The failed save must keep the mark, or the retry below would find nothing to do and the rule
  // would be lost.
  roles.flush_banlist();
  EXPECT_TRUE(roles.banlist_changed());
  std::filesystem::remove_all(dir_.file("banlist.adv"));
  roles.flush_banlist();
  EXPECT_FALSE(roles.banlist_changed());
  EXPECT_NE(banlist_file().find("deny nick bob no-expire"), std::string::npos);
  // No temporary files are left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++files;
  }
  // The one entry left is banlist.adv itself.
  EXPECT_EQ(files, 1);
}

// The destructor removes expired rules first and saves afterwards, so they do not come back from
// the file at the next start.
TEST_F(banlist_test, destruction_sweeps_expired_entries_and_saves) {
  {
    roles_manager roles(dir_.path(), nullptr);
    add(roles, rule(BAN_DENY, "short", "", "", BAN_HOUR));
    add(roles, rule(BAN_DENY, "long", "", "", BAN_YEAR));
    // Both rules are on disk before time moves on, so the missing short rule below must be the
    // destructor's work.
    roles.flush_banlist();
    // Two hours take the clock to 12:00, past the hour ban's end at 11:00 but well within the
    // year.
    clock_advance(2 * 3600 * 1000);
  }
  std::string text = banlist_file();
  EXPECT_EQ(text.find("short"), std::string::npos) << text;
  EXPECT_NE(text.find("long"), std::string::npos) << text;
}

TEST_F(banlist_test, find_bans_matches_file_lines_without_case) {
  roles_manager roles(dir_.path(), nullptr);
  uint64_t a = add(roles, rule(BAN_DENY, "Ann", "1.2.3.4", "255.255.255.0"));
  add(roles, rule(BAN_DENY, "bob", "", ""));
  uint64_t c = add(roles, rule(BAN_ALLOW, "Cy", "5.6.7.8", "255.255.255.255"));
  add(roles, rule(BAN_DENY, "", "", "", -1));  // no file line: never returned
  std::vector<std::string> lines;
  std::list<uint64_t> ids;
  // The text is searched for in the line as it would be saved, so even the keyword of a line form
  // can be found. Lines and ids come back in list order and belong together pairwise.
  roles.find_bans("NICK_IP", lines, ids);
  EXPECT_EQ(lines, (std::vector<std::string>{"deny nick_ip ann 1.2.3.4 255.255.255.0 no-expire",
                                             "allow nick_ip cy 5.6.7.8 255.255.255.255 no-expire"}));
  EXPECT_EQ(ids, (std::list<uint64_t>{a, c}));
  lines.clear();
  ids.clear();
  // An empty search text fits every rule that has a file line, which is three of the four.
  roles.find_bans("", lines, ids);
  EXPECT_EQ(lines.size(), 3u);
}

// The plain reading of the matching rules over a copy of the list, to check the manager's index against.
bool scan_is_banned(const ban_list& list, const std::string& nick, uint32_t host_address) {
  for (const ban_list_item& item : list) {
    const ban_record& r = item.record;
    uint32_t a = 0, m = 0;
    // The host address is in host byte order here. An empty or unreadable address or mask fails to
    // parse and ends the test before the comparison, so such a rule never matches by address.
    bool address_ok = ipv4_from_text(r.address, a) && ipv4_from_text(r.mask, m) && (host_address & m) == (a & m);
    // A nick alone matches from anywhere, a nick with an address needs both, and a rule without a
    // nick needs an address. A rule with neither matches nobody.
    bool match = !r.nick.empty() ? to_upper_ascii(r.nick) == to_upper_ascii(nick) && (r.address.empty() || address_ok)
                                 : !r.address.empty() && address_ok;
    // Only the first match counts, so an allow rule (action 0) ends the scan just as a deny does.
    if (match) return r.action != 0;
  }
  return false;
}

// Applies 3000 random edits and compares the manager with the scan after nearly each one, so an
// index entry left behind by an add, a change, a removal or a sweep shows up close to the step
// that caused it.
TEST_F(banlist_test, index_follows_every_kind_of_edit) {
  roles_manager roles(dir_.path(), nullptr);
  // A fixed seed makes each run take the same steps, so the step number in a failure can be
  // reached again.
  std::mt19937 rng(99);
  const char* nicks[] = {"ann", "BOB", "cy"};
  const char* addresses[] = {"10.0.0.1", "10.0.1.2", "192.168.0.1", ""};
  const char* masks[] = {"255.255.255.255", "255.255.255.0", "255.0.0.0", ""};
  const char* users[] = {"10.0.0.1", "10.0.1.2", "10.9.9.9", "192.168.0.1", "8.8.8.8"};
  std::vector<uint64_t> ids;
  for (int step = 0; step < 3000; ++step) {
    // Of ten values, five add, two change, two remove and one moves time on. An empty id list
    // forces an add, since the other branches pick from it.
    int what = static_cast<int>(rng() % 10);
    if (what < 5 || ids.empty()) {
      ban_list_item item;
      item.record.action = static_cast<int32_t>(rng() % 2);
      if (rng() % 2) item.record.nick = nicks[rng() % 3];
      item.record.address = addresses[rng() % 4];
      item.record.mask = masks[rng() % 4];
      item.record.period = static_cast<int32_t>(rng() % 3) - 1;  // no expiry, hour or day
      // Mostly the same few places, so gaps between neighbours run out and ranks are renumbered.
      uint32_t position = (rng() % 4 == 0) ? static_cast<uint32_t>(rng() % 50) : 1;
      ASSERT_TRUE(roles.add_ban(item, position));
      ids.push_back(item.id);
    } else if (what < 7) {
      ban_list_item item;
      // The sweep does not prune ids, so the chosen entry may already have expired. Nothing has
      // changed then, and the step is skipped.
      if (!roles.get_ban(ids[rng() % ids.size()], nullptr, &item)) continue;
      item.record.action ^= 1;
      item.record.nick = (rng() % 2) ? nicks[rng() % 3] : "";
      item.record.address = addresses[rng() % 4];
      uint32_t position = 0;
      // The period is left as it was, so the edit changes action, nick and address but not the
      // expiry.
      ASSERT_FALSE(roles.add_ban(item, position));
    } else if (what < 9) {
      size_t i = rng() % ids.size();
      roles.remove_ban(ids[i]);
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // Half-hour steps land exactly on an hour ban's expiry at the second step, where it must
      // stay, and pass it at the third.
      clock_advance(1800 * 1000);
      std::vector<uint64_t> expired;
      roles.expire_bans(expired);
    }
    ban_list list;
    roles.copy_banlist(list);
    for (const char* nick : nicks) {
      for (const char* user : users) {
        uint32_t host = 0;
        ipv4_from_text(user, host);
        // The manager takes network byte order and the scan host order, hence htonl for one side
        // only. The lower-cased nick also tests matching against the rule spelled BOB.
        ASSERT_EQ(roles.is_banned(to_lower_ascii(nick), htonl(host)), scan_is_banned(list, nick, host))
            << "step " << step << " nick " << nick << " from " << user;
      }
    }
  }
}

// The rules as the list holds them, in order: id, action and what each names.
std::string listed(roles_manager& roles) {
  std::vector<ban_list_item> page;
  roles.get_banlist_page(page, 0, -1);
  std::string out;
  for (const ban_list_item& item : page)
    out += std::to_string(item.id) + (item.record.action == BAN_ALLOW ? " allow " : " deny ") + item.record.nick +
           item.record.address + "/" + item.record.mask + "; ";
  return out;
}

// A commit whose file cannot be written changes nothing: the rules keep their ids and order, the ones in
// force are the old ones, the next id and the unsaved mark are as they were, whatever the commit held.
TEST_F(banlist_test, a_commit_that_cannot_be_written_is_undone_whole) {
  // One case: whether to clear the list, which ids to remove, and whether to add a rule or change
  // the top one, all given to a single commit.
  struct row {
    const char* what;
    bool clear;
    std::set<uint64_t> removed;
    bool add;
    bool change;
  };
  const row rows[] = {
      {"a clear", true, {}, false, false},
      {"a removal", false, {2}, false, false},
      {"an addition at the top", false, {}, true, false},
      {"a change of the top rule", false, {}, false, true},
      {"a removal, an addition and a change", false, {3}, true, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // The loop variable refers into the array, so the pointer difference is the row's index. Each
    // row gets a folder of its own.
    const std::string folder = dir_.file(std::to_string(&r - rows));
    std::filesystem::create_directories(folder);
    roles_manager roles(folder, nullptr);
    add(roles, rule(BAN_ALLOW, "alice", "", ""));
    add(roles, rule(BAN_DENY, "", "10.1.0.0", "255.255.0.0"));
    add(roles, rule(BAN_DENY, "troll", "", ""));
    // The starting point has to be on disk, so that an unset changed mark after the failed commit
    // means it was restored.
    ASSERT_TRUE(roles.flush_banlist());
    const std::string before = listed(roles);

    // The folder becomes a file: nothing can be written in it.
    std::filesystem::rename(folder, folder + ".away");
    write_text_file(folder, "");
    std::vector<roles_manager::ban_edit> edits;
    // The edit holds a position and a rule. This one has no id and would be inserted at the top;
    // the change below carries id 1 and so aims at the alice rule.
    if (r.add) edits.push_back({0, rule(BAN_DENY, "mallory", "", "")});
    if (r.change) {
      ban_list_item changed = rule(BAN_DENY, "alice", "", "");
      changed.id = 1;
      edits.push_back({0, changed});
    }
    EXPECT_FALSE(roles.commit_bans(r.clear, r.removed, edits));

    EXPECT_EQ(listed(roles), before);
    // Each answer would differ if part of a commit had stuck: alice is let in only by rule 1, bob
    // is kept out by rule 2, troll by rule 3, and mallory only by the undone addition.
    EXPECT_FALSE(roles.is_banned("alice", net("10.1.2.3")));
    EXPECT_TRUE(roles.is_banned("bob", net("10.1.2.3")));
    EXPECT_TRUE(roles.is_banned("troll", net("10.2.0.1")));
    EXPECT_FALSE(roles.is_banned("mallory", net("10.2.0.1")));
    EXPECT_FALSE(roles.banlist_changed());

    // With the folder back, the next rule takes the id the undone one had taken.
    std::filesystem::remove(folder);
    // The folder must also be back before the manager is destroyed, because its destructor saves
    // the rule added next.
    std::filesystem::rename(folder + ".away", folder);
    // Ids 1 to 3 are in use, so the undone mallory rule would have had 4. Getting 4 here shows the
    // counter was put back too.
    EXPECT_EQ(add(roles, rule(BAN_DENY, "zed", "", "")), 4u);
  }
}

}  // namespace

}  // namespace pls
