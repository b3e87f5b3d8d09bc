#include "console/client/oplist_changes.h"

#include <gtest/gtest.h>

#include "console/client/pls_control_client.h"
#include "console/client/server_texts.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {
namespace {

// An op-list push (120) or a commit's answer (121) in the server's layout: the roles set from field 3, the
// count of removed nicks and the nicks, then in an answer the count of refused nicks and (nick, code) pairs.
packet oplist_packet(bool reply, uint32_t result, const std::vector<std::pair<std::string, uint32_t>>& set,
                     const std::vector<std::string>& removed,
                     const std::vector<std::pair<std::string, uint32_t>>& failed = {}) {
  packet p(reply ? control_packet::oplist_reply : control_packet::oplist_change);
  if (reply) p.add(0, result);
  p.add(1, std::string("Lobby"));
  p.add(2, static_cast<uint32_t>(set.size()));
  int32_t f = 3;
  for (const auto& [nick, role] : set) {
    p.add(f++, nick);
    p.add(f++, role);
  }
  p.add(f++, static_cast<uint32_t>(removed.size()));
  for (const std::string& nick : removed) p.add(f++, nick);
  if (reply) {
    p.add(f++, static_cast<uint32_t>(failed.size()));
    for (const auto& [nick, code] : failed) {
      p.add(f++, nick);
      p.add(f++, code);
    }
  }
  return p;
}

TEST(oplist_changes, a_push_or_an_answer_decodes_into_lower_case_nicks_and_the_refusals) {
  struct row {
    const char* what;
    packet p;
    bool reply;
    uint32_t result;
    std::vector<oplist_entry> set;
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, uint32_t>> failed;
  };
  const std::string long_nick(60, 'N');
  const row rows[] = {
      {"a push",
       oplist_packet(false, 0, {{"Alice", 2}, {"bob", 4}}, {"CAROL", "dave"}),
       false,
       0,
       {{"alice", 2}, {"bob", 4}},
       {"carol", "dave"},
       {}},
      {"a push that only removes", oplist_packet(false, 0, {}, {"Eve"}), false, 0, {}, {"eve"}, {}},
      {"a taken commit with refusals",
       oplist_packet(true, 0, {{"Bob", 3}}, {"carol"}, {{"BAD Nick", 201}, {"zed", 202}}),
       true,
       0,
       {{"bob", 3}},
       {"carol"},
       {{"bad nick", 201}, {"zed", 202}}},
      {"a refused commit carries nothing",
       oplist_packet(true, 14, {{"Bob", 3}}, {"carol"}, {{"x", 1}}),
       true,
       14,
       {},
       {},
       {}},
      {"a long nick is bounded as every name",
       oplist_packet(false, 0, {{long_nick, 1}}, {long_nick}),
       false,
       0,
       {{std::string(max_server_name_bytes, 'n'), 1}},
       {std::string(max_server_name_bytes, 'n')},
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const oplist_change change = decode_oplist_change(r.p);
    EXPECT_EQ(change.room, "Lobby");
    EXPECT_EQ(change.reply, r.reply);
    EXPECT_EQ(change.result, r.result);
    EXPECT_EQ(change.changes.set, r.set);
    EXPECT_EQ(change.changes.removed, r.removed);
    EXPECT_EQ(change.failed, r.failed);
  }
}

// A forged count reads no more entries than the packet has fields: a server cannot make the console loop
// or hold past what it sent. The counts are forged far past the packet's 7 fields, yet small enough that a
// decoder that trusted them would still finish (with the wrong numbers).
TEST(oplist_changes, counts_are_trusted_only_as_far_as_the_packet_goes) {
  struct row {
    const char* what;
    int32_t count_field;  // of the answer: 2 roles set, 5 nicks removed, 6 nicks refused
    size_t set;
    size_t removed;
    size_t failed;
  };
  const row rows[] = {
      {"roles set", 2, 7, 0, 0},
      {"nicks removed", 5, 1, 7, 0},
      {"nicks refused", 6, 1, 0, 7},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    packet forged = oplist_packet(true, 0, {{"bob", 1}}, {}, {});
    ASSERT_EQ(forged.fields.size(), 7u);
    forged.fields.erase(r.count_field);
    forged.add(r.count_field, uint32_t{100000});
    const oplist_change change = decode_oplist_change(forged);
    EXPECT_EQ(change.changes.set.size(), r.set);
    EXPECT_EQ(change.changes.removed.size(), r.removed);
    EXPECT_EQ(change.failed.size(), r.failed);
    ASSERT_FALSE(change.changes.set.empty());
    EXPECT_EQ(change.changes.set.front(), (oplist_entry{"bob", 1}));
  }
}

// A commit's answer over the snapshot that made it: the refused nick is reported with the role it was
// given and goes, the edits end, and the server's change shows as the server has it.
TEST(oplist_changes, a_taken_commit_settles_its_snapshot_and_reports_what_was_refused) {
  oplist_snapshot mine(1, snapshot_kind_oplist, "Lobby", 0);
  mine.refill({{"carol", 3}, {"erin", 1}});
  mine.set("Bob", 2);
  mine.set("dave", 4);
  mine.set("erin", 2);
  mine.remove("carol");
  const oplist_change change = decode_oplist_change(
      oplist_packet(true, 0, {{"bob", 2}}, {"carol"}, {{"DAVE", 201}, {"erin", 202}, {"nobody", 201}}));
  commit_result outcome;
  settle_committed_oplist(mine, change, outcome);
  apply_oplist_changes(mine, change.changes);
  EXPECT_TRUE(mine.edits.empty());
  EXPECT_EQ(mine.visible(), (std::vector<oplist_entry>{{"bob", 2}, {"erin", 1}}));
  ASSERT_EQ(outcome.failures.size(), 2u);
  EXPECT_EQ(outcome.failures[0].text, "dave");
  EXPECT_EQ(outcome.failures[0].code, 201u);
  EXPECT_EQ(outcome.failures[0].role, 4);
  EXPECT_EQ(outcome.failures[1].text, "erin");
  EXPECT_EQ(outcome.failures[1].role, 2);
}

// Another console's change under this one's edits: an edited nick keeps its edit over the new role, an
// edit of a nick the server removed becomes an addition, the rest takes the server's list.
TEST(oplist_changes, a_push_lays_under_the_edits_of_a_live_snapshot) {
  oplist_snapshot live(1, snapshot_kind_oplist, "Lobby", 0);
  live.refill({{"bob", 1}, {"carol", 3}, {"dave", 2}});
  live.set("bob", 4);
  live.remove("carol");
  live.set("dave", 1);
  oplist_map cache{{"bob", 1}, {"carol", 3}, {"dave", 2}};
  const oplist_changes pushed{{{"bob", 2}, {"carol", 4}, {"fay", 3}}, {"dave"}};
  apply_oplist_changes(live, pushed);
  apply_oplist_changes(cache, pushed);
  EXPECT_EQ(cache, (oplist_map{{"bob", 2}, {"carol", 4}, {"fay", 3}}));
  EXPECT_EQ(live.visible(), (std::vector<oplist_entry>{{"bob", 4}, {"dave", 1}, {"fay", 3}}));
  EXPECT_FALSE(live.edits.at("bob").is_new);
  EXPECT_TRUE(live.edits.at("dave").is_new);
  EXPECT_EQ(live.edits.at("carol").role, 4);
  live.restore();
  EXPECT_EQ(live.visible(), (std::vector<oplist_entry>{{"bob", 2}, {"carol", 4}, {"fay", 3}}));
}

}  // namespace
}  // namespace pls::client
