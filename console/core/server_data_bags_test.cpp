/*
 * Pins the key numbers, value widths and notification codes that the views depend on. The first
 * tests feed hand-made records to the Put functions and commit reports and read the resulting bags
 * key by key, with literal numbers so that a changed layout fails here. The fixture at the end
 * starts the flat interface and runs the four replies on snapshots that are empty, unfilled, of
 * another kind, or filled and edited. Nested bags are read back with GetBag, which also exercises
 * their serialized form.
 */
#include "console/core/server_data_bags.h"

#include <gtest/gtest.h>

#include "console/client/sdk.h"
#include "console/shell/notification_codes.h"
#include "platform/testutil.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

using namespace client;

TEST(server_data_bags, server_state_keys_and_widths) {
  server_state_info s;
  s.version_major = 5;
  s.version_minor = 1;
  s.version_build = 1234;
  s.newer_major = 5;
  s.newer_minor = 2;
  s.newer_build = 99;
  s.main_listener_state = 1;
  s.main_port = 6005;
  s.web_listener_state = 2;
  s.web_port = 5999;
  s.tls_state = 3;
  // The top bit is set so that the check fails if the flags lose their upper bits on the way
  // through the bag.
  s.flags = 0x80000001;
  s.os_description = "Linux";
  CParamBag bag;
  PutServerState(bag, s);
  struct row {
    int key;
    size_t width;
    uint32_t value;
  };
  const row rows[] = {{3, 1, 1}, {4, 2, 6005},  {5, 1, 2},  {6, 2, 5999}, {7, 1, 3},   {8, 1, 5},
                      {9, 1, 1}, {10, 4, 1234}, {11, 1, 5}, {12, 1, 2},   {13, 4, 99}, {15, 4, 0x80000001}};
  for (const row& r : rows) {
    const CParamValue v = bag.Get(r.key);
    // A wrong width ends the test here, because the getter below is chosen by the expected width
    // and would read a value of another size.
    ASSERT_EQ(v.GetLength(), r.width) << "key " << r.key;
    // GetShort is cast to an unsigned 16-bit value before widening; otherwise a port above 32767
    // would become a huge number in the comparison.
    const uint32_t value = r.width == 1   ? v.GetByte()
                           : r.width == 2 ? static_cast<uint16_t>(v.GetShort())
                                          : v.GetUInt();
    EXPECT_EQ(value, r.value) << "key " << r.key;
  }
  EXPECT_EQ(bag.Get(14).GetString(), "Linux");
  // Keys 3 to 15 make thirteen: twelve numbers from the table and the text in key 14. The count
  // catches a key written by mistake.
  EXPECT_EQ(bag.GetCount(), 13u);
}

TEST(server_data_bags, statistics_put_payload_field_nine_in_key_seven_and_ten_in_key_twelve) {
  statistics_info s;
  // Each counter holds its payload field number times 1000 plus a value beyond 32 bits.
  for (size_t i = 0; i < s.counters.size(); ++i) s.counters[i] = statistics_field_of[i] * 1000ull + (1ull << 40);
  CParamBag bag;
  PutStatistics(bag, s);
  // Pairs of bag key and payload field. Key 7 must hold 9000 plus 2^40, which proves the place by
  // the thousands and the 64-bit width by the rest.
  const std::pair<int, uint64_t> key_field[] = {{3, 1}, {4, 2}, {5, 3},  {6, 4},  {7, 9},
                                                {8, 5}, {9, 6}, {10, 7}, {11, 8}, {12, 10}};
  for (const auto& [key, field] : key_field) {
    EXPECT_EQ(bag.Get(key).GetLength(), 8u) << "key " << key;
    EXPECT_EQ(static_cast<uint64_t>(bag.Get(key).GetInt64()), field * 1000 + (1ull << 40)) << "key " << key;
  }
  EXPECT_EQ(bag.GetCount(), 10u);
}

