/*
 * Runs the slot helpers against a live server, so the results checked come from a real login,
 * request and answer. SetUp logs in and keeps only the session id; oplist then gives a test a slot
 * that is already filled. Comparing the slot's pointer before and after a call tells a kept
 * snapshot from a replaced one. Each test leaves its slot empty before TearDown shuts the client
 * down.
 */
#include "console/core/snapshot_slots.h"

#include <gtest/gtest.h>

#include "console/client/sdk.h"
#include "server/testing/control_fixture_testutil.h"

namespace pls {
namespace {

using namespace client;

// A whole server on 127.0.0.1 with the room "Lobby", and the control client logged in to it remotely.
class snapshot_slots : public control_server_test {
 protected:
  void SetUp() override {
    start_server();
    ASSERT_EQ(sdk_init(nullptr, console_folder_.path().c_str(), 0, "127.0.0.1", 1), 0);
    session_info* s = nullptr;
    ASSERT_EQ(sdk_create_session(session_kind_remote, &s), sdk_ok);
    connect_info info;
    info.SetRemote("127.0.0.1", main_port_, admin, admin_password);
    ASSERT_EQ(s->set_connect_info(info), 0);
    ASSERT_EQ(sdk_start_session(s), sdk_ok);
    id_ = s->get_id();
    const bool logged_in = wait_until([&] { return s->get_state() == session_state_logged_in; }, 20000);
    // The wait reads the state through s, so s is released only after it, and before the
    // assertion, which would otherwise return early and keep s on a failed login.
    s->release();
    ASSERT_TRUE(logged_in);
  }
  void TearDown() override {
    // Reverse of SetUp, where the server started before the client.
    sdk_shutdown({});
    control_server_test::TearDown();
  }

  // Waits until the slot's snapshot holds the server's answer.
  static bool filled(snapshot_slot slot) {
    // A failing state query counts as not filled yet, so polling goes on until the wait runs out.
    return wait_until([&] {
      int32_t state = 0;
      return sdk_get_snapshot_state(slot, &state) == sdk_ok && (state & snapshot_state_filled) != 0;
    });
  }
  // The slot's op list, fetched when needed.
  snapshot_slot oplist(const std::string& room) {
    snapshot_slot slot = nullptr;
    const int32_t r = AcquireSnapshot(id_, snapshot_kind_oplist, slot, room, 0, false);
    // Both results are fine here: the data may be at hand already or still on its way.
    EXPECT_TRUE(r == sdk_ok || r == sdk_data_requested) << r;
    EXPECT_TRUE(slot && filled(slot));
    return slot;
  }

  temp_folder console_folder_;
  int32_t id_ = -1;
};

TEST_F(snapshot_slots, an_empty_slot_is_no_failure_to_reuse_and_release) {
  snapshot_slot slot = nullptr;
  EXPECT_EQ(ReuseSnapshot(slot, id_, "Lobby", true, true), 0);
  ReleaseSnapshotSlot(slot);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(snapshot_slots, acquire_asks_the_server_once_then_answers_from_the_snapshot) {
  snapshot_slot slot = nullptr;
  EXPECT_EQ(AcquireSnapshot(id_, snapshot_kind_oplist, slot, "Lobby", 0, false), sdk_data_requested);
  ASSERT_NE(slot, nullptr);
  ASSERT_TRUE(filled(slot));
  snapshot_slot first = slot;
  // The slot is filled now, so the update answers sdk_ok at once, and the unchanged pointer shows
  // that no second snapshot was taken.
  EXPECT_EQ(AcquireSnapshot(id_, snapshot_kind_oplist, slot, "Lobby", 0, false), sdk_ok);
  EXPECT_EQ(slot, first);
  ReleaseSnapshotSlot(slot);
}

TEST_F(snapshot_slots, reuse_keeps_edits_unless_told_to_discard_them) {
  snapshot_slot slot = oplist("Lobby");
  ASSERT_EQ(sdk_set_oplist_entry(slot, "bob", 2), sdk_ok);
  EXPECT_EQ(ReuseSnapshot(slot, id_, "Lobby", false, true), sdk_ok);  // no update: nothing dropped
  EXPECT_EQ(sdk_oplist_entry_exists(slot, "bob"), sdk_ok);
  // Updating without discarding skips the reset, so "bob" survives; only the third call, with both
  // flags set, drops him.
  EXPECT_EQ(ReuseSnapshot(slot, id_, "Lobby", true, false), sdk_ok);
  EXPECT_EQ(sdk_oplist_entry_exists(slot, "bob"), sdk_ok);
  EXPECT_EQ(ReuseSnapshot(slot, id_, "Lobby", true, true), sdk_ok);
  EXPECT_NE(sdk_oplist_entry_exists(slot, "bob"), sdk_ok);
  ASSERT_NE(slot, nullptr);
  ReleaseSnapshotSlot(slot);
}

TEST_F(snapshot_slots, another_room_or_session_empties_the_slot_with_failure) {
  snapshot_slot slot = oplist("Lobby");
  // The names differ in case alone. The info query succeeds, so the failure comes from the
  // comparison.
  EXPECT_EQ(ReuseSnapshot(slot, id_, "lobby", false, false), sdk_failed);  // rooms compare exactly here
  EXPECT_EQ(slot, nullptr);
  slot = oplist("Lobby");
  // The session is compared before any update, so asking for one makes no difference.
  EXPECT_EQ(ReuseSnapshot(slot, id_ + 1, "Lobby", true, false), sdk_failed);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(snapshot_slots, request_edit_refuses_a_filled_slot_and_fails_cleanly_for_an_unknown_room) {
  snapshot_slot slot = oplist("Lobby");
  snapshot_slot kept = slot;
  EXPECT_EQ(RequestEditSnapshot(slot, snapshot_kind_oplist, id_, "Lobby"), sdk_failed);
  EXPECT_EQ(slot, kept);
  ReleaseSnapshotSlot(slot);

  // This test has not fetched the ban list before, so the server must be asked.
  EXPECT_EQ(RequestEditSnapshot(slot, snapshot_kind_banlist, id_, "Lobby"), sdk_data_requested);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(filled(slot));
  ReleaseSnapshotSlot(slot);

  EXPECT_EQ(RequestEditSnapshot(slot, snapshot_kind_oplist, id_, "Nowhere"), sdk_room_not_controlled);
  EXPECT_EQ(slot, nullptr);
  // The slot is empty, so reuse is passed over and the error is that of taking the new snapshot.
  EXPECT_EQ(AcquireSnapshot(-1, snapshot_kind_oplist, slot, "Lobby", 0, false), sdk_unknown_session);
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace pls
