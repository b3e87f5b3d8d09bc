/*
 * Exercises edits of a room's ban list and op list in memory and what becomes of them when the
 * files are saved or read again. Each test builds a roles_manager on the fixture's temporary
 * folder, edits it, and reads the result back through copies of the list. Entries are addressed by
 * id, so a test first turns an index into an id and then moves or looks up that entry. The changed
 * flag, the files on disk and the answers of is_banned and get_role show whether an edit took
 * effect.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// Gives the address in network byte order, the form the tests pass to is_banned. EXPECT is used
// because ASSERT needs a function that returns void.
uint32_t net(const char* dotted) {
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
  return a.s_addr;
}

// The fields beside the nick stay empty and the rule does not expire. The ban_nick test compares a
// whole record with this one, so a change here changes what that test demands.
ban_record nick_rule(const std::string& nick, int32_t action = BAN_DENY) {
  return ban_record{action, nick, "", "", BAN_NO_EXPIRE, 0};
}

class list_edits_test : public ::testing::Test {
 protected:
  // Time stands still at 1750000000, so the expiry 1750003600 used below is still ahead on
  // whatever day the tests run.
  void SetUp() override { clock_set_manual(0, 1750000000); }
  void TearDown() override { clock_set_real(); }

  // The nicks of the ban list in order.
  std::vector<std::string> nicks(roles_manager& roles) {
    ban_list list;
    roles.copy_banlist(list);
    std::vector<std::string> out;
    for (const ban_list_item& item : list) out.push_back(item.record.nick);
    return out;
  }
  uint64_t id_at(roles_manager& roles, size_t index) {
    ban_list list;
    roles.copy_banlist(list);
    // The index must be below the list's size, since nothing checks it and the end iterator must
    // not be dereferenced.
    return std::next(list.begin(), static_cast<long>(index))->id;
  }
  // A list "a", "b", "c", "d" with the changed flag cleared by a save.
  void fill(roles_manager& roles) {
    for (const char* n : {"a", "b", "c", "d"}) roles.append_ban(nick_rule(n));
    // Without this save the appends would leave the flag set, and no test could tell whether its
    // own move set it. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(roles.flush_banlist());
    ASSERT_FALSE(roles.banlist_changed());
  }

  temp_folder dir_;
  using names = std::vector<std::string>;
};

TEST_F(list_edits_test, append_and_insert_place_entries_with_fresh_ids_and_save_nothing) {
  roles_manager roles(dir_.path(), nullptr);
  ban_record timed = nick_rule("timed");
  // The period names a day while the expiry lies 3600 past the fixture's clock, so an append that
  // worked the expiry out anew would fail the comparison below.
  timed.period = BAN_DAY;
  timed.expiry = 1750003600;
  roles.append_ban(timed);
  EXPECT_TRUE(roles.banlist_changed());
  EXPECT_FALSE(path_exists(dir_.file("banlist.adv")));
  ban_list_item got;
  ASSERT_TRUE(roles.get_ban(id_at(roles, 0), nullptr, &got));
  EXPECT_EQ(got.record.expiry, 1750003600);  // the entry keeps what it carries

  EXPECT_TRUE(roles.insert_ban(nick_rule("first"), 0));
  EXPECT_TRUE(roles.insert_ban(nick_rule("last"), 2));  // at the count: after the last entry
  EXPECT_TRUE(roles.insert_ban(nick_rule("end"), -1));
  // The list grows from timed to first, timed, then last goes in at 2 and end at -1; middle at 1
  // pushes timed and all after it down one place.
  EXPECT_TRUE(roles.insert_ban(nick_rule("middle"), 1));
  EXPECT_EQ(nicks(roles), (names{"first", "middle", "timed", "last", "end"}));
  // With five entries the positions -1 to 5 are accepted, so -2 and 6 are the nearest ones
  // refused. The size check after the loop shows that a refusal adds nothing.
  for (int32_t bad : {-2, 6, INT32_MIN, INT32_MAX}) EXPECT_FALSE(roles.insert_ban(nick_rule("x"), bad)) << bad;
  EXPECT_EQ(roles.banlist_size(), 5);

  std::vector<uint64_t> ids;
  for (size_t i = 0; i < 5; ++i) ids.push_back(id_at(roles, i));
  std::sort(ids.begin(), ids.end());
  // std::unique finds only equal neighbours, hence the sort before it; it returns the end when no
  // id occurs twice.
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST_F(list_edits_test, ban_nick_takes_only_nicks_of_letters_digits_and_underscore) {
  roles_manager roles(dir_.path(), nullptr);
  struct row {
    std::string nick;
    bool taken;
  };
  // The lengths 39 and 40 stand on both sides of the limit. The last row is a letter outside
  // ASCII, two bytes in UTF-8, and is refused.
  const row rows[] = {
      {"Mallory_2", true},   {std::string(39, 'x'), true}, {"", false},         {std::string(40, 'x'), false},
      {"with space", false}, {"dash-ed", false},           {"\xc3\xa9", false},
  };
  for (const row& r : rows) EXPECT_EQ(roles.ban_nick(r.nick), r.taken) << r.nick;
  ASSERT_EQ(roles.banlist_size(), 2);
  ban_list_item got;
  ASSERT_TRUE(roles.get_ban(id_at(roles, 0), nullptr, &got));
  EXPECT_EQ(got.record, nick_rule("Mallory_2"));
  // The rule was stored as "Mallory_2", so this match shows that letter case does not count.
  EXPECT_TRUE(roles.is_banned("mallory_2", net("10.0.0.1")));
}

TEST_F(list_edits_test, move_by_offset_zero_keeps_the_order_but_counts_as_a_change) {
  roles_manager roles(dir_.path(), nullptr);
  fill(roles);
  EXPECT_TRUE(roles.move_ban(id_at(roles, 1), 0, false));
  EXPECT_EQ(nicks(roles), (names{"a", "b", "c", "d"}));
  EXPECT_TRUE(roles.banlist_changed());
}

TEST_F(list_edits_test, move_cases) {
  struct row {
    const char* name;
    size_t from;
    int32_t position;
    bool absolute;
    bool moved;
    std::vector<std::string> order;
  };
  // An absolute position is the entry's index in the finished list and is refused outside -1 to 3.
  // A relative one is added to the old index and held within the list: from 3, -2 gives 1, so "d"
  // lands behind "a". From 2, INT32_MAX would overflow a 32-bit sum, yet must end at 3.
  const row rows[] = {
      {"absolute to the top", 2, 0, true, true, {"c", "a", "b", "d"}},
      {"absolute -1 is the last place", 0, -1, true, true, {"b", "c", "d", "a"}},
      {"absolute to the last index", 1, 3, true, true, {"a", "c", "d", "b"}},
      {"absolute past the end refused", 1, 4, true, false, {"a", "b", "c", "d"}},
      {"absolute below -1 refused", 1, -2, true, false, {"a", "b", "c", "d"}},
      {"relative down one", 1, 1, false, true, {"a", "c", "b", "d"}},
      {"relative up two", 3, -2, false, true, {"a", "d", "b", "c"}},
      {"relative past the end stops at the last place", 0, 100, false, true, {"b", "c", "d", "a"}},
      {"relative past the top stops at the first place", 3, INT32_MIN, false, true, {"d", "a", "b", "c"}},
      {"relative huge offset does not wrap", 2, INT32_MAX, false, true, {"a", "b", "d", "c"}},
  };
  for (const row& r : rows) {
    roles_manager roles(dir_.path(), nullptr);
    // The rows share one folder, in which the previous row's fill saved four entries; clearing
    // keeps them out of this row's list.
    roles.clear_banlist();
    fill(roles);
    uint64_t id = id_at(roles, r.from);
    EXPECT_EQ(roles.move_ban(id, r.position, r.absolute), r.moved) << r.name;
    EXPECT_EQ(nicks(roles), r.order) << r.name;
    // A refused move must not mark the list as changed.
    EXPECT_EQ(roles.banlist_changed(), r.moved) << r.name;
    uint32_t position = 0;
    ASSERT_TRUE(roles.get_ban(id, &position, nullptr)) << r.name;  // the id stays with its entry
    EXPECT_EQ(nicks(roles)[position], (names{"a", "b", "c", "d"})[r.from]) << r.name;
  }
  roles_manager roles(dir_.path(), nullptr);
  EXPECT_FALSE(roles.move_ban(987654, 0, false));
}

TEST_F(list_edits_test, a_moved_rule_is_matched_at_its_new_place) {
  roles_manager roles(dir_.path(), nullptr);
  roles.append_ban(ban_record{BAN_DENY, "", "10.1.0.0", "255.255.0.0", BAN_NO_EXPIRE, 0});
  roles.append_ban(nick_rule("alice", BAN_ALLOW));
  // The network ban comes first: it keeps alice out.
  EXPECT_TRUE(roles.is_banned("alice", net("10.1.2.3")));
  ASSERT_TRUE(roles.move_ban(id_at(roles, 1), 0, true));
  // The first rule that matches decides: alice's allow rule now stands before the network ban. Bob
  // does not match it and still falls to the ban.
  EXPECT_FALSE(roles.is_banned("alice", net("10.1.2.3")));
  EXPECT_TRUE(roles.is_banned("bob", net("10.1.2.3")));
  ASSERT_TRUE(roles.move_ban(id_at(roles, 0), 1, false));
  EXPECT_TRUE(roles.is_banned("alice", net("10.1.2.3")));
  // Many moves between the same neighbours use up the ranks between them; the order still holds.
  for (int i = 0; i < 200; ++i) {
    roles.append_ban(nick_rule("n" + std::to_string(i)));
    // Each new entry goes in right behind the network ban and before the one moved last, so the
    // gap being split is always the one after index 0.
    ASSERT_TRUE(roles.move_ban(id_at(roles, roles.banlist_size() - 1), 1, true));
  }
  EXPECT_TRUE(roles.is_banned("alice", net("10.1.2.3")));
  // The network ban is at 0 and the 200 added rules fill 1 to 200, which leaves alice at 201.
  ASSERT_TRUE(roles.move_ban(id_at(roles, 201), 0, true));
  EXPECT_EQ(nicks(roles)[0], "alice");
  EXPECT_FALSE(roles.is_banned("alice", net("10.1.2.3")));
}

TEST_F(list_edits_test, reload_banlist_reads_the_file_again_and_drops_unsaved_edits) {
  roles_manager roles(dir_.path(), nullptr);
  roles.append_ban(nick_rule("kept"));
  ASSERT_TRUE(roles.flush_banlist());
  roles.append_ban(nick_rule("unsaved"));
  roles.reload_banlist();
  EXPECT_EQ(nicks(roles), (names{"kept"}));
  EXPECT_TRUE(roles.is_banned("kept", net("10.0.0.1")));
  EXPECT_FALSE(roles.is_banned("unsaved", net("10.0.0.1")));
}

TEST_F(list_edits_test, op_role_changes_and_reload) {
  roles_manager roles(dir_.path(), nullptr);
  EXPECT_TRUE(roles.oplist_empty());
  roles.set_op({"Carol", ROLE_FRIEND});
  EXPECT_FALSE(roles.oplist_empty());
  // Taken after set_op, so that only what change_op_role itself might queue would show in the
  // comparison.
  size_t queued = roles.sync_queue_size();
  EXPECT_TRUE(roles.change_op_role("CAROL", "OPERATOR"));
  EXPECT_EQ(roles.get_role("carol"), ROLE_OPERATOR);
  EXPECT_EQ(roles.sync_queue_size(), queued);  // memory only
  EXPECT_FALSE(path_exists(dir_.file("oplist.adv")));
  EXPECT_FALSE(roles.change_op_role("dave", "OPERATOR"));
  EXPECT_FALSE(roles.change_op_role("carol", "KING"));
  // USER is refused as a new role, like an unknown role name or a nick that is not on the list;
  // carol keeps her role after each refusal.
  EXPECT_FALSE(roles.change_op_role("carol", "USER"));
  EXPECT_EQ(roles.get_role("carol"), ROLE_OPERATOR);

  write_text_file(dir_.file("oplist.adv"), "OPPLUS erin\n");
  roles.reload_oplist();
  EXPECT_EQ(roles.get_role("erin"), ROLE_OPPLUS);
  // Carol was never saved, so reading the file drops her, and a nick that is not listed has
  // ROLE_USER.
  EXPECT_EQ(roles.get_role("carol"), ROLE_USER);
  EXPECT_FALSE(roles.oplist_empty());
}

}  // namespace

}  // namespace pls
