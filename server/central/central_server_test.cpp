#include "server/central/central_server.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/process_random.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/central/central_events.h"
#include "server/central/central_host_testutil.h"
#include "server/central/central_server_session.h"
#include "server/central/host_resolver.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/server_manager.h"
#include "tools/central_standin/central_standin.h"

namespace pls {

namespace {

const uint32_t cookie[4] = {1, 2, 3, 4};

class central_client_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a manual clock, real time spent waiting for traffic does not count, so
    // next_attempt_ms() can be compared with clock_ms() to the millisecond.
    clock_set_manual(1000000);
    // Part of the client's state belongs to the process and not to a room (sign_on_slot() is
    // static), so it is reset before each test.
    central_server::reset_process_state();
    ASSERT_TRUE(standin.start());
  }
  void TearDown() override {
    // The rooms go before the clock returns to real time, so none of them sees the time jump.
    host.reset();
    clock_set_real();
  }

  // The host owns the room: the reference must not be used after host->remove_room(id) or
  // TearDown().
  central_server& room(int32_t id = 1, const std::string& name = "testroom", const std::string& password = "secret") {
    return host->add_room(id, name, password, "127.0.0.1", standin.auth_port(), profiles.get());
  }

  // Enables the room and runs steps until it is signed on (the traffic itself runs in real time).
  bool sign_on(central_server& c) {
    host->call([&] { c.enable(); });
    host->tick();
    return host->wait_until([&] { return c.signed_on(); });
  }

  int32_t stage_of(central_server& c) {
    int32_t s = -1;
    host->call([&] { s = c.session_stage(); });
    return s;
  }

  temp_folder folder;
  std::unique_ptr<profile_manager> profiles =
      std::make_unique<profile_manager>(folder.path(), nullptr, central_message::server_profile);
  central_standin standin;
  std::unique_ptr<central_host> host = std::make_unique<central_host>();
};

TEST_F(central_client_test, signs_on_and_caches_the_profile) {
  central_server& c = room();
  // Set before sign-on, so the port has to be announced as part of the sign-on itself.
  host->call([&] { c.update_port(6012); });
  ASSERT_TRUE(sign_on(c));
  EXPECT_TRUE(standin.wait_for_log("login check order ok credentials ok"));
  EXPECT_TRUE(standin.wait_for_log("port=6012"));
  EXPECT_TRUE(standin.wait_for_log("bos login cookie ok"));
  // The profile was asked for (no cached one), stored, and its hash differs from the directory's: sent back.
  EXPECT_TRUE(standin.wait_for_request(2, 3));
  EXPECT_TRUE(standin.wait_for_request(2, 1));
  // std::to_string gives decimal, so the text looked for is "envelope session=24149".
  EXPECT_TRUE(standin.wait_for_log("envelope session=" + std::to_string(0x5E55)));
  // The waits above come first, so the messages they name are already in the log when it is
  // searched for a wrong id.
  for (const auto& line : standin.log()) EXPECT_EQ(line.find("wrong session id"), std::string::npos) << line;
  central_host::room_event e;
  ASSERT_TRUE(host->wait_event(EV_CENTRAL_DATA, central_message::room_profile_changed, &e));
  EXPECT_EQ(e.body.get_field(0).get_string(), "testroom");
  ASSERT_TRUE(host->wait_event(EV_CENTRAL_DATA, central_message::server_profile, &e));
  EXPECT_EQ(e.body.get_field(3).get_string(), "admin@example.org");
  EXPECT_EQ(e.room_id, 1);
  EXPECT_EQ(profiles->size(), 1u);
  EXPECT_TRUE(path_exists(folder.file(profile_manager::file_name)));
  // -1 means no room holds the slot: a finished sign-on must give it back, or other rooms could
  // not start theirs.
  EXPECT_EQ(central_server::sign_on_slot(), -1);
  uint32_t limit = 0;
  std::string owners;
  host->call([&] {
    limit = c.get_user_limit();
    owners = c.auth_string();
  });
  EXPECT_EQ(limit, 500u);
  EXPECT_FALSE(owners.empty());
}

