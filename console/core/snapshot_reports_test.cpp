/*
 * Feeds hand-built snapshots, event data and commit results to the report builders and checks the
 * code and the bag keys that come out. Tests that read slots use a fixture with an initialised
 * control client. The live-change, commit and sign-on tests need no client, and they have a suite
 * name of their own because GoogleTest does not allow TEST and TEST_F to share one.
 */
#include "console/core/snapshot_reports.h"

#include <gtest/gtest.h>

#include "console/core/server_data_bags.h"
#include "console/shell/notification_codes.h"
#include "platform/testutil.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

using namespace client;

// The replies read snapshots through the flat interface, which answers only while initialised.
class snapshot_reports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sdk_init(nullptr, folder_.path().c_str(), 0, "127.0.0.1", 1), 0); }
  void TearDown() override { sdk_shutdown({}); }
  temp_folder folder_;
  scoped_ipc_namespace ipc_names_;
};

TEST_F(snapshot_reports, filled_data_comes_from_the_slot_with_its_result) {
  statistics_snapshot stats(3, snapshot_kind_statistics, "Lobby", snapshot_live);
  // The value 10 placed at index 5 is expected under key 12 below, so the test pins where this
  // counter lands in the bag as well as its value.
  stats.data.counters[5] = 10;  // payload field 10
  // Set by hand, since no server fills the snapshot here.
  stats.filled = true;
  const std::optional<snapshot_report> r = FilledReport({3, snapshot_kind_statistics, "Lobby", 0}, &stats);
  ASSERT_TRUE(r && r->bag);
  EXPECT_EQ(r->code, NTF_STATISTICS);
  EXPECT_EQ(r->bag->Get(1).GetInt(), 3);
  EXPECT_EQ(r->bag->Get(2).GetString(), "Lobby");
  EXPECT_EQ(r->bag->Get(12).GetInt64(), 10);
  EXPECT_EQ(r->bag->Get(255).GetInt(), 0);
}

TEST_F(snapshot_reports, an_empty_slot_reports_failure_under_key_255) {
  const std::pair<int32_t, int> kinds[] = {{snapshot_kind_server_state, NTF_SERVER_STATE},
                                           {snapshot_kind_statistics, NTF_STATISTICS},
                                           {snapshot_kind_oplist, NTF_OPLIST},
                                           {snapshot_kind_banlist, NTF_BANLIST}};
  // The null slot goes through all four kinds that answer with a bag. Three keys are expected:
  // session id, room and the result, so no data key may appear when reading fails.
  for (const auto& [kind, code] : kinds) {
    const std::optional<snapshot_report> r = FilledReport({3, kind, "Lobby", 0}, nullptr);
    ASSERT_TRUE(r && r->bag) << kind;
    EXPECT_EQ(r->code, code) << kind;
    EXPECT_EQ(r->bag->Get(255).GetInt(), 2) << kind;
    EXPECT_EQ(r->bag->GetCount(), 3u) << kind;
  }
}

TEST_F(snapshot_reports, a_filled_configuration_posts_a_code_without_bag) {
  // A null slot is enough, because the configuration case looks only at whether the room name is
  // empty. The last two checks cover a kind with no filled report and user lists, which
  // UserListReport handles.
  const std::optional<snapshot_report> server = FilledReport({3, snapshot_kind_config, "", 0}, nullptr);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->code, NTF_SERVER_CONFIG_APPLIED);
  EXPECT_FALSE(server->bag);
  const std::optional<snapshot_report> room = FilledReport({3, snapshot_kind_config, "Lobby", 0}, nullptr);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->code, NTF_ROOM_DATA_APPLIED);
  EXPECT_FALSE(room->bag);
  EXPECT_FALSE(FilledReport({3, snapshot_kind_profile, "Lobby", 0}, nullptr));
  EXPECT_FALSE(FilledReport({3, snapshot_kind_users, "Lobby", 0}, nullptr));
}

TEST_F(snapshot_reports, user_list_of_a_filled_slot_and_nothing_for_one_that_cannot_be_read) {
  userlist_snapshot users(3, snapshot_kind_users, "Lobby", snapshot_live);
  // The count is expected under key 4 and the users follow from key 5, so alice is read from 5 and
  // bob from 6, each as a nested bag whose key 1 is the name.
  users.users["alice"] = {"alice", 4, 5, 6};
  users.users["bob"] = {"bob", 1, 2, 3};
  users.filled = true;
  const std::optional<snapshot_report> r = UserListReport({3, snapshot_kind_users, "Lobby", 0}, 4, &users);
  ASSERT_TRUE(r && r->bag);
  EXPECT_EQ(r->code, NTF_USER_LIST);
  EXPECT_EQ(r->bag->Get(2).GetByte(), 4);
  EXPECT_EQ(r->bag->Get(3).GetString(), "Lobby");
  EXPECT_EQ(r->bag->Get(4).GetInt(), 2);
  EXPECT_EQ(r->bag->Get(5).GetBag().Get(1).GetString(), "alice");
  EXPECT_EQ(r->bag->Get(6).GetBag().Get(1).GetString(), "bob");

  // This snapshot is never marked as filled. It must give no report, just like the null slot after
  // it, rather than a list with a count of zero.
  userlist_snapshot empty(3, snapshot_kind_users, "Lobby", snapshot_live);
  EXPECT_FALSE(UserListReport({3, snapshot_kind_users, "Lobby", 0}, 4, &empty));
  EXPECT_FALSE(UserListReport({3, snapshot_kind_users, "Lobby", 0}, 4, nullptr));
}

