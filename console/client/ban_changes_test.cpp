#include "console/client/ban_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace pls::client {
namespace {

ban_entry_ex ban(uint64_t id, const std::string& nick) {
  ban_entry_ex b;
  b.id = id;
  b.entry.nick = nick;
  return b;
}

ban_change change(uint32_t position, uint64_t id, const std::string& nick) { return {position, 0, ban(id, nick)}; }

std::string nicks(const banlist& list) {
  std::string out;
  for (const ban_entry_ex& b : list) out += b.entry.nick;
  return out;
}

TEST(ban_changes, removals_replacements_and_insertions_land_where_the_server_put_them) {
  struct row {
    const char* what;
    std::vector<uint64_t> removed;
    std::vector<ban_change> changed;  // in order of position
    std::string after;
  };
  const row rows[] = {
      {"nothing", {}, {}, "abc"},
      {"a removal", {2}, {}, "ac"},
      {"an unknown removal", {9}, {}, "abc"},
      {"a replacement stays in place", {}, {change(0, 3, "C")}, "abC"},
      {"an insertion at the top", {}, {change(0, 7, "x")}, "xabc"},
      {"two at one position: the later goes first", {}, {change(1, 7, "x"), change(1, 8, "y")}, "ayxbc"},
      {"insertions walking down", {}, {change(1, 7, "x"), change(3, 8, "y")}, "axbyc"},
      {"past the end appends", {}, {change(9, 7, "x"), change(9, 8, "y")}, "abcxy"},
      {"after a removal", {1}, {change(1, 7, "x")}, "bxc"},
      {"an id twice: the second replaces the first", {}, {change(0, 7, "x"), change(2, 7, "y")}, "yabc"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    banlist list{ban(1, "a"), ban(2, "b"), ban(3, "c")};
    apply_ban_changes(list, r.removed, r.changed);
    EXPECT_EQ(nicks(list), r.after);
  }
}

// A server's 100,000 changes cost steps in proportion to the list and the change, not their product.
TEST(ban_changes, a_hundred_thousand_changes_take_linear_steps) {
  constexpr size_t n = 100000;
  banlist list;
  for (size_t i = 0; i < n; ++i) list.push_back(ban(i + 1, "old"));
  std::vector<ban_change> changed;
  std::vector<uint64_t> removed;
  for (size_t i = 0; i < n; ++i) {
    changed.push_back(change(static_cast<uint32_t>(2 * i), n + i + 1, "new"));
    if (i % 2 == 0) removed.push_back(i + 1);
  }
  const size_t steps = apply_ban_changes(list, removed, changed);
  EXPECT_LE(steps, 4 * n);
  EXPECT_EQ(list.size(), n + n / 2);
}

// The cache keeps its index across changes: change after change it holds what laying each change over a
// fresh copy of the list gives, including a list that names an id twice, and a clear.
TEST(ban_changes, the_cache_follows_change_after_change_as_a_fresh_copy_would) {
  struct step {
    bool cleared;
    std::vector<uint64_t> removed;
    std::vector<ban_change> changed;
  };
  const step steps[] = {
      {false, {}, {change(0, 1, "a"), change(1, 2, "b"), change(2, 3, "c")}},
      {false, {2}, {change(0, 4, "d"), change(9, 5, "e")}},
      {false, {1, 1, 9}, {change(1, 3, "C"), change(1, 6, "f")}},
      {false, {}, {change(0, 6, "F"), change(2, 7, "g"), change(2, 7, "G")}},
      {true, {}, {change(0, 8, "h")}},
      {false, {8}, {change(0, 8, "H"), change(0, 9, "i")}},
  };
  ban_cache cache;
  cache.assign({ban(5, "x"), ban(5, "y")});  // a forged list with one id twice
  banlist reference = cache.list;
  for (const step& st : steps) {
    if (st.cleared) reference.clear();
    apply_ban_changes(reference, st.removed, st.changed);
    EXPECT_TRUE(cache.apply(st.cleared, st.removed, st.changed, max_cached_bans));
    EXPECT_EQ(nicks(cache.list), nicks(reference));
    std::set<uint64_t> ids;
    for (const ban_entry_ex& b : cache.list) ids.insert(b.id);
    EXPECT_EQ(cache.index.size(), ids.size());
    for (const auto& [id, at] : cache.index) EXPECT_EQ(at->id, id);
  }
}

// A change that takes the list past the limit is reported; one that reaches it exactly, or replaces
// entries without adding, is not.
TEST(ban_changes, the_cache_reports_a_change_that_takes_it_past_its_limit) {
  ban_cache cache;
  EXPECT_TRUE(cache.apply(false, {}, {change(0, 1, "a"), change(0, 2, "b"), change(0, 3, "c")}, 3));
  EXPECT_TRUE(cache.apply(false, {}, {change(0, 1, "A"), change(0, 2, "B")}, 3));
  EXPECT_TRUE(cache.apply(false, {1}, {change(0, 4, "d")}, 3));
  EXPECT_FALSE(cache.apply(false, {}, {change(0, 5, "e")}, 3));
  EXPECT_TRUE(cache.apply(true, {}, {change(0, 6, "f")}, 3));
  EXPECT_EQ(nicks(cache.list), "f");
}

}  // namespace
}  // namespace pls::client
