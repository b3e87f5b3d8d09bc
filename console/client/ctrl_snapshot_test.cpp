/*
 * Checks that edits to the editable snapshots read back correctly, survive a refill and disappear
 * on a reset. Short cases fix single rules with literal values. Two longer ones drive a ban list
 * and an op list with random operations, repeat every operation on a simple model and compare the
 * whole visible list after each step. The generators have constant seeds, so a failure at a given
 * round and step comes back on the next run. Everything runs on one thread, so no test takes the
 * snapshot's mutex.
 */
#include "console/client/ctrl_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "engine/utils.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {
namespace {

// The default address and mask are both filled in, so add() leaves the mask alone unless a test
// passes an empty one. Tests pass UINT64_MAX as the id of an entry to be added; no list holds it,
// so add() replaces it.
ban_entry_ex ban(uint64_t id, const std::string& nick, const std::string& address = "10.0.0.1",
                 const std::string& mask = "255.0.0.0") {
  ban_entry_ex b;
  b.id = id;
  b.entry.action = 1;
  b.entry.nick = nick;
  b.entry.address = address;
  b.entry.mask = mask;
  return b;
}

std::vector<std::string> nicks_of(const std::vector<ban_entry_ex>& list) {
  std::vector<std::string> out;
  for (const auto& b : list) out.push_back(b.entry.nick);
  return out;
}

// Returned through a pointer because a snapshot can be neither copied nor moved. The refill also
// sets `filled`.
std::unique_ptr<full_banlist_snapshot> filled_banlist(const banlist& server) {
  auto s = std::make_unique<full_banlist_snapshot>(1, snapshot_kind_banlist, "R1", 0);
  s->refill(server);
  return s;
}

TEST(banlist_snapshot, new_entries_get_temporary_ids_counting_down_and_land_at_their_position) {
  auto held = filled_banlist({ban(10, "a"), ban(11, "b")});
  auto& s = *held;
  ban_entry_ex first = ban(UINT64_MAX, "First", "10.1.1.1", "");
  s.add(first, 0);
  ban_entry_ex last = ban(UINT64_MAX, "LAST");
  s.add(last, -1);
  ban_entry_ex beyond = ban(UINT64_MAX, "beyond");
  // Only four entries are visible at this point, so 99 is past the end and appends, just as -1
  // does.
  s.add(beyond, 99);
  EXPECT_EQ(first.id, static_cast<uint64_t>(-2));
  EXPECT_EQ(last.id, static_cast<uint64_t>(-3));
  EXPECT_EQ(beyond.id, static_cast<uint64_t>(-4));
  EXPECT_EQ(nicks_of(s.visible()), (std::vector<std::string>{"first", "a", "b", "last", "beyond"}));
  // An address without a mask covers that one address.
  EXPECT_EQ(s.find(first.id)->entry.mask, "255.255.255.255");
}

TEST(banlist_snapshot, removing_a_new_entry_drops_it_and_reset_restores_the_server_list) {
  auto held = filled_banlist({ban(10, "a"), ban(11, "b"), ban(12, "c")});
  auto& s = *held;
  ban_entry_ex added = ban(UINT64_MAX, "x");
  s.add(added, 1);
  s.remove(added.id);
  EXPECT_FALSE(s.find(added.id));
  // The server never had the entry, so taking it out again leaves no removal behind.
  EXPECT_EQ(s.edits.size(), 0u);
  s.remove(11);
  ban_entry_ex changed = ban(12, "c2");
  s.add(changed, 0);
  EXPECT_EQ(changed.id, 12u);  // a known id is a change, in place
  EXPECT_EQ(nicks_of(s.visible()), (std::vector<std::string>{"a", "c2"}));
  s.reset();
  // The reset unhides b and shows c again in place of c2: both server entries had stayed in the
  // list under their edits.
  EXPECT_EQ(nicks_of(s.visible()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(s.edits.empty());
}

TEST(banlist_snapshot, move_gives_a_new_temporary_id_and_refuses_removed_entries) {
  auto held = filled_banlist({ban(10, "a"), ban(11, "b"), ban(12, "c")});
  auto& s = *held;
  uint64_t id = 12;
  // The old entry 12 stays behind, hidden, and a copy with a temporary id goes in ahead of a.
  ASSERT_TRUE(s.move(id, 0, false));
  EXPECT_EQ(id, static_cast<uint64_t>(-2));
  EXPECT_EQ(nicks_of(s.visible()), (std::vector<std::string>{"c", "a", "b"}));
  uint64_t relative = 10;
  // Entry a stands at 1, and 1 - 5 is raised to 0. Without that limit the negative result would
  // send it to the end.
  ASSERT_TRUE(s.move(relative, -5, true));  // limited at the top
  EXPECT_EQ(nicks_of(s.visible()), (std::vector<std::string>{"a", "c", "b"}));
  uint64_t gone = 12;
  EXPECT_FALSE(s.move(gone, 0, false));  // removed by the first move
  uint64_t unknown = 99;
  EXPECT_FALSE(s.move(unknown, 0, false));
}

// A plain model of what the console should show: the visible list, changed directly by each operation.
struct ban_model {
  std::vector<ban_entry_ex> shown;
  uint64_t next_id = static_cast<uint64_t>(-2);
  void insert(ban_entry_ex b, int32_t position) {
    // Same rule as the snapshot's: a negative position or one past the end appends. The model
    // holds no hidden entries, so a position is a plain index.
    size_t at =
        position < 0 || static_cast<size_t>(position) > shown.size() ? shown.size() : static_cast<size_t>(position);
    shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(at), b);
  }
  int32_t index_of(uint64_t id) const {
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i].id == id) return static_cast<int32_t>(i);
    return -1;
  }
};

