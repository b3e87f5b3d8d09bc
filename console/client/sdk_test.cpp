/*
 * Checks the flat interface by its result codes, its out parameters and the edits it leaves in
 * snapshots, with no session ever logged in. The library is one process-wide state, so each test
 * pairs sdk_init with sdk_shutdown, directly or through the fixture, after setting up a temporary
 * folder and an IPC namespace. Snapshots are built on the stack and filled by hand, which lets the
 * accessors run without a control server.
 */
#include "console/client/sdk.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/ipc_name.h"
#include "platform/testutil.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {
namespace {

TEST(sdk, calls_outside_init_and_shutdown_return_1_and_init_twice_answers_1) {
  session_info* s = nullptr;
  EXPECT_EQ(sdk_create_session(session_kind_remote, &s), sdk_not_initialized);
  EXPECT_EQ(sdk_login(1, "a", "b"), sdk_not_initialized);
  EXPECT_EQ(sdk_add_room(1, "R", ""), sdk_not_initialized);
  // A valid snapshot shows that the refusal comes from the library's state, and the empty edits
  // afterwards show that the refused call recorded nothing.
  oplist_snapshot snap(1, snapshot_kind_oplist, "R", 0);
  EXPECT_EQ(sdk_set_oplist_entry(&snap, "bob", 2), sdk_not_initialized);
  EXPECT_TRUE(snap.edits.empty());

  temp_folder folder;
  scoped_ipc_namespace ipc_names;
  ASSERT_EQ(sdk_init(nullptr, folder.path().c_str(), 0, "127.0.0.1", 1), 0);
  EXPECT_EQ(sdk_init(nullptr, folder.path().c_str(), 0, "127.0.0.1", 1), 1);
  EXPECT_TRUE(sdk_initialized());
  sdk_shutdown({});
  EXPECT_FALSE(sdk_initialized());
  EXPECT_EQ(sdk_create_session(session_kind_remote, &s), sdk_not_initialized);
}

// The context made ahead is the one the next init takes, dropped by a shutdown when no init took it,
// and never made while the library runs.
TEST(sdk, a_context_made_ahead_serves_the_next_init_or_goes_with_the_shutdown) {
  temp_folder folder;
  scoped_ipc_namespace ipc_names;
  EXPECT_FALSE(sdk_context_made_ahead());
  sdk_prepare();
  EXPECT_TRUE(sdk_context_made_ahead());
  sdk_prepare();  // one is enough
  EXPECT_TRUE(sdk_context_made_ahead());
  ASSERT_EQ(sdk_init(nullptr, folder.path().c_str(), 0, "127.0.0.1", 1), 0);
  EXPECT_TRUE(sdk_initialized());
  EXPECT_FALSE(sdk_context_made_ahead());  // the init took it
  // The library is running, so this call must start nothing; otherwise a context would be left
  // waiting that no init has asked for.
  sdk_prepare();
  EXPECT_FALSE(sdk_context_made_ahead());
  sdk_shutdown({});
  EXPECT_FALSE(sdk_initialized());
  ASSERT_EQ(sdk_init(nullptr, folder.path().c_str(), 0, "127.0.0.1", 1), 0);  // a context of its own
  sdk_shutdown({});
  sdk_prepare();
  EXPECT_TRUE(sdk_context_made_ahead());
  // Here the shutdown has no initialised library to stop, only the waiting context to drop. The
  // init that follows shows that this leaves nothing behind to block a fresh start.
  sdk_shutdown({});
  EXPECT_FALSE(sdk_context_made_ahead());
  EXPECT_FALSE(sdk_initialized());
  ASSERT_EQ(sdk_init(nullptr, folder.path().c_str(), 0, "127.0.0.1", 1), 0);
  sdk_shutdown({});
}

// The members are constructed before SetUp and destroyed after TearDown, so the folder and the IPC
// namespace outlive the library that uses them.
class sdk_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sdk_init(nullptr, folder_.path().c_str(), 0, "127.0.0.1", 1), 0); }
  void TearDown() override { sdk_shutdown({}); }
  temp_folder folder_;
  scoped_ipc_namespace ipc_names_;
};

TEST_F(sdk_test, one_local_session_and_saved_names) {
  session_info* local = nullptr;
  ASSERT_EQ(sdk_create_session(session_kind_local, &local), sdk_ok);
  // A non-null start value that is never dereferenced: only with it can the check below tell that
  // the refused call sets the out pointer to null.
  session_info* second = reinterpret_cast<session_info*>(1);
  EXPECT_EQ(sdk_create_session(session_kind_local, &second), sdk_local_exists);
  EXPECT_EQ(second, nullptr);
  session_info* remote = nullptr;
  ASSERT_EQ(sdk_create_session(session_kind_remote, &remote), sdk_ok);
  EXPECT_EQ(sdk_save_session("", remote), sdk_saved_name_empty);
  EXPECT_EQ(sdk_save_session("srv", remote), sdk_ok);
  EXPECT_EQ(sdk_save_session("srv", local), sdk_saved_name_taken);
  // Saved names are matched without regard to case: "SRV" finds the session saved as "srv".
  EXPECT_EQ(sdk_saved_session_exists("SRV"), sdk_ok);
  EXPECT_EQ(sdk_remove_saved_session("nope"), sdk_no_such_session);
  // A local session with no server on this machine cannot start.
  EXPECT_EQ(sdk_start_session(local), sdk_failed);
  // The failed start left the session unknown to the control client, so there is nothing to finish
  // and a room operation on its id finds no session.
  EXPECT_EQ(sdk_finish_session(local->get_id()), sdk_nothing_to_do);
  EXPECT_EQ(sdk_add_room(local->get_id(), "R", ""), sdk_unknown_session);
  local->release();
  remote->release();
}

