#include "engine/waiting_requests.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pls {
namespace {

std::vector<std::pair<uint64_t, std::string>> take_all(waiting_requests& waiting) {
  std::vector<std::pair<uint64_t, std::string>> out;
  uint64_t cid = 0;
  std::string request;
  while (waiting.take(cid, request, [](const std::string&) { return true; })) out.emplace_back(cid, request);
  return out;
}

TEST(waiting_requests, sessions_take_turns_and_each_keeps_its_order) {
  waiting_requests waiting({.per_session = 100, .total = 1000});
  for (const auto& [cid, request] :
       std::vector<std::pair<uint64_t, std::string>>{{7, "a1"}, {7, "a2"}, {7, "a3"}, {3, "b1"}, {9, "c1"}, {3, "b2"}})
    EXPECT_TRUE(waiting.add(cid, "", request).empty());
  EXPECT_EQ(waiting.bytes(), 12u);
  const std::vector<std::pair<uint64_t, std::string>> expected = {{7, "a1"}, {3, "b1"}, {9, "c1"},
                                                                  {7, "a2"}, {3, "b2"}, {7, "a3"}};
  EXPECT_EQ(take_all(waiting), expected);
  EXPECT_TRUE(waiting.empty());
  EXPECT_EQ(waiting.bytes(), 0u);
}

TEST(waiting_requests, a_session_over_its_own_bound_is_closed_and_its_requests_go) {
  waiting_requests waiting({.per_session = 10, .total = 1000});
  EXPECT_TRUE(waiting.add(1, "", std::string(6, 'x')).empty());
  EXPECT_TRUE(waiting.add(2, "", std::string(10, 'y')).empty()) << "exactly at the bound";
  EXPECT_EQ(waiting.add(1, "", std::string(5, 'x')), std::vector<uint64_t>{1});
  EXPECT_FALSE(waiting.holds(1));
  EXPECT_EQ(waiting.bytes(), 10u);
  EXPECT_EQ(take_all(waiting).size(), 1u);
}

TEST(waiting_requests, a_full_total_closes_the_sessions_holding_the_most) {
  struct row {
    const char* name;
    size_t newcomer;                // bytes of session 9's request
    std::vector<uint64_t> closed;   // as add reports them
    std::vector<uint64_t> waiting;  // the sessions left, in turn
  };
  // Sessions 1, 2, 3 hold 40, 30 and 20 of a total of 100.
  const std::vector<row> rows = {
      {"room left: nobody goes", 10, {}, {1, 2, 3, 9}},
      {"the largest makes room", 20, {1}, {2, 3, 9}},
      {"a newcomer as large as the largest: the older goes", 40, {1}, {2, 3, 9}},
      {"a newcomer larger than all goes itself", 45, {9}, {1, 2, 3}},
  };
  for (const row& r : rows) {
    waiting_requests waiting({.per_session = 80, .total = 100});
    waiting.add(1, "", std::string(40, 'a'));
    waiting.add(2, "", std::string(30, 'b'));
    waiting.add(3, "", std::string(20, 'c'));
    EXPECT_EQ(waiting.add(9, "", std::string(r.newcomer, 'n')), r.closed) << r.name;
    std::vector<uint64_t> left;
    for (const auto& [cid, request] : take_all(waiting)) left.push_back(cid);
    EXPECT_EQ(left, r.waiting) << r.name;
  }
}

// One room's crowd of sessions holds most of the total in small pieces; another room's one session waits
// with a larger request. Room is made from the crowd's room, never from the other room's session.
TEST(waiting_requests, a_full_total_is_made_room_for_by_the_tenant_holding_the_most) {
  struct row {
    const char* name;
    size_t newcomer;  // bytes of request 9's; 1-4 of tenant "a" hold 20 each, 5 of "b" 10, of 100
    const char* newcomer_tenant;
    std::vector<uint64_t> closed;  // as add reports them
  };
  const std::vector<row> rows = {
      {"another tenant's request pushes out the crowd's", 25, "b", {1}},
      {"one larger than any of the crowd's pushes out as many as it takes", 35, "b", {1, 2}},
      {"one that would make its own tenant the largest goes itself, and alone", 60, "b", {9}},
      {"the crowd's own newcomer larger than its others goes itself", 25, "a", {9}},
      {"the crowd's own newcomer as large as its largest: the older goes", 20, "a", {1}},
  };
  for (const row& r : rows) {
    waiting_requests waiting({.per_session = 80, .total = 100});
    for (uint64_t cid = 1; cid <= 4; ++cid) ASSERT_TRUE(waiting.add(cid, "a", std::string(20, 'a')).empty());
    ASSERT_TRUE(waiting.add(5, "b", std::string(10, 'b')).empty());
    EXPECT_EQ(waiting.add(9, r.newcomer_tenant, std::string(r.newcomer, 'n')), r.closed) << r.name;
    EXPECT_LE(waiting.bytes(), 100u) << r.name;
    EXPECT_TRUE(waiting.holds(5)) << r.name << ": the other tenant's session keeps its request";
  }
}

// A tenant that may not be served now lets the others' requests pass it, and keeps its own turns.
TEST(waiting_requests, a_tenant_held_back_lets_the_others_pass) {
  waiting_requests waiting({.per_session = 100, .total = 1000});
  waiting.add(1, "a", "a1");
  waiting.add(2, "a", "a2");
  waiting.add(3, "b", "b1");
  uint64_t cid = 0;
  std::string request;
  auto only_b = [](const std::string& tenant) { return tenant == "b"; };
  ASSERT_TRUE(waiting.take(cid, request, only_b));
  EXPECT_EQ(request, "b1");
  EXPECT_FALSE(waiting.take(cid, request, only_b));
  EXPECT_TRUE(waiting.tenant_waits("a"));
  EXPECT_FALSE(waiting.tenant_waits("b"));
  EXPECT_EQ(take_all(waiting), (std::vector<std::pair<uint64_t, std::string>>{{1, "a1"}, {2, "a2"}}));
  EXPECT_FALSE(waiting.tenant_waits("a"));
}

// A crowd whose queues hold unread answers asked first; a reader that holds nothing asked after it. The
// reader goes first, then the crowd in its own turn; a crowd alone is still served.
TEST(waiting_requests, a_session_that_holds_nothing_unread_goes_before_those_that_hold) {
  waiting_requests waiting({.per_session = 100, .total = 1000});
  for (uint64_t cid : {1, 2, 3}) waiting.add(cid, "lobby", "crowd" + std::to_string(cid));
  waiting.add(9, "lobby", "reader");
  waiting.add(2, "lobby", "crowd2 again");
  const auto crowd_holds = [](uint64_t cid) { return cid != 9; };
  const auto all = [](const std::string&) { return true; };
  std::vector<std::string> order;
  uint64_t cid = 0;
  std::string request;
  while (waiting.take(cid, request, all, crowd_holds)) order.push_back(request);
  EXPECT_EQ(order, (std::vector<std::string>{"reader", "crowd1", "crowd2", "crowd3", "crowd2 again"}));
  // A reader of a tenant held back does not pass: the others' turn goes on.
  waiting.add(9, "other", "reader");
  waiting.add(1, "lobby", "crowd1");
  ASSERT_TRUE(waiting.take(
      cid, request, [](const std::string& t) { return t == "lobby"; }, crowd_holds));
  EXPECT_EQ(request, "crowd1");
}

TEST(waiting_requests, a_dropped_session_loses_its_turn) {
  waiting_requests waiting({.per_session = 100, .total = 100});
  waiting.add(1, "", "x");
  waiting.add(2, "", "y");
  waiting.drop(1);
  waiting.drop(5);  // unknown: nothing
  EXPECT_EQ(take_all(waiting), (std::vector<std::pair<uint64_t, std::string>>{{2, "y"}}));
}

}  // namespace
}  // namespace pls