TEST_F(central_client_test, user_checks_filed_before_sign_on_go_out_after_it) {
  central_server& c = room();
  // Starts as true so that the false expected below can only come from the call, which reports
  // that the check was kept and not sent.
  bool sent = true;
  host->call([&] {
    sent = c.request_cookie_match(0x100000007ull, "Alice", 0, 0x0100007F, cookie);
    c.request_cookie_match(9, "mallory", 1, 0x0100007F, cookie);
  });
  EXPECT_FALSE(sent);
  // The check is filed as "mallory", so the refusal takes effect only if the nick is matched
  // without regard to case.
  standin.set_nick_refused("MALLORY", true);
  ASSERT_TRUE(sign_on(c));
  host->call([&] { c.send_delayed_cookie_requests(); });
  central_host::room_event e;
  // Each answer removes its pending check, so an empty list means both have been answered.
  ASSERT_TRUE(host->wait_until([&] { return c.cookie_requests().empty(); }));
  // The order of the two answers is not assumed: each event is recognised by its connection id,
  // then its nick and result (1 accepted, 0 refused) are checked.
  for (const auto& ev : host->events()) {
    if (ev.code != EV_CENTRAL_DATA || ev.body.id != central_message::user_check_result) continue;
    bool alice = ev.body.get_field(1).get_u64() == 0x100000007ull;
    EXPECT_EQ(ev.body.get_field(0).get_string(), alice ? "Alice" : "mallory");
    EXPECT_EQ(ev.body.get_field(2).get_u8(), alice ? 1 : 0);
  }
  EXPECT_TRUE(standin.wait_for_log("user check mallory refused"));
  // An answer for a connection that was never checked, or for another nick, continues nothing.
  host->clear_events();
  host->call([&] { c.request_cookie_match(11, "bob", 0, 0x0100007F, cookie); });
  standin.push_user_record("eve", 12, 0);
  standin.push_user_record("carol", 11, 0);
  standin.push_user_record("bob", 11, 0);
  ASSERT_TRUE(host->wait_event(EV_CENTRAL_DATA, central_message::user_check_result, &e));
  EXPECT_EQ(e.body.get_field(0).get_string(), "bob");
  // One event in all since the list was cleared: the records for eve (connection 12, never asked
  // about) and carol (connection 11, asked about as bob) raised none.
  EXPECT_EQ(host->events().size(), 1u);
}

TEST_F(central_client_test, members_and_the_port_reach_the_central_server_once_signed_on) {
  central_server& c = room();
  host->call([&] { c.SendPeople(true, "early"); });
  ASSERT_TRUE(sign_on(c));
  // Drops the sign-on's own requests, so what is counted below was sent afterwards.
  standin.clear_requests();
  host->call([&] {
    c.SendPeople(true, "alice");
    c.SendPeople(false, "alice");
    c.update_port(6020);
  });
  ASSERT_TRUE(standin.wait_for_request(6, 6));
  ASSERT_TRUE(standin.wait_for_request(4, 5));
  // SendPeople(true) was called twice but only one 6/5 request may be there: the call for "early",
  // made before sign-on, is dropped and not kept for later.
  int present = 0;
  for (const auto& r : standin.requests()) present += r.family == 6 && r.subtype == 5;
  EXPECT_EQ(present, 1);
}

TEST_F(central_client_test, a_signed_on_room_sends_a_keepalive_every_61_steps) {
  central_server& c = room();
  ASSERT_TRUE(sign_on(c));
  // Without this wait a late sign-on request could arrive after clear_requests() and blur what the
  // first round sees.
  ASSERT_TRUE(standin.wait_for_request(3, 22));  // the sign-on's last request
  // The second round shows that the count starts again after each keepalive: they are due at steps
  // 61 and 122, with nothing in the 60 steps before each.
  for (int round = 0; round < 2; ++round) {
    standin.clear_requests();
    for (int i = 0; i < 60; ++i) host->tick();
    EXPECT_FALSE(standin.wait_for_request(6, 9, nullptr, 100));
    host->tick();
    EXPECT_TRUE(standin.wait_for_request(6, 9));
  }
}

