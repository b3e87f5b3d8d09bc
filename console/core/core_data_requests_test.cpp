// The views' data requests through the real GUI engine, against a whole server, over a remote
// full-control session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "console/client/sdk.h"
#include "console/core/ban_expiry.h"
#include "console/core/core_module.h"
#include "console/engine/testing/core_module_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/shell/request_codes.h"
#include "engine/net_testutil.h"
#include "engine/utils.h"

namespace pls {
namespace {

using testing::core_module_test;

// Each test starts a console with its local session and then opens a remote one, whose id is kept
// in id_. Requests go through the engine as a view would send them, and what the console posts is
// collected in heard.
class core_data : public core_module_test {
 protected:
  void SetUp() override {
    core_module_test::SetUp();
    start_console();
    // The remote session is opened only after the local login has been announced, so that login
    // cannot be mistaken for the remote one.
    ASSERT_GE(wait_for(3136), 0);  // the local session is in
    id_ = open_remote(false);
    ASSERT_GE(id_, 0);
  }
  CParamBag room_request(int, const std::string& room = "Lobby", int32_t id = -2) {
    CParamBag bag;
    // -2 stands for the fixture's own session, because -1 is a value that the tests send on
    // purpose.
    bag.Set(CParamValue(1, id == -2 ? id_ : id));
    bag.Set(CParamValue(2, room));
    return bag;
  }
  // Sends the request until its data is there (a first one asks the server and answers 16).
  CParamBag until_answered(int code, const CParamBag& bag) {
    CParamBag answer;
    wait_until(
        [&] {
          // The server's answer only gets through while messages are pumped, so each round pumps
          // before it asks again.
          pump();
          answer = request(code, bag);
          // An answer without key 255 also ends the wait; a successful server configuration get
          // has none.
          return answer.Get(255).GetInt() != client::sdk_data_requested;
        },
        20000);
    return answer;
  }
  int32_t id_ = -1;
};

TEST_F(core_data, server_configuration_pairs_come_in_request_order) {
  CParamBag ask;
  ask.Set(CParamValue(1, "server_port"));
  ask.Set(CParamValue(2, "interface"));  // its value is the server's own form
  const CParamBag answer = until_answered(REQ_GET_SERVER_CONFIG, ask);
  // Two names give four keys, as each name is followed by its value.
  EXPECT_EQ(answer.GetCount(), 4u);
  EXPECT_EQ(answer.Get(1).GetString(), "server_port");
  EXPECT_EQ(answer.Get(2).GetString(), std::to_string(main_port_));
  EXPECT_EQ(answer.Get(3).GetString(), "interface");
}

TEST_F(core_data, the_popup_setting_alone_is_answered_and_committed_from_the_console_settings) {
  CParamBag ask = room_request(REQ_GET_ROOM_CONFIG);
  ask.Set(CParamValue(3, uint8_t{0}));
  // Key 4 is the first name, after session, room and refresh flag. In the answer the pairs start
  // at key 3, because the flag is gone.
  ask.Set(CParamValue(4, "show_popup_notification"));
  const CParamBag answer = until_answered(REQ_GET_ROOM_CONFIG, ask);
  // Session, room, name, value and result.
  EXPECT_EQ(answer.GetCount(), 5u);
  EXPECT_EQ(answer.Get(1).GetInt(), id_);
  EXPECT_EQ(answer.Get(2).GetString(), "Lobby");
  EXPECT_EQ(answer.Get(3).GetString(), "show_popup_notification");
  EXPECT_EQ(answer.Get(4).GetString(), "");
  EXPECT_EQ(answer.Get(5).GetInt(), 0);
  // A missing key would read as 0 too; the length of 4 shows that a 32-bit result is really there.
  EXPECT_EQ(answer.Get(5).GetLength(), 4u);

  CParamBag set = room_request(REQ_SET_ROOM_CONFIG);
  set.Set(CParamValue(3, "show_popup_notification"));
  set.Set(CParamValue(4, "on"));
  const CParamBag committed = request(REQ_SET_ROOM_CONFIG, set);
  EXPECT_EQ(committed.GetCount(), 1u);  // the commit of an empty list answers with its result alone
  // Only its presence is checked, since the value depends on what the snapshot says to a commit
  // without changes.
  EXPECT_TRUE(committed.Get(255).GetLength());
  CParamBag popup;
  popup.Set(CParamValue(1, uint8_t{3}));
  popup.Set(CParamValue(2, "Lobby"));
  // The query gives the stored text "on" back as the byte 1.
  EXPECT_EQ(query(QUERY_POPUP_NOTIFICATION, popup).Get(3).GetByte(), 1);
}

// A set that the snapshot refuses (here: the last commit not answered yet) still answers with its result,
// so the page that sent it stops waiting. The server may answer the first commit before the second set
// comes; the pair is tried until the second meets the pending commit.
TEST_F(core_data, a_refused_set_answers_with_its_result) {
  struct set_case {
    int get_code, set_code, first_pair_key;
    std::string room, name;
  } cases[] = {{REQ_GET_ROOM_CONFIG, REQ_SET_ROOM_CONFIG, 3, "Lobby", "talk_time_limit"},
               {REQ_GET_SERVER_CONFIG, REQ_SET_SERVER_CONFIG, 1, "", "log_level"}};
  for (const set_case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty room name selects the server configuration, whose requests carry neither session
    // nor room.
    CParamBag ask = c.room.empty() ? CParamBag() : room_request(c.get_code, c.room);
    if (!c.room.empty()) ask.Set(CParamValue(3, uint8_t{0}));
    // For the room the name goes to key 3 + 1 = 4, behind the refresh flag; for the server it
    // stays at key 1.
    ask.Set(CParamValue(c.first_pair_key + (c.room.empty() ? 0 : 1), c.name));
    until_answered(c.get_code, ask);
    bool met_pending = false;
    for (int attempt = 0; attempt < 50 && !met_pending; ++attempt) {
      CParamBag answers[2];
      // Both sets are sent without pumping between them, which gives the second a good chance to
      // meet the first one's pending commit.
      for (int n = 0; n < 2; ++n) {
        CParamBag set = c.room.empty() ? CParamBag() : room_request(c.set_code, c.room);
        set.Set(CParamValue(c.first_pair_key, c.name));
        // Runs through 2, 3, 4 and over again: attempt 0 sends 2 and 3, attempt 1 sends 4 and 2.
        // Each set thus differs from the one before it and is a real change.
        set.Set(CParamValue(c.first_pair_key + 1, std::to_string(2 + (attempt * 2 + n) % 3)));
        answers[n] = request(c.set_code, set);
      }
      const CParamBag& second = answers[1];
      // A server commit that was accepted answers with key 1 alone, so a single key counts as a
      // result there; a refusal comes under key 255.
      const bool has_result = second.Get(255).GetKey() != -1 || (c.room.empty() && second.GetCount() == 1);
      ASSERT_TRUE(has_result) << "attempt " << attempt << ": the answer holds " << second.GetCount() << " keys";
      met_pending = second.Get(255).GetInt() == client::sdk_commit_pending;
      // Sends sets without pairs until the pending commit has been answered. Otherwise the first
      // set of the next attempt would already be refused.
      wait_until(
          [&] {
            pump();
            return request(c.set_code, c.room.empty() ? CParamBag() : room_request(c.set_code, c.room))
                       .Get(255)
                       .GetInt() != client::sdk_commit_pending;
          },
          20000);
    }
    EXPECT_TRUE(met_pending);
  }
}

TEST_F(core_data, op_list_fetched_edited_and_committed_reaches_the_server) {
  // The server takes an op-list commit only for a room that is not offline, and nothing signs Lobby on
  // here: the room server's report that it is online stands in for the sign-on.
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  control().room_start_result("Lobby", lobby.start_counter, room_online, 0);
  // The record is a copy, so it is fetched again to see the state the report has set.
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  ASSERT_EQ(lobby.info.state, room_online);
  CParamBag get = room_request(REQ_GET_OPLIST);
  get.Set(CParamValue(3, uint8_t{0}));
  // The position is taken before the request, so that the wait finds only notifications posted
  // after it, even one that arrives quickly.
  const size_t from = heard.size();
  // The first get finds an empty slot: it asks the server and answers 16 with no entries. The data
  // then comes with 3178, and the same request repeated is served from the slot with the same
  // number of entries.
  const CParamBag first = request(REQ_GET_OPLIST, get);
  EXPECT_EQ(first.Get(255).GetInt(), client::sdk_data_requested);
  EXPECT_EQ(first.Get(3).GetInt(), 0);
  const int filled = wait_for(3178, from);
  ASSERT_GE(filled, 0);
  EXPECT_EQ(heard[filled].bag.Get(255).GetInt(), 0);
  EXPECT_EQ(heard[filled].bag.Get(2).GetString(), "Lobby");
  const CParamBag again = request(REQ_GET_OPLIST, get);
  EXPECT_EQ(again.Get(255).GetInt(), 0);
  EXPECT_EQ(again.Get(3).GetInt(), heard[filled].bag.Get(3).GetInt());

  CParamBag add = room_request(REQ_OPLIST_ADD);
  add.Set(CParamValue(3, "carol"));
  add.Set(CParamValue(4, int32_t{2}));
  // The add changes only the console's snapshot; the server learns of it with the REQ_SET_OPLIST
  // below.
  EXPECT_EQ(request(REQ_OPLIST_ADD, add).Get(255).GetInt(), 0);
  const size_t committed_from = heard.size();
  EXPECT_EQ(request(REQ_SET_OPLIST, room_request(REQ_SET_OPLIST)).Get(255).GetInt(), 0);
  // The answer above only says the commit was sent; the server's answer (3189) brings what it now holds.
  ASSERT_GE(wait_for(3189, committed_from), 0);
  std::vector<oplist_record> on_server;
  control().get_oplist_entries("Lobby", on_server, 0, 100);
  EXPECT_TRUE(std::any_of(on_server.begin(), on_server.end(),
                          [](const oplist_record& e) { return to_upper_ascii(e.nick) == "CAROL" && e.role == 2; }));
  // With the refresh flag at 0 the slot could answer with the console's own edit, which would
  // prove nothing about the server.
  get.Set(CParamValue(3, uint8_t{1}));
  const size_t before_refresh = heard.size();
  CParamBag list = request(REQ_GET_OPLIST, get);
  if (list.Get(255).GetInt() == client::sdk_data_requested) {
    const int at = wait_for(3178, before_refresh);
    ASSERT_GE(at, 0);
    // The notification has the same layout as a direct answer, so the checks below serve both.
    list = heard[at].bag;
  }
  EXPECT_EQ(list.Get(255).GetInt(), 0);
  bool named = false;
  // Entries are pairs from key 4 on: entry 0 has its nick in key 4 and its role in key 5, entry 1
  // in keys 6 and 7.
  for (int j = 0; j < list.Get(3).GetInt(); ++j)
    named = named || (list.Get(4 + 2 * j).GetString() == "carol" && list.Get(5 + 2 * j).GetInt() == 2);
  EXPECT_TRUE(named);
}

TEST_F(core_data, an_edit_for_another_room_empties_the_slot) {
  CParamBag get = room_request(REQ_GET_OPLIST);
  until_answered(REQ_GET_OPLIST, get);
  const int before = CoreModuleSnapshotCount();
  // The slot holds the op list of Lobby. An edit that names another room fails and also drops that
  // snapshot, hence one fewer below.
  CParamBag add = room_request(REQ_OPLIST_ADD, "Elsewhere");
  add.Set(CParamValue(3, "carol"));
  add.Set(CParamValue(4, int32_t{2}));
  EXPECT_EQ(request(REQ_OPLIST_ADD, add).Get(255).GetInt(), client::sdk_failed);
  EXPECT_EQ(CoreModuleSnapshotCount(), before - 1);
}

TEST_F(core_data, requests_without_a_session_or_room_fail_and_leave_the_slots) {
  // Fills a slot first, so that the unchanged count at the end shows that nothing was released.
  until_answered(REQ_GET_ROOM_PROFILE, room_request(REQ_GET_ROOM_PROFILE));
  const int before = CoreModuleSnapshotCount();
  for (int code : {REQ_GET_ROOM_PROFILE, REQ_GET_OPLIST, REQ_GET_BANLIST, REQ_SET_ROOM_PROFILE, REQ_OPLIST_ADD,
                   REQ_BANLIST_REMOVE, REQ_CHANGE_EMAIL_PASSWORD}) {
    SCOPED_TRACE(code);
    // Session -1 and an empty room name are each enough to be refused on their own.
    EXPECT_EQ(request(code, room_request(code, "Lobby", -1)).Get(255).GetInt(), client::sdk_failed);
    EXPECT_EQ(request(code, room_request(code, "")).Get(255).GetInt(), client::sdk_failed);
  }
  EXPECT_EQ(CoreModuleSnapshotCount(), before);
}

TEST_F(core_data, bans_run_out_after_their_period_or_at_once_without_one) {
  // The ban list has to be in its slot before the adds, which do not fetch it themselves.
  until_answered(REQ_GET_BANLIST, room_request(REQ_GET_BANLIST));
  struct row {
    int32_t period;
    const char* nick;
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const row& r : {row{2, "fifteen"}, row{-1, "never"}}) {
    CParamBag add = room_request(REQ_BANLIST_ADD);
    // Key 3 is the id of the ban. The -1 sent here is replaced in the answer by the 64-bit id of
    // the new entry.
    add.Set(CParamValue(3, int64_t{-1}));
    add.Set(CParamValue(4, r.nick));
    add.Set(CParamValue(5, uint8_t{1}));
    add.Set(CParamValue(6, r.period));
    add.Set(CParamValue(7, "10.0.0.1"));
    add.Set(CParamValue(8, "255.255.255.255"));
    const CParamBag answer = request(REQ_BANLIST_ADD, add);
    EXPECT_EQ(answer.Get(255).GetInt(), 0) << r.nick;
    EXPECT_EQ(answer.Get(3).GetLength(), 8u);
  }
  CParamBag get = room_request(REQ_GET_BANLIST);
  // The bans were never committed; the list is read back from the edited snapshot, so it is there
  // at once.
  const CParamBag list = request(REQ_GET_BANLIST, get);
  ASSERT_EQ(list.Get(255).GetInt(), 0);
  const int32_t count = list.Get(3).GetInt();
  int found = 0;
  for (int j = 0; j < count; ++j) {
    // Each ban takes seven keys from key 4 on. Entry 0 has its nick in key 5 and its expiry in key
    // 8, entry 1 in keys 12 and 15.
    const int b = 4 + 7 * j;
    const std::string nick = list.Get(b + 1).GetString();
    // The bag holds the time in 32 bits; going through uint32_t keeps times after January 2038
    // from turning negative.
    const int64_t expiry = static_cast<uint32_t>(list.Get(b + 4).GetInt());
    if (nick == "fifteen") {
      // The console reads the clock itself, a little after now was taken, so a few seconds of
      // difference are allowed.
      EXPECT_NEAR(expiry, BanExpiryTime(now, 2), 5);
      // Period 2 has to last longer than 14 days, which is 1209600 seconds.
      EXPECT_GT(expiry, now + 14 * 86400);
      ++found;
    } else if (nick == "never") {
      // Period -1 gives a ban that runs out at the time it was added.
      EXPECT_NEAR(expiry, now, 5);
      ++found;
    }
  }
  // Without this count the loop would pass on an empty list.
  EXPECT_EQ(found, 2);
}

TEST_F(core_data, users_statistics_and_server_state_answer_at_once_or_by_notification) {
  CParamBag users;
  users.Set(CParamValue(1, id_));
  users.Set(CParamValue(2, "Elsewhere"));  // not read: the room is key 3
  users.Set(CParamValue(3, "Lobby"));
  size_t from = heard.size();
  CParamBag answer = request(REQ_GET_USER_LIST, users);
  // Key 4 is missing while the server is still being asked; the users then come with 3215.
  if (!answer.Get(4).GetLength()) {
    const int at = wait_for(3215, from);
    ASSERT_GE(at, 0);
    EXPECT_EQ(heard[at].bag.Get(3).GetString(), "Lobby");
    EXPECT_EQ(heard[at].bag.Get(4).GetInt(), 0);
  } else {
    EXPECT_EQ(answer.Get(4).GetInt(), 0);
  }

  struct live {
    int request;
    int notification;
    int filled_key;
  };
  // Both requests take the same path in the console and differ in the notification that brings
  // late data and in the key that shows it was filled in.
  for (const live& l : {live{REQ_GET_STATISTICS, 3225, 12}, live{REQ_GET_SERVER_STATE, 3230, 15}}) {
    SCOPED_TRACE(l.request);
    CParamBag ask = room_request(l.request, "");
    from = heard.size();
    answer = request(l.request, ask);
    // No result in the answer means that the snapshot was still being filled, so the checks go to
    // the notification's bag.
    if (!answer.Get(255).GetLength()) {
      const int at = wait_for(l.notification, from);
      ASSERT_GE(at, 0);
      answer = heard[at].bag;
    }
    EXPECT_EQ(answer.Get(255).GetInt(), 0);
    EXPECT_TRUE(answer.Get(l.filled_key).GetLength());
  }
  // The server state needs the session alone, so the request has no room key this time.
  CParamBag state;
  state.Set(CParamValue(1, id_));
  from = heard.size();
  answer = request(REQ_GET_SERVER_STATE, state);
  if (!answer.Get(255).GetLength()) answer = heard[wait_for(3230, from)].bag;
  // The port travels as a signed 16-bit value: 42001 would read as -23535 without the cast.
  EXPECT_EQ(static_cast<uint16_t>(answer.Get(4).GetShort()), main_port_);
}

}  // namespace
}  // namespace pls
