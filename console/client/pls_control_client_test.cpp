#include "console/client/pls_control_client.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "console/client/ban_changes.h"
#include "console/client/control_peer_testutil.h"
#include "console/client/server_texts.h"
#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/ssl_setup.h"
#include "engine/traffic_stats.h"
#include "platform/testutil.h"
#include "server/console_link/ipc_interface.h"
#include "server/control/control_payloads.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/list_payloads.h"

namespace pls::client {
namespace {

// What the callbacks saw, in order; waits on real time for the client's work thread.
struct recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int32_t> states;
  std::vector<std::string> reasons;
  std::vector<std::tuple<uint8_t, std::string, uint32_t>> operations;
  std::vector<std::pair<ctrl_snapshot*, int32_t>> snapshot_events;
  std::vector<uint32_t> fill_results;
  std::vector<commit_result> commits;
  std::vector<room_list_change> room_changes;

  template <class F>
  bool wait(F f, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), f);
  }
  bool wait_state(int32_t state, int ms = 5000) {
    return wait([&] { return std::find(states.begin(), states.end(), state) != states.end(); }, ms);
  }
};

// The client with a look into the moment a ban-list change is laid over its cache.
class probing_client : public pls_control_client {
 public:
  using pls_control_client::pls_control_client;
  std::function<void()> on_changing_bans;
  // A cap a test reaches with few pushes.
  void limit_bans(size_t n) { ban_cache_limit_ = n; }

 protected:
  void changing_ban_cache() override {
    if (on_changing_bans) on_changing_bans();
  }
};

std::string temp_folder() {
  char pattern[] = "/tmp/plctl_client_XXXXXX";
  return mkdtemp(pattern);
}

// The server's answer to a fetch: result `answer`, the fetch's kind and room, and the list's bytes (none: an
// empty list).
packet fetch_reply(const packet& fetch, const std::string& payload = std::string(), uint32_t answer = 0) {
  packet r(control_packet::fetch_reply);
  r.add(0, answer);
  r.add(1, fetch.get_field(1).get_u8());
  r.add(2, fetch.get_field(2).get_string());
  r.add(3, payload);
  return r;
}

// The server's answer to a user-list fetch: result `answer` and the listed nicks.
packet user_list_reply(const packet& fetch, std::initializer_list<const char*> nicks, uint32_t answer = 0) {
  user_table users;
  for (const char* nick : nicks) {
    user_record u;
    u.nick = nick;
    users[u.nick] = u;
  }
  std::string bytes;
  write_user_list_payload(users, bytes);
  return fetch_reply(fetch, bytes, answer);
}

class control_client_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ssl_init();
    folder_ = new std::string(temp_folder());
    std::filesystem::create_directories(*folder_ + "/a");
    std::filesystem::create_directories(*folder_ + "/b");
    server_context_ = make_test_server_context(*folder_ + "/a");
    other_context_ = make_test_server_context(*folder_ + "/b");
  }
  static void TearDownTestSuite() {
    SSL_CTX_free(server_context_);
    SSL_CTX_free(other_context_);
    std::filesystem::remove_all(*folder_);
    delete folder_;
  }

  void SetUp() override {
    ASSERT_NE(server_context_, nullptr);
    ASSERT_EQ(create_ssl_context(nullptr, nullptr, &client_context_), SSL_CONTEXT_OK);
    peer_ = std::make_unique<control_peer>(server_context_);
    make_client(client_context_);
  }
  void TearDown() override {
    client_.reset();
    peer_.reset();
    SSL_CTX_free(client_context_);
  }

  void make_client(SSL_CTX* context) {
    client_.reset();
    client_ = std::make_unique<probing_client>(
        &stats_,
        [this](session_info* s) {
          std::lock_guard<std::mutex> lock(log_.mutex);
          log_.states.push_back(s->get_state());
          if (s->get_state() == session_state_finished) log_.reasons.push_back(s->get_finish_reason());
          log_.changed.notify_all();
        },
        [this](uint8_t op, int32_t, const char* room, uint32_t result) {
          std::lock_guard<std::mutex> lock(log_.mutex);
          log_.operations.emplace_back(op, room, result);
          log_.changed.notify_all();
        },
        [this](ctrl_snapshot* s, int32_t event, const void* data) {
          std::lock_guard<std::mutex> lock(log_.mutex);
          log_.snapshot_events.emplace_back(s, event);
          if (event == pls_control_client::event_filled)
            log_.fill_results.push_back(*static_cast<const uint32_t*>(data));
          if (event == pls_control_client::event_committed)
            log_.commits.push_back(*static_cast<const commit_result*>(data));
          if (event == pls_control_client::event_changed && s->kind == snapshot_kind_room_list)
            log_.room_changes.push_back(*static_cast<const room_list_change*>(data));
          log_.changed.notify_all();
        },
        context, "127.0.0.1", 1, nullptr);
    client_->start_threads();
  }

  // The 103 of a server with the rooms named.
  static packet login_reply(const std::vector<std::string>& rooms) {
    packet p(control_packet::login_reply);
    p.add(1, uint8_t{0});
    p.add(5, static_cast<uint32_t>(rooms.size()));
    for (size_t i = 0; i < rooms.size(); ++i) {
      control_room_info info;
      info.name = rooms[i];
      info.user_count = 3;
      info.state = room_online;
      std::string bytes;
      write_room_info_payload(info, bytes, session_kind_remote);
      p.add(6 + 4 * static_cast<int32_t>(i), bytes);
    }
    return p;
  }

  // A peer that accepts `password` for login "admin" and answers with two rooms.
  void accept_password(const std::string& password) {
    peer_->set_on_packet([password](const packet& p) -> std::vector<packet> {
      if (p.id != control_packet::login) return {};
      if (p.get_field(2).get_text() != password) {
        packet refused(control_packet::login_reply);
        refused.add(1, uint8_t{1});
        return {refused};
      }
      return {login_reply({"R1", "Lobby"})};
    });
  }

  // The sessions outlive the client, as the client manager's do.
  session_info* remote_session(const std::string& login, const std::string& password, uint16_t port = 0) {
    sessions_.push_back(std::make_unique<session_info>(session_kind_remote, next_id_++));
    session_info* s = sessions_.back().get();
    connect_info c;
    c.SetRemote("127.0.0.1", port ? port : peer_->port(), login, password);
    s->set_connect_info(c);
    return s;
  }

  session_info* logged_in() {
    accept_password("pw");
    session_info* s = remote_session("admin", "pw");
    EXPECT_EQ(client_->start_session(s), sdk_ok);
    EXPECT_TRUE(log_.wait_state(session_state_logged_in));
    return s;
  }

  // Serves every fetch with an empty list and fetches R1's ban list once, so that the console's cache holds
  // it, as after the ban page was opened.
  void cache_empty_ban_list(session_info* s) {
    peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
      if (p.id != control_packet::fetch) return {};
      return {fetch_reply(p)};
    });
    ctrl_snapshot* first = nullptr;
    ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_banlist, "R1", 0, &first), sdk_ok);
    EXPECT_EQ(client_->update_snapshot(first), sdk_data_requested);
    ASSERT_TRUE(log_.wait([&] { return log_.fill_results.size() == 1; }));
    client_->release_snapshot(first);
  }

  // R1's ban list as a fresh snapshot of the console's cache shows it now (empty when none can be had).
  std::vector<ban_entry_ex> cached_bans(session_info* s) {
    ctrl_snapshot* list = nullptr;
    if (client_->get_snapshot(s->get_id(), snapshot_kind_banlist, "R1", 0, &list) != sdk_ok) return {};
    client_->update_snapshot(list);
    std::vector<ban_entry_ex> visible;
    {
      std::lock_guard<std::mutex> lock(list->mutex);
      visible = static_cast<full_banlist_snapshot*>(list)->visible();
    }
    client_->release_snapshot(list);
    return visible;
  }

  friend struct finish_step;

 public:
  static std::string* folder_;
  static SSL_CTX* server_context_;
  static SSL_CTX* other_context_;
  SSL_CTX* client_context_ = nullptr;
  std::vector<std::unique_ptr<session_info>> sessions_;
  traffic_stats stats_;
  recorder log_;
  std::unique_ptr<control_peer> peer_;
  std::unique_ptr<probing_client> client_;
  int32_t next_id_ = 1;
};