TEST(banlist_snapshot, random_edits_with_refills_match_a_model) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 200; ++round) {
    banlist server;
    // Zero to five server entries, so empty lists are covered too.
    const int n = static_cast<int>(random() % 6);
    for (int i = 0; i < n; ++i) server.push_back(ban(100 + static_cast<uint64_t>(i), "s" + std::to_string(i)));
    auto held = filled_banlist(server);
    auto& s = *held;
    ban_model model;
    model.shown.assign(server.begin(), server.end());
    for (int step = 0; step < 30; ++step) {
      const uint32_t op = random() % 6;
      // Ranges from -1 to 6, which reaches the end marker, the top, the middle and places beyond a
      // short list.
      const int32_t position = static_cast<int32_t>(random() % 8) - 1;
      if (op == 0) {  // add
        // Nicks are made in lower case and addresses always have a mask, so add() changes nothing
        // but the id and the model can store the same record.
        ban_entry_ex b = ban(UINT64_MAX, "n" + std::to_string(step));
        s.add(b, position);
        model.next_id--;
        // The model has already counted down, so the id just given is one above its counter: after
        // the first add the counter is at -3 and the id is -2.
        ASSERT_EQ(b.id, model.next_id + 1);
        model.insert(b, position);
      } else if (op == 1 && !model.shown.empty()) {  // change in place
        ban_entry_ex b = model.shown[random() % model.shown.size()];
        b.entry.nick = "c" + std::to_string(step);
        s.add(b, position);
        // The position passed to add() must have no effect for a known id, so the model overwrites
        // the record where it stands.
        model.shown[static_cast<size_t>(model.index_of(b.id))] = b;
      } else if (op == 2 && !model.shown.empty()) {  // remove
        uint64_t id = model.shown[random() % model.shown.size()].id;
        s.remove(id);
        model.shown.erase(model.shown.begin() + model.index_of(id));
      } else if (op == 3 && !model.shown.empty()) {  // move
        uint64_t id = model.shown[random() % model.shown.size()].id;
        const bool relative = random() % 2 == 0;
        ban_entry_ex b = model.shown[static_cast<size_t>(model.index_of(id))];
        // Worked out before the erase, as move() does: the old index is counted with the entry
        // present, the insertion with it gone.
        int32_t target = relative ? std::max(0, model.index_of(id) + position) : position;
        // Has to happen before the call to move(), which overwrites `id` with the new temporary
        // one.
        model.shown.erase(model.shown.begin() + model.index_of(id));
        ASSERT_TRUE(s.move(id, position, relative));
        b.id = id;
        model.next_id--;
        model.insert(b, target);
      } else if (op == 4) {  // the same server data again: the edits stay
        s.refill(server);
      } else if (op == 5 && random() % 4 == 0) {
        // The second draw lets through about one step in 24, so edits usually pile up over many
        // steps before they are dropped.
        s.reset();
        // `next_id` is not set back, which checks that numbering goes on after a reset.
        model.shown.assign(server.begin(), server.end());
      }
      // Comparing ids in order also catches an entry that a refill put back in the wrong slot.
      std::vector<ban_entry_ex> seen = s.visible();
      ASSERT_EQ(seen.size(), model.shown.size()) << "round " << round << " step " << step;
      for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].id, model.shown[i].id) << "round " << round << " step " << step << " at " << i;
        ASSERT_EQ(seen[i].entry.nick, model.shown[i].entry.nick);
      }
    }
  }
}

