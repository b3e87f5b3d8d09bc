/*
 * Checks the fair_share rule with small tables of tenants. A helper adds up the held bytes, counts
 * every tenant and only then asks for verdicts, because the share depends on how many take part; a
 * second test reads the share itself.
 */
#include "engine/fair_share.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pls {
namespace {

struct tenant {
  size_t held;
  bool waits;
};

// What the rule says of each tenant, one letter each: s served now, w waits its turn, c waits and its
// connections that held their queues fair_share::stall_ms without draining are closed.
std::string verdicts(size_t bound, size_t others, const std::vector<tenant>& tenants) {
  // Bytes of no tenant enter the sum alone: they can bring the total to the bound, yet leave the
  // share as it is.
  size_t total = others;
  for (const tenant& t : tenants) total += t.held;
  fair_share rule(bound, total);
  for (const tenant& t : tenants) rule.count(t.held, t.waits);
  std::string out;
  for (const tenant& t : tenants) {
    // At or past the bound, serving needs less than the share and closing needs more, so a tenant
    // exactly at its share gets neither and waits.
    EXPECT_FALSE(rule.may_serve(t.held) && rule.stalled(t.held)) << "served and closed at once";
    out += rule.may_serve(t.held) ? 's' : rule.stalled(t.held) ? 'c' : 'w';
  }
  return out;
}

TEST(fair_share, serves_holds_and_closes_each_tenant_by_its_share_of_the_bound) {
  struct row {
    const char* name;
    size_t bound;
    size_t others;  // bytes queued on connections of no tenant
    std::vector<tenant> tenants;
    const char* expected;
  };
  // The share is a whole-number division: in the last row the total is 91 against a bound of 90
  // and the share is 90 / 4 = 22, so 40 and 30 are closed while 20 and 1 are served.
  const std::vector<row> rows = {
      {"below the bound everyone is served, whatever one holds", 100, 0, {{90, false}, {0, true}}, "ss"},
      {"a tenant alone at the bound waits but is not over its share", 100, 0, {{100, false}}, "w"},
      {"a tenant alone over the bound is over its share", 100, 0, {{101, false}}, "c"},
      {"past the bound the tenant below its share is served, the one over it closed",
       100,
       0,
       {{20, false}, {90, false}},
       "sc"},
      {"a tenant exactly at its share waits and is not closed", 100, 0, {{50, false}, {60, false}}, "wc"},
      {"a tenant that only waits takes part in the share", 100, 0, {{40, false}, {70, false}, {0, true}}, "ccs"},
      {"a tenant holding nothing and not waiting leaves the share to the others",
       100,
       0,
       {{60, false}, {45, false}, {0, false}},
       "css"},
      {"twice the bound stops even a tenant below its share", 100, 0, {{10, false}, {190, false}}, "wc"},
      {"just under twice the bound it is served", 100, 0, {{10, false}, {189, false}}, "sc"},
      {"bytes of no tenant count in the sum, not in a share", 100, 150, {{30, false}, {20, true}}, "ww"},
      {"the bound's bytes of no tenant alone close no tenant", 100, 100, {{0, true}}, "s"},
      {"four tenants share a quarter each", 90, 0, {{40, false}, {20, false}, {30, false}, {1, true}}, "cscs"},
  };
  for (const row& r : rows) EXPECT_EQ(verdicts(r.bound, r.others, r.tenants), r.expected) << r.name;
}

TEST(fair_share, the_share_is_the_bound_over_the_tenants_that_hold_or_wait) {
  fair_share none(120, 0);
  EXPECT_EQ(none.share(), 120u) << "nobody takes part: the whole bound";
  fair_share three(120, 0);
  three.count(5, false);
  three.count(0, true);
  three.count(0, false);
  three.count(7, true);
  // The tenant with neither bytes nor answers waiting is left out, so 120 is divided by three.
  EXPECT_EQ(three.share(), 40u);
}

}  // namespace
}  // namespace pls