std::string* control_client_test::folder_ = nullptr;
SSL_CTX* control_client_test::server_context_ = nullptr;
SSL_CTX* control_client_test::other_context_ = nullptr;

TEST_F(control_client_test, remote_login_with_stored_credentials_goes_through_the_states_and_pins_the_certificate) {
  auto s = logged_in();
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ(log_.states,
            (std::vector<int32_t>{session_state_connecting, session_state_login_sent, session_state_logged_in}));
  packet hello;
  ASSERT_TRUE(peer_->got_hello(&hello));
  EXPECT_EQ(hello.get_field(0).get_text(), control_hello::service_channel_text);
  EXPECT_EQ(hello.get_field(1).get_u8(), control_hello::protocol_major);
  EXPECT_EQ(hello.get_field(3).get_u8(), session_kind_remote);
  packet login;
  ASSERT_TRUE(peer_->wait_for(control_packet::login, &login));
  EXPECT_EQ(login.get_field(1).get_text(), "admin");
  std::string pin;
  EXPECT_TRUE(s->get_setting(certificate_pin_setting, pin));
  EXPECT_EQ(pin.size(), 64u);
  EXPECT_TRUE(s->has_section("R1"));
  EXPECT_TRUE(s->has_section("Lobby"));
}

TEST_F(control_client_test, a_refused_login_gives_state_4_and_login_may_be_sent_again) {
  accept_password("right");
  auto s = remote_session("admin", "wrong");
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_wrong_logon));
  EXPECT_EQ(client_->start_session(s), sdk_nothing_to_do);
  EXPECT_EQ(client_->login(s->get_id(), "admin", ""), sdk_bad_login);
  EXPECT_EQ(client_->login(999, "admin", "right"), sdk_unknown_session);
  // The peer holds its answer to the second login, so the login is surely still in progress when asked again.
  peer_->set_on_packet([](const packet&) -> std::vector<packet> { return {}; });
  ASSERT_EQ(client_->login(s->get_id(), "admin", "right"), sdk_ok);
  EXPECT_EQ(client_->login(s->get_id(), "admin", "right"), sdk_login_in_progress);
  auto logins = [&] {
    size_t n = 0;
    for (const packet& p : peer_->received()) n += p.id == control_packet::login;
    return n;
  };
  ASSERT_TRUE(wait_until([&] { return logins() == 2; }));
  peer_->push(login_reply({"R1", "Lobby"}));
  ASSERT_TRUE(log_.wait_state(session_state_logged_in));
  EXPECT_EQ(client_->login(s->get_id(), "admin", "right"), sdk_nothing_to_do);
}

// A server that delays the login after failed ones says so before it answers: the session names the delay
// for the views while it waits, and a new login forgets it.
TEST_F(control_client_test, a_login_delay_the_server_announces_is_named_while_the_login_waits) {
  auto s = remote_session("admin", "right");
  // The peer holds its answer to the login, as a server that waits out a delay does.
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::login) return {};
    packet delay(control_packet::login_delayed);
    delay.add(1, uint32_t{2500});
    delay.add(2, control_login_delay::from_address);
    return {delay};
  });
  EXPECT_EQ(s->login_delay_text(), "");
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(wait_until([&] { return !s->login_delay_text().empty(); }));
  EXPECT_EQ(s->login_delay_text(), "the server delays logins after failed ones from this address: 3 s");
  EXPECT_EQ(s->get_state(), session_state_login_sent) << "still waiting for the answer";
  peer_->push(login_reply({"R1"}));
  ASSERT_TRUE(log_.wait_state(session_state_logged_in));

  s->set_login_delay(1000, false);
  EXPECT_EQ(s->login_delay_text(), "the server delays logins after failed ones to this account: 1 s");
  s->set_state(session_state_login_sent, nullptr);
  EXPECT_EQ(s->login_delay_text(), "") << "each login is told its own";
}

TEST_F(control_client_test, without_a_password_the_session_waits_in_state_2) {
  accept_password("pw");
  auto s = remote_session("admin", "");
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_connected));
  ASSERT_EQ(client_->login(s->get_id(), "admin", "pw"), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_logged_in));
}

// How a session ends, and the reason it carries.
TEST_F(control_client_test, finish_reasons) {
  struct step {
    const char* name;
    std::function<void(control_client_test&, session_info&)> act;
    const char* reason;
  };
  const std::vector<step> steps = {
      {"server closes", [](control_client_test& t, session_info&) { t.peer_->drop(); },
       control_reason::connection_closed},
      {"console finishes",
       [](control_client_test& t, session_info& s) { EXPECT_EQ(t.client_->finish_session(s.get_id()), sdk_ok); },
       reason_client_closed},
      {"server says why",
       [](control_client_test& t, session_info&) {
         packet p(control_packet::finish);
         p.add(1, std::string("connection_timeout"));
         t.peer_->push(p);
       },
       "connection_timeout"},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.name);
    peer_ = std::make_unique<control_peer>(server_context_);
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      log_.states.clear();
      log_.reasons.clear();
    }
    auto s = logged_in();
    st.act(*this, *s);
    ASSERT_TRUE(log_.wait_state(session_state_finished));
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.reasons, (std::vector<std::string>{st.reason}));
    EXPECT_EQ(s->get_state(), session_state_finished);
  }
}

