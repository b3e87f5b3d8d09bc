/*
 * Drives a roles_manager through sign-on and its queue of changes, and checks the queue, the
 * report, the configuration key and the op list file along the way. get_oplist_revision begins a
 * sign-on, the next sync_oplist call is taken as the answer that carries a list, and calls after
 * that confirm the change at the front of the queue. Most tests first use in_step to reach a known
 * list and revision, and the fixture gives each one its own folder and a clock set by hand.
 */
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// Each test plays the Central Server by hand: a revision report at sign-on, then its answers, with the
// room's client asking for the next change after each answer as it does on the wire.
class oplist_sync_test : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_set_manual(0, 1750000000);
    write_text_file(dir_.file("pl_room.conf"), "logon_name=room\n");
    ASSERT_TRUE(config_.open(dir_.file("pl_room.conf"), false));
  }
  // The clock is set through a free function and not held by the fixture, so it has to be put back
  // for whatever runs next.
  void TearDown() override { clock_set_real(); }

  // The manager works on config_ through a pointer, so a key it sets or removes can be checked in
  // config_ directly.
  std::unique_ptr<roles_manager> make() { return std::make_unique<roles_manager>(dir_.path(), &config_); }

  std::string oplist_file() { return file_bytes(dir_.file("oplist.adv")); }
  bool file_has(const std::string& text) { return oplist_file().find(text) != std::string::npos; }

  // The room is in step with the Central Server at `revision` with `list`.
  void in_step(roles_manager& roles, const oplist_map& list, int32_t revision) {
    oplist_changes report;
    // Makes the next answer count as the one with the list; without it, a manager past its sign-on
    // would take the call as a confirmation and ignore the list. The revision given must differ
    // from 0 and from the one held, or the list is not taken either.
    roles.get_oplist_revision();
    ASSERT_TRUE(roles.sync_oplist(list, revision, "", report));
  }

  // Turns a change into short text that keeps the nick's spelling: adding Bob as FRIEND gives
  // "+Bob:1", and a removal starts with "-".
  static std::string describe(const oplist_sync_item& item) {
    if (item.empty()) return "none";
    return std::string(item.removed ? "-" : "+") + item.nick + ":" + std::to_string(item.role);
  }

  // Declared before config_, so it is destroyed after it and the folder outlasts the open
  // configuration.
  temp_folder dir_;
  config_file2 config_;
};

TEST_F(oplist_sync_test, empty_central_list_pushes_ours_and_survives_until_confirmed) {
  auto roles = make();
  in_step(*roles, {{"ALICE", ROLE_OPERATOR}, {"BOB", ROLE_FRIEND}}, 3);

  // Sign-on: the Central Server has no list for the room.
  EXPECT_EQ(roles->get_oplist_revision(), 3);
  oplist_changes report;
  // Revision 0 queues the whole local list, sets the key and saves. The result is false because
  // two additions still wait for their confirmation.
  EXPECT_FALSE(roles->sync_oplist({}, 0, "", report));
  EXPECT_TRUE(report.empty());
  EXPECT_TRUE(config_.get_bool("oplist_require_cache", false));
  EXPECT_FALSE(file_has("REVISION"));
  EXPECT_FALSE(file_has("HASH"));
  EXPECT_TRUE(file_has("OPERATOR alice\nFRIEND bob\n"));
  EXPECT_EQ(roles->get_oplist_revision(), 0);  // a restart now would push again

  // Re-sign-on, same answer: with require-cache set the differences are recomputed (case 1).
  EXPECT_FALSE(roles->sync_oplist({}, 0, "", report));
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "+ALICE:2");
  // A confirmation takes the revision and the status; the empty list passed with it is not read,
  // so ALICE and BOB stay.
  EXPECT_FALSE(roles->sync_oplist({}, 11, "1", report));
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "+BOB:1");
  EXPECT_TRUE(roles->sync_oplist({}, 12, "1", report));

  EXPECT_FALSE(config_.has_value("oplist_require_cache"));
  EXPECT_FALSE(roles->require_cache());
  EXPECT_EQ(roles->revision(), 12);
  oplist_map list{{"ALICE", ROLE_OPERATOR}, {"BOB", ROLE_FRIEND}};
  EXPECT_TRUE(file_has("REVISION 12\nHASH " + std::to_string(oplist_hash_of(list, 12)) + "\n"));

  // The file now reads back at that revision without a mismatch.
  roles.reset();
  auto again = make();
  EXPECT_EQ(again->get_oplist_revision(), 12);
}