// The cache reads each field back where the client put it: the profile the Central Server sent, then the
// one an update publishes. What the console is shown comes from there.
TEST_F(central_client_test, the_cache_reads_back_each_profile_field_the_client_writes) {
  central_server& c = room();
  ASSERT_TRUE(sign_on(c));
  room_profile_record received;
  host->call([&] { profiles->get_profile("testroom", received); });
  // These are the values the service sent at sign-on, in the record's order: comment before
  // country, whereas update_room_info() takes country before comment.
  EXPECT_EQ(received, (room_profile_record{"", "admin@example.org", "http://example.org/", "a comment", 0x15, "de"}));
  bool ok = false;
  // The e-mail argument is not taken over: the updated record still holds the address received
  // from the service, while the other four values change.
  host->call([&] { ok = c.update_room_info(0x77, "ignored@example.org", "http://h.example/", "fr", "new comment"); });
  ASSERT_TRUE(ok);
  room_profile_record updated;
  profiles->get_profile("testroom", updated);
  EXPECT_EQ(updated, (room_profile_record{"", "admin@example.org", "http://h.example/", "new comment", 0x77, "fr"}));
}

TEST_F(central_client_test, a_refused_room_info_update_changes_nothing) {
  central_server& c = room();
  ASSERT_TRUE(sign_on(c));
  struct update_case {
    std::string homepage, country, comment;
    bool ok;
  };
  // Each refused row breaks one limit by a single character: homepage 100 against 99, country 3
  // against 2, comment 1024 against 1023. The accepted row sits exactly at those limits. It comes
  // last because it stores 0x77; had it run first, a refused update that still stored 0x77 would
  // go unnoticed.
  const update_case cases[] = {
      {std::string(100, 'h'), "de", "c", false},
      {"h", "deu", "c", false},
      {"h", "de", std::string(1024, 'c'), false},
      {std::string(99, 'h'), "fr", std::string(1023, 'c'), true},
  };
  for (const auto& t : cases) {
    uint32_t ext_before = 0, ext = 0;
    std::string email, homepage, country, comment, before_homepage;
    // Only the number and the homepage are kept for comparison; the other variables are
    // overwritten by the second read.
    host->call([&] { c.get_profile_fields(ext_before, email, before_homepage, country, comment); });
    bool ok = false;
    host->call([&] {
      ok = c.update_room_info(0x77, "ignored@example.org", t.homepage, t.country, t.comment);
      c.get_profile_fields(ext, email, homepage, country, comment);
    });
    EXPECT_EQ(ok, t.ok);
    EXPECT_EQ(email, "admin@example.org");
    if (t.ok) {
      EXPECT_EQ(ext, 0x77u);
      EXPECT_EQ(homepage, t.homepage);
      EXPECT_EQ(country, "fr");
    } else {
      EXPECT_EQ(ext, ext_before);
      EXPECT_EQ(homepage, before_homepage);
    }
  }
}