TEST_F(sdk_test, a_local_session_over_objects_others_may_open_is_refused_as_untrusted_not_as_no_server) {
  for (const char* object : {"PlsLocalClientStarted", "PlsLocalSC"}) {
    SCOPED_TRACE(object);
    // Each round has its own namespace, so the object planted in the first cannot cause the
    // refusal in the second.
    scoped_ipc_namespace names;
    ASSERT_TRUE(plant_ipc_object(object, 0666, 4096));
    session_info* local = nullptr;
    ASSERT_EQ(sdk_create_session(session_kind_local, &local), sdk_ok);
    EXPECT_EQ(sdk_start_session(local), sdk_local_untrusted);
    // The planted object is left as it was.
    struct stat after = {};
    ASSERT_EQ(::stat(ipc_object_path(object).c_str(), &after), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions to compare.
    EXPECT_EQ(after.st_mode & 0777, 0666u);
    // Only one local session may exist at a time, so this one must go before the next round
    // creates its own.
    local->release();
  }
}

TEST_F(sdk_test, snapshot_accessors_check_the_kind_and_wrappers_build_their_lists) {
  oplist_snapshot ops(1, snapshot_kind_oplist, "R", 0);
  std::vector<ban_entry_ex> bans;
  EXPECT_EQ(sdk_get_banlist(&ops, bans, 0, -1), sdk_failed);
  EXPECT_EQ(sdk_get_banlist(nullptr, bans, 0, -1), sdk_failed);
  std::vector<oplist_entry> entries;
  // The kind is right this time, but no data has arrived, which has a code of its own apart from
  // sdk_failed.
  EXPECT_EQ(sdk_get_oplist(&ops, entries, 0, -1), sdk_not_filled);

  profile_snapshot profile(1, snapshot_kind_profile, "R", snapshot_commit_at_once);
  const int32_t extensions = 5;
  // Null arguments leave their fields out, so the five nulls add no edits and only the extensions
  // are recorded, as the decimal text "5".
  EXPECT_EQ(sdk_set_profile(&profile, nullptr, nullptr, nullptr, nullptr, nullptr, &extensions, false), sdk_ok);
  ASSERT_EQ(profile.edits.size(), 1u);
  EXPECT_EQ(profile.edits.at(control_profile_item::extensions), "5");
  EXPECT_FALSE(profile.commit_pending);  // a profile commits only when asked

  full_banlist_snapshot list(1, snapshot_kind_banlist, "R", 0);
  list.refill({});
  EXPECT_EQ(sdk_clear_banlist(&list), sdk_failed);
  // The list is still empty, yet the answer changes from sdk_failed to sdk_commit_pending: a
  // pending commit is checked before the list's content.
  list.commit_pending = true;
  EXPECT_EQ(sdk_clear_banlist(&list), sdk_commit_pending);
  ban_entry_ex b;
  EXPECT_EQ(sdk_add_banlist_entry(&list, &b, 0), sdk_commit_pending);
  list.commit_pending = false;
  EXPECT_EQ(sdk_add_banlist_entry(&list, &b, 0), sdk_ok);
  // The add refused above used up no temporary id, so the first accepted entry still gets the
  // first one.
  EXPECT_EQ(b.id, first_temporary_ban_id);
  EXPECT_EQ(sdk_reset_snapshot(&list), sdk_ok);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t count = -1;
  EXPECT_EQ(sdk_get_banlist_count(&list, &count), sdk_ok);
  EXPECT_EQ(count, 0);

  config_snapshot config(1, snapshot_kind_config, "", 0);
  config.entries["port"] = config_entry{1, "port", "7000", 0, "7000"};
  config.filled = true;
  EXPECT_EQ(sdk_set_config_value(&config, "nope", "1", true), sdk_not_found);
  // With only_changed set, a value equal to the current one succeeds but records no edit, hence
  // nothing to reset on the next line. "7001" differs from "7000", so it is recorded and sets the
  // edited bit in the state.
  EXPECT_EQ(sdk_set_config_value(&config, "port", "7000", true), sdk_ok);
  EXPECT_EQ(sdk_reset_snapshot(&config), sdk_nothing_to_commit);
  int32_t state = 0;
  EXPECT_EQ(sdk_set_config_value(&config, "port", "7001", true), sdk_ok);
  EXPECT_EQ(sdk_get_snapshot_state(&config, &state), sdk_ok);
  EXPECT_EQ(state, snapshot_state_filled | snapshot_state_config_edited);
  snapshot_edits edits;
  EXPECT_EQ(sdk_get_snapshot_data(&config, edits), sdk_ok);
  ASSERT_EQ(edits.config.size(), 1u);
  EXPECT_EQ(edits.config[0].value, "7001");
}

}  // namespace
}  // namespace pls::client