// The server end of the local link: it only opens, and counts the links that end.
struct counting_server_end : ipc_control_target {
  void post_ipc_packet(const std::string&) override {}
  void on_ipc_opened() override {}
  void on_ipc_closed() override { ++closed; }
  std::atomic<int> closed{0};
};

// A server end of the local link on a stopped clock, and a control client whose local session is linked to
// it. Test thread only.
struct linked_local_session {
  ~linked_local_session() {
    if (client) client->stop_threads();
    server.stop();
    clock_set_real();
  }
  ::testing::AssertionResult start(SSL_CTX* context, pls_control_client::session_callback on_session) {
    clock_set_manual(100000);
    server.attach_control_server(&target);
    if (server.init() != 0 || !server.start_thread()) return ::testing::AssertionFailure() << "no server end";
    client = std::make_unique<pls_control_client>(&stats, std::move(on_session), nullptr, nullptr, context, "127.0.0.1",
                                                  1, std::make_unique<ipc_interface>(false));
    client->start_threads();
    if (client->start_session(&local) != sdk_ok) return ::testing::AssertionFailure() << "the session did not start";
    if (!wait_until([&] { return server.link_up(); })) return ::testing::AssertionFailure() << "no link";
    return ::testing::AssertionSuccess();
  }

  scoped_ipc_namespace names;
  counting_server_end target;
  ipc_interface server{false};
  traffic_stats stats;
  session_info local{session_kind_local, 1};
  std::unique_ptr<pls_control_client> client;
};

// A local session ends with "connection_closed" when the server says bye, and with its own reason when the
// server goes silent past the link's limit (stopped or hung: it closed nothing).
TEST_F(control_client_test, a_local_link_given_up_for_silence_is_not_reported_as_closed_by_the_server) {
  client_.reset();
  for (bool bye : {true, false}) {
    SCOPED_TRACE(bye ? "bye" : "silence");
    std::mutex mutex;
    std::vector<std::string> reasons;
    linked_local_session linked;
    ASSERT_TRUE(linked.start(client_context_, [&](session_info* s) {
      std::lock_guard<std::mutex> lock(mutex);
      if (s->get_state() == session_state_finished) reasons.push_back(s->get_finish_reason());
    }));
    if (bye) {
      ASSERT_TRUE(linked.server.close_link());
    } else {
      // A hung server: its thread no longer runs, and nothing says bye (its own stop would).
      linked.server.thread_action::stop();
      clock_advance(ipc_interface::silence_limit_ms + 1);
    }
    // The state turns finished before the callback that reports it has run: wait for the report itself.
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return !reasons.empty();
    }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reasons, std::vector<std::string>{bye ? control_reason::connection_closed : reason_no_answer});
  }
}

// A console that stops ends its local link with a bye, so the server's end is free for the next console or
// plctl at once. The clock stands still: only the bye, never the server's silence limit, can end it here.
TEST_F(control_client_test, stopping_says_bye_on_the_local_link) {
  client_.reset();
  linked_local_session linked;
  ASSERT_TRUE(linked.start(client_context_, nullptr));
  EXPECT_EQ(linked.target.closed, 0);
  linked.client->stop_threads();
  EXPECT_TRUE(wait_until([&] { return linked.target.closed == 1 && !linked.server.link_up(); }));
}

// The console's window only says that no server answered; its log names the link it looked on, so that a
// server of the account on a link of another name can be told from none at all.
TEST_F(control_client_test, a_local_session_that_finds_no_server_logs_the_link_it_tried) {
  scoped_ipc_namespace names;
  const std::string logs = *folder_ + "/logs";
  std::filesystem::create_directories(logs);
  log_to_folder(logs, LOG_MAIN);
  client_.reset();
  pls_control_client client(
      &stats_, [](session_info*) {}, [](uint8_t, int32_t, const char*, uint32_t) {},
      [](ctrl_snapshot*, int32_t, const void*) {}, client_context_, "127.0.0.1", 1,
      std::make_unique<ipc_interface>(false));
  client.start_threads();
  session_info local(session_kind_local, 1);
  EXPECT_EQ(client.start_session(&local), sdk_failed);
  client.stop_threads();
  stop_logging_to_files();
  const std::string logged = logged_text(logs);
  EXPECT_NE(logged.find("Control client: local full control session (csid 1) not started: no server holds the "
                        "local console link (PLS_IPC_NAMESPACE=" +
                        names.tag() + ")"),
            std::string::npos)
      << logged;
}

TEST_F(control_client_test, no_listener_reports_the_attempt_then_connection_not_opened) {
  const uint16_t closed_port = free_server_port();
  auto s = remote_session("admin", "pw", closed_port);
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_finished));
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ(log_.states, (std::vector<int32_t>{session_state_connecting, session_state_finished}));
  EXPECT_EQ(log_.reasons, (std::vector<std::string>{reason_not_opened}));
}

TEST_F(control_client_test, an_unresolvable_host_is_refused_at_once) {
  sessions_.push_back(std::make_unique<session_info>(session_kind_remote, 77));
  session_info* s = sessions_.back().get();
  connect_info c;
  c.SetRemote("no-such-host.invalid", 1000, "admin", "pw");
  s->set_connect_info(c);
  EXPECT_EQ(client_->start_session(s), sdk_bad_login);
  EXPECT_EQ(s->get_state(), session_state_finished);
}

// A client whose resolver takes as long as the test wants.
class slow_resolver_client : public pls_control_client {
 public:
  explicit slow_resolver_client(traffic_stats* stats)
      : pls_control_client(stats, nullptr, nullptr, nullptr, nullptr, "127.0.0.1", 1, nullptr) {}
  std::promise<void> entered;
  std::promise<void> release;

 protected:
  bool lookup_host(const std::string&, uint32_t& address) override {
    entered.set_value();
    release.get_future().wait();
    address = loopback_ip();
    return true;
  }
};

TEST(control_client_resolver, a_slow_host_name_holds_up_no_other_session) {
  traffic_stats stats;
  session_info session(session_kind_remote, 1);
  connect_info c;
  c.SetRemote("slow.example", free_server_port(), "admin", "pw");
  session.set_connect_info(c);
  slow_resolver_client client(&stats);
  client.start_threads();
  auto starting = std::async(std::launch::async, [&] { return client.start_session(&session); });
  client.entered.get_future().wait();
  // While the name resolves, calls that take the sessions lock answer at once.
  auto other = std::async(std::launch::async, [&] { return client.finish_session(99); });
  const bool answered = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  client.release.set_value();
  EXPECT_TRUE(answered);
  EXPECT_EQ(other.get(), sdk_nothing_to_do);
  EXPECT_EQ(starting.get(), sdk_ok);
  client.stop_threads();
}