// Works on the room's own profile without a sign-on. Unlike update_room_info(), this call does
// store the e-mail address.
TEST_F(central_client_test, set_room_info_stores_every_field_or_none) {
  central_server& c = room();
  struct row {
    const char* name;
    std::string email, homepage, comment, country;
    bool ok;
  };
  const row rows[] = {
      {"every field at its limit", std::string(79, 'e'), std::string(99, 'h'), std::string(1023, 'c'), "fr", true},
      {"e-mail too long", std::string(80, 'e'), "h2", "c2", "de", false},
      {"homepage too long", "e2", std::string(100, 'h'), "c2", "de", false},
      {"comment too long", "e2", "h2", std::string(1024, 'c'), "de", false},
      {"country too long", "e2", "h2", "c2", "deu", false},
  };
  // The first row fills the profile. The refused rows carry different texts, so storing even one
  // of them would change the serialized bytes.
  for (const row& r : rows) {
    packet before;
    bool ok = false;
    packet after;
    host->call([&] {
      before = c.profile();
      ok = c.set_room_info(0x42, r.email, r.homepage, r.comment, r.country);
      after = c.profile();
    });
    EXPECT_EQ(ok, r.ok) << r.name;
    if (r.ok) {
      EXPECT_EQ(after.get_field(3).get_string(), r.email);
      EXPECT_EQ(after.get_field(4).get_string(), r.homepage);
      EXPECT_EQ(after.get_field(5).get_string(), r.comment);
      EXPECT_EQ(after.get_field(6).get_u32(), 0x42u);
      EXPECT_EQ(after.get_field(7).get_string(), r.country);
    } else {
      EXPECT_EQ(after.serialize(), before.serialize()) << r.name;  // nothing stored part-way
    }
  }
}

TEST_F(central_client_test, disconnect_reasons) {
  struct reason_case {
    std::string reason;
    uint8_t event;
    bool retries;
  };
  // Only "another_user_login" raises event 6 and switches the room off. Another reason, or an
  // empty one, raises event 0 and leaves the room enabled for a new attempt.
  const reason_case cases[] = {{"another_user_login", 6, false}, {"maintenance", 0, true}, {"", 0, true}};
  int32_t id = 1;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.reason);
    central_server& c = room(id);
    ASSERT_TRUE(sign_on(c));
    host->clear_events();
    standin.push_disconnect(t.reason);
    ASSERT_TRUE(host->wait_event(EV_CENTRAL_SIGNON, central_signon_event, nullptr, 5000, t.event));
    bool enabled = true, active = true;
    uint64_t next = 0;
    host->call([&] {
      enabled = c.enabled();
      active = c.active();
      next = c.next_attempt_ms();
    });
    EXPECT_FALSE(active);
    EXPECT_EQ(enabled, t.retries);
    if (t.retries) {
      // The back-off is drawn from a range of 61 to 120 seconds, so only its bounds can be checked
      // here.
      EXPECT_GE(next, clock_ms() + 61000);
      EXPECT_LE(next, clock_ms() + 120000);
    }
    // Each case gets a new room with a new id, so no state from the previous disconnect carries
    // over.
    host->remove_room(id++);
  }
}

TEST_F(central_client_test, garbage_after_sign_on_ends_the_session_and_retries_after_the_back_off) {
  central_server& c = room();
  ASSERT_TRUE(sign_on(c));
  // A frame has to begin with 0x11, so a run of 0xEE bytes cannot be read as one and the session
  // ends.
  standin.push_raw(std::string(64, '\xEE'));
  ASSERT_TRUE(host->wait_until([&] { return !c.active(); }));
  host->call([&] {
    EXPECT_GE(c.next_attempt_ms(), clock_ms() + 61000);
    EXPECT_TRUE(c.enabled());
  });
  EXPECT_EQ(host->lost_reports(), 1);
  // Two phases: up to 121 steps bring the clock past the longest back-off of 120 seconds, then
  // wait_until() gives the new sign-on real time to finish.
  EXPECT_TRUE(host->tick_until([&] { return c.signed_on(); }, 121) || host->wait_until([&] { return c.signed_on(); }));
}

TEST_F(central_client_test, the_first_back_off_after_start_is_109_seconds) {
  // A fixed seed makes the random draw repeatable, so the exact delay can be checked: 109 seconds,
  // inside the range of 61 to 120.
  process_random_seed(5489);
  central_server::reset_process_state();
  central_server& c = room();
  uint64_t next = 0;
  host->call([&] {
    // The room was never connected; disconnect(true) still schedules the next attempt.
    c.disconnect(true);
    next = c.next_attempt_ms();
  });
  EXPECT_EQ(next, clock_ms() + 109000);
}

