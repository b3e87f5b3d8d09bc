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
  while (waiting.take(cid, request)) out.emplace_back(cid, request);
  return out;
}

TEST(waiting_requests, sessions_take_turns_and_each_keeps_its_order) {
  waiting_requests waiting({.per_session = 100, .total = 1000});
  for (const auto& [cid, request] :
       std::vector<std::pair<uint64_t, std::string>>{{7, "a1"}, {7, "a2"}, {7, "a3"}, {3, "b1"}, {9, "c1"}, {3, "b2"}})
    EXPECT_TRUE(waiting.add(cid, request).empty());
  EXPECT_EQ(waiting.bytes(), 12u);
  const std::vector<std::pair<uint64_t, std::string>> expected = {{7, "a1"}, {3, "b1"}, {9, "c1"},
                                                                  {7, "a2"}, {3, "b2"}, {7, "a3"}};
  EXPECT_EQ(take_all(waiting), expected);
  EXPECT_TRUE(waiting.empty());
  EXPECT_EQ(waiting.bytes(), 0u);
}

TEST(waiting_requests, a_session_over_its_own_bound_is_closed_and_its_requests_go) {
  waiting_requests waiting({.per_session = 10, .total = 1000});
  EXPECT_TRUE(waiting.add(1, std::string(6, 'x')).empty());
  EXPECT_TRUE(waiting.add(2, std::string(10, 'y')).empty()) << "exactly at the bound";
  EXPECT_EQ(waiting.add(1, std::string(5, 'x')), std::vector<uint64_t>{1});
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
    waiting.add(1, std::string(40, 'a'));
    waiting.add(2, std::string(30, 'b'));
    waiting.add(3, std::string(20, 'c'));
    EXPECT_EQ(waiting.add(9, std::string(r.newcomer, 'n')), r.closed) << r.name;
    std::vector<uint64_t> left;
    for (const auto& [cid, request] : take_all(waiting)) left.push_back(cid);
    EXPECT_EQ(left, r.waiting) << r.name;
  }
}

TEST(waiting_requests, a_dropped_session_loses_its_turn) {
  waiting_requests waiting({.per_session = 100, .total = 100});
  waiting.add(1, "x");
  waiting.add(2, "y");
  waiting.drop(1);
  waiting.drop(5);  // unknown: nothing
  EXPECT_EQ(take_all(waiting), (std::vector<std::pair<uint64_t, std::string>>{{2, "y"}}));
}

}  // namespace
}  // namespace pls