TEST_F(oplist_sync_test, push_restarted_after_a_crash_sends_only_the_differences) {
  // This is what an interrupted push leaves behind: the key is set and the op list has no REVISION
  // line. SetUp has already opened the older text, so the configuration must be opened again to
  // see the key.
  write_text_file(dir_.file("pl_room.conf"), "oplist_require_cache=on\n");
  ASSERT_TRUE(config_.open(dir_.file("pl_room.conf"), false));
  write_text_file(dir_.file("oplist.adv"), "OPERATOR alice\nFRIEND bob\nOWNER carol\n");
  auto roles = make();
  EXPECT_EQ(roles->get_oplist_revision(), 0);
  oplist_changes report;
  // The Central Server already took alice, has bob with another role and someone we do not have.
  EXPECT_FALSE(
      roles->sync_oplist({{"ALICE", ROLE_OPERATOR}, {"BOB", ROLE_OPPLUS}, {"ZED", ROLE_FRIEND}}, 20, "", report));
  // A push changes the Central Server's list and not ours, so there is nothing to report.
  EXPECT_TRUE(report.empty());
  std::vector<std::string> sent;
  // Every confirmation brings a new revision. Four changes use up 21 to 24, and the last one
  // empties the queue and ends the loop.
  for (int32_t rev = 21;; ++rev) {
    oplist_sync_item item = roles->next_oplist_sync_item(false);
    ASSERT_FALSE(item.empty());
    sent.push_back(describe(item));
    if (roles->sync_oplist({}, rev, "1", report)) break;
  }
  // Removals go out before additions, both in name order. ALICE matches and is not sent. BOB is
  // removed with their role 3 and added with our 1, ZED is only on their side and CAROL only on
  // ours.
  EXPECT_EQ(sent, (std::vector<std::string>{"-BOB:3", "-ZED:1", "+BOB:1", "+CAROL:4"}));
  EXPECT_FALSE(config_.has_value("oplist_require_cache"));
  EXPECT_TRUE(file_has("REVISION 24\n"));
}

TEST_F(oplist_sync_test, push_with_nothing_to_send_finishes_at_once) {
  write_text_file(dir_.file("pl_room.conf"), "oplist_require_cache=on\n");
  ASSERT_TRUE(config_.open(dir_.file("pl_room.conf"), false));
  write_text_file(dir_.file("oplist.adv"), "OPERATOR alice\n");
  auto roles = make();
  roles->get_oplist_revision();
  oplist_changes report;
  // The lists agree, so no change is queued, and this first answer already clears the key and
  // saves the file.
  EXPECT_TRUE(roles->sync_oplist({{"ALICE", ROLE_OPERATOR}}, 8, "", report));
  EXPECT_FALSE(config_.has_value("oplist_require_cache"));
  EXPECT_TRUE(file_has("REVISION 8\n"));
}

TEST_F(oplist_sync_test, same_revision_changes_nothing) {
  auto roles = make();
  in_step(*roles, {{"ALICE", ROLE_OPERATOR}}, 7);
  // The file is deleted so that a save would show: with an equal revision it must still be missing
  // further down.
  ASSERT_EQ(std::remove(dir_.file("oplist.adv").c_str()), 0);

  EXPECT_EQ(roles->get_oplist_revision(), 7);
  oplist_changes report;
  EXPECT_TRUE(roles->sync_oplist({{"SOMEONE", ROLE_OWNER}}, 7, "", report));  // the list is ignored
  EXPECT_TRUE(report.empty());
  EXPECT_EQ(roles->get_role("someone"), ROLE_USER);
  EXPECT_FALSE(path_exists(dir_.file("oplist.adv")));
  // Ready: a local change goes out at the next timer call.
  roles->set_op({"Bob", ROLE_FRIEND});
  EXPECT_EQ(describe(roles->next_oplist_sync_item(true)), "+Bob:1");
  EXPECT_EQ(describe(roles->next_oplist_sync_item(true)), "none");  // in flight: nothing more
}

