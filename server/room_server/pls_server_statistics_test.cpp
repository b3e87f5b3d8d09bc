/*
 * Checks the daily figures of a started room against a calendar set by hand: the roll-over at the
 * day's end, the running average of visitors, the leading operators and the sentence made from
 * them. Each test gets a fresh fixture with the Lobby started, and touches the room inside the
 * server's lock. Time moves only when a test sets the calendar, so the second on which a day ends
 * can be hit exactly.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/utils.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"
#include "server/testing/room_server_testutil.h"

namespace pls {

namespace {

// The calendar second at which the room starts; the boundary tests count from it.
constexpr int64_t start_calendar = 1700000000;

class statistics_test : public ::testing::Test {
 protected:
  // The clock must be set before SetUp starts the room, because the room's first day_end is taken
  // from it.
  statistics_test() { clock_set_manual(1000000, start_calendar); }
  ~statistics_test() override {
    // The server goes first, so that it never runs on with the clock switched back under it.
    fixture_.reset();
    clock_set_real();
  }
  void SetUp() override {
    fixture_ = std::make_unique<room_server_fixture>("Lobby");
    id_ = fixture_->start_room("Lobby");
  }
  pls_server& server() { return fixture_->server(); }
  // Dereferences without a check, so it is for use only while the Lobby is started, and under the
  // lock.
  server_room& room() { return *server().find_room(id_); }

  std::unique_ptr<room_server_fixture> fixture_;
  int32_t id_ = 0;
};

// A room's state before one roll-over and what it must be after; visitors_kept tells whether the
// visitor keys survive it.
struct roll_row {
  int32_t days_before, average_before, visitors;
  int32_t days_after, average_after;
  bool visitors_kept;
};

TEST_F(statistics_test, the_daily_roll_over_counts_days_and_keeps_a_running_average) {
  const roll_row rows[] = {
      {-1, 0, 7, 0, 0, true},   // the start's partial day counts no day and keeps its visitors
      {0, 0, 7, 1, 7, false},   // the first full day sets the average
      {2, 10, 4, 3, 8, false},  // 10 + (4 - 10) / 3
      {2, 10, 5, 3, 9, false},  // -5 / 3 truncates toward zero
      {3, 8, 20, 4, 11, false},
  };
  for (const roll_row& row : rows) {
    server().locked([&] {
      server_room& r = room();
      r.days = row.days_before;
      r.average_visitors = row.average_before;
      r.member_keys.clear();
      for (int k = 0; k < row.visitors; ++k) r.member_keys.insert("U" + std::to_string(k));
      // One second past the day's end is the least that makes the roll-over act. The last row then
      // gives 8 + (20 - 8) / 4 = 11.
      r.day_end = calendar_now() - 1;
      server().roll_daily_stats(id_);
      EXPECT_EQ(r.days, row.days_after) << row.days_before << " " << row.visitors;
      EXPECT_EQ(r.average_visitors, row.average_after) << row.days_before << " " << row.visitors;
      EXPECT_EQ(r.member_keys.size(), row.visitors_kept ? static_cast<size_t>(row.visitors) : 0u);
    });
  }
}

TEST_F(statistics_test, the_day_ends_at_local_midnight_and_empties_todays_counters_only) {
  server().locked([&] {
    server_room& r = room();
    EXPECT_EQ(r.day_end, start_calendar) << "the first day ends at the start";
    server().record_ban(id_, "Ann");
    EXPECT_EQ(r.days, -1) << "the start's own second rolls nothing over";
    clock_set_calendar(start_calendar + 1);
    server().record_ban(id_, "Ann");
    EXPECT_EQ(r.days, 0);
    EXPECT_EQ(r.bans.today, 1u) << "the first roll-over emptied the start's second";
    int64_t midnight = r.day_end;
    EXPECT_EQ(midnight, next_midnight());
    EXPECT_GT(midnight, calendar_now());
    // The bound is 25 hours rather than 24 because a local day on which the clocks go back is that
    // long.
    EXPECT_LE(midnight - calendar_now(), 25 * 3600);
    server().record_disable(id_, "Bob");
    // The single visitor of this first full day, which makes the average 1 after the next
    // roll-over.
    r.member_keys.insert("ANN");

    clock_set_calendar(midnight);
    server().roll_daily_stats(id_);
    EXPECT_EQ(r.bans.today, 1u) << "midnight itself still belongs to the day";

    clock_set_calendar(midnight + 1);
    server().roll_daily_stats(id_);
    EXPECT_EQ(r.days, 1);
    EXPECT_EQ(r.average_visitors, 1);
    EXPECT_EQ(r.bans.today, 0u);
    EXPECT_EQ(r.disables.today, 0u);
    EXPECT_EQ(r.bans.total, 2u);
    EXPECT_EQ(r.disables.total, 1u);
    EXPECT_TRUE(r.bans.top.empty());
    EXPECT_TRUE(r.bans.by_operator.empty());
    EXPECT_GT(r.day_end, midnight);
  });
}

TEST_F(statistics_test, the_daily_text_names_the_leading_operators_with_their_current_roles) {
  server().locked([&] {
    room_entry* entry = fixture_->rooms().find_room("Lobby");
    entry->roles->set_op({"bob", ROLE_OWNER});
    entry->roles->set_op({"ann", ROLE_OPERATOR});
    server_room& r = room();
    server().roll_daily_stats(id_);
    // Totals from earlier days: three bans and one disable on top of them give the 10 and 4 in the
    // text.
    r.bans.total = 7;
    r.disables.total = 3;
    for (int k = 0; k < 3; ++k) server().record_ban(id_, "Bob");
    server().record_disable(id_, "ANN");
    EXPECT_EQ(server().daily_stats_text(r),
              "This room has banned 3 users and temporarily disabled 1 users today (10 / 4 total).  The owner bob has "
              "banned the most users [3] and the operator ann has temporarily disabled the most users [1]");
    entry->roles->remove_op("ann");
    EXPECT_NE(server().daily_stats_text(r).find("the user ann has temporarily disabled"), std::string::npos)
        << "the role is read when the text is made";
  });
}

TEST_F(statistics_test, a_draw_keeps_the_earlier_leader_and_a_day_without_bans_names_only_the_disabler) {
  server().locked([&] {
    server_room& r = room();
    server().roll_daily_stats(id_);
    EXPECT_EQ(server().daily_stats_text(r),
              "This room has banned 0 users and temporarily disabled 0 users today (0 / 0 total).");
    // Carl leads with 1 and dora draws level, which changes nothing; her second makes her leader
    // with 2, and carl's second only draws level again.
    server().record_disable(id_, "Carl");
    server().record_disable(id_, "dora");
    server().record_disable(id_, "Dora");
    server().record_disable(id_, "carl");
    EXPECT_EQ(r.disables.top, "dora");
    EXPECT_EQ(server().daily_stats_text(r),
              "This room has banned 0 users and temporarily disabled 4 users today (0 / 4 total).  The user dora has "
              "temporarily disabled the most users [2]");
  });
}

TEST_F(statistics_test, unknown_rooms_are_ignored) {
  server().locked([&] {
    // The Lobby is the one room started, so the next id belongs to none, and each call has to
    // return before it touches a room.
    server().record_ban(id_ + 1, "ann");
    server().record_disable(id_ + 1, "ann");
    server().roll_daily_stats(id_ + 1);
    EXPECT_EQ(room().bans.total, 0u);
  });
}

}  // namespace

}  // namespace pls