// The empty name stands for the server itself: a room record without a name would make the per-room
// snapshots of "" look controlled while no room's data stands behind them.
TEST_F(control_client_test, room_records_without_a_name_are_refused_at_login_and_in_pushes) {
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::login) return {};
    return {login_reply({"R1", ""})};
  });
  session_info* s = remote_session("admin", "pw");
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_logged_in));
  ctrl_snapshot* list = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_room_list, nullptr, snapshot_live, &list), sdk_ok);
  ASSERT_EQ(client_->update_snapshot(list), sdk_ok);
  // Pushes of a room without a name, added and changed, then one with a name to wait for.
  for (uint8_t change : {uint8_t{0}, uint8_t{1}, uint8_t{0}}) {
    control_room_info info;  // no name
    std::string bytes;
    write_room_info_payload(info, bytes, session_kind_remote);
    packet p(control_packet::room_changed);
    p.add(1, change);
    p.add(3, bytes);
    peer_->push(p);
  }
  control_room_info named;
  named.name = "R2";
  std::string bytes;
  write_room_info_payload(named, bytes, session_kind_remote);
  packet added(control_packet::room_changed);
  added.add(1, uint8_t{0});
  added.add(3, bytes);
  peer_->push(added);
  ASSERT_TRUE(log_.wait([&] { return !log_.room_changes.empty(); }));
  {
    std::lock_guard<std::mutex> lock(log_.mutex);
    ASSERT_EQ(log_.room_changes.size(), 1u);
    EXPECT_EQ(log_.room_changes[0].room.name, "R2");
  }
  {
    std::lock_guard<std::mutex> snap_lock(list->mutex);
    std::vector<std::string> names;
    for (const auto& [name, info] : static_cast<roomlist_snapshot*>(list)->rooms) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"R1", "R2"}));
  }
  client_->release_snapshot(list);
  for (int32_t kind : {snapshot_kind_users, snapshot_kind_profile, snapshot_kind_oplist, snapshot_kind_banlist}) {
    SCOPED_TRACE(kind);
    ctrl_snapshot* snap = nullptr;
    const int32_t rc = client_->get_snapshot(s->get_id(), kind, "", 0, &snap);
    EXPECT_EQ(rc, sdk_room_not_controlled);
    if (rc != sdk_ok) continue;
    client_->update_snapshot(snap);
    client_->release_snapshot(snap);
  }
  EXPECT_FALSE(s->has_section(""));
}

TEST_F(control_client_test, a_server_that_skips_tls_never_gets_the_login) {
  peer_->set_hello_reply(0);
  accept_password("pw");
  auto s = remote_session("admin", "pw");
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_finished));
  EXPECT_EQ(s->get_finish_reason(), reason_tls_required);
  EXPECT_TRUE(peer_->connection_ended());
  EXPECT_TRUE(peer_->received().empty());
}

TEST_F(control_client_test, a_changed_server_certificate_ends_the_session_before_the_login_leaves) {
  auto first = logged_in();
  std::string pin;
  ASSERT_TRUE(first->get_setting(certificate_pin_setting, pin));
  ASSERT_EQ(client_->finish_session(first->get_id()), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_finished));

  peer_ = std::make_unique<control_peer>(other_context_);
  accept_password("pw");
  auto again = remote_session("admin", "pw");
  again->set_setting(certificate_pin_setting, pin);
  {
    std::lock_guard<std::mutex> lock(log_.mutex);
    log_.states.clear();
  }
  ASSERT_EQ(client_->start_session(again), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_finished));
  EXPECT_EQ(again->get_finish_reason(), reason_certificate_changed);
  EXPECT_TRUE(peer_->connection_ended());
  EXPECT_TRUE(peer_->received().empty());  // the password never went out
}

TEST_F(control_client_test, without_a_tls_context_a_remote_session_ends_with_its_reason) {
  make_client(nullptr);
  accept_password("pw");
  auto s = remote_session("admin", "pw");
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_finished));
  EXPECT_EQ(s->get_finish_reason(), reason_no_tls);
}

TEST_F(control_client_test, room_operations_send_106_and_report_107) {
  auto s = logged_in();
  EXPECT_EQ(client_->room_operation(12, s->get_id(), "R1", ""), sdk_failed);
  EXPECT_EQ(client_->room_operation(control_operation::add_room, 999, "R2", "pw"), sdk_unknown_session);
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::room_operation) return {};
    packet r(control_packet::operation_result);
    r.add(0, uint32_t{0});
    r.add(1, p.get_field(1).get_u8());
    r.add(2, p.get_field(2).get_string());
    return {r};
  });
  ASSERT_EQ(client_->room_operation(control_operation::add_room, s->get_id(), "R2", "secret"), sdk_ok);
  packet sent;
  ASSERT_TRUE(peer_->wait_for(control_packet::room_operation, &sent));
  EXPECT_EQ(sent.get_field(1).get_u8(), control_operation::add_room);
  EXPECT_EQ(sent.get_field(2).get_text(), "R2");
  EXPECT_EQ(sent.get_field(3).get_text(), "secret");
  ASSERT_TRUE(log_.wait([&] { return !log_.operations.empty(); }));
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ(log_.operations.front(), std::make_tuple(control_operation::add_room, std::string("R2"), 0u));
}

TEST_F(control_client_test, a_live_room_list_follows_pushes) {
  auto s = logged_in();
  ctrl_snapshot* snap = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_room_list, nullptr, snapshot_live, &snap), sdk_ok);
  ASSERT_EQ(client_->update_snapshot(snap), sdk_ok);
  control_room_info info;
  info.name = "R2";
  std::string bytes;
  write_room_info_payload(info, bytes, session_kind_remote);
  packet added(control_packet::room_changed);
  added.add(1, uint8_t{0});
  added.add(3, bytes);
  peer_->push(added);
  ASSERT_TRUE(log_.wait([&] { return !log_.room_changes.empty(); }));
  {
    std::lock_guard<std::mutex> snap_lock(snap->mutex);
    EXPECT_EQ(static_cast<roomlist_snapshot*>(snap)->rooms.count("R2"), 1u);
  }
  EXPECT_TRUE(s->has_section("R2"));
  client_->release_snapshot(snap);
}