// Scripted failures of the attempt and the step that ends each one.
TEST_F(central_client_test, a_silent_peer_ends_the_attempt_and_frees_the_slot) {
  struct silent_case {
    int standin_stage;
    int32_t session_stage;
    int max_ticks;
  };
  const silent_case cases[] = {
      {1, central_server_session::stage_wait_key, 16},
      {2, central_server_session::stage_login_sent, 20},
      {5, central_server_session::stage_bos_login_sent, 13},
  };
  int32_t id = 1;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.standin_stage);
    standin.set_silent_stage(t.standin_stage);
    central_server& c = room(id);
    host->call([&] { c.enable(); });
    host->tick();
    ASSERT_TRUE(host->wait_until([&] { return c.session_stage() == t.session_stage; }));
    // The room holds the slot for as long as its attempt runs. If it were not freed on giving up,
    // the room of the next row could not start.
    EXPECT_EQ(central_server::sign_on_slot(), id);
    EXPECT_TRUE(host->tick_until([&] { return !c.active(); }, t.max_ticks));
    EXPECT_EQ(central_server::sign_on_slot(), -1);
    host->remove_room(id++);
  }
}

TEST_F(central_client_test, a_session_host_that_never_greets_is_closed_twice_then_given_up) {
  standin.set_silent_stage(4);
  central_server& c = room();
  host->call([&] { c.enable(); });
  host->tick();
  ASSERT_TRUE(host->wait_until([&] { return c.session_stage() == central_server_session::stage_bos; }));
  auto accepts = [&] {
    size_t n = 0;
    for (const auto& line : standin.log()) n += line == "accept bos";
    return n;
  };
  // The first connection is already accepted, so the count must be 2 after the first close and 3
  // after the second, with the client still active. The third silent connection ends the attempt.
  // Waiting for the text "\x01" only serves as a short pause between polls.
  for (size_t closes = 1; closes <= 2; ++closes) {
    for (int i = 0; i < 16; ++i) host->tick();
    // The session connects again after each close (real traffic).
    for (int w = 0; w < 500 && accepts() < closes + 1; ++w) standin.wait_for_log("\x01", 10);
    ASSERT_EQ(accepts(), closes + 1);
    bool active = false;
    host->call([&] { active = c.active(); });
    ASSERT_TRUE(active);
  }
  EXPECT_TRUE(host->tick_until([&] { return !c.active(); }, 16));
}

TEST_F(central_client_test, a_refused_connection_is_retried_after_the_back_off) {
  standin.set_refusing(true);
  central_server& c = room();
  host->call([&] { c.enable(); });
  host->tick();
  ASSERT_TRUE(host->wait_until([&] { return !c.active(); }));
  EXPECT_EQ(host->lost_reports(), 1);
  uint64_t next = 0;
  host->call([&] { next = c.next_attempt_ms(); });
  EXPECT_GE(next, clock_ms() + 61000);
  standin.set_refusing(false);
  // The steps stop as soon as a new attempt is active; the rest of the sign-on is network traffic
  // and needs real time, not steps.
  EXPECT_TRUE(host->tick_until([&] { return c.active(); }, 121));
  EXPECT_TRUE(host->wait_until([&] { return c.signed_on(); }));
}