TEST(server_data_bags, oplist_pairs_follow_the_count) {
  CParamBag bag;
  PutOplist(bag, {{"alice", 4}, {"bob", 2}});
  EXPECT_EQ(bag.Get(3).GetInt(), 2);
  EXPECT_EQ(bag.Get(4).GetString(), "alice");
  EXPECT_EQ(bag.Get(5).GetInt(), 4);
  EXPECT_EQ(bag.Get(6).GetString(), "bob");
  EXPECT_EQ(bag.Get(7).GetInt(), 2);
  CParamBag empty;
  // An empty list still writes its count, so a reader can tell "no entries" from a bag that was
  // never filled.
  PutOplist(empty, {});
  EXPECT_EQ(empty.GetCount(), 1u);
  EXPECT_EQ(empty.Get(3).GetInt(), 0);
}

TEST(server_data_bags, banlist_entries_take_seven_keys_each) {
  ban_entry_ex first;
  first.id = 0xFFFFFFFFFFFFFFFEull;  // a temporary id of the console
  // The record's order is action, nick, address, mask, period, expiry, whereas the bag puts the
  // nick before the action and the period and expiry before the address. The checks below would
  // expose a copy made in record order.
  first.entry = {7, "spammer", "10.0.0.1", "255.255.255.0", 2, 1700000000};
  ban_entry_ex second;
  second.id = 12;
  // The second entry covers the other edge values: action 0, an empty nick and a negative period,
  // which has to stay signed.
  second.entry = {0, "", "192.168.1.1", "255.255.255.255", -1, 0};
  CParamBag bag;
  PutBanlist(bag, {first, second});
  EXPECT_EQ(bag.Get(3).GetInt(), 2);
  EXPECT_EQ(static_cast<uint64_t>(bag.Get(4).GetInt64()), first.id);
  EXPECT_EQ(bag.Get(5).GetString(), "spammer");
  EXPECT_EQ(bag.Get(6).GetLength(), 1u);
  EXPECT_EQ(bag.Get(6).GetByte(), 1);  // any non-zero action is a deny
  EXPECT_EQ(bag.Get(7).GetInt(), 2);
  EXPECT_EQ(bag.Get(8).GetUInt(), 1700000000u);
  EXPECT_EQ(bag.Get(9).GetString(), "10.0.0.1");
  EXPECT_EQ(bag.Get(10).GetString(), "255.255.255.0");
  EXPECT_EQ(bag.Get(11).GetInt64(), 12);
  // The second ban begins at 4 + 7 = 11, so its action is in 13, its period in 14 and its mask in
  // 17.
  EXPECT_EQ(bag.Get(13).GetByte(), 0);
  EXPECT_EQ(bag.Get(14).GetInt(), -1);
  EXPECT_EQ(bag.Get(17).GetString(), "255.255.255.255");
}

TEST(server_data_bags, user_list_and_its_changes) {
  const user_info alice{"alice", 0x12, 300, 7};
  const user_info bob{"bob", 1, 2, 3};
  CParamBag list;
  PutUserList(list, {alice, bob});
  EXPECT_EQ(list.Get(4).GetInt(), 2);
  // User i is in key 5 + i, so key 6 is the second user.
  const CParamBag entry = list.Get(6).GetBag();
  EXPECT_EQ(entry.Get(1).GetString(), "bob");
  EXPECT_EQ(entry.Get(2).GetLength(), 1u);
  EXPECT_EQ(entry.Get(4).GetUInt(), 3u);
  // The bag parsed back from the list must equal a freshly built one, so serializing loses nothing
  // of the entry.
  EXPECT_EQ(list.Get(5).GetBag(), MakeUserEntry(alice));

  user_changes changes;
  changes.changed = {alice, bob};
  changes.removed = {"carol"};
  CParamBag changed_bag;
  PutUserChanges(changed_bag, changes);
  EXPECT_EQ(changed_bag.Get(4).GetByte(), 0);
  const CParamBag changed = changed_bag.Get(5).GetBag();
  EXPECT_EQ(changed.Get(1).GetInt(), 2);
  EXPECT_EQ(changed.Get(2).GetString(), "alice");
  EXPECT_EQ(changed.Get(3).GetByte(), 0x12);
  EXPECT_EQ(changed.Get(4).GetUInt(), 300u);
  EXPECT_EQ(changed.Get(5).GetUInt(), 7u);
  // The second changed user starts at 4 * 1 + 2 = 6, right after the four keys of the first.
  EXPECT_EQ(changed.Get(6).GetString(), "bob");
  const CParamBag removed = changed_bag.Get(6).GetBag();
  EXPECT_EQ(removed.Get(1).GetInt(), 1);
  EXPECT_EQ(removed.Get(2).GetString(), "carol");

  CParamBag cleared_bag;
  // Both lists are filled on purpose: the cleared flag must win and leave key 4 as the single key.
  PutUserChanges(cleared_bag, {true, {alice}, {"x"}});
  EXPECT_EQ(cleared_bag.Get(4).GetByte(), 1);
  EXPECT_EQ(cleared_bag.GetCount(), 1u);
}