TEST_F(control_client_test, a_fetch_is_sent_once_fills_the_snapshot_and_an_error_answer_allows_another) {
  auto s = logged_in();
  ctrl_snapshot* snap = nullptr;
  EXPECT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_users, "Nowhere", 0, &snap), sdk_room_not_controlled);
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_users, "R1", 0, &snap), sdk_ok);
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::fetch) return {};
    return {user_list_reply(p, {"alice"}, 7)};  // first an error
  });
  EXPECT_EQ(client_->update_snapshot(snap), sdk_data_requested);
  ASSERT_TRUE(log_.wait([&] { return log_.fill_results.size() == 1; }));
  EXPECT_FALSE(snap->filled);
  // The good answer comes only after the next two asks, so the second fetch is still pending at the third.
  std::promise<packet> second;
  peer_->set_on_packet([&second, heard = false](const packet& p) mutable -> std::vector<packet> {
    if (p.id == control_packet::fetch && !heard) {
      heard = true;
      second.set_value(p);
    }
    return {};
  });
  EXPECT_EQ(client_->update_snapshot(snap), sdk_data_requested);
  EXPECT_EQ(client_->update_snapshot(snap), sdk_fetch_pending);
  std::future<packet> asked = second.get_future();
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  peer_->push(user_list_reply(asked.get(), {"alice"}));
  ASSERT_TRUE(log_.wait([&] { return log_.fill_results.size() == 2; }));
  {
    std::lock_guard<std::mutex> lock(snap->mutex);
    EXPECT_TRUE(snap->filled);
    EXPECT_EQ(static_cast<userlist_snapshot*>(snap)->users.count("alice"), 1u);
  }
  const size_t fetches = peer_->received().size();
  EXPECT_EQ(client_->update_snapshot(snap), sdk_ok);  // from the cache now
  EXPECT_EQ(peer_->received().size(), fetches);
  client_->release_snapshot(snap);
}

TEST_F(control_client_test, a_user_who_left_goes_from_a_live_user_list_though_named_in_upper_case) {
  auto s = logged_in();
  ctrl_snapshot* snap = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_users, "R1", snapshot_live, &snap), sdk_ok);
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::fetch) return {};
    return {user_list_reply(p, {"alice", "Bob"})};
  });
  EXPECT_EQ(client_->update_snapshot(snap), sdk_data_requested);
  ASSERT_TRUE(log_.wait([&] { return log_.fill_results.size() == 1; }));
  // The server names a user who left by the key of the nick, in upper case.
  packet left(control_packet::users_changed);
  left.add(1, std::string("R1"));
  left.add(2, uint32_t{0});
  left.add(3, uint32_t{1});
  left.add(4, std::string("ALICE"));
  const size_t events = log_.snapshot_events.size();
  peer_->push(left);
  ASSERT_TRUE(log_.wait([&] { return log_.snapshot_events.size() > events; }));
  {
    std::lock_guard<std::mutex> lock(snap->mutex);
    const user_map& users = static_cast<userlist_snapshot*>(snap)->users;
    EXPECT_EQ(users.size(), 1u);
    EXPECT_EQ(users.count("bob"), 1u);
    EXPECT_EQ(users.count("alice"), 0u);
  }
  client_->release_snapshot(snap);
}

TEST_F(control_client_test, an_op_list_commit_sends_120_and_its_answer_clears_the_edits) {
  auto s = logged_in();
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id == control_packet::fetch) {
      packet r(control_packet::fetch_reply);
      r.add(0, uint32_t{0});
      r.add(1, control_data::oplist);
      r.add(2, p.get_field(2).get_string());
      r.add(3, std::string("\x05"
                           "carol\x03",
                           7));
      return {r};
    }
    if (p.id != control_packet::oplist_change) return {};
    packet r(control_packet::oplist_reply);
    r.add(0, uint32_t{0});
    r.add(1, p.get_field(1).get_string());
    r.add(2, uint32_t{1});
    r.add(3, p.get_field(3).get_string());
    r.add(4, p.get_field(4).get_u32());
    r.add(5, uint32_t{1});
    r.add(6, std::string("carol"));
    return {r};
  });
  ctrl_snapshot* snap = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_oplist, "R1", 0, &snap), sdk_ok);
  ASSERT_EQ(client_->update_snapshot(snap), sdk_data_requested);
  ASSERT_TRUE(log_.wait([&] { return !log_.fill_results.empty(); }));
  auto* ops = static_cast<oplist_snapshot*>(snap);
  {
    std::lock_guard<std::mutex> lock(snap->mutex);
    ops->set("Bob", 2);
    ops->remove("carol");
  }
  ASSERT_EQ(client_->commit_snapshot(snap), sdk_ok);
  EXPECT_EQ(client_->commit_snapshot(snap), sdk_nothing_to_commit);  // one commit at a time
  packet sent;
  ASSERT_TRUE(peer_->wait_for(control_packet::oplist_change, &sent));
  EXPECT_EQ(sent.get_field(1).get_text(), "R1");
  EXPECT_EQ(sent.get_field(2).get_u32(), 1u);
  EXPECT_EQ(sent.get_field(3).get_text(), "bob");
  EXPECT_EQ(sent.get_field(4).get_u32(), 2u);
  EXPECT_EQ(sent.get_field(5).get_u32(), 1u);
  EXPECT_EQ(sent.get_field(6).get_text(), "carol");
  ASSERT_TRUE(log_.wait([&] { return !log_.commits.empty(); }));
  {
    std::lock_guard<std::mutex> lock(snap->mutex);
    EXPECT_FALSE(snap->commit_pending);
    EXPECT_TRUE(ops->edits.empty());
    EXPECT_EQ(ops->visible(), (std::vector<oplist_entry>{{"bob", 2}}));
  }
  client_->release_snapshot(snap);
}