TEST_F(oplist_sync_test, same_revision_keeps_pending_changes_queued) {
  auto roles = make();
  in_step(*roles, {}, 7);
  // The change is queued but not handed out, so the next sign-on begins with one item waiting.
  roles->set_op({"Bob", ROLE_FRIEND});
  EXPECT_EQ(roles->get_oplist_revision(), 7);
  EXPECT_EQ(describe(roles->next_oplist_sync_item(true)), "none");  // not signed on yet
  oplist_changes report;
  // The revisions match, so the empty list is ignored and Bob stays; false only says that his
  // change is still to be confirmed.
  EXPECT_FALSE(roles->sync_oplist({}, 7, "", report));
  // Passing false skips the ready test, which would hold the change back here because the queue is
  // not yet empty.
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "+Bob:1");
  EXPECT_TRUE(roles->sync_oplist({}, 8, "1", report));
  EXPECT_TRUE(file_has("REVISION 8\n"));
  EXPECT_TRUE(file_has("FRIEND bob\n"));
}

TEST_F(oplist_sync_test, newer_list_replaces_ours_but_keeps_unconfirmed_changes) {
  auto roles = make();
  in_step(*roles, {{"ALICE", ROLE_OPERATOR}, {"BOB", ROLE_FRIEND}}, 7);
  roles->set_op({"Nina", ROLE_OPERATOR});  // the operator's change, not yet sent
  // The removal is queued with the spelling given here and the role alice had, and shows up below
  // as "-alice:2".
  roles->remove_op("alice");

  roles->get_oplist_revision();
  oplist_changes report;
  EXPECT_FALSE(
      roles->sync_oplist({{"ALICE", ROLE_OPERATOR}, {"BOB", ROLE_OPPLUS}, {"CAROL", ROLE_FRIEND}}, 9, "", report));
  oplist_map now;
  roles->get_oplist(now);
  EXPECT_EQ(now, (oplist_map{{"BOB", ROLE_OPPLUS}, {"CAROL", ROLE_FRIEND}, {"NINA", ROLE_OPERATOR}}));
  EXPECT_EQ(roles->revision(), 9);
  // Our list was BOB 1 and NINA 2. The received list with the queue laid over it is BOB 3, CAROL 1
  // and NINA 2, so only BOB's role and CAROL are news; ALICE had already left our list.
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report["BOB"].role, ROLE_OPPLUS);
  EXPECT_FALSE(report["BOB"].removed);
  EXPECT_EQ(report["CAROL"].role, ROLE_FRIEND);
  EXPECT_EQ(roles->sync_queue_size(), 2u);

  // The queued changes still go out, in order.
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "+Nina:2");
  EXPECT_FALSE(roles->sync_oplist({}, 10, "1", report));
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "-alice:2");
  EXPECT_TRUE(roles->sync_oplist({}, 11, "1", report));
  EXPECT_TRUE(file_has("REVISION 11\n"));
  EXPECT_TRUE(file_has("OPERATOR nina\n"));
}

TEST_F(oplist_sync_test, newer_list_reports_removed_nicks) {
  auto roles = make();
  in_step(*roles, {{"ALICE", ROLE_OPERATOR}, {"BOB", ROLE_FRIEND}}, 7);
  roles->get_oplist_revision();
  oplist_changes report;
  EXPECT_TRUE(roles->sync_oplist({{"BOB", ROLE_FRIEND}}, 8, "", report));
  // BOB has the same role in both lists and is therefore left out of the report.
  ASSERT_EQ(report.size(), 1u);
  EXPECT_TRUE(report["ALICE"].removed);
  EXPECT_EQ(report["ALICE"].role, -1);
  EXPECT_TRUE(file_has("REVISION 8\n"));
  EXPECT_FALSE(file_has("alice"));
}

TEST_F(oplist_sync_test, role_change_in_step_sends_removal_then_addition) {
  auto roles = make();
  in_step(*roles, {{"CAROL", ROLE_FRIEND}}, 4);
  // A new role is queued as two changes, the removal with the old role 1 and then the addition
  // with 3, and each needs its own confirmation.
  roles->set_op({"carol", ROLE_OPPLUS});
  EXPECT_EQ(describe(roles->next_oplist_sync_item(true)), "-carol:1");
  EXPECT_EQ(describe(roles->next_oplist_sync_item(true)), "none");
  oplist_changes report;
  EXPECT_FALSE(roles->sync_oplist({}, 5, "1", report));
  EXPECT_FALSE(file_has("REVISION 5"));  // written only once everything is confirmed
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "+carol:3");
  EXPECT_TRUE(roles->sync_oplist({}, 6, "1", report));
  EXPECT_TRUE(file_has("REVISION 6\n"));
  EXPECT_TRUE(file_has("OPPLUS carol\n"));
  // In step again: nothing to hand out.
  EXPECT_EQ(describe(roles->next_oplist_sync_item(true)), "none");
}