std::unique_ptr<oplist_snapshot> filled_oplist(const oplist_map& server) {
  auto s = std::make_unique<oplist_snapshot>(1, snapshot_kind_oplist, "R1", 0);
  s->refill(server);
  return s;
}

TEST(oplist_snapshot, removal_then_set_is_a_change_and_reset_brings_back_the_server_role) {
  auto held = filled_oplist({{"Bob", 2}, {"carol", 3}});
  auto& s = *held;
  // The server's "Bob" is stored as "bob", so any spelling finds it.
  s.remove("BOB");
  EXPECT_FALSE(s.role_of("bob"));
  s.set("bob", 4);
  EXPECT_EQ(s.role_of("bob"), 4);
  // The server has bob, so setting him after the removal is a change of role and not an addition.
  EXPECT_FALSE(s.edits.at("bob").is_new);
  s.remove("nobody");
  EXPECT_TRUE(s.edits.at("nobody").removed);
  EXPECT_TRUE(s.edits.at("nobody").is_new);
  // Bob returns with the role 2 saved by his removal. The removal of "nobody" was marked new, so
  // it brings no entry back.
  s.restore();
  EXPECT_EQ(s.visible(), (std::vector<oplist_entry>{{"bob", 2}, {"carol", 3}}));
}

TEST(oplist_snapshot, a_set_for_a_nick_the_server_lacks_is_new_until_the_server_has_it) {
  auto held = filled_oplist({{"carol", 3}});
  auto& s = *held;
  s.set("Dave", 1);
  EXPECT_TRUE(s.edits.at("dave").is_new);
  // Now the server has dave with role 2. The edit stops being new, but its role 1 still wins in
  // reads.
  s.refill({{"carol", 3}, {"dave", 2}});
  EXPECT_FALSE(s.edits.at("dave").is_new);
  EXPECT_EQ(s.role_of("dave"), 1);
}