TEST_F(control_client_test, a_new_ban_entry_shows_a_temporary_id_then_the_servers) {
  auto s = logged_in();
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id == control_packet::fetch) {
      packet r(control_packet::fetch_reply);
      r.add(0, uint32_t{0});
      r.add(1, control_data::banlist);
      r.add(2, p.get_field(2).get_string());
      return {r};
    }
    if (p.id != control_packet::banlist_change) return {};
    packet r(control_packet::banlist_reply);
    r.add(0, uint32_t{0});
    r.add(1, p.get_field(1).get_string());
    r.add(2, uint32_t{1});
    for (int32_t f = 3; f <= 11; ++f) r.add(f, p.get_field(f).get_string());
    r.fields.erase(5);
    r.add(5, uint64_t{41});  // the server's id
    r.add(12, uint32_t{0});
    return {r};
  });
  ctrl_snapshot* snap = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_banlist, "R1", 0, &snap), sdk_ok);
  ASSERT_EQ(client_->update_snapshot(snap), sdk_data_requested);
  ASSERT_TRUE(log_.wait([&] { return !log_.fill_results.empty(); }));
  auto* bans = static_cast<full_banlist_snapshot*>(snap);
  ban_entry_ex b;
  b.entry.action = 1;
  b.entry.address = "10.0.0.1";
  {
    std::lock_guard<std::mutex> lock(snap->mutex);
    bans->add(b, 0);
  }
  EXPECT_EQ(b.id, static_cast<uint64_t>(-2));
  ASSERT_EQ(client_->commit_snapshot(snap), sdk_ok);
  packet sent;
  ASSERT_TRUE(peer_->wait_for(control_packet::banlist_change, &sent));
  EXPECT_EQ(sent.get_field(4).get_u64(), static_cast<uint64_t>(-2));
  EXPECT_EQ(sent.get_field(9).get_text(), "255.255.255.255");
  ASSERT_TRUE(log_.wait([&] { return !log_.commits.empty(); }));
  std::vector<ban_entry_ex> shown;
  {
    std::lock_guard<std::mutex> lock(snap->mutex);
    shown = bans->visible();
  }
  client_->release_snapshot(snap);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].id, 41u);
  EXPECT_EQ(shown[0].entry.address, "10.0.0.1");
}

// The work thread's timer sleeps while it has nothing to do: it keeps a remote session alive and frees
// released snapshots, and has work from the session's start until the last of those is done.
TEST_F(control_client_test, the_timer_has_work_while_a_remote_session_lives_or_a_released_snapshot_waits) {
  EXPECT_TRUE(client_->timer_idle());
  auto s = logged_in();
  EXPECT_FALSE(client_->timer_idle());
  ctrl_snapshot* snap = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_statistics, "", snapshot_live, &snap), sdk_ok);
  ASSERT_EQ(client_->finish_session(s->get_id()), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_finished));
  EXPECT_TRUE(client_->timer_idle());
  clock_set_manual(clock_ms());
  client_->release_snapshot(snap);
  EXPECT_FALSE(client_->timer_idle());
  // The release woke the thread, whose timer frees the snapshot at its next check without being asked.
  clock_advance(pls_control_client::check_period_s * 1000 + tcp_server::timer_period_ms);
  EXPECT_TRUE(wait_until([&] { return client_->released_count() == 0; }));
  EXPECT_TRUE(client_->timer_idle());
  clock_set_real();
}

TEST_F(control_client_test, a_released_snapshot_waits_for_deletion_and_the_client_frees_it_at_the_end) {
  auto s = logged_in();
  ctrl_snapshot* snap = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_statistics, "", snapshot_live, &snap), sdk_ok);
  client_->release_snapshot(snap);
  EXPECT_EQ(client_->released_count(), 1u);
  client_.reset();  // the destructor frees what the check did not
}

}  // namespace
}  // namespace pls::client

namespace pls::client {
namespace {

size_t count_of(const std::vector<packet>& list, uint32_t id) {
  return static_cast<size_t>(std::count_if(list.begin(), list.end(), [&](const packet& p) { return p.id == id; }));
}

TEST_F(control_client_test, keep_alives_follow_the_clock_at_the_ten_second_checks) {
  logged_in();
  clock_set_manual(clock_ms() + 20000);  // past the first ten-second check
  ASSERT_TRUE(client_->run_passes(tcp_server::work_thread, 2));
  ASSERT_TRUE(peer_->wait_for(control_packet::keep_alive));  // the first check after the login
  clock_advance(60000);                                      // not more than 60 s since the last one
  ASSERT_TRUE(client_->run_passes(tcp_server::work_thread, 2));
  clock_advance(10000);
  ASSERT_TRUE(client_->run_passes(tcp_server::work_thread, 2));
  ASSERT_TRUE(wait_until([&] { return count_of(peer_->received(), control_packet::keep_alive) == 2; }));
  clock_set_real();
  EXPECT_EQ(count_of(peer_->received(), control_packet::keep_alive), 2u);
}

}  // namespace
}  // namespace pls::client

namespace pls::client {
namespace {

TEST_F(control_client_test, a_room_session_logs_in_with_the_room_name_and_its_password) {
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::login) return {};
    return {login_reply({"R1"})};
  });
  sessions_.push_back(std::make_unique<session_info>(session_kind_remote_room, 50));
  session_info* s = sessions_.back().get();
  connect_info c;
  c.SetRemoteRoom("127.0.0.1", peer_->port(), "R1", "room-pw");
  s->set_connect_info(c);
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_logged_in));
  packet hello, login;
  ASSERT_TRUE(peer_->got_hello(&hello));
  EXPECT_EQ(hello.get_field(3).get_u8(), session_kind_remote_room);
  ASSERT_TRUE(peer_->wait_for(control_packet::login, &login));
  EXPECT_EQ(login.get_field(1).get_text(), "R1");
  EXPECT_EQ(login.get_field(2).get_text(), "room-pw");
  EXPECT_EQ(client_->room_operation(control_operation::remove_room, s->get_id(), "R1", ""), sdk_ok);
  packet op;
  ASSERT_TRUE(peer_->wait_for(control_packet::room_operation, &op));
  EXPECT_FALSE(op.has_field(3));  // no argument for a removal
}

// A room session speaks for its own room only: what its server says of any other room changes nothing.
TEST_F(control_client_test, a_room_session_ignores_every_room_but_its_own) {
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::login) return {};
    return {login_reply({"Other", "Mine"})};  // another room listed first
  });
  sessions_.push_back(std::make_unique<session_info>(session_kind_remote_room, 60));
  session_info* s = sessions_.back().get();
  connect_info c;
  c.SetRemoteRoom("127.0.0.1", peer_->port(), "Mine", "room-pw");
  s->set_connect_info(c);
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_logged_in));
  ctrl_snapshot* list = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_room_list, nullptr, snapshot_live, &list), sdk_ok);
  ASSERT_EQ(client_->update_snapshot(list), sdk_ok);
  auto room_push = [&](uint8_t change, const std::string& name) {
    packet p(control_packet::room_changed);
    p.add(1, change);
    if (change == 2) {
      p.add(2, name);
    } else {
      control_room_info info;
      info.name = name;
      std::string bytes;
      write_room_info_payload(info, bytes, session_kind_remote_room);
      p.add(3, bytes);
    }
    peer_->push(p);
  };
  struct takeover {
    const char* what;
    uint8_t change;
    const char* name;
  };
  const takeover cases[] = {
      {"another room's name", 1, "Other"},
      {"another room gone", 2, "Other"},
      {"a new name", 0, "Intruder"},
  };
  for (const takeover& t : cases) room_push(t.change, t.name);
  room_push(1, "Mine");  // its own room: the one change to wait for
  ASSERT_TRUE(log_.wait([&] { return !log_.room_changes.empty(); }));
  {
    std::lock_guard<std::mutex> lock(log_.mutex);
    ASSERT_EQ(log_.room_changes.size(), 1u);
    EXPECT_EQ(log_.room_changes[0].room.name, "Mine");
  }
  {
    std::lock_guard<std::mutex> snap_lock(list->mutex);
    std::vector<std::string> names;
    for (const auto& [name, info] : static_cast<roomlist_snapshot*>(list)->rooms) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Mine"}));
  }
  EXPECT_FALSE(s->has_section("Other"));
  EXPECT_FALSE(s->has_section("Intruder"));
  ctrl_snapshot* other = nullptr;
  EXPECT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_profile, "Other", 0, &other), sdk_room_not_controlled);
  client_->release_snapshot(list);
}