TEST(snapshot_reports_live, live_changes_carry_the_event_data) {
  server_state_info state;
  state.web_port = 5999;
  const std::optional<snapshot_report> s = LiveChangeReport({2, snapshot_kind_server_state, "", 0}, 3, &state);
  ASSERT_TRUE(s && s->bag);
  EXPECT_EQ(s->code, NTF_SERVER_STATE_CHANGED);
  EXPECT_EQ(s->bag->Get(6).GetShort(), 5999);
  // A live change carries no result, so key 255 is absent and its length reads as 0.
  EXPECT_EQ(s->bag->Get(255).GetLength(), 0u);

  statistics_info stats;
  stats.counters[4] = 9;
  const std::optional<snapshot_report> t = LiveChangeReport({2, snapshot_kind_statistics, "Lobby", 0}, 3, &stats);
  ASSERT_TRUE(t && t->bag);
  EXPECT_EQ(t->code, NTF_STATISTICS_CHANGED);
  EXPECT_EQ(t->bag->Get(7).GetInt64(), 9);

  user_changes change;
  // Only a removal is set, and the name is expected inside the nested bag under key 6, at its key
  // 2.
  change.removed = {"carol"};
  const std::optional<snapshot_report> u = LiveChangeReport({2, snapshot_kind_users, "Lobby", 0}, 2, &change);
  ASSERT_TRUE(u && u->bag);
  EXPECT_EQ(u->code, NTF_USER_LIST_CHANGED);
  // The user-list head puts the session kind under key 2, where the server-data head has the room;
  // the 2 comes from the second argument.
  EXPECT_EQ(u->bag->Get(2).GetByte(), 2);
  EXPECT_EQ(u->bag->Get(6).GetBag().Get(2).GetString(), "carol");

  // The data does not belong to an op list, but that kind has no live report, so the call returns
  // before any cast.
  EXPECT_FALSE(LiveChangeReport({2, snapshot_kind_oplist, "Lobby", 0}, 2, &change));
  EXPECT_FALSE(LiveChangeReport({2, snapshot_kind_users, "Lobby", 0}, 2, nullptr));
}

// A profile answer with one refused field gives the rejected code, while a configuration answer
// with an empty room and a default result gives the server's failed code. Op and ban lists share
// one code and differ in nothing but the kind passed in.
TEST(snapshot_reports_live, commit_answers_by_kind) {
  commit_failure refused;
  refused.field_id = control_profile_item::email;
  refused.text = "x";
  const std::optional<snapshot_report> profile =
      CommitAnswerReport({2, snapshot_kind_profile, "Lobby", 0}, commit_result{0, {refused}});
  ASSERT_TRUE(profile && profile->bag);
  EXPECT_EQ(profile->code, NTF_ROOM_CONFIG_REJECTED);
  const std::optional<snapshot_report> server = CommitAnswerReport({2, snapshot_kind_config, "", 0}, commit_result{});
  ASSERT_TRUE(server);
  EXPECT_EQ(server->code, NTF_SERVER_CONFIG_FAILED);
  for (int32_t kind : {snapshot_kind_oplist, snapshot_kind_banlist}) {
    const std::optional<snapshot_report> r = CommitAnswerReport({2, kind, "Lobby", 0}, commit_result{});
    ASSERT_TRUE(r && r->bag) << kind;
    EXPECT_EQ(r->code, NTF_ROOM_REQUEST_FAILED) << kind;
    EXPECT_EQ(r->bag->Get(1).GetString(), "Lobby") << kind;
  }
  EXPECT_FALSE(CommitAnswerReport({2, snapshot_kind_users, "Lobby", 0}, commit_result{}));
}

TEST(snapshot_reports_live, sign_on_result_carries_the_rooms_error_code) {
  room_info lobby;
  lobby.name = "Lobby";
  lobby.error_code = 1002;
  const std::vector<room_info> rooms = {lobby};
  // 6 is written out instead of the sign_on constant, so a changed protocol value would fail here.
  // "LOBBY" must find the same entry, a room outside the list gives 0, and so does operation 7
  // even though its room is listed with an error.
  EXPECT_EQ(OperationExtraValue(6, "Lobby", rooms), 1002);
  EXPECT_EQ(OperationExtraValue(6, "LOBBY", rooms), 1002);
  EXPECT_EQ(OperationExtraValue(6, "Attic", rooms), 0);
  EXPECT_EQ(OperationExtraValue(7, "Lobby", rooms), 0);
}

}  // namespace
}  // namespace pls