// The code is set to a non-zero value although profile reports do not pass it on; their field bags
// hold just the name and the text.
commit_failure profile_failure(uint32_t field, const char* text) {
  commit_failure f;
  f.code = 3;
  f.field_id = field;
  f.text = text;
  return f;
}

TEST(server_data_bags, profile_commit_refusing_the_email_names_it) {
  commit_result result;
  result.failures = {profile_failure(control_profile_item::email, "not-an-address")};
  const auto [code, bag] = ProfileCommitReport("Lobby", result);
  EXPECT_EQ(code, NTF_ROOM_CONFIG_REJECTED);
  // One key for the room and one for the single refused field.
  EXPECT_EQ(bag.GetCount(), 2u);
  EXPECT_EQ(bag.Get(1).GetString(), "Lobby");
  const CParamBag field = bag.Get(2).GetBag();
  EXPECT_EQ(field.Get(1).GetString(), "profile_email");
  EXPECT_EQ(field.Get(2).GetString(), "not-an-address");
}

TEST(server_data_bags, profile_commit_refusing_the_extensions_marks_both_fields) {
  commit_result result;
  // Two failures give three bags: the extensions fill keys 2 and 3 with the same text, and the
  // unknown field 77 follows in key 4.
  result.failures = {profile_failure(control_profile_item::extensions, "9"), profile_failure(77, "odd")};
  const auto [code, bag] = ProfileCommitReport("Lobby", result);
  EXPECT_EQ(code, NTF_ROOM_CONFIG_REJECTED);
  EXPECT_EQ(bag.Get(2).GetBag().Get(1).GetString(), "profile_extensions_1");
  EXPECT_EQ(bag.Get(3).GetBag().Get(1).GetString(), "profile_extensions_2");
  EXPECT_EQ(bag.Get(3).GetBag().Get(2).GetString(), "9");
  EXPECT_EQ(bag.Get(4).GetBag().Get(1).GetString(), "");  // an unknown field has no name
}

TEST(server_data_bags, commits_without_refusals_report_failure_codes) {
  // The leading 5 is there to show that it does not matter: the reports look at the failure and
  // notice lists, not at this number.
  const commit_result none{5, {}};
  EXPECT_EQ(ProfileCommitReport("Lobby", none).first, 3189);
  EXPECT_EQ(ProfileCommitReport("Lobby", none).second.Get(1).GetString(), "Lobby");
  const auto [server_code, server_bag] = ConfigCommitReport("", none);
  EXPECT_EQ(server_code, NTF_SERVER_CONFIG_FAILED);
  // Without a room name and without refusals there is nothing to write, so the server's bag stays
  // empty.
  EXPECT_EQ(server_bag.GetCount(), 0u);
  const auto [room_code, room_bag] = ConfigCommitReport("Lobby", none);
  EXPECT_EQ(room_code, NTF_ROOM_REQUEST_FAILED);
  EXPECT_EQ(room_bag.Get(1).GetString(), "Lobby");
}

TEST(server_data_bags, a_stored_commit_carries_what_is_not_in_effect_with_the_servers_text) {
  commit_result result;
  // There are no refusals ahead of it and no room in key 1, so the notice takes key 1.
  result.not_in_effect = {{"web_server_port", "the web port cannot be bound: held by python3, pid 42"}};
  const auto [code, bag] = ConfigCommitReport("", result);
  EXPECT_EQ(code, NTF_SERVER_CONFIG_FAILED) << "stored: the page's wait ends as for any stored commit";
  EXPECT_EQ(bag.Get(1).GetBag().Get(1).GetString(), "web_server_port");
  EXPECT_EQ(bag.Get(1).GetBag().Get(2).GetString(), "the web port cannot be bound: held by python3, pid 42");
}