// Only answers to operations this console sent go on; a registration result (11) never comes from a server.
TEST_F(control_client_test, operation_results_nobody_asked_for_are_dropped) {
  auto s = logged_in();
  auto result = [](uint8_t operation, const std::string& room) {
    packet r(control_packet::operation_result);
    r.add(0, uint32_t{0});
    r.add(1, operation);
    r.add(2, room);
    return r;
  };
  peer_->push(result(registration_operation, "X"));
  peer_->push(result(control_operation::add_room, "R9"));
  peer_->set_on_packet([&](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::room_operation) return {};
    // Answered twice, the room in another letter case: the second answer was not asked for.
    const std::string room = to_lower_ascii(p.get_field(2).get_text());
    return {result(p.get_field(1).get_u8(), room), result(p.get_field(1).get_u8(), room)};
  });
  ASSERT_EQ(client_->room_operation(control_operation::add_room, s->get_id(), "R2", "pw"), sdk_ok);
  ASSERT_TRUE(log_.wait([&] { return !log_.operations.empty(); }));
  ASSERT_EQ(client_->room_operation(control_operation::sign_off, s->get_id(), "R1", ""), sdk_ok);
  ASSERT_TRUE(log_.wait([&] { return log_.operations.size() >= 2; }));
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ(log_.operations, (std::vector<std::tuple<uint8_t, std::string, uint32_t>>{
                                 {control_operation::add_room, "r2", 0u}, {control_operation::sign_off, "r1", 0u}}));
}

// Names are held as the server limits them; texts that reorder what is drawn around them are dropped.
TEST_F(control_client_test, long_and_bidirectional_room_names_are_bounded_before_they_are_held) {
  const std::string huge(1 << 20, 'N');
  const std::string spoof =
      "evil\xE2\x80\xAE"
      "gnp.exe";
  peer_->set_on_packet([&](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::login) return {};
    return {login_reply({huge, spoof})};
  });
  session_info* s = remote_session("admin", "pw");
  ASSERT_EQ(client_->start_session(s), sdk_ok);
  ASSERT_TRUE(log_.wait_state(session_state_logged_in));
  ctrl_snapshot* list = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_room_list, nullptr, 0, &list), sdk_ok);
  ASSERT_EQ(client_->update_snapshot(list), sdk_ok);
  std::vector<std::string> names;
  for (const auto& [name, info] : static_cast<roomlist_snapshot*>(list)->rooms) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{std::string(max_server_name_bytes, 'N'), "evilgnp.exe"}));
  client_->release_snapshot(list);
}

// Field ids are the server's choice: a count near the top of their range must not wrap round to the
// negative ids and read them as the users who left.
TEST_F(control_client_test, a_removal_list_past_the_last_field_id_reads_nothing) {
  auto s = logged_in();
  ctrl_snapshot* snap = nullptr;
  ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_users, "R1", snapshot_live, &snap), sdk_ok);
  peer_->set_on_packet([](const packet& p) -> std::vector<packet> {
    if (p.id != control_packet::fetch) return {};
    return {user_list_reply(p, {"alice"})};
  });
  EXPECT_EQ(client_->update_snapshot(snap), sdk_data_requested);
  ASSERT_TRUE(log_.wait([&] { return log_.fill_results.size() == 1; }));
  packet forged(control_packet::users_changed);
  forged.add(1, std::string("R1"));
  forged.add(2, uint32_t{0x7FFFFFF0});
  forged.add(0x7FFFFFF3, uint32_t{20});
  forged.add(INT32_MIN, std::string("alice"));
  const size_t events = log_.snapshot_events.size();
  peer_->push(forged);
  ASSERT_TRUE(log_.wait([&] { return log_.snapshot_events.size() > events; }));
  {
    std::lock_guard<std::mutex> lock(snap->mutex);
    EXPECT_EQ(static_cast<userlist_snapshot*>(snap)->users.count("alice"), 1u);
  }
  client_->release_snapshot(snap);
}

// A ban-list change of the most entries a console takes is laid over the cache while the GUI thread's
// snapshot calls are answered; one entry more ends the session.
TEST_F(control_client_test, a_long_ban_list_change_leaves_the_sessions_lock_free_and_a_longer_one_ends_the_session) {
  auto s = logged_in();
  auto bans = [](size_t n) {
    packet p(control_packet::banlist_change);
    p.add(1, std::string("R1"));
    p.add(2, static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
      const auto first = static_cast<int32_t>(3 + 9 * k);
      p.add(first, uint32_t{0});  // every one at the top
      p.add(first + 1, uint64_t{0});
      p.add(first + 2, uint64_t{k + 1});
      p.add(first + 3, uint8_t{1});
      p.add(first + 4, "nick" + std::to_string(k));
    }
    p.add(static_cast<int32_t>(3 + 9 * n), uint32_t{0});
    return p;
  };
  // The cache holds the room's (empty) list first.
  cache_empty_ban_list(s);
  std::atomic<int> answered{0};
  std::atomic<int> probes{0};
  client_->on_changing_bans = [&] {
    ++probes;
    auto call = std::async(std::launch::async, [&] {
      ctrl_snapshot* list = nullptr;
      if (client_->get_snapshot(s->get_id(), snapshot_kind_room_list, nullptr, 0, &list) == sdk_ok) {
        client_->release_snapshot(list);
        ++answered;
      }
    });
    call.wait_for(std::chrono::seconds(10));
  };
  peer_->push(bans(max_ban_changes_per_packet));
  ASSERT_TRUE(wait_until([&] { return probes.load() == 1; }, 30000));
  EXPECT_TRUE(wait_until([&] { return answered.load() == 1; }, 10000)) << "the GUI thread's call waited";
  // The change lands in the cache after the probe; a fresh snapshot shows it then.
  std::vector<ban_entry_ex> visible;
  ASSERT_TRUE(wait_until(
      [&] {
        visible = cached_bans(s);
        return visible.size() == max_ban_changes_per_packet;
      },
      30000))
      << visible.size();
  {
    // Each was put at the top in turn: the last sent is first.
    EXPECT_EQ(visible.front().entry.nick, "nick" + std::to_string(max_ban_changes_per_packet - 1));
    EXPECT_EQ(visible.back().entry.nick, "nick0");
  }
  peer_->push(bans(max_ban_changes_per_packet + 1));
  ASSERT_TRUE(log_.wait_state(session_state_finished, 30000));
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ(log_.reasons.back(), reason_too_many_entries);
  EXPECT_EQ(probes.load(), 1);
}