TEST_F(central_client_test, rooms_sign_on_one_after_the_other) {
  central_server& a = room(1);
  central_server& b = room(2, "testroom");
  // Silence at this stage keeps room 1 in its attempt, and so in the slot, long enough to watch
  // room 2 wait.
  standin.set_silent_stage(2);
  host->call([&] {
    a.enable();
    b.enable();
  });
  host->tick();
  bool a_active = false, b_active = true;
  uint64_t b_next = 0;
  host->call([&] {
    a_active = a.active();
    b_active = b.active();
    b_next = b.next_attempt_ms();
  });
  EXPECT_TRUE(a_active);
  EXPECT_FALSE(b_active);
  // Finding the slot taken is not a failure: room 2 looks again after 3 seconds and skips the
  // back-off of at least 61.
  EXPECT_EQ(b_next, clock_ms() + 3000);
  // While room 1 holds the slot room 2 waits; once 1 gives up, 2 starts.
  bool together = false;
  // Room 1 gives up within 20 steps at this stage, as the silent peer test shows, and then backs
  // off for at least 61 seconds. Room 2 therefore gets the slot well within 80 steps.
  for (int i = 0; i < 80 && !b_active; ++i) {
    host->tick();
    host->call([&] {
      together = together || (a.active() && b.active());
      b_active = b.active();
    });
  }
  EXPECT_TRUE(b_active);
  EXPECT_FALSE(together);
}

TEST_F(central_client_test, numbered_authorizers_fall_back_to_the_cached_address_and_stop_when_none_resolves) {
  // Names now fail at once and without a network query. The checks in this test are all EXPECT: a
  // failed ASSERT would return before the pattern and this switch are put back.
  host_resolver::set_offline(true);
  std::string old_pattern = central_server::authorizer_pattern();
  central_server::set_authorizer_pattern("cs%d.test.invalid");
  server_manager rooms(folder.path(), folder.file("pl_server.conf"), true);
  // The empty host text makes the client build names from the numbered pattern; with no cached
  // address either, the attempt ends in a back-off.
  central_server& none =
      host->add_room(1, "testroom", "secret", "", standin.auth_port(), profiles.get(), nullptr, &rooms);
  host->call([&] { none.enable(); });
  host->tick();
  bool active = true;
  uint64_t next = 0;
  host->call([&] {
    active = none.active();
    next = none.next_attempt_ms();
  });
  EXPECT_FALSE(active);
  EXPECT_GE(next, clock_ms() + 61000);
  host->remove_room(1);

  // Only number 7 has a cached address, so the client must come upon it among the numbers it
  // tries.
  rooms.set_authorizer_address(7, 0x0100007F);
  central_server& cached =
      host->add_room(2, "testroom", "secret", "", standin.auth_port(), profiles.get(), nullptr, &rooms);
  EXPECT_TRUE(sign_on(cached));
  std::string address;
  host->call([&] { address = cached.last_auth_address(); });
  EXPECT_EQ(address, "127.0.0.1");
  // The room points to the local server_manager, which ends with this test, while the host lives
  // until TearDown(); the room has to go first.
  host->remove_room(2);
  central_server::set_authorizer_pattern(old_pattern);
  host_resolver::set_offline(false);
}

TEST_F(central_client_test, an_overlong_authorizer_name_makes_no_client) {
  // The constructor throws a plain const char*, which a handler for std::exception would not
  // catch.
  EXPECT_THROW(central_server(1, nullptr, nullptr, nullptr, nullptr, std::string(1024, 'a'), 2779, "r", "p", nullptr,
                              nullptr, host->server_id),
               const char*);
}

TEST_F(central_client_test, a_new_version_notice_passes_on) {
  central_server& c = room();
  ASSERT_TRUE(sign_on(c));
  standin.push_version(1, 5, 400);  // the minor goes first on the wire
  central_host::room_event e;
  ASSERT_TRUE(host->wait_event(EV_CENTRAL_SIGNON, central_signon_event, &e, 5000, central_server::event_new_version));
  // The pair is swapped on the way: 1, 5 on the wire becomes field 1 = 5 (major) and field 2 = 1
  // (minor).
  EXPECT_EQ(e.body.get_field(1).get_u8(), 5);
  EXPECT_EQ(e.body.get_field(2).get_u8(), 1);
  EXPECT_EQ(e.body.get_field(3).get_u32(), 400u);
}

}  // namespace

}  // namespace pls