// A commit partly refused still stored the rest: what of it is not in effect follows the refusals, marked
// so that the page does not take it for one.
TEST(server_data_bags, a_partly_refused_commit_carries_what_is_not_in_effect_after_its_refusals) {
  commit_failure f;
  f.code = 101;
  f.config = {1, "max_user", "5", 0};
  commit_result result{0, {f}};
  result.not_in_effect = {{"web_server_port", "the web port cannot be bound: held by python3, pid 42"}};
  const auto [code, bag] = ConfigCommitReport("", result);
  EXPECT_EQ(code, NTF_SERVER_CONFIG_REJECTED);
  EXPECT_EQ(bag.Get(1).GetBag().Get(1).GetString(), "max_user");
  // A refusal has no key 4, and the missing key reads as 0. A page can therefore test the mark
  // without first checking that it exists.
  EXPECT_EQ(bag.Get(1).GetBag().Get(4).GetUInt(), 0u);
  // The notice comes second although both lists have one entry, since refusals are written first.
  EXPECT_EQ(bag.Get(2).GetBag().Get(1).GetString(), "web_server_port");
  EXPECT_EQ(bag.Get(2).GetBag().Get(2).GetString(), "the web port cannot be bound: held by python3, pid 42");
  EXPECT_EQ(bag.Get(2).GetBag().Get(4).GetUInt(), 1u);
}

TEST(server_data_bags, config_commit_refusals_start_at_key_one_for_the_server_and_two_for_a_room) {
  commit_failure f;
  f.code = 103;
  f.config = {1, "max_users", "-5", 0};
  // The same result goes through both calls, so the room name is the sole cause of the different
  // code and of the shift from key 1 to key 2.
  const commit_result result{0, {f}};
  const auto [server_code, server_bag] = ConfigCommitReport("", result);
  EXPECT_EQ(server_code, NTF_SERVER_CONFIG_REJECTED);
  EXPECT_EQ(server_bag.Get(1).GetBag().Get(1).GetString(), "max_users");
  EXPECT_EQ(server_bag.Get(1).GetBag().Get(2).GetString(), "-5");
  // The server's reason goes along: the page tells a value its rule refused from an unknown name.
  EXPECT_EQ(server_bag.Get(1).GetBag().Get(3).GetUInt(), 103u);
  const auto [room_code, room_bag] = ConfigCommitReport("Lobby", result);
  EXPECT_EQ(room_code, NTF_ROOM_CONFIG_REJECTED);
  EXPECT_EQ(room_bag.Get(1).GetString(), "Lobby");
  EXPECT_EQ(room_bag.Get(2).GetBag().Get(1).GetString(), "max_users");
}

TEST(server_data_bags, profile_field_names) {
  // The ids are written as literals, so renumbering the control_profile_item constants fails here.
  // 0 and 7 lie just outside the known range and give an empty name.
  const std::pair<uint32_t, const char*> rows[] = {{1, "profile_password"},
                                                   {2, "profile_email"},
                                                   {3, "profile_homepage"},
                                                   {4, "profile_country_code"},
                                                   {5, "profile_comment"},
                                                   {6, "profile_extensions"},
                                                   {0, ""},
                                                   {7, ""}};
  for (const auto& [id, name] : rows) EXPECT_EQ(ProfileFieldName(id), name) << id;
}

// The replies read through the flat interface, which answers only while initialised.
class server_data_replies : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no reply runs against an interface
  // that did not start.
  void SetUp() override { ASSERT_EQ(sdk_init(nullptr, folder_.path().c_str(), 0, "127.0.0.1", 1), 0); }
  void TearDown() override { sdk_shutdown({}); }
  temp_folder folder_;
  scoped_ipc_namespace ipc_names_;
};