TEST_F(oplist_sync_test, refused_addition_is_undone_with_later_changes_of_that_nick) {
  auto roles = make();
  in_step(*roles, {}, 4);
  roles->set_op({"Ghost", ROLE_FRIEND});
  roles->set_op({"ghost", ROLE_OPERATOR});  // queues -ghost:1, +ghost:2
  roles->set_op({"Real", ROLE_FRIEND});
  EXPECT_EQ(describe(roles->next_oplist_sync_item(true)), "+Ghost:1");
  oplist_changes report;
  // The answer takes +Ghost:1 off the queue. Status "0" then erases GHOST from the list and drops
  // -ghost:1 and +ghost:2, since nicks are compared upper-cased. Only +Real:1 is left, hence
  // false.
  EXPECT_FALSE(roles->sync_oplist({}, 5, "0", report));  // no such user
  ASSERT_EQ(report.size(), 1u);
  // An undone addition is reported under the spelling of the queued change, not under the
  // upper-cased key.
  EXPECT_TRUE(report["Ghost"].removed);
  EXPECT_EQ(report["Ghost"].role, -1);
  EXPECT_EQ(roles->get_role("ghost"), ROLE_USER);
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "+Real:1");
  EXPECT_TRUE(roles->sync_oplist({}, 6, "1", report));
  // sync_oplist clears the report at the start of each call, so Ghost does not show up a second
  // time.
  EXPECT_TRUE(report.empty());
}

TEST_F(oplist_sync_test, status_texts_other_than_zero_confirm) {
  auto roles = make();
  in_step(*roles, {}, 4);
  roles->set_op({"a", ROLE_FRIEND});
  roles->set_op({"b", ROLE_FRIEND});
  roles->next_oplist_sync_item(true);
  oplist_changes report;
  EXPECT_FALSE(roles->sync_oplist({}, 5, "", report));  // already on the list: a confirmation
  roles->next_oplist_sync_item(false);
  EXPECT_TRUE(roles->sync_oplist({}, 6, "whatever", report));
  EXPECT_EQ(roles->get_role("a"), ROLE_FRIEND);
  EXPECT_EQ(roles->get_role("b"), ROLE_FRIEND);
}

TEST_F(oplist_sync_test, answer_with_empty_queue_just_takes_the_revision) {
  auto roles = make();
  in_step(*roles, {}, 4);
  oplist_changes report;
  // in_step has already used up the first answer, so this one counts as a confirmation: the
  // revision moves to 9 and the list with X is not read.
  EXPECT_TRUE(roles->sync_oplist({{"X", 1}}, 9, "", report));
  EXPECT_EQ(roles->revision(), 9);
  EXPECT_EQ(roles->get_role("x"), ROLE_USER);
}

TEST_F(oplist_sync_test, revision_report_stops_the_timer_until_the_first_answer) {
  auto roles = make();
  in_step(*roles, {}, 4);
  roles->set_op({"a", ROLE_FRIEND});
  EXPECT_EQ(roles->get_oplist_revision(), 4);
  // in_step had made the manager ready; asking for the revision took that back, so the timer's
  // call gets nothing although a change is queued.
  EXPECT_EQ(describe(roles->next_oplist_sync_item(true)), "none");
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "+a:1");  // asked directly after an answer
}

TEST_F(oplist_sync_test, reload_empties_the_queue) {
  auto roles = make();
  in_step(*roles, {}, 4);
  roles->set_op({"a", ROLE_FRIEND});
  oplist_changes changes;
  roles->reload_oplist(changes);
  // The reload also drops the queued addition, which would otherwise be sent for a nick our list
  // no longer holds.
  EXPECT_EQ(roles->sync_queue_size(), 0u);
  EXPECT_EQ(describe(roles->next_oplist_sync_item(false)), "none");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes["A"].removed);  // the file never had it
}

}  // namespace

}  // namespace pls