TEST(oplist_snapshot, random_edits_with_refills_match_a_model) {
  std::mt19937 random(42);
  // Mixed case on purpose: the snapshot gets the names as written, while the model's keys are
  // lower-cased.
  const std::vector<std::string> names = {"ann", "Bob", "cat", "DAN", "eve", "fay"};
  for (int round = 0; round < 200; ++round) {
    oplist_map server;
    for (const std::string& name : names)
      if (random() % 2) server[to_lower_ascii(name)] = static_cast<int32_t>(random() % 5);
    auto held = filled_oplist(server);
    auto& s = *held;
    std::map<std::string, std::optional<int32_t>> edits;  // nullopt: removed
    for (int step = 0; step < 25; ++step) {
      const std::string& name = names[random() % names.size()];
      const uint32_t op = random() % 5;
      if (op < 2) {
        int32_t role = static_cast<int32_t>(random() % 5);
        s.set(name, role);
        edits[to_lower_ascii(name)] = role;
      } else if (op == 2) {
        s.remove(name);
        edits[to_lower_ascii(name)] = std::nullopt;
      } else if (op == 3) {
        if (random() % 2) {  // another console changed the server's list meanwhile
          // Changed only right before the refill below, so `server` always equals the list the
          // snapshot last copied. The model relies on that.
          server[to_lower_ascii(names[random() % names.size()])] = static_cast<int32_t>(random() % 5);
        }
        s.refill(server);
      } else if (random() % 3 == 0) {
        s.restore();
        edits.clear();
      }
      std::map<std::string, int32_t> expected;
      if (s.filled) {
        // The server's list as last copied, with the edits laid over it.
        for (const auto& [nick, role] : server) expected[nick] = role;
      }
      for (const auto& [nick, role] : edits) {
        if (role) {
          expected[nick] = *role;
        } else {
          expected.erase(nick);
        }
      }
      // Both sides are in nick order because both come from a map sorted by nick.
      std::vector<oplist_entry> want;
      for (const auto& [nick, role] : expected) want.emplace_back(nick, role);
      // Entries added by a set show the set role; an entry the server lacks that a set never touched
      // is not shown. Both come out of the model above.
      ASSERT_EQ(s.visible(), want) << "round " << round << " step " << step;
    }
  }
}

TEST(profile_snapshot, only_changed_skips_the_current_value_and_reads_show_the_edits) {
  profile_snapshot s(1, snapshot_kind_profile, "R1", 0);
  s.data.email = "a@b.c";
  s.data.extensions = 7;
  // Without this `only_changed` would have no effect and both values below would become edits.
  s.filled = true;
  // "007" is parsed to 7 before the comparison, so it matches the stored number although the text
  // differs.
  s.set_fields({{control_profile_item::email, "a@b.c"}, {control_profile_item::extensions, "007"}}, true);
  EXPECT_TRUE(s.edits.empty());
  // Id 99 lies outside the range of profile items, so only the extensions edit is stored.
  s.set_fields({{control_profile_item::extensions, "9"}, {99, "ignored"}}, true);
  EXPECT_EQ(s.edits.size(), 1u);
  EXPECT_EQ(s.applied().extensions, 9u);
}

TEST(config_snapshot, unknown_keys_are_skipped_and_resend_marks_them) {
  config_snapshot s(1, snapshot_kind_config, "", 0);
  s.entries["port"] = config_entry{1, "port", "7000", 4, "7000"};
  s.filled = true;
  // Neither pair leaves an edit: "port" already has this value and "nope" has no entry.
  s.set_values({{"port", "7000"}, {"nope", "1"}}, true);
  EXPECT_TRUE(s.edits.empty());
  s.set_values({{"port", "7001"}}, true);
  std::vector<config_value> read{{0, "port", "", 0}, {0, "nope", "", 0}};
  // The pending "7001" must win over the entry's "7000", while the unknown key is marked by its
  // flags alone.
  s.get_values(read);
  EXPECT_EQ(read[0].value, "7001");
  EXPECT_EQ(read[1].flags, 1u);
  std::vector<config_value> again{{0, "port", "", 0}, {0, "nope", "", 0}};
  s.resend_values(again);
  EXPECT_EQ(again[0].value, "7000");
  EXPECT_EQ(again[1].flags, 1u);
  // Resending replaced the pending "7001" with the server's value and kept it as an edit, although
  // it equals the entry.
  EXPECT_EQ(s.edits.at("port").value, "7000");
}

}  // namespace
}  // namespace pls::client