TEST_F(server_data_replies, an_empty_slot_gives_2_and_writes_nothing) {
  CParamBag bag;
  // The literal 2 pins the documented number itself, which a comparison with the constant would
  // not do.
  EXPECT_EQ(ServerStateReply(bag, nullptr), 2);
  EXPECT_EQ(StatisticsReply(bag, nullptr), 2);
  EXPECT_EQ(OplistToBag(bag, nullptr), 2);
  EXPECT_EQ(BanlistToBag(bag, nullptr), 2);
  EXPECT_EQ(bag.GetCount(), 0u);
}

TEST_F(server_data_replies, a_snapshot_not_yet_filled_gives_its_result_and_writes_nothing) {
  // The snapshots are left as constructed, with nothing marked as filled, which is the state of a
  // slot before its data arrives.
  oplist_snapshot ops(1, snapshot_kind_oplist, "Lobby", 0);
  full_banlist_snapshot bans(1, snapshot_kind_banlist, "Lobby", 0);
  CParamBag bag;
  EXPECT_EQ(OplistToBag(bag, &ops), sdk_not_filled);
  EXPECT_EQ(BanlistToBag(bag, &bans), sdk_not_filled);
  EXPECT_EQ(bag.GetCount(), 0u);
  // A slot of another kind is refused rather than read as the wrong record.
  EXPECT_EQ(ServerStateReply(bag, &ops), sdk_failed);
}

TEST_F(server_data_replies, filled_snapshots_show_their_data_with_the_edits) {
  server_state_snapshot state(1, snapshot_kind_server_state, "", snapshot_live);
  // Data is put in by hand and then marked as filled. Without the mark the replies would give
  // sdk_not_filled, as in the test above.
  state.data.main_port = 6005;
  state.filled = true;
  statistics_snapshot stats(1, snapshot_kind_statistics, "", snapshot_live);
  stats.data.counters[4] = 9;  // payload field 9
  stats.filled = true;
  oplist_snapshot ops(1, snapshot_kind_oplist, "Lobby", 0);
  ops.refill({{"alice", 4}});
  ops.filled = true;
  // The edit is made through the interface after the list was loaded, so the reply has to show the
  // loaded entry and the edit together.
  ASSERT_EQ(sdk_set_oplist_entry(&ops, "Bob", 2), sdk_ok);
  full_banlist_snapshot bans(1, snapshot_kind_banlist, "Lobby", 0);
  // Marked as filled without any entries, so the ban added below is the only one the reply can
  // find.
  bans.filled = true;
  ban_entry_ex ban;
  ban.entry = {1, "spammer", "", "", -1, 0};
  // The entry is passed by address, and the last check compares the id in the bag with ban.id as
  // it stands after this call.
  ASSERT_EQ(sdk_add_banlist_entry(&bans, &ban, 0), sdk_ok);

  CParamBag bag;
  EXPECT_EQ(ServerStateReply(bag, &state), 0);
  EXPECT_EQ(bag.Get(4).GetShort(), 6005);
  // Statistics use keys 3 to 12, which overlap those of the server state in the same bag. The port
  // in key 4 therefore has to be checked before this call, and key 7 afterwards holds a counter
  // instead of the TLS state.
  EXPECT_EQ(StatisticsReply(bag, &stats), 0);
  EXPECT_EQ(bag.Get(7).GetInt64(), 9);
  CParamBag op_bag;
  EXPECT_EQ(OplistToBag(op_bag, &ops), 0);
  // One loaded and one edited entry make two; the added operator takes the second pair, keys 6 and
  // 7.
  EXPECT_EQ(op_bag.Get(3).GetInt(), 2);
  EXPECT_EQ(op_bag.Get(4).GetString(), "alice");
  EXPECT_EQ(op_bag.Get(6).GetString(), "bob");  // nicks are shown lower-cased
  EXPECT_EQ(op_bag.Get(7).GetInt(), 2);
  CParamBag ban_bag;
  EXPECT_EQ(BanlistToBag(ban_bag, &bans), 0);
  EXPECT_EQ(ban_bag.Get(3).GetInt(), 1);
  EXPECT_EQ(ban_bag.Get(5).GetString(), "spammer");
  EXPECT_EQ(static_cast<uint64_t>(ban_bag.Get(4).GetInt64()), ban.id);
}

}  // namespace
}  // namespace pls