// The console's copy of a ban list follows the server's pushes exactly as the server lays them: removals,
// replacements in place, insertions at positions and appends, push after push. A push that would take the
// list past the most a server can hand a console ends the session with its own reason; one that reaches
// it exactly is taken.
TEST_F(control_client_test, ban_list_pushes_build_the_servers_list_and_one_past_the_cap_ends_the_session) {
  constexpr size_t limit = 40;
  client_->limit_bans(limit);
  auto s = logged_in();
  cache_empty_ban_list(s);

  // The list as the console shows it, once it holds `expected_size` entries (and `holding`).
  auto shown = [&](size_t expected_size, const std::string& holding = "") {
    std::string nicks;
    wait_until(
        [&] {
          const std::vector<ban_entry_ex> visible = cached_bans(s);
          nicks.clear();
          for (const ban_entry_ex& b : visible) nicks += b.entry.nick + " ";
          return visible.size() == expected_size && nicks.find(holding) != std::string::npos;
        },
        10000);
    return nicks;
  };
  struct step {
    const char* what;
    std::vector<pushed_ban> entries;
    std::vector<uint64_t> removed;
    std::string after;
  };
  std::vector<pushed_ban> ten;
  for (uint64_t i = 0; i < 10; ++i) ten.push_back({99, 100 + i, "n" + std::to_string(i)});
  const step steps[] = {
      {"three at the end", {{0, 1, "a"}, {1, 2, "b"}, {2, 3, "c"}}, {}, "a b c "},
      {"one at the top", {{0, 4, "d"}}, {}, "d a b c "},
      {"a removal and a replacement", {{0, 1, "A"}}, {2}, "d A c "},
      {"inserted between, past the end appended", {{1, 5, "e"}, {9, 6, "f"}}, {4}, "A e c f "},
      {"ten appended", ten, {}, "A e c f n0 n1 n2 n3 n4 n5 n6 n7 n8 n9 "},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.what);
    peer_->push(ban_list_push("R1", st.entries, st.removed));
    const size_t size = static_cast<size_t>(std::count(st.after.begin(), st.after.end(), ' '));
    EXPECT_EQ(shown(size, st.after), st.after);
  }

  // 14 held: 26 more reach the cap exactly, and one more is one too many.
  std::vector<pushed_ban> to_cap;
  for (uint64_t i = 0; i < limit - 14; ++i) to_cap.push_back({0, 200 + i, "c" + std::to_string(i)});
  peer_->push(ban_list_push("R1", to_cap, {}));
  const std::string full = shown(limit);
  EXPECT_EQ(static_cast<size_t>(std::count(full.begin(), full.end(), ' ')), limit) << full;
  // Replacing every entry and removing none keeps the count: still taken.
  peer_->push(ban_list_push("R1", {{0, 1, "A2"}, {0, 200, "c0b"}}, {}));
  ASSERT_NE(shown(limit, "A2 ").find("A2 "), std::string::npos);
  EXPECT_EQ(log_.reasons.size(), 0u);
  peer_->push(ban_list_push("R1", {{0, 300, "over"}}, {}));
  ASSERT_TRUE(log_.wait_state(session_state_finished, 10000));
  std::lock_guard<std::mutex> lock(log_.mutex);
  EXPECT_EQ(log_.reasons.back(), reason_ban_list_too_long);
}

// A fetched ban list is the server's whole list: every entry of the answer is listed, up to the most a console
// keeps; an answer past that ends the session with its own reason instead of leaving a list cut short.
TEST_F(control_client_test, a_fetched_ban_list_is_listed_whole_or_ends_the_session) {
  struct fetch_case {
    const char* what;
    size_t entries;
    size_t limit;
    bool taken;
  };
  const fetch_case cases[] = {
      {"20,000 entries", 20000, max_cached_bans, true},
      {"20,001 entries", 20001, max_cached_bans, true},
      {"the cap exactly", 40, 40, true},
      {"one past the cap", 41, 40, false},
  };
  for (const fetch_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A client and a server of their own for each case.
    client_.reset();
    peer_ = std::make_unique<control_peer>(server_context_);
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      log_.states.clear();
      log_.reasons.clear();
      log_.fill_results.clear();
    }
    make_client(client_context_);
    client_->limit_bans(c.limit);
    auto s = logged_in();
    ban_list list;
    for (size_t k = 0; k < c.entries; ++k)
      list.push_back({k + 1, ban_record{BAN_DENY, "n" + std::to_string(k), "", "", BAN_NO_EXPIRE, 0}});
    std::string payload;
    write_banlist_payload(list, payload);
    peer_->set_on_packet([payload](const packet& p) -> std::vector<packet> {
      if (p.id != control_packet::fetch) return {};
      return {fetch_reply(p, payload)};
    });
    ctrl_snapshot* snap = nullptr;
    ASSERT_EQ(client_->get_snapshot(s->get_id(), snapshot_kind_banlist, "R1", 0, &snap), sdk_ok);
    EXPECT_EQ(client_->update_snapshot(snap), sdk_data_requested);
    if (c.taken) {
      ASSERT_TRUE(log_.wait([&] { return log_.fill_results.size() == 1; }, 20000));
      std::vector<ban_entry_ex> visible;
      {
        std::lock_guard<std::mutex> lock(snap->mutex);
        visible = static_cast<full_banlist_snapshot*>(snap)->visible();
      }
      ASSERT_EQ(visible.size(), c.entries);
      EXPECT_EQ(visible.back().entry.nick, "n" + std::to_string(c.entries - 1));
      EXPECT_EQ(visible.back().id, c.entries);
    } else {
      ASSERT_TRUE(log_.wait_state(session_state_finished, 10000));
      std::lock_guard<std::mutex> lock(log_.mutex);
      EXPECT_EQ(log_.reasons.back(), reason_ban_list_too_long);
      EXPECT_TRUE(log_.fill_results.empty()) << "no list was shown as the server's";
    }
    client_->release_snapshot(snap);
  }
}

}  // namespace
}  // namespace pls::client
