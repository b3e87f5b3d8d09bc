#include "server/control/pls_control_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "engine/clock.h"
#include "engine/clock_testutil.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/login_throttle.h"
#include "engine/net_testutil.h"
#include "engine/password_hash.h"
#include "engine/ssl_setup.h"
#include "engine/stream_framer.h"
#include "engine/tcp_listener_group.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/console_link/link_testutil.h"
#include "server/control/test_console_testutil.h"
#include "server/control_protocol/control_protocol.h"
#include "server/main/pls_main_server.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"
#include "server/testing/control_fixture_testutil.h"

namespace pls {
namespace {

std::string hello_frame(uint8_t kind) {
  packet hello(0);
  hello.add(0, std::string("@@SERVICE_CHNL#"));
  hello.add(1, uint8_t{2});
  hello.add(2, uint8_t{0});
  hello.add(3, kind);
  return stream_framer::make_frame("PL10", 4, hello.serialize_indexed());
}

TEST_F(control_server_test, full_login_gets_hello_in_clear_then_tls_then_the_rooms) {
  start_server();
  test_console console;
  ASSERT_TRUE(console.connect(main_port_));
  ASSERT_TRUE(console.send_hello(3));
  packet hello_reply;
  ASSERT_TRUE(console.read_clear(hello_reply));
  EXPECT_EQ(hello_reply.id, 101u);
  EXPECT_EQ(hello_reply.get_field(1).get_u8(), 1);
  ASSERT_TRUE(console.start_tls());
  EXPECT_TRUE(console.tls_version() == "TLSv1.2" || console.tls_version() == "TLSv1.3") << console.tls_version();

  packet login(102);
  login.add(1, std::string("ADMIN"));  // the login name matches in any letter case
  login.add(2, std::string(admin_password));
  ASSERT_TRUE(console.send(login));
  packet reply;
  ASSERT_TRUE(console.wait_for(103, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  server_state_record state;
  read_server_state_payload(reply.get_field(2).get_string(), state);
  EXPECT_EQ(state.build, 341u);
  EXPECT_EQ(state.ssl_state, 1u);
  EXPECT_EQ(state.main_port, main_port_);
  ASSERT_EQ(reply.get_field(5).get_u32(), 1u);
  control_room_info room;
  read_room_info_payload(reply.get_field(6).get_string(), room);
  EXPECT_EQ(room.name, "Lobby");
  EXPECT_EQ(room.state, room_offline);
  std::vector<config_entry> global;
  read_config_entries_payload(reply.get_field(4).get_string(), global);
  bool saw_password = false;
  for (const config_entry& e : global) {
    if (e.name != "remote_control_password") continue;
    saw_password = true;
    EXPECT_EQ(e.value, "") << "a compare-only password never goes to a console";
  }
  EXPECT_TRUE(saw_password);
  EXPECT_EQ(control().server_state_copy().ssl_state, 1u);
}

// Nothing bounds how many rooms a server has or how long their settings are (a message of the day holds
// 16,000 bytes): a full console's login answer stays within what a console takes in one frame, the rooms
// past it follow as rooms added, and the console ends with every room.
TEST_F(control_server_test, a_login_to_rooms_longer_than_one_answer_takes_lists_every_room) {
  write_profile("remote_control_enabled=on\n");
  const std::string motd(16000, 'm');
  constexpr int rooms = 1100;
  std::set<std::string> expected = {"Lobby"};
  std::string names = "Lobby";
  for (int i = 0; i < rooms; ++i) {
    const std::string name = "Room" + std::to_string(i);
    expected.insert(name);
    names += " " + name;
    ASSERT_TRUE(make_folders(folder_.file(name)));
    ASSERT_TRUE(write_text_file(folder_.file(name + "/pl_room.conf"), "motd=" + motd + "\n"));
  }
  std::string config;
  ASSERT_GT(read_file(folder_.file("pl_server.conf"), config, "rb"), 0);
  const size_t at = config.find("rooms_available=Lobby\n");
  ASSERT_NE(at, std::string::npos);
  config.replace(at, std::string("rooms_available=Lobby\n").size(), "rooms_available=" + names + "\n");
  ASSERT_TRUE(write_text_file(folder_.file("pl_server.conf"), config));
  launch();

  test_console console;
  packet reply;
  ASSERT_TRUE(full_login(console, reply));
  ASSERT_EQ(reply.get_field(1).get_u8(), 0);
  EXPECT_LE(reply.serialize().size(), control_frame::largest_answer);
  std::set<std::string> listed;
  const uint32_t in_reply = reply.get_field(5).get_u32();
  for (uint32_t i = 0; i < in_reply; ++i) {
    control_room_info info;
    read_room_info_payload(reply.get_field(static_cast<int32_t>(6 + 4 * i)).get_string(), info);
    listed.insert(info.name);
  }
  EXPECT_LT(listed.size(), expected.size());
  packet added;
  while (listed.size() < expected.size() && console.wait_for(control_packet::room_changed, added, 5000)) {
    EXPECT_EQ(added.get_field(1).get_u8(), 0);
    EXPECT_FALSE(added.get_field(6).get_string().empty()) << "with its settings";
    listed.insert(added.get_field(2).get_string());
  }
  EXPECT_EQ(listed, expected);
}

TEST_F(control_server_test, remote_connections_allowed_follows_allow_and_stop) {
  start_server();
  EXPECT_TRUE(control().remote_connections_allowed());
  control().stop();
  EXPECT_FALSE(control().remote_connections_allowed());
  EXPECT_TRUE(control().allow_remote_connections());
  EXPECT_TRUE(control().remote_connections_allowed());
}

TEST_F(control_server_test, the_fifth_wrong_password_ends_the_session_and_no_password_is_logged) {
  start_server();
  test_console console;
  packet reply;
  ASSERT_TRUE(console.log_in(main_port_, 3, admin, "wrong-1", reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 1);
  for (int attempt = 2; attempt <= 4; ++attempt) {
    packet login(102);
    login.add(1, std::string(admin));
    login.add(2, "wrong-" + std::to_string(attempt));
    ASSERT_TRUE(console.send(login));
    ASSERT_TRUE(console.wait_for(103, reply));
    EXPECT_EQ(reply.get_field(1).get_u8(), 1);
  }
  packet login(102);
  login.add(1, std::string(admin));
  login.add(2, std::string("wrong-5"));
  ASSERT_TRUE(console.send(login));
  packet finished;
  ASSERT_TRUE(console.wait_for(105, finished));
  EXPECT_EQ(finished.get_field(1).get_string(), "wrong_logon");
  EXPECT_TRUE(console.wait_closed());

  std::string text = log();
  EXPECT_NE(text.find("was not authenticated"), std::string::npos);
  EXPECT_EQ(text.find("wrong-"), std::string::npos);
  EXPECT_EQ(text.find(admin_password), std::string::npos);
}

TEST_F(control_server_test, a_room_login_with_a_wrong_password_ends_at_once_and_logs_no_password) {
  start_server();
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  lobby.config->set_value("remote_access_password", password_for_storage(room_password));
  // A room session needs a started room.
  test_console full;
  packet reply;
  ASSERT_TRUE(full_login(full, reply));
  ASSERT_TRUE(start_room(full, "Lobby", "logon-pw"));

  test_console wrong;
  EXPECT_FALSE(wrong.log_in(main_port_, 4, "lobby", "not-it", reply)) << "no 103 answers a wrong room password";
  packet finished;
  ASSERT_TRUE(wrong.wait_for(105, finished));
  EXPECT_EQ(finished.get_field(1).get_string(), "wrong_logon");

  test_console right;
  ASSERT_TRUE(right.log_in(main_port_, 4, "lobby", room_password, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  ASSERT_EQ(reply.get_field(5).get_u32(), 1u);
  control_room_info seen;
  read_room_info_payload(reply.get_field(6).get_string(), seen);
  EXPECT_EQ(seen.name, "Lobby");
  EXPECT_FALSE(reply.has_field(8)) << "a room session gets no profile";

  // The room session may not do what only full sessions do.
  packet result;
  ASSERT_TRUE(right.room_operation(2, "other", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 3u);

  std::string text = log();
  EXPECT_NE(text.find("restricted logon to lobby room"), std::string::npos);
  EXPECT_EQ(text.find("not-it"), std::string::npos);
  EXPECT_EQ(text.find(room_password), std::string::npos);
}

// 127.5.`network`.`host`, in network order.
uint32_t console_address(uint32_t network, uint32_t host) { return htonl(0x7F050000u | network << 8 | host); }

// Connects, greets for `kind` and switches to TLS: the session is ready for its login.
bool greet(test_console& console, uint16_t port, uint8_t kind) {
  packet hello_reply;
  return console.connect(port) && console.send_hello(kind) && console.read_clear(hello_reply) &&
         hello_reply.get_field(1).get_u8() == 1 && console.start_tls();
}

bool send_login(test_console& console, const std::string& name, const std::string& password) {
  packet login(102);
  login.add(1, name);
  login.add(2, password);
  return console.send(login);
}

TEST_F(control_server_test, failed_logins_slow_the_next_answers_but_never_lock_the_owner_out) {
  manual_clock_guard clock(1000000);
  start_server();
  test_console guesser;
  packet reply;
  // The first three failures are answered at once; a wrong login name counts like a wrong password.
  ASSERT_TRUE(guesser.log_in(main_port_, 3, "nobody", "guess-1", reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 1);
  for (const char* guess : {"guess-2", "guess-3"}) {
    ASSERT_TRUE(send_login(guesser, admin, guess));
    ASSERT_TRUE(guesser.wait_for(103, reply));
    EXPECT_EQ(reply.get_field(1).get_u8(), 1);
  }
  // The fourth waits a second before it is checked and answered.
  ASSERT_TRUE(send_login(guesser, admin, "guess-4"));
  // Parked before the clock moves, or a loaded machine would park it after and it would wait for ever.
  ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 1; }));
  EXPECT_FALSE(guesser.wait_for(103, reply, 1));
  clock_advance(1001);  // the work thread's timer runs once the clock is past its second
  run_work_thread();
  ASSERT_TRUE(guesser.wait_for(103, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 1);

  // The owner, from another session, waits the account's two seconds and is let in.
  test_console owner;
  ASSERT_TRUE(greet(owner, main_port_, 3));
  ASSERT_TRUE(send_login(owner, admin, admin_password));
  ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 1; }));
  EXPECT_FALSE(owner.wait_for(103, reply, 1));
  clock_advance(2001);
  run_work_thread();
  ASSERT_TRUE(owner.wait_for(103, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  // The success cleared the account: the next login is answered at once.
  test_console again;
  ASSERT_TRUE(again.log_in(main_port_, 3, admin, admin_password, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
}

// A delayed login is told its delay at once, and whose failures set it, before it waits; a login that is
// not delayed hears nothing of the kind.
TEST_F(control_server_test, a_delayed_login_is_told_its_delay_and_why_before_it_waits) {
  manual_clock_guard clock(1000000);
  start_server();
  test_console guesser;
  guesser.set_local_address(console_address(3, 1));
  packet reply;
  ASSERT_TRUE(guesser.log_in(main_port_, 3, admin, "guess-1", reply));
  for (const char* guess : {"guess-2", "guess-3"}) {
    ASSERT_TRUE(send_login(guesser, admin, guess));
    ASSERT_TRUE(guesser.wait_for(103, reply));
  }
  packet notice;
  EXPECT_FALSE(guesser.wait_for(126, notice, 0)) << "the first three are not delayed";

  // The fourth: three failures from this address (and to the account) before it.
  ASSERT_TRUE(send_login(guesser, admin, "guess-4"));
  ASSERT_TRUE(guesser.wait_for(126, notice));
  EXPECT_EQ(notice.get_field(1).get_u32(), login_throttle::first_delay_ms);
  EXPECT_EQ(notice.get_field(2).get_u8(), control_login_delay::from_address);
  EXPECT_FALSE(guesser.wait_for(103, reply, 0)) << "told before its answer, which waits";
  clock_advance(login_throttle::first_delay_ms + 1);
  run_work_thread();
  ASSERT_TRUE(guesser.wait_for(103, reply));

  // The owner from another address: the account's failures delay it, and it is told so.
  test_console owner;
  owner.set_local_address(console_address(3, 2));
  ASSERT_TRUE(greet(owner, main_port_, 3));
  ASSERT_TRUE(send_login(owner, admin, admin_password));
  ASSERT_TRUE(owner.wait_for(126, notice));
  EXPECT_EQ(notice.get_field(1).get_u32(), 2 * login_throttle::first_delay_ms);
  EXPECT_EQ(notice.get_field(2).get_u8(), control_login_delay::for_account);
  clock_advance(2 * login_throttle::first_delay_ms + 1);
  run_work_thread();
  ASSERT_TRUE(owner.wait_for(103, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
}

// Wrong logins from `address` until every login for the account (full control, or the room `name` with
// `kind` 4) waits the longest delay.
void raise_account_delay(pls_control_server& control, uint16_t port, uint32_t address,
                         const std::function<void()>& run_work_thread, uint8_t kind = 3,
                         const std::string& name = admin) {
  // A wrong full-control login is answered 103 {1: 1}; a wrong room login ends its session.
  const uint32_t answer = kind == 3 ? 103 : 105;
  for (int k = 0; k < 9; ++k) {
    test_console guesser;
    guesser.set_local_address(address);
    packet reply;
    ASSERT_TRUE(greet(guesser, port, kind) && send_login(guesser, name, "guess-" + std::to_string(k)));
    bool answered = false;
    ASSERT_TRUE(
        wait_until([&] { return (answered = guesser.wait_for(answer, reply, 1)) || control.logins_pending() > 0; }));
    if (!answered) {
      // Past any delay it may wait (the counts fade only after a quarter of an hour).
      clock_advance(login_throttle::max_delay_ms + 1000);
      run_work_thread();
      ASSERT_TRUE(guesser.wait_for(answer, reply)) << k;
    }
    if (kind == 3) {
      EXPECT_EQ(reply.get_field(1).get_u8(), 1) << k;
    } else {
      EXPECT_EQ(reply.get_field(1).get_string(), "wrong_logon") << k;
    }
  }
}

// A password check that takes `cost` milliseconds of the hand-driven clock, as a slow hash would, and knows
// admin_password and room_password as the right ones. Shared with the server's check pool, which may outlive a test's
// scope: release() lets every check still waiting end at once.
class hand_clock_check {
 public:
  void set_cost(uint64_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    cost_ms_ = ms;
  }
  static login_check_pool::check_function function(const std::shared_ptr<hand_clock_check>& self) {
    return [self](const std::string* stored, const std::string& given) {
      std::unique_lock<std::mutex> lock(self->mutex_);
      uint64_t end = clock_ms() + self->cost_ms_;
      auto mine = self->waiting_.insert(end);
      self->changed_.wait(lock, [&] { return self->released_ || clock_ms() >= end; });
      self->waiting_.erase(mine);
      return stored != nullptr && (given == admin_password || given == room_password);
    };
  }
  void advance(uint64_t ms) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      clock_advance(ms);
    }
    changed_.notify_all();
  }
  // Every check under way waits for a later time than now (none is about to end), and `busy` of them wait.
  bool settled(size_t busy) {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() == busy && (waiting_.empty() || *waiting_.begin() > clock_ms());
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t cost_ms_ = 0;
  bool released_ = false;
  std::multiset<uint64_t> waiting_;  // when each check under way ends
};

struct release_on_exit {
  std::shared_ptr<hand_clock_check> check;
  ~release_on_exit() { check->release(); }
};

// Moves the hand clock on by `ms`, lets the stand-in checks that ended make way for the next ones, then runs
// the control server's work thread: what fell due is answered.
void advance_checks(pls_control_server& control, hand_clock_check& check, uint64_t ms,
                    const std::function<void()>& run_work_thread) {
  check.advance(ms);
  const size_t threads = login_check_pool::default_threads;
  ASSERT_TRUE(wait_until([&] { return check.settled(std::min(threads, control.login_checks_unfinished())); }));
  run_work_thread();
}

TEST_F(control_server_test, logins_falling_due_together_leave_hellos_and_the_owner_answered_within_the_longest_delay) {
  manual_clock_guard clock(1000000);
  start_server();
  constexpr int guessers = 300;
  control().set_login_caps(
      {.total = 512, .per_address = 8});  // the guessers come back among the consoles not logged in
  control().set_login_check_places({.total = guessers + 1, .per_address = 8});
  auto check = std::make_shared<hand_clock_check>();
  release_on_exit release{check};
  control().set_password_check(hand_clock_check::function(check));
  raise_account_delay(control(), main_port_, console_address(2, 1), [this] { run_work_thread(); });
  if (HasFatalFailure()) return;

  // Each check now takes a tenth of a second, and 300 guesses from 300 addresses wait out the account's
  // delay, all due at the same moment; the owner's right password, from a new address, comes last.
  check->set_cost(100);
  std::vector<std::unique_ptr<test_console>> crowd;
  for (int k = 0; k < guessers; ++k) {
    crowd.push_back(std::make_unique<test_console>());
    crowd.back()->set_local_address(console_address(10 + k / 200, 1 + k % 200));
    ASSERT_TRUE(greet(*crowd.back(), main_port_, 3)) << k;
    ASSERT_TRUE(send_login(*crowd.back(), admin, "guess-" + std::to_string(k))) << k;
  }
  test_console owner;
  owner.set_local_address(console_address(3, 1));
  ASSERT_TRUE(greet(owner, main_port_, 3));
  ASSERT_TRUE(send_login(owner, admin, admin_password));
  ASSERT_TRUE(wait_until([&] { return control().logins_pending() == guessers + 1u; }));
  const uint64_t sent = clock_ms();
  // A hello is answered while the checks queue, with the clock standing still.
  test_console early;
  ASSERT_TRUE(greet(early, main_port_, 3));

  // Time goes on a check's length at a time, each step once the checks it ended have made way.
  const size_t threads = login_check_pool::default_threads;
  auto step = [&] {
    check->advance(100);
    ASSERT_TRUE(wait_until([&] { return check->settled(std::min(threads, control().login_checks_unfinished())); }));
    run_work_thread();
  };
  while (clock_ms() < sent + login_throttle::max_delay_ms) {
    step();
    if (HasFatalFailure()) return;
  }
  // All have fallen due: a hello now is answered at once, as is the owner within a timer's second.
  test_console late;
  ASSERT_TRUE(greet(late, main_port_, 3));
  packet reply;
  bool answered = false;
  while (!(answered = owner.wait_for(103, reply, 1)) &&
         clock_ms() <= sent + login_throttle::max_delay_ms + tcp_server::timer_period_ms) {
    step();
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(answered) << "not answered within the longest delay";
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  for (int k = 0; k < guessers; ++k) {
    ASSERT_TRUE(crowd[k]->wait_for(103, reply, 1000)) << k;
    EXPECT_EQ(reply.get_field(1).get_u8(), 1) << k;
  }
  EXPECT_EQ(control().logins_pending(), 0u);
}

TEST_F(control_server_test, a_login_without_a_place_to_wait_for_its_check_is_refused_as_busy_at_once) {
  manual_clock_guard clock(1000000);
  start_server();
  auto check = std::make_shared<hand_clock_check>();
  release_on_exit release{check};
  control().set_password_check(hand_clock_check::function(check));
  const uint32_t known = console_address(3, 1);
  {
    // The owner logged in from there before.
    test_console earlier;
    earlier.set_local_address(known);
    packet reply;
    ASSERT_TRUE(full_login(earlier, reply));
    ASSERT_EQ(reply.get_field(1).get_u8(), 0);
  }
  raise_account_delay(control(), main_port_, console_address(2, 1), [this] { run_work_thread(); });
  if (HasFatalFailure()) return;

  // Checks now take a second each; both threads are busy with a guess each, and each lane has three places,
  // two of them for one address.
  check->set_cost(1000);
  control().set_login_check_places({.total = 3, .per_address = 2});
  auto log_in = [&](test_console& console, uint32_t address, const std::string& password) {
    console.set_local_address(address);
    const uint64_t decided = control().logins_taken() + control().logins_refused_busy();
    return greet(console, main_port_, 3) && send_login(console, admin, password) &&
           wait_until([&] { return control().logins_taken() + control().logins_refused_busy() == decided + 1; });
  };
  test_console running[2];
  for (uint32_t k = 0; k < 2; ++k) ASSERT_TRUE(log_in(running[k], console_address(20 + k, 1), "running"));
  ASSERT_TRUE(wait_until([&] { return check->settled(2); }));
  struct late_case {
    const char* who;
    uint32_t address;
    const char* password;
    bool taken;
  };
  const uint32_t guessing = console_address(6, 1);
  const late_case cases[] = {
      {"a guess", guessing, "guess-a", true},
      {"a second guess from its address", guessing, "guess-b", true},
      {"a third from its address, past its two places", guessing, "guess-c", false},
      {"a guess from elsewhere takes the last open place", console_address(7, 1), "guess-d", true},
      {"the owner from a new address finds the open lane full", console_address(8, 1), admin_password, false},
      {"the owner from an address that logged in before takes a kept place", known, admin_password, true},
  };
  test_console late[std::size(cases)];
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].who);
    const uint64_t refused = control().logins_refused_busy();
    ASSERT_TRUE(log_in(late[k], cases[k].address, cases[k].password));
    EXPECT_EQ(control().logins_refused_busy() == refused, cases[k].taken);
    if (cases[k].taken) continue;
    // At once: the clock has not moved.
    packet finished;
    ASSERT_TRUE(late[k].wait_for(105, finished));
    EXPECT_EQ(finished.get_field(1).get_string(), "server_busy") << "busy, never a wrong password";
  }
  EXPECT_NE(log().find("the server is busy checking other logins"), std::string::npos);

  // Every login taken is answered by the account's longest delay, the owner's first check among them;
  // none is dropped.
  const uint64_t sent = clock_ms();
  while (clock_ms() < sent + login_throttle::max_delay_ms + tcp_server::timer_period_ms) {
    advance_checks(control(), *check, 1000, [this] { run_work_thread(); });
    if (HasFatalFailure()) return;
  }
  packet reply;
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].who);
    if (!cases[k].taken) {
      EXPECT_FALSE(late[k].wait_for(103, reply, 1));
      continue;
    }
    ASSERT_TRUE(late[k].wait_for(103, reply));
    EXPECT_EQ(reply.get_field(1).get_u8(), std::string(cases[k].password) == admin_password ? 0 : 1);
  }
  EXPECT_TRUE(wait_until([&] { return control().logins_pending() == 0; }));
}

TEST_F(control_server_test, a_right_password_is_answered_on_its_merit_beside_a_wrong_one_from_its_address) {
  manual_clock_guard clock(1000000);
  start_server();
  const uint32_t shared = console_address(6, 1);  // a shared host: a guesser and the owner
  raise_account_delay(control(), main_port_, console_address(2, 1), [this] { run_work_thread(); });
  if (HasFatalFailure()) return;
  test_console guesser;
  guesser.set_local_address(shared);
  ASSERT_TRUE(greet(guesser, main_port_, 3) && send_login(guesser, admin, "guess"));
  test_console owner;
  owner.set_local_address(shared);
  ASSERT_TRUE(greet(owner, main_port_, 3) && send_login(owner, admin, admin_password));
  // It waits its delay beside the guess, like any login for the account.
  ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 2; }));
  packet reply;
  clock_advance(login_throttle::max_delay_ms + 1000);
  run_work_thread();
  ASSERT_TRUE(owner.wait_for(103, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  ASSERT_TRUE(guesser.wait_for(103, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 1);
}

TEST_F(control_server_test, a_session_that_closes_frees_the_place_its_login_held_for_its_address) {
  manual_clock_guard clock(1000000);
  start_server();
  auto check = std::make_shared<hand_clock_check>();
  release_on_exit release{check};
  control().set_password_check(hand_clock_check::function(check));
  const uint32_t shared = console_address(6, 2);
  raise_account_delay(control(), main_port_, console_address(2, 1), [this] { run_work_thread(); });
  if (HasFatalFailure()) return;
  // Both threads busy with a long check each, and an address may have one check waiting.
  check->set_cost(10000);
  control().set_login_check_places({.total = 8, .per_address = 1});
  test_console running[2];
  for (uint32_t k = 0; k < 2; ++k) {
    running[k].set_local_address(console_address(20 + k, 1));
    ASSERT_TRUE(greet(running[k], main_port_, 3) && send_login(running[k], admin, "running"));
  }
  ASSERT_TRUE(wait_until([&] { return check->settled(2); }));
  {
    test_console guesser;
    guesser.set_local_address(shared);
    ASSERT_TRUE(greet(guesser, main_port_, 3) && send_login(guesser, admin, "guess"));
    ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 3; }));
  }  // it goes without waiting for its answer
  ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 2; }));
  test_console owner;
  owner.set_local_address(shared);
  ASSERT_TRUE(greet(owner, main_port_, 3) && send_login(owner, admin, admin_password));
  ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 3; })) << "taken, not refused as busy";
  const uint64_t sent = clock_ms();
  packet reply;
  while (clock_ms() < sent + login_throttle::max_delay_ms + tcp_server::timer_period_ms) {
    advance_checks(control(), *check, 1000, [this] { run_work_thread(); });
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(owner.wait_for(103, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
}

TEST_F(control_server_test, a_console_without_a_place_among_those_not_logged_in_reads_that_the_server_is_busy) {
  start_server();
  control().set_login_caps({.total = 2, .per_address = 1});
  test_console first;
  first.set_local_address(console_address(6, 1));
  ASSERT_TRUE(greet(first, main_port_, 3));
  // Its address holds its one place: the hello that came with the connection is answered at once, in clear.
  test_console second;
  second.set_local_address(console_address(6, 1));
  packet answer;
  ASSERT_TRUE(second.connect(main_port_) && second.send_hello(3));
  ASSERT_TRUE(second.read_clear(answer));
  EXPECT_EQ(answer.id, 105u);
  EXPECT_EQ(answer.get_field(1).get_string(), "server_busy");
  EXPECT_TRUE(second.wait_closed());
  // A full table gives up the oldest of the network holding the most: that console, past its hello, reads
  // why inside its TLS.
  test_console third;
  third.set_local_address(console_address(6, 2));
  ASSERT_TRUE(greet(third, main_port_, 3));
  test_console fourth;
  fourth.set_local_address(console_address(8, 1));
  ASSERT_TRUE(greet(fourth, main_port_, 3));
  ASSERT_TRUE(first.wait_for(105, answer));
  EXPECT_EQ(answer.get_field(1).get_string(), "server_busy");
  EXPECT_TRUE(first.wait_closed());
  // The consoles that kept their places log in.
  packet reply;
  for (test_console* console : {&third, &fourth}) {
    ASSERT_TRUE(send_login(*console, admin, admin_password));
    ASSERT_TRUE(console->wait_for(103, reply));
    EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  }
}

TEST_F(control_server_test, a_changed_password_forgets_the_addresses_that_logged_in_with_the_old_one) {
  start_server();
  const uint32_t owner_at = console_address(3, 1);
  const uint32_t room_at = console_address(5, 1);
  test_console owner;
  owner.set_local_address(owner_at);
  packet reply;
  ASSERT_TRUE(full_login(owner, reply));
  ASSERT_EQ(reply.get_field(1).get_u8(), 0);
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  lobby.config->set_value("remote_access_password", password_for_storage(room_password));
  ASSERT_TRUE(start_room(owner, "Lobby", "logon-pw"));
  test_console operator_console;
  operator_console.set_local_address(room_at);
  ASSERT_TRUE(operator_console.log_in(main_port_, 4, "Lobby", room_password, reply));
  ASSERT_EQ(reply.get_field(1).get_u8(), 0);
  ASSERT_TRUE(control().address_known_to("", owner_at));
  ASSERT_TRUE(control().address_known_to("Lobby", room_at));
  ASSERT_FALSE(control().address_known_to("Lobby", owner_at)) << "known to the account it logged in to only";

  struct change {
    const char* what;
    const char* room;
    const char* key;
    const char* value;
    bool owner_known;  // afterwards
    bool room_known;
  };
  const change changes[] = {
      {"another setting", "", "server_port_probing", "off", true, true},
      {"another setting of the room", "Lobby", "motd", "Welcome", true, true},
      {"an empty password, which keeps the stored one", "", "remote_control_password", "", true, true},
      {"the room's password", "Lobby", "remote_access_password", "new-Room-pw1", true, false},
      {"the full-control password", "", "remote_control_password", "new-Owner-pw1", false, false},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    packet commit(118);
    commit.add(1, std::string(c.room));
    commit.add(2, uint32_t{1});
    commit.add(3, std::string(c.key));
    commit.add(4, std::string(c.value));
    ASSERT_TRUE(owner.send(commit));
    packet result;
    ASSERT_TRUE(owner.wait_for(119, result));
    ASSERT_EQ(result.get_field(0).get_u32(), 0u);
    EXPECT_EQ(control().address_known_to("", owner_at), c.owner_known);
    EXPECT_EQ(control().address_known_to("Lobby", room_at), c.room_known);
  }
  // Its next login with the new password makes it known again.
  test_console again;
  again.set_local_address(room_at);
  ASSERT_TRUE(again.log_in(main_port_, 4, "Lobby", "new-Room-pw1", reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  EXPECT_TRUE(control().address_known_to("Lobby", room_at));
}

TEST_F(control_server_test, a_login_waiting_out_its_delay_across_a_change_of_its_account_is_refused_and_stays_unknown) {
  manual_clock_guard clock(1000000);
  start_server();
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  lobby.config->set_value("remote_access_password", password_for_storage(room_password));
  ASSERT_EQ(control().start_room("Lobby", {"logon-pw", 0, 0}), 0);
  // Every login to either account waits the longest delay; the owner's session, which saves the new
  // passwords, waited its own.
  const uint32_t guessing = console_address(2, 1);
  raise_account_delay(control(), main_port_, guessing, [this] { run_work_thread(); });
  raise_account_delay(
      control(), main_port_, guessing, [this] { run_work_thread(); }, 4, "Lobby");
  if (HasFatalFailure()) return;
  test_console owner;
  owner.set_local_address(console_address(3, 1));
  packet reply;
  ASSERT_TRUE(greet(owner, main_port_, 3) && send_login(owner, admin, admin_password));
  ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 1; }));
  clock_advance(login_throttle::max_delay_ms + 1000);
  run_work_thread();
  ASSERT_TRUE(owner.wait_for(103, reply));
  ASSERT_EQ(reply.get_field(1).get_u8(), 0);

  // What the owner saves, answered before the test goes on.
  auto commit = [&](const char* room, const char* key, const char* value) {
    packet commit(118);
    commit.add(1, std::string(room));
    commit.add(2, uint32_t{1});
    commit.add(3, std::string(key));
    commit.add(4, std::string(value));
    ASSERT_TRUE(owner.send(commit));
    packet result;
    ASSERT_TRUE(owner.wait_for(119, result));
    ASSERT_EQ(result.get_field(0).get_u32(), 0u);
  };
  auto make_lobby_anew = [&](const char* password) {
    ASSERT_EQ(control().stop_room("Lobby"), 0);
    ASSERT_EQ(control().delete_room("Lobby"), 0);
    ASSERT_EQ(control().create_room("Lobby"), 0);
    control_room_record anew;
    ASSERT_TRUE(control().room_copy("Lobby", anew));
    anew.config->set_value("remote_access_password", password_for_storage(password));
    ASSERT_EQ(control().start_room("Lobby", {"logon-pw", 0, 0}), 0);
  };

  struct change {
    const char* what;
    uint8_t kind;
    const char* name;
    const char* password;  // right until the change
    const char* account;   // whose known addresses it must not join: "" full control, else the room
    std::function<void()> meanwhile;
    const char* reason;   // of the 105 that ends it; none: a 103 that refuses it (full control may try again)
    bool at_once;         // ended by the change itself, before its delay is over
    uint32_t pending_at;  // a never-seen address
  };
  const char* changed = "changed-Pw-7";
  const change changes[] = {
      {"a full-control password change", 3, admin, admin_password, "",
       [&] { commit("", "remote_control_password", changed); }, nullptr, false, console_address(11, 1)},
      {"a room password change", 4, "Lobby", room_password, "Lobby",
       [&] { commit("Lobby", "remote_access_password", changed); }, "wrong_logon", false, console_address(12, 1)},
      {"a login name change", 3, admin, changed, "", [&] { commit("", "remote_control_login", "Keeper"); }, nullptr,
       false, console_address(13, 1)},
      // Its password is the one the login gave, but the login proved the old room's.
      {"the room deleted and made anew", 4, "Lobby", changed, "Lobby", [&] { make_lobby_anew(changed); }, "wrong_logon",
       false, console_address(14, 1)},
      {"the room deleted", 4, "Lobby", changed, "Lobby",
       [&] {
         ASSERT_EQ(control().stop_room("Lobby"), 0);
         ASSERT_EQ(control().delete_room("Lobby"), 0);
       },
       "room_deleted", false, console_address(15, 1)},
      {"remote control switched off", 3, "Keeper", changed, "", [&] { commit("", "remote_control_enabled", "off"); },
       "remote_control_disabled", true, console_address(16, 1)},
  };
  bool full_control_delayed = false;
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    // The owner's login let the full-control account off its delay: wrong logins from an address of their
    // own, answered at once, put it back on the hand-driven clock (the refusals below keep it there).
    for (uint32_t k = 0; c.kind == 3 && !full_control_delayed && k < login_throttle::free_failures; ++k) {
      test_console guesser;
      guesser.set_local_address(htonl(ntohl(c.pending_at) + 1));
      ASSERT_TRUE(greet(guesser, main_port_, 3) && send_login(guesser, admin, "guess"));
      ASSERT_TRUE(guesser.wait_for(103, reply));
      ASSERT_EQ(reply.get_field(1).get_u8(), 1);
    }
    full_control_delayed = full_control_delayed || c.kind == 3;
    test_console pending;
    pending.set_local_address(c.pending_at);
    ASSERT_TRUE(greet(pending, main_port_, c.kind) && send_login(pending, c.name, c.password));
    ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 1; }));
    // While it waits out its delay, the owner changes what it was checked against.
    c.meanwhile();
    if (HasFatalFailure()) return;

    if (c.at_once) {
      ASSERT_TRUE(pending.wait_for(105, reply)) << "ended before its delay is over";
      // Its check is let go once its delay is over.
      clock_advance(login_throttle::max_delay_ms + 1000);
      run_work_thread();
    } else {
      EXPECT_FALSE(pending.wait_for(103, reply, 1)) << "answered only once its delay is over";
      clock_advance(login_throttle::max_delay_ms + 1000);
      run_work_thread();
      if (!c.reason) {
        ASSERT_TRUE(pending.wait_for(103, reply));
        EXPECT_EQ(reply.get_field(1).get_u8(), 1) << "refused";
      } else {
        EXPECT_FALSE(pending.wait_for(103, reply, 1));
        ASSERT_TRUE(pending.wait_for(105, reply));
      }
    }
    if (c.reason) {
      EXPECT_EQ(reply.get_field(1).get_string(), c.reason);
    }
    EXPECT_FALSE(control().address_known_to(c.account, c.pending_at));
    EXPECT_TRUE(wait_until([&] { return control().logins_pending() == 0; }));
  }
}

// ---- The owner's way in, whatever other consoles do ----

enum class strategy {
  fresh_addresses,         // a new address per connection: one wrong full-control login, then it goes
  one_address,             // slower: eight sessions of one address, each guessing again once answered; faster:
                           // ever new sessions of that address, one guess each
  invented_rooms,          // new addresses, room logins naming rooms that do not exist
  room_passwords,          // new addresses, room logins with a room's right password (a lower right)
  mix,                     // the three kinds from new addresses in turn, beside the eight sessions of one address
  room_holders,            // the passwords of a few rooms, each remembered for them from 16 addresses: room logins
                           // from those addresses in turn
  idle_crowd,              // at the start, eight consoles from each of the owner's kept addresses and 256 from
                           // new addresses that say hello and nothing more
  unpaced_invented_rooms,  // invented room logins from new addresses, sent by threads of their own around
                           // the owner's logins, each as soon as the last one's session is over
};

// A new address of the crowd's: 250 to a /24 network.
uint32_t fresh_address(uint32_t n) { return console_address(100 + n / 250, 1 + n % 250); }
// Fresh addresses a listed row lists beside the owner's, so that its guessers reach the check pool.
constexpr uint32_t listed_fresh_addresses = 300;

// The guessers of one strategy; act() sends what they send in one second of the attack.
class guessing_crowd {
 public:
  struct room_holding {
    std::string room;
    std::vector<uint32_t> addresses;  // remembered for the room
  };

  guessing_crowd(uint16_t port, strategy attack, bool faster, uint32_t one_address)
      : port_(port), attack_(attack), faster_(faster), one_address_(one_address) {}

  void hold_rooms(std::vector<room_holding> rooms) { rooms_ = std::move(rooms); }
  void stay_idle_at(std::vector<uint32_t> addresses) { idle_at_ = std::move(addresses); }

  // The address the crowd guesses from itself: its one address, or the first of its new ones.
  uint32_t own_address() const { return has_one_address() ? one_address_ : fresh_address(0); }

  // Lets the answered go or guess again, then sends this second's newcomers; the logins sent.
  size_t act(int second) {
    if (unpaced()) return 0;  // its threads send
    if (attack_ == strategy::idle_crowd) {
      if (second == 0) open_idle();
      return 0;
    }
    size_t sent = 0;
    for (guesser& g : guessers_) {
      packet answer;
      if (!answered(*g.console, answer)) continue;
      // One of the eight guesses again, in its session while it may, else from a new one.
      if (!g.repeats || answer.id != 103) g.console.reset();
      if (g.repeats) sent += guess(g, 3, admin, "guess") ? 1 : 0;
    }
    std::erase_if(guessers_, [](const guesser& g) { return !g.console; });
    if (has_one_address() && !faster_ && second < 8) {
      guesser& g = guessers_.emplace_back(guesser{nullptr, one_address_, true});
      sent += guess(g, 3, admin, "guess") ? 1 : 0;
    }
    const int newcomers = faster_ ? 2 : second % 2 == 0 ? 1 : 0;
    for (int k = 0; k < newcomers; ++k) sent += newcomer() ? 1 : 0;
    std::erase_if(guessers_, [](const guesser& g) { return !g.console; });
    return sent;
  }

  // The idle consoles that had their hello answered.
  bool idle_all_greeted() const { return idle_greeted_ == idle_.size(); }

  ~guessing_crowd() { stop_unpaced(); }
  // Long enough for a loaded machine: a session the server closes ends the wait at once.
  static constexpr int answer_wait_ms = 20000;
  bool unpaced() const { return attack_ == strategy::unpaced_invented_rooms; }
  // What became of the unpaced crowd's sessions so far.
  struct unpaced_counts {
    std::atomic<size_t> attempts{0};
    std::atomic<size_t> busy{0};        // told server_busy, in clear or inside TLS
    std::atomic<size_t> taken{0};       // its login waits for its check when the session goes
    std::atomic<size_t> unanswered{0};  // closed by the server with no answer
  };
  const unpaced_counts& unpaced_so_far() const { return unpaced_; }
  std::string unpaced_first_failure() {
    std::lock_guard<std::mutex> lock(unpaced_mutex_);
    return unpaced_first_failure_;
  }
  // Threads that log in without waiting for anything but each session's own answer.
  void start_unpaced(size_t threads) {
    ::signal(SIGPIPE, SIG_IGN);  // a session told busy and closed may be sending its login still
    for (size_t k = 0; k < threads; ++k) unpaced_threads_.emplace_back([this] { run_unpaced(); });
  }
  bool wait_unpaced(size_t attempts) {
    return wait_until([&] { return unpaced_.attempts.load() >= attempts; });
  }
  void stop_unpaced() {
    unpaced_stop_ = true;
    for (std::thread& thread : unpaced_threads_) thread.join();
    unpaced_threads_.clear();
  }

 private:
  struct guesser {
    std::unique_ptr<test_console> console;
    uint32_t address = 0;
    bool repeats = false;
  };

  bool has_one_address() const { return attack_ == strategy::one_address || attack_ == strategy::mix; }

  void run_unpaced() {
    // A session inside TLS is looked at only once a few more followed it: nothing here waits for an
    // answer. A few at a time, as sessions that read their answer go: the sessions whose answer waits for
    // their handshake stay below the server's count of them, so none of the crowd's is given up unanswered.
    constexpr size_t kept = 8;
    std::deque<std::unique_ptr<test_console>> in_tls;
    while (!unpaced_stop_) {
      const uint32_t n = unpaced_next_++;
      ++unpaced_.attempts;
      auto console = std::make_unique<test_console>();
      // Apart from the paced newcomers' addresses, and within the networks fresh_address names.
      console->set_local_address(fresh_address(10000 + n % 29000));
      packet reply;
      if (!console->connect(port_) || !console->send_hello(4) || !console->read_clear(reply, answer_wait_ms)) {
        unanswered("no hello reply");
      } else if (reply.id == 105) {
        tally(reply);
      } else if (!console->start_tls(answer_wait_ms)) {
        unanswered("no TLS");
      } else {
        // Given up while it shook hands or before its login came, it is told so inside TLS: what came
        // already is read before the login goes to a connection that may be closed.
        packet answer;
        if (console->wait_for(105, answer, 0)) {
          tally(answer);
          continue;
        }
        send_login(*console, "invented-" + std::to_string(n), "guess");
        in_tls.push_back(std::move(console));
        if (in_tls.size() > kept) {
          tally(*in_tls.front());
          in_tls.pop_front();
        }
      }
    }
    for (auto& console : in_tls) tally(*console);
  }

  void tally(test_console& console) {
    // One look at what has arrived decides: an answer that comes after it finds the session counted as
    // taken, never as closed unanswered.
    const bool closed = console.wait_closed(0);
    packet answer;
    if (console.wait_for(105, answer, 0)) {
      tally(answer);
    } else if (!closed) {
      ++unpaced_.taken;
    } else {
      unanswered("closed inside TLS");
    }
  }
  void tally(const packet& finished) {
    const std::string reason = finished.get_field(1).get_string();
    if (reason == "server_busy") {
      ++unpaced_.busy;
    } else {
      unanswered("finished as " + reason);
    }
  }
  void unanswered(const std::string& how) {
    ++unpaced_.unanswered;
    std::lock_guard<std::mutex> lock(unpaced_mutex_);
    if (unpaced_first_failure_.empty()) unpaced_first_failure_ = how;
  }

  void open_idle() {
    std::vector<uint32_t> from;
    for (uint32_t address : idle_at_) from.insert(from.end(), pls_control_server::max_logins_per_address, address);
    for (uint32_t n = 0; n < pls_control_server::max_logins_waiting; ++n) from.push_back(fresh_address(n));
    for (uint32_t address : from) {
      auto& console = idle_.emplace_back(std::make_unique<test_console>());
      console->set_local_address(address);
      packet reply;
      if (console->connect(port_) && console->send_hello(3) && console->read_clear(reply) && reply.id == 101)
        ++idle_greeted_;
    }
  }

  bool newcomer() {
    strategy kind = attack_;
    if (kind == strategy::mix) {
      const strategy turns[] = {strategy::fresh_addresses, strategy::invented_rooms, strategy::room_passwords};
      kind = turns[newcomers_ % 3];
    } else if (kind == strategy::one_address && !faster_) {
      return false;  // its eight sessions are all it has
    }
    const std::string n = std::to_string(newcomers_++);
    if (kind == strategy::room_holders) {
      // The rooms in turn, and each room's addresses in turn.
      const uint32_t k = held_++;
      const room_holding& held = rooms_[k % rooms_.size()];
      const uint32_t address = held.addresses[(k / rooms_.size()) % held.addresses.size()];
      guesser& g = guessers_.emplace_back(guesser{nullptr, address, false});
      return guess(g, 4, held.room, room_password);
    }
    const uint32_t address = kind == strategy::one_address ? one_address_ : fresh_address(fresh_++);
    guesser& g = guessers_.emplace_back(guesser{nullptr, address, false});
    switch (kind) {
      case strategy::invented_rooms: return guess(g, 4, "invented-" + n, "guess");
      case strategy::room_passwords: return guess(g, 4, "Lobby", room_password);
      default: return guess(g, 3, admin, "guess-" + n);
    }
  }

  // Sends a login, from a new session when the guesser has none; false (the guesser is done) when its
  // session is not let in.
  bool guess(guesser& g, uint8_t kind, const std::string& name, const std::string& password) {
    if (!g.console) {
      g.console = std::make_unique<test_console>();
      g.console->set_local_address(g.address);
      if (!greet(*g.console, port_, kind)) {
        g.console.reset();
        return false;
      }
    }
    return send_login(*g.console, name, password);
  }

  // The server's answer to the session's login, when it has come.
  static bool answered(test_console& console, packet& out) {
    return console.wait_for(103, out, 0) || console.wait_for(105, out, 0);
  }

  const uint16_t port_;
  const strategy attack_;
  const bool faster_;
  const uint32_t one_address_;
  uint32_t fresh_ = 0;
  uint32_t newcomers_ = 0;
  uint32_t held_ = 0;
  std::vector<guesser> guessers_;
  std::vector<room_holding> rooms_;
  std::vector<uint32_t> idle_at_;
  std::vector<std::unique_ptr<test_console>> idle_;
  size_t idle_greeted_ = 0;
  std::vector<std::thread> unpaced_threads_;
  std::mutex unpaced_mutex_;
  std::string unpaced_first_failure_;  // under unpaced_mutex_
  std::atomic<bool> unpaced_stop_{false};
  std::atomic<uint32_t> unpaced_next_{0};
  unpaced_counts unpaced_;
};

enum class owner_from { remembered, allowed, never_seen, attackers_own };
enum class outcome { in, busy, in_or_busy };

struct way_in_case {
  const char* name;
  strategy attack;
  bool faster;  // the guesses come faster than the checks
  // Where the owner logs in from, and what must come of it. A case with an owner from an allowed address
  // lists it in remote_allowed_ips, with the remembered one and the crowd's new addresses (all that may
  // connect then, besides 127.0.0.1, the crowd's one address there).
  std::vector<std::pair<owner_from, outcome>> owners;
  // The check pool's places: per lane in all, and per address over all lanes.
  place_caps places = {.total = 8, .per_address = 2};
  size_t rooms = 0;  // room_holders: the rooms whose passwords the attackers hold
  // The places of consoles not logged in, when not the server's own.
  std::optional<place_caps> logins = std::nullopt;
};

void PrintTo(const way_in_case& c, std::ostream* out) { *out << c.name; }

class owner_way_in_test : public control_server_test, public ::testing::WithParamInterface<way_in_case> {};

// Each case runs one way of guessing for 51 s of the hand clock, against stand-in checks of 2 s each on
// the pool's two threads (one check a second) and, unless the case says otherwise, eight places a lane,
// two of them for one address; the owner sends the right password at second 20, when a faster crowd has
// filled its lane. Slower guesses come one every two seconds (the eight sessions of one address one after
// another, each waiting for its answer), faster ones two a second. The account's failures make every login
// to it wait the longest delay, 30 s.
TEST_P(owner_way_in_test, the_right_password_gets_in_within_the_longest_delay_or_is_refused_as_busy_at_once) {
  const way_in_case& c = GetParam();
  const uint32_t remembered = console_address(3, 1);
  const uint32_t allowed = console_address(7, 1);
  const bool listed =
      std::any_of(c.owners.begin(), c.owners.end(), [](const auto& o) { return o.first == owner_from::allowed; });
  manual_clock_guard clock(1000000);
  std::string settings = "remote_control_enabled=on\n";
  if (listed) {
    settings += "remote_allowed_ips=" + ip_to_text(allowed) + " " + ip_to_text(remembered);
    for (uint32_t n = 0; n < listed_fresh_addresses; ++n) settings += " " + ip_to_text(fresh_address(n));
    settings += "\n";
  }
  start_server(settings);
  auto check = std::make_shared<hand_clock_check>();
  release_on_exit release{check};
  control().set_password_check(hand_clock_check::function(check));
  control().set_login_check_places(c.places);
  if (c.logins) control().set_login_caps(*c.logins);
  // The owner logged in from there before, and started the rooms whose passwords room logins use.
  std::vector<std::string> rooms = {"Lobby"};
  for (size_t r = 1; r < c.rooms; ++r) {
    rooms.push_back("Hall" + std::to_string(r));
    ASSERT_EQ(control().create_room(rooms.back()), 0);
  }
  test_console earlier;
  earlier.set_local_address(remembered);
  packet reply;
  ASSERT_TRUE(full_login(earlier, reply));
  ASSERT_EQ(reply.get_field(1).get_u8(), 0);
  for (const std::string& room : rooms) {
    control_room_record record;
    ASSERT_TRUE(control().room_copy(room, record));
    record.config->set_value("remote_access_password", password_for_storage(room_password));
    ASSERT_TRUE(start_room(earlier, room, "logon-pw"));
  }
  guessing_crowd crowd(main_port_, c.attack, c.faster, listed ? loopback_ip() : console_address(9, 1));
  if (c.attack == strategy::room_holders) {
    // Each room's password logged in from 16 addresses of its own: they are remembered for the room.
    std::vector<guessing_crowd::room_holding> held;
    for (size_t r = 0; r < c.rooms; ++r) {
      guessing_crowd::room_holding& room = held.emplace_back();
      room.room = rooms[r];
      for (uint32_t k = 0; k < login_throttle::known_per_account; ++k) {
        const uint32_t address = console_address(30 + static_cast<uint32_t>(r), 1 + k);
        test_console holder;
        holder.set_local_address(address);
        ASSERT_TRUE(holder.log_in(main_port_, 4, room.room, room_password, reply));
        ASSERT_EQ(reply.get_field(1).get_u8(), 0);
        ASSERT_TRUE(control().address_known_to(room.room, address));
        room.addresses.push_back(address);
      }
    }
    crowd.hold_rooms(std::move(held));
  }
  if (c.attack == strategy::idle_crowd)
    crowd.stay_idle_at(listed ? std::vector{remembered, allowed} : std::vector{remembered});
  raise_account_delay(control(), main_port_, loopback_ip(), [this] { run_work_thread(); });
  if (HasFatalFailure()) return;

  check->set_cost(2000);
  auto decided = [&] { return control().logins_taken() + control().logins_refused_busy(); };
  struct owner_login {
    owner_from from = owner_from::remembered;
    outcome expected = outcome::in;
    test_console console;
    bool refused = false;
    std::string refused_in_clear;  // the reason an unpaced row's owner read instead of the hello's reply
  };
  std::vector<std::unique_ptr<owner_login>> owners;
  for (const auto& [from, expected] : c.owners) {
    owners.push_back(std::make_unique<owner_login>());
    owners.back()->from = from;
    owners.back()->expected = expected;
  }
  constexpr int owners_at = 20;
  // The unpaced crowd's threads, and the sessions they open before the owner comes.
  constexpr size_t unpaced_threads = 6;
  constexpr size_t unpaced_before_owners = 200;
  uint64_t sent_at = 0;
  size_t crowd_logins = 0;
  for (int second = 0;
       clock_ms() < sent_at + login_throttle::max_delay_ms + tcp_server::timer_period_ms || second <= owners_at;
       ++second) {
    if (crowd.unpaced()) {
      if (second == owners_at - 2) crowd.start_unpaced(unpaced_threads);
      if (second == owners_at) {
        ASSERT_TRUE(crowd.wait_unpaced(unpaced_before_owners));
      }
      if (second == owners_at + 1) crowd.stop_unpaced();
    }
    const uint64_t before = decided();
    const size_t sent = crowd.act(second);
    crowd_logins += sent;
    if (!crowd.unpaced()) {
      ASSERT_TRUE(wait_until([&] { return decided() == before + sent; })) << second;
    }
    if (second == 0 && c.attack == strategy::idle_crowd) {
      ASSERT_TRUE(crowd.idle_all_greeted());
      ASSERT_EQ(control().logins_waiting(), pls_control_server::max_logins_waiting) << "the crowd fills them";
    }
    if (second == owners_at) {
      sent_at = clock_ms();
      uint32_t never_seen_count = 0;
      for (auto& owner : owners) {
        const uint32_t address = owner->from == owner_from::remembered   ? remembered
                                 : owner->from == owner_from::allowed    ? allowed
                                 : owner->from == owner_from::never_seen ? console_address(4, 1 + never_seen_count++)
                                                                         : crowd.own_address();
        owner->console.set_local_address(address);
        if (crowd.unpaced()) {
          // Among the crowd's sessions, the owner may be given up at any step: each ends with an answer.
          packet hello_reply;
          ASSERT_TRUE(owner->console.connect(main_port_) && owner->console.send_hello(3));
          ASSERT_TRUE(owner->console.read_clear(hello_reply, guessing_crowd::answer_wait_ms))
              << "closed with no answer";
          if (hello_reply.id == 105) {
            owner->refused_in_clear = hello_reply.get_field(1).get_string();
            continue;
          }
          ASSERT_TRUE(owner->console.start_tls(guessing_crowd::answer_wait_ms)) << "closed with no answer";
          send_login(owner->console, admin, admin_password);  // a session given up meanwhile reads why
          continue;
        }
        const uint64_t refused = control().logins_refused_busy();
        const uint64_t earlier_logins = decided();
        ASSERT_TRUE(greet(owner->console, main_port_, 3) && send_login(owner->console, admin, admin_password))
            << "let in among the consoles not logged in";
        ASSERT_TRUE(wait_until([&] { return decided() == earlier_logins + 1; }));
        owner->refused = control().logins_refused_busy() != refused;
      }
    }
    advance_checks(control(), *check, 1000, [this] { run_work_thread(); });
    if (HasFatalFailure()) return;
  }
  if (crowd.unpaced()) {
    // Its logins may have been taken after the clock moved on while the crowd kept the server busy: the
    // row asks for an answer, not for its time, which the other rows show.
    auto answered = [&](owner_login& owner) {
      packet none;
      owner.console.wait_for(~uint32_t{0}, none, 0);  // reads what came, takes nothing
      return !owner.refused_in_clear.empty() ||
             std::any_of(owner.console.received.begin(), owner.console.received.end(),
                         [](const packet& p) { return p.id == 103 || p.id == 105; });
    };
    for (uint64_t extra = 0; extra <= login_throttle::max_delay_ms / 1000; ++extra) {
      if (std::all_of(owners.begin(), owners.end(), [&](auto& owner) { return answered(*owner); })) break;
      advance_checks(control(), *check, 1000, [this] { run_work_thread(); });
      if (HasFatalFailure()) return;
    }
    const guessing_crowd::unpaced_counts& crowd_saw = crowd.unpaced_so_far();
    EXPECT_EQ(crowd_saw.unanswered.load(), 0u)
        << "of " << crowd_saw.attempts.load() << " sessions, the first: " << crowd.unpaced_first_failure();
    EXPECT_GT(crowd_saw.busy.load(), 0u) << "the crowd came faster than its places";
  } else if (c.attack != strategy::idle_crowd) {
    EXPECT_GT(crowd_logins, 0u) << "the crowd's logins reach the check pool";
  }
  // The clock stands at the longest delay (and a timer's second) past the owner's login: what is in now
  // was let in within it.
  const char* from_text[] = {"remembered", "allowed", "never seen", "the attackers' own"};
  for (auto& owner : owners) {
    SCOPED_TRACE(std::string("the owner from ") + from_text[static_cast<int>(owner->from)] + " address");
    packet answer;
    if (owner->expected == outcome::in_or_busy) {
      if (!owner->refused_in_clear.empty()) {
        EXPECT_EQ(owner->refused_in_clear, "server_busy");
      } else if (owner->console.wait_for(105, answer, 1)) {
        EXPECT_EQ(answer.get_field(1).get_string(), "server_busy") << "never a wrong password";
      } else {
        ASSERT_TRUE(owner->console.wait_for(103, answer)) << "not answered";
        EXPECT_EQ(answer.get_field(1).get_u8(), 0);
      }
      continue;
    }
    if (owner->refused) {
      // At once, with the clock standing still.
      ASSERT_TRUE(owner->console.wait_for(105, answer, 1000));
      EXPECT_EQ(answer.get_field(1).get_string(), "server_busy") << "never a wrong password";
    } else {
      ASSERT_TRUE(owner->console.wait_for(103, answer)) << "not answered within the longest delay";
      EXPECT_EQ(answer.get_field(1).get_u8(), 0);
    }
    EXPECT_EQ(std::string(owner->refused ? "busy" : "in"), owner->expected == outcome::in ? "in" : "busy");
  }
}

constexpr auto remembered = owner_from::remembered;
constexpr auto listed = owner_from::allowed;
constexpr auto never_seen = owner_from::never_seen;
constexpr auto attackers_own = owner_from::attackers_own;
constexpr auto in = outcome::in;
constexpr auto busy = outcome::busy;
constexpr auto in_or_busy = outcome::in_or_busy;
const std::vector<std::pair<owner_from, outcome>> all_in = {{remembered, in}, {never_seen, in}, {attackers_own, in}};
// Past the checks, only a kept address is promised.
const std::vector<std::pair<owner_from, outcome>> kept_in = {
    {remembered, in}, {never_seen, busy}, {attackers_own, busy}};
// One address past the checks holds its own places only.
const std::vector<std::pair<owner_from, outcome>> but_its_own = {
    {remembered, in}, {never_seen, in}, {attackers_own, busy}};
// Room logins take the rooms' places, never the owner's.
const std::vector<std::pair<owner_from, outcome>> rooms_apart = {{remembered, in}, {never_seen, in}};
// Listed guessers faster than the checks fill the places of listed addresses, never the remembered ones.
const std::vector<std::pair<owner_from, outcome>> remembered_in = {{remembered, in}, {listed, busy}};
const std::vector<std::pair<owner_from, outcome>> both_in = {{remembered, in}, {listed, in}};
constexpr place_caps real_places = login_check_pool::default_places;

INSTANTIATE_TEST_SUITE_P(
    cases, owner_way_in_test,
    ::testing::Values(
        way_in_case{"fresh_addresses_slower", strategy::fresh_addresses, false, all_in},
        way_in_case{"fresh_addresses_faster", strategy::fresh_addresses, true, kept_in},
        way_in_case{"one_address_eight_sessions", strategy::one_address, false, all_in},
        way_in_case{"one_address_faster", strategy::one_address, true, but_its_own},
        way_in_case{"one_address_faster_real_sizes", strategy::one_address, true, but_its_own, real_places},
        way_in_case{"invented_rooms_slower", strategy::invented_rooms, false, all_in},
        way_in_case{"invented_rooms_faster", strategy::invented_rooms, true, kept_in},
        // A crowd of sessions at every step at once, a few places among the consoles not logged in.
        way_in_case{
            "invented_rooms_unpaced_from_fresh_addresses",
            strategy::unpaced_invented_rooms,
            true,
            {{never_seen, in_or_busy}, {never_seen, in_or_busy}, {never_seen, in_or_busy}, {never_seen, in_or_busy}},
            {.total = 8, .per_address = 2},
            0,
            place_caps{.total = 4, .per_address = 2}},
        way_in_case{"room_passwords_slower", strategy::room_passwords, false, all_in},
        way_in_case{"room_passwords_faster", strategy::room_passwords, true, kept_in},
        way_in_case{"mix_slower", strategy::mix, false, all_in},
        way_in_case{"mix_faster", strategy::mix, true, kept_in},
        way_in_case{
            "two_rooms_held_faster", strategy::room_holders, true, rooms_apart, {.total = 8, .per_address = 2}, 2},
        way_in_case{
            "three_rooms_held_faster", strategy::room_holders, true, rooms_apart, {.total = 8, .per_address = 2}, 3},
        way_in_case{"idle_crowd", strategy::idle_crowd, false, {{remembered, in}, {never_seen, in}}},
        way_in_case{"allowed_idle_crowd", strategy::idle_crowd, false, both_in},
        way_in_case{"allowed_fresh_addresses_faster", strategy::fresh_addresses, true, remembered_in},
        way_in_case{"allowed_one_address_faster", strategy::one_address, true, both_in},
        // At the real sizes the listed places hold what a mix brings faster than the checks.
        way_in_case{"allowed_mix_faster_real_sizes", strategy::mix, true, both_in, real_places}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(control_server_test, a_login_is_checked_without_holding_the_server_lock) {
  start_server();
  // A stored hash that takes seconds to check, so the check is still running when the test looks.
  server_->rooms_manager()->global_config()->set_value("remote_control_password",
                                                       password_hash(admin_password, 8000000));
  test_console console;
  ASSERT_TRUE(greet(console, main_port_, 3));
  auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_login(console, admin, admin_password));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Everything that takes the server's lock (room notifications, other consoles) goes on meanwhile: these
  // calls take no time next to the hash, where a held lock would make them wait for most of it.
  auto asked = std::chrono::steady_clock::now();
  control().room_state_changed("Lobby", 1, 2);
  EXPECT_EQ(control().session_count(), 1u);
  auto served = std::chrono::steady_clock::now();
  packet reply;
  ASSERT_TRUE(console.wait_for(103, reply, 120000));
  auto answered = std::chrono::steady_clock::now();
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  EXPECT_LT((served - asked) * 4, answered - sent) << "the lock was free while the hash ran";
}

TEST_F(control_server_test, a_room_login_for_an_unknown_or_offline_room_ends_with_its_reason) {
  start_server();
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  lobby.config->set_value("remote_access_password", password_for_storage(room_password));
  struct room_case {
    const char* room;
    const char* password;
    const char* reason;
  };
  for (const room_case& c :
       {room_case{"Nowhere", room_password, "room_deleted"}, room_case{"Lobby", room_password, "room_offline"},
        room_case{"Lobby", "", "room_offline"}}) {
    test_console console;
    packet reply;
    EXPECT_FALSE(console.log_in(main_port_, 4, c.room, c.password, reply)) << c.room;
    packet finished;
    ASSERT_TRUE(console.wait_for(105, finished)) << c.room;
    EXPECT_EQ(finished.get_field(1).get_string(), c.reason) << c.room;
  }
}

struct address_case {
  const char* name;
  std::string allowed_ips;  // the setting's value
  const char* source;       // the console's address
  bool admitted;
};

class control_address_test : public control_server_test, public ::testing::WithParamInterface<address_case> {};

TEST_P(control_address_test, remote_consoles_are_admitted_by_address) {
  const address_case& c = GetParam();
  start_server("remote_control_enabled=on\nremote_allowed_ips=" + c.allowed_ips + "\n");
  int fd = connect_loopback_from(c.source, main_port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_all(fd, hello_frame(3)));
  std::string length;
  bool replied = read_exact(fd, 4, length, 3000);
  EXPECT_EQ(replied, c.admitted);
  if (!c.admitted) {
    EXPECT_TRUE(wait_for_eof(fd));
  }
  close(fd);
  EXPECT_TRUE(
      wait_until([&] { return log().find(c.admitted ? "was opened" : "non-trusted client IP") != std::string::npos; }));
}

INSTANTIATE_TEST_SUITE_P(cases, control_address_test,
                         ::testing::Values(address_case{"empty_list_admits_all", "", "127.0.0.2", true},
                                           address_case{"listed_address", "127.0.0.3 127.0.0.2", "127.0.0.2", true},
                                           address_case{"unlisted_address", "127.0.0.3", "127.0.0.2", false},
                                           address_case{"loopback_always", "127.0.0.3", "127.0.0.1", true},
                                           address_case{"garbage_admits_loopback", "garbage", "127.0.0.1", true},
                                           address_case{"garbage_refuses_others", "garbage", "127.0.0.2", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(control_server_test, before_its_login_a_console_may_send_only_login_sized_frames) {
  start_server();
  packet big(104);  // a keep-alive carrying more than any login needs
  big.add(1, std::string(pls_control_connection::max_frame_before_login + 100, 'k'));

  test_console early;
  ASSERT_TRUE(early.connect(main_port_));
  ASSERT_TRUE(early.send_hello(3));
  packet hello_reply;
  ASSERT_TRUE(early.read_clear(hello_reply));
  ASSERT_TRUE(early.start_tls());
  ASSERT_TRUE(early.send(big));
  EXPECT_TRUE(early.wait_closed());
  EXPECT_NE(log().find("closed: a frame longer than the login messages"), std::string::npos);

  test_console console;
  packet reply;
  ASSERT_TRUE(full_login(console, reply));
  ASSERT_EQ(reply.get_field(1).get_u8(), 0);
  ASSERT_TRUE(console.send(big));
  packet p(104);
  ASSERT_TRUE(console.send(p));
  EXPECT_FALSE(console.wait_closed(300));
  EXPECT_EQ(control().login_bytes()->held(), 0u);
}

// Connects from `address` and says the hello of a full remote console, then nothing more.
bool silent_console(test_console& console, uint16_t port, uint32_t address) {
  packet hello_reply;
  console.set_local_address(address);
  return console.connect(port) && console.send_hello(3) && console.read_clear(hello_reply) &&
         hello_reply.get_field(1).get_u8() == 1;
}

// A console given up before its TLS handshake: once it makes its handshake, it reads why.
bool told_busy_in_tls(test_console& console) {
  packet finished;
  return console.start_tls() && console.wait_for(105, finished) && finished.get_field(1).get_string() == "server_busy";
}

TEST_F(control_server_test, silent_consoles_hold_at_most_their_cap_and_a_console_from_elsewhere_logs_in) {
  manual_clock_guard clock(1000000);
  start_server();
  control().set_login_caps({.total = 6, .per_address = 2});
  auto waiting = [&] { return control().logins_waiting(); };
  // Two from each of six addresses of one network: the last six make room for themselves.
  test_console crowd[12];
  for (uint32_t k = 0; k < 12; ++k) {
    ASSERT_TRUE(silent_console(crowd[k], main_port_, console_address(0, 1 + k / 2))) << k;
    ASSERT_TRUE(wait_until([&] { return waiting() == std::min<size_t>(k + 1, 6); })) << k;
  }
  for (int k = 0; k < 6; ++k) {
    // Told that the server is busy once its handshake is through; it leaves once its console goes.
    EXPECT_TRUE(told_busy_in_tls(crowd[k])) << k;
    crowd[k].disconnect();
  }
  for (int k = 6; k < 12; ++k) EXPECT_TRUE(is_open_and_quiet(crowd[k].socket())) << k;
  // A third from an address that holds two is refused.
  test_console third;
  third.set_local_address(console_address(0, 6));
  ASSERT_TRUE(third.connect(main_port_) && third.send_hello(3));
  EXPECT_TRUE(wait_for_eof(third.socket()));
  third.disconnect();
  EXPECT_EQ(waiting(), 6u);
  EXPECT_TRUE(wait_until([&] { return control().session_count() <= 6u; })) << "the closed ones are gone";

  // The owner, from another network, gets in meanwhile.
  test_console owner;
  owner.set_local_address(console_address(1, 1));
  packet reply;
  ASSERT_TRUE(full_login(owner, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  EXPECT_TRUE(wait_until([&] { return waiting() == 5; })) << "the owner made room and left the count";
  EXPECT_TRUE(told_busy_in_tls(crowd[6]));

  clock_advance(pls_control_server::deadline_check_period_s * 1000 + 1000);
  run_work_thread();
  EXPECT_TRUE(wait_until([&] {
    std::string text = log();
    return text.find("consoles not logged in closed to make room for new ones (the last from 127.5.0.0/24)") !=
               std::string::npos &&
           text.find("connections refused: too many consoles not logged in from one address") != std::string::npos;
  })) << log();
}

TEST_F(control_server_test, a_login_waiting_out_its_delay_is_not_closed_to_make_room_for_new_consoles) {
  manual_clock_guard clock(1000000);
  start_server();
  control().set_login_caps({.total = 8, .per_address = 4});
  auto waiting = [&] { return control().logins_waiting(); };
  // Wrong logins from elsewhere until every attempt for the account waits the longest delay.
  for (int k = 0; k < 9; ++k) {
    test_console guesser;
    guesser.set_local_address(console_address(2, 1));
    packet reply;
    ASSERT_TRUE(greet(guesser, main_port_, 3) && send_login(guesser, admin, "guess-" + std::to_string(k)));
    if (!guesser.wait_for(103, reply, 300)) {
      clock_advance(login_throttle::max_delay_ms + 1000);
      run_work_thread();
      ASSERT_TRUE(guesser.wait_for(103, reply)) << k;
    }
    EXPECT_EQ(reply.get_field(1).get_u8(), 1);
  }
  ASSERT_TRUE(wait_until([&] { return waiting() == 0; }));

  // The owner's right password waits its 30 s ...
  test_console owner;
  owner.set_local_address(console_address(3, 1));
  ASSERT_TRUE(greet(owner, main_port_, 3));
  ASSERT_TRUE(send_login(owner, admin, admin_password));
  packet reply;
  EXPECT_FALSE(owner.wait_for(103, reply, 200));
  EXPECT_TRUE(wait_until([&] { return waiting() == 0; })) << "its login took it out of the count";
  // ... while consoles from ten new networks say hello and nothing more: the oldest of them make room.
  test_console crowd[10];
  for (uint32_t k = 0; k < 10; ++k) ASSERT_TRUE(silent_console(crowd[k], main_port_, console_address(10 + k, 1))) << k;
  EXPECT_TRUE(told_busy_in_tls(crowd[0]));
  EXPECT_TRUE(is_open_and_quiet(crowd[1].socket())) << "its answer waits for a handshake";
  EXPECT_EQ(waiting(), 8u);

  clock_advance(login_throttle::max_delay_ms + 1000);
  run_work_thread();
  ASSERT_TRUE(owner.wait_for(103, reply, 3000));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  EXPECT_TRUE(wait_for_eof(crowd[1].socket())) << "closed once it had its time for one";
}

TEST_F(control_server_test, a_console_whose_login_failed_counts_again_among_those_not_logged_in) {
  manual_clock_guard clock(1000000);
  start_server();
  control().set_login_caps({.total = 8, .per_address = 2});
  auto waiting = [&] { return control().logins_waiting(); };
  const uint32_t guessing = console_address(4, 1);
  // Three failures from the address: its next attempts wait a second, whatever account they name.
  test_console first;
  first.set_local_address(guessing);
  ASSERT_TRUE(greet(first, main_port_, 3));
  packet reply;
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(send_login(first, admin, "guess-" + std::to_string(k)));
    ASSERT_TRUE(first.wait_for(103, reply)) << k;
    EXPECT_EQ(reply.get_field(1).get_u8(), 1);
    EXPECT_EQ(waiting(), 1u) << "answered, it waits for its next login";
  }
  ASSERT_TRUE(send_login(first, admin, "guess-3"));
  EXPECT_FALSE(first.wait_for(103, reply, 200));
  EXPECT_TRUE(wait_until([&] { return waiting() == 0; }));

  // Logins for rooms, other accounts, wait out the address's delay as well, each as a timer on its own
  // session: however many wait, none is refused for the others.
  test_console rooms[2];
  for (int k = 0; k < 2; ++k) {
    rooms[k].set_local_address(guessing);
    ASSERT_TRUE(greet(rooms[k], main_port_, 4)) << k;
    ASSERT_TRUE(send_login(rooms[k], "room-" + std::to_string(k), "guess"));
  }
  ASSERT_TRUE(wait_until([&] { return control().logins_pending() == 3; }));
  packet finished;
  EXPECT_FALSE(rooms[1].wait_for(105, finished, 200));

  // Meanwhile the address fills its share with new consoles: once its delay is over, the failed full
  // login finds no place to wait for a next one and ends.
  test_console silent[2];
  for (test_console& console : silent) ASSERT_TRUE(silent_console(console, main_port_, guessing));
  EXPECT_EQ(waiting(), 2u);
  clock_advance(login_throttle::first_delay_ms + 1000);
  run_work_thread();
  ASSERT_TRUE(first.wait_for(105, finished));
  EXPECT_EQ(finished.get_field(1).get_string(), "wrong_logon");
  for (test_console& room : rooms) {
    ASSERT_TRUE(room.wait_for(105, finished));
    EXPECT_EQ(finished.get_field(1).get_string(), "room_deleted");
  }
  EXPECT_TRUE(is_open_and_quiet(silent[0].socket()));
  EXPECT_TRUE(is_open_and_quiet(silent[1].socket()));
}

TEST_F(control_server_test, a_console_that_does_not_log_in_is_finished_after_a_minute) {
  manual_clock_guard clock(1000000);
  start_server();
  test_console console;
  ASSERT_TRUE(greet(console, main_port_, 3));
  clock_advance((pls_control_server::login_deadline_s - 1) * 1000);
  run_work_thread();
  packet finished;
  EXPECT_FALSE(console.wait_for(105, finished, 300));
  for (int64_t second = 0; second < pls_control_server::deadline_check_period_s + 2; ++second) {
    clock_advance(1000);
    run_work_thread();
  }
  ASSERT_TRUE(console.wait_for(105, finished));
  EXPECT_EQ(finished.get_field(1).get_string(), "connection_timeout");
  EXPECT_TRUE(console.wait_closed());
  console.disconnect();  // the server's side ends its close grace on the hand clock only when we go
  EXPECT_TRUE(wait_until([&] { return control().logins_waiting() == 0; }));
}

TEST_F(control_server_test, consoles_not_logged_in_share_one_budget_for_their_partial_frames) {
  start_server();
  std::string header(4, '\0');
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(pls_control_connection::max_frame_before_login >> (8 * i));
  std::string partial = header + std::string(pls_control_connection::max_frame_before_login - 1, 'p');
  size_t each = partial.size();  // the length waits with the bytes of its frame
  size_t fit = pls_control_server::max_login_bytes / each;
  std::vector<std::unique_ptr<pls_control_connection>> waiting;
  size_t refused = 0;
  for (size_t k = 0; k < fit + 10; ++k) {
    auto c = std::make_unique<pls_control_connection>(100000 + k, sockaddr_in{}, &control(), 1);
    c->on_data(partial.data(), static_cast<int32_t>(partial.size()));
    if (c->charged() == 0) ++refused;
    waiting.push_back(std::move(c));
  }
  EXPECT_EQ(refused, 10u) << "every console past the budget is closed";
  EXPECT_LE(control().login_bytes()->held(), pls_control_server::max_login_bytes);
  // A console that logs in gives its share back; the others give theirs back as they go.
  waiting.front()->logged_in();
  EXPECT_EQ(control().login_bytes()->held(), (fit - 1) * each);
  waiting.clear();
  EXPECT_EQ(control().login_bytes()->held(), 0u);
  EXPECT_NE(log().find("closed: the input of consoles not logged in passed its budget"), std::string::npos);
}

TEST_F(control_server_test, garbage_in_the_allowed_addresses_leaves_loopback_and_says_so) {
  start_server("remote_control_enabled=on\nremote_allowed_ips=garbage\n");
  EXPECT_EQ(control().allowed_address_texts(), std::set<std::string>{"127.0.0.1"});
  EXPECT_EQ(server_->rooms_manager()->global_config()->get_value("remote_allowed_ips"), "127.0.0.1");
}

TEST_F(control_server_test, with_remote_control_off_the_hello_is_refused_with_its_reason) {
  start_server("remote_control_enabled=off\n");
  test_console console;
  ASSERT_TRUE(console.connect(main_port_));
  ASSERT_TRUE(console.send_hello(3));
  packet finished;
  ASSERT_TRUE(console.read_clear(finished));
  EXPECT_EQ(finished.id, 105u);
  EXPECT_EQ(finished.get_field(1).get_string(), "remote_control_disabled");
  EXPECT_TRUE(console.wait_closed());
  EXPECT_TRUE(wait_until([&] { return log().find("is finished: remote_control_disabled") != std::string::npos; }));
}

struct hello_case {
  const char* name;
  std::vector<std::string> fields;  // fields 1, 2, 3 as sent
  const char* reason;               // null: ended without a reply
};

class control_hello_test : public control_server_test, public ::testing::WithParamInterface<hello_case> {};

TEST_P(control_hello_test, a_bad_hello_gets_no_tls) {
  const hello_case& c = GetParam();
  start_server();
  packet hello(0);
  hello.add(0, std::string("@@SERVICE_CHNL#"));
  for (size_t i = 0; i < c.fields.size(); ++i) hello.add(static_cast<int32_t>(i + 1), c.fields[i]);
  test_console console;
  ASSERT_TRUE(console.connect(main_port_));
  ASSERT_TRUE(console.send_raw(stream_framer::make_frame("PL10", 4, hello.serialize_indexed())));
  if (c.reason) {
    packet finished;
    ASSERT_TRUE(console.read_clear(finished));
    EXPECT_EQ(finished.id, 105u);
    EXPECT_EQ(finished.get_field(1).get_string(), c.reason);
  }
  EXPECT_TRUE(console.wait_closed());
  console.disconnect();
  EXPECT_TRUE(wait_until([&] { return control().session_count() == 0; }));
}

std::string u8s(uint8_t v) { return std::string(1, static_cast<char>(v)); }
std::string u32s(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

INSTANTIATE_TEST_SUITE_P(
    cases, control_hello_test,
    ::testing::Values(hello_case{"four_byte_fields_read_as_zero", {u32s(2), u32s(0), u32s(3)}, "not_supported_version"},
                      hello_case{"other_version", {u8s(3), u8s(0), u8s(3)}, "not_supported_version"},
                      hello_case{"remote_asking_for_local_kind", {u8s(2), u8s(0), u8s(2)}, nullptr},
                      hello_case{"unknown_kind", {u8s(2), u8s(0), u8s(9)}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(control_server_test, a_session_without_keep_alive_ends_between_270_and_280_seconds) {
  clock_set_manual(1000000);
  start_server();
  test_console console;
  packet reply;
  ASSERT_TRUE(full_login(console, reply));
  run_work_thread();
  clock_advance(269000);
  run_work_thread();
  packet finished;
  EXPECT_FALSE(console.wait_for(105, finished, 300));
  for (int second = 269; second < 281; ++second) {
    clock_advance(1000);
    run_work_thread();
  }
  ASSERT_TRUE(console.wait_for(105, finished));
  EXPECT_EQ(finished.get_field(1).get_string(), "connection_timeout");
  EXPECT_TRUE(console.wait_closed());
}

TEST_F(control_server_test, a_keep_alive_moves_the_deadline_to_180_seconds_later) {
  clock_set_manual(1000000);
  start_server();
  test_console console;
  packet reply;
  ASSERT_TRUE(full_login(console, reply));
  clock_advance(200000);
  ASSERT_TRUE(console.send(packet(104)));
  // Packets of one connection are handled in order: once this is answered, so is the keep-alive.
  packet result;
  ASSERT_TRUE(console.room_operation(9, "nowhere", "", result));
  // 200 s + 100 s: past the first deadline, within the new one.
  clock_advance(100000);
  run_work_thread();
  run_work_thread();
  packet finished;
  EXPECT_FALSE(console.wait_for(105, finished, 300));
  clock_advance(100000);
  run_work_thread();
  ASSERT_TRUE(console.wait_for(105, finished));
  EXPECT_EQ(finished.get_field(1).get_string(), "connection_timeout");
}

TEST_F(control_server_test, a_created_room_reaches_disk_its_creator_and_the_other_console) {
  start_server();
  test_console a, b;
  packet reply;
  ASSERT_TRUE(full_login(a, reply));
  ASSERT_TRUE(full_login(b, reply));
  packet result;
  ASSERT_TRUE(a.room_operation(2, "lobby2", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  EXPECT_EQ(result.get_field(1).get_u8(), 2);
  EXPECT_EQ(result.get_field(2).get_string(), "lobby2");
  EXPECT_TRUE(std::filesystem::is_directory(folder_.file("lobby2")));
  EXPECT_TRUE(std::filesystem::exists(folder_.file("lobby2/pl_room.conf")));
  packet added;
  ASSERT_TRUE(b.wait_for(112, added));
  EXPECT_EQ(added.get_field(1).get_u8(), 0);
  EXPECT_EQ(added.get_field(2).get_string(), "lobby2");
  control_room_info info;
  read_room_info_payload(added.get_field(3).get_string(), info);
  EXPECT_EQ(info.name, "lobby2");
  EXPECT_EQ(info.state, room_offline);
  EXPECT_TRUE(added.has_field(6)) << "the room's configuration; fields: " << added.fields.size();

  struct refused {
    std::string name;
    uint32_t code;
  };
  for (const refused& r : {refused{"../evil", 13}, refused{".hidden", 13}, refused{"a/b", 13}, refused{"LOBBY2", 10}}) {
    ASSERT_TRUE(a.room_operation(2, r.name, "", result));
    EXPECT_EQ(result.get_field(0).get_u32(), r.code) << r.name;
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + "../evil"));

  // Deleting: the other console hears of it; an unknown room is nothing to do.
  ASSERT_TRUE(a.room_operation(3, "lobby2", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  packet removed;
  ASSERT_TRUE(b.wait_for(112, removed));
  EXPECT_EQ(removed.get_field(1).get_u8(), 2);
  ASSERT_TRUE(a.room_operation(3, "lobby2", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 10u);
}

TEST_F(control_server_test, a_remembered_autostart_room_is_started_again_after_a_restart) {
  start_server();
  {
    test_console a;
    packet reply;
    ASSERT_TRUE(full_login(a, reply));
    std::string start;
    write_start_room_payload({"logon-secret", 1, 1}, start);
    packet p(106);
    p.add(1, uint8_t{6});
    p.add(2, std::string("lobby"));
    p.add(3, start);
    ASSERT_TRUE(a.send(p));
    packet changed;
    ASSERT_TRUE(a.wait_for(112, changed));
    control_room_info info;
    read_room_info_payload(changed.get_field(3).get_string(), info);
    EXPECT_EQ(info.state, room_connecting);
    EXPECT_EQ(info.flags & room_flag_start_at_launch, room_flag_start_at_launch);
    EXPECT_EQ(info.logon_password, "") << "the stored logon password stays on the server";
  }
  config_file2* room = server_->rooms_manager()->get_room_config("Lobby");
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->get_secret("logon_password"), "logon-secret");
  EXPECT_EQ(room->get_value("logon_password").find("logon-secret"), std::string::npos) << "stored enciphered";
  EXPECT_EQ(server_->rooms_manager()->global_config()->get_value("rooms_active"), "Lobby");
  stop_server();

  launch();
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  EXPECT_EQ(lobby.info.state, room_connecting) << "started at launch";
  EXPECT_EQ(lobby.pending_password, "logon-secret");
  EXPECT_EQ(lobby.start_counter, 1u);
}

// Consoles never get a stored logon password: they see that a room keeps one, and a start that carries
// none (and does not ask to forget it) signs on with it.
TEST_F(control_server_test, a_kept_logon_password_is_flagged_to_consoles_and_used_by_a_start_without_one) {
  start_server();
  test_console a, b;
  packet reply;
  ASSERT_TRUE(full_login(a, reply));
  ASSERT_TRUE(full_login(b, reply));
  packet result;
  ASSERT_TRUE(a.room_operation(2, "lobby2", "logon-secret", result));
  ASSERT_EQ(result.get_field(0).get_u32(), 0u);
  packet added;
  ASSERT_TRUE(b.wait_for(112, added));
  control_room_info info;
  read_room_info_payload(added.get_field(3).get_string(), info);
  EXPECT_EQ(info.flags & room_flag_logon_password_kept, room_flag_logon_password_kept);
  EXPECT_EQ(info.flags & room_flag_start_at_launch, 0u);
  EXPECT_EQ(info.logon_password, "");
  EXPECT_EQ(added.serialize().find("logon-secret"), std::string::npos);

  // Asked to forget the kept password, a start has none to use: refused, and the password stays.
  config_file2* room = server_->rooms_manager()->get_room_config("lobby2");
  ASSERT_NE(room, nullptr);
  std::string forget;
  write_start_room_payload({"", -1, 0}, forget);
  ASSERT_TRUE(b.room_operation(6, "lobby2", forget, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 16u);
  EXPECT_EQ(room->get_secret("logon_password"), "logon-secret");

  // A start without a password signs on with the kept one and keeps it.
  for (int32_t remember : {1, 0}) {
    SCOPED_TRACE(remember);
    std::string start;
    write_start_room_payload({"", remember, 0}, start);
    packet p(106);
    p.add(1, uint8_t{6});
    p.add(2, std::string("lobby2"));
    p.add(3, start);
    ASSERT_TRUE(a.send(p));
    ASSERT_TRUE(wait_until([&] {
      control_room_record r;
      return control().room_copy("lobby2", r) && r.info.state == room_connecting;
    }));
    control_room_record r;
    ASSERT_TRUE(control().room_copy("lobby2", r));
    EXPECT_EQ(r.pending_password, "logon-secret");
    EXPECT_EQ(r.info.logon_password, "logon-secret");
    EXPECT_EQ(room->get_secret("logon_password"), "logon-secret");
    // Stopped by the other console, whose answers are its own alone.
    ASSERT_TRUE(b.room_operation(7, "lobby2", "", result));
    ASSERT_EQ(result.get_field(0).get_u32(), 0u);
  }

  std::string keep;
  write_start_room_payload({"", 1, 0}, keep);
  // A room without a stored password still needs one in the request.
  ASSERT_TRUE(b.room_operation(6, "Lobby", keep, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 16u);
}

TEST_F(control_server_test, stopping_a_connecting_room_answers_both_the_stopper_and_the_starter) {
  start_server();
  test_console a, b;
  packet reply;
  ASSERT_TRUE(full_login(a, reply));
  ASSERT_TRUE(full_login(b, reply));
  packet result;
  ASSERT_TRUE(a.room_operation(6, "Lobby", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 16u) << "a start needs a logon password";
  ASSERT_TRUE(start_room(a, "lobby", "pw"));
  std::string start;
  write_start_room_payload({"pw", 0, 0}, start);
  ASSERT_TRUE(b.room_operation(6, "Lobby", start, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 10u) << "already starting";
  ASSERT_TRUE(b.room_operation(7, "lobby", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  EXPECT_EQ(result.get_field(2).get_string(), "Lobby") << "named as the room record holds it";
  ASSERT_TRUE(a.wait_for(107, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 19u);
  EXPECT_EQ(result.get_field(1).get_u8(), 6);

  // A late outcome of the abandoned start carries the old start counter and changes nothing.
  control().room_start_result("Lobby", 1, room_online, 0);
  control_room_record r;
  ASSERT_TRUE(control().room_copy("Lobby", r));
  EXPECT_EQ(r.info.state, room_offline);
  ASSERT_TRUE(b.room_operation(9, "Lobby", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 6u) << "statistics of an offline room";
  ASSERT_TRUE(b.room_operation(0, "Lobby", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 1u) << "no operation 0";
  ASSERT_TRUE(b.room_operation(1, "", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 3u) << "certificates only from the local console";
}

// A room that goes offline keeps the codes the console has texts for and stores 65536 for any other.
TEST_F(control_server_test, an_offline_report_keeps_a_known_sign_on_error_and_stores_65536_for_others) {
  start_server();
  const std::pair<uint32_t, uint32_t> rows[] = {{0, 0},       {1, 1},         {2, 2},         {7, 7},
                                                {100, 100},   {101, 101},     {3, 65536},     {99, 65536},
                                                {102, 65536}, {65535, 65536}, {65536, 65536}, {0xFFFFFFFF, 65536}};
  for (const auto& [reported, stored] : rows) {
    control_room_record r;
    ASSERT_TRUE(control().room_copy("Lobby", r));
    control().room_start_result("Lobby", r.start_counter, room_connecting, 0);
    control().room_start_result("Lobby", r.start_counter, room_offline, reported);
    ASSERT_TRUE(control().room_copy("Lobby", r));
    EXPECT_EQ(r.info.state, room_offline) << reported;
    EXPECT_EQ(r.info.sign_on_error, stored) << reported;
  }
}

// A logged-in console's request at the frame limit is lawful: the server's bound on what waits for its
// work thread takes it whole, and the session goes on.
TEST_F(control_server_test, a_request_at_the_frame_limit_is_taken_and_the_session_goes_on) {
  start_server();
  test_console a;
  packet reply;
  ASSERT_TRUE(full_login(a, reply));
  auto keep_alive = [](size_t filler) {
    packet p(104);
    p.add(1, std::string(filler, 'k'));
    return p.serialize();
  };
  const size_t framing = keep_alive(1).size() - 1;
  const std::string largest = keep_alive(pls_control_connection::max_frame - framing);
  ASSERT_EQ(largest.size(), pls_control_connection::max_frame);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(a.send_bytes(largest));
  packet fetch(108);
  fetch.add(1, uint8_t{5});
  fetch.add(2, std::string("Lobby"));
  ASSERT_TRUE(a.send(fetch));
  packet answer;
  EXPECT_TRUE(a.wait_for(109, answer, 30000)) << "the session was closed";
}

TEST_F(control_server_test, update_users_bans_the_flagged_and_reports_the_refused) {
  start_server();
  test_console a;
  packet reply;
  ASSERT_TRUE(full_login(a, reply));
  ASSERT_TRUE(start_room(a, "Lobby", "pw"));
  std::string users;
  write_user_value_list({{"first", false}, {"second", true}, {"bad nick", true}}, users);
  packet result;
  ASSERT_TRUE(a.room_operation(8, "Lobby", users, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  std::vector<user_action> refused;
  read_user_value_list(result.get_field(3).get_string(), refused);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].nick, "bad nick");
  roles_manager* roles = server_->rooms_manager()->get_room_roles("Lobby");
  std::vector<ban_list_item> bans;
  roles->get_banlist_page(bans, 0, 10);
  ASSERT_EQ(bans.size(), 1u);
  EXPECT_EQ(bans[0].record.nick, "second");
  EXPECT_EQ(bans[0].record.action, BAN_DENY);
  EXPECT_EQ(bans[0].record.period, BAN_NO_EXPIRE);
  the_logger().flush_buffer();
  std::string logged = log();
  EXPECT_NE(logged.find("Control server: console at 127.0.0.1:"), std::string::npos) << logged;
  EXPECT_NE(logged.find("kicks second from room Lobby"), std::string::npos);
  EXPECT_EQ(logged.find(admin_password), std::string::npos);
}

TEST_F(control_server_test, bad_frames_end_only_their_own_session) {
  start_server();
  test_console good, bad, oversized;
  packet reply;
  ASSERT_TRUE(full_login(good, reply));
  ASSERT_TRUE(full_login(bad, reply));
  ASSERT_TRUE(full_login(oversized, reply));
  // Unparsable and unknown packets are dropped; the session goes on.
  ASSERT_TRUE(bad.send_bytes(std::string("\x01\x02", 2)));
  ASSERT_TRUE(bad.send_bytes(""));
  ASSERT_TRUE(bad.send(packet(999)));
  packet result;
  ASSERT_TRUE(bad.room_operation(9, "nowhere", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 4u);
  // A frame announcing more than 2 MB ends that connection at once.
  ASSERT_TRUE(oversized.send_bytes(std::string()));  // a zero-length frame first: dropped
  ASSERT_TRUE(oversized.send_tls_raw(std::string("\xff\xff\xff\x7f", 4)));
  EXPECT_TRUE(oversized.wait_closed());
  ASSERT_TRUE(good.room_operation(9, "nowhere", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 4u);
}

TEST_F(control_server_test, a_packet_before_login_ends_the_connection) {
  start_server();
  test_console console;
  ASSERT_TRUE(console.connect(main_port_));
  ASSERT_TRUE(console.send_hello(3));
  packet hello_reply;
  ASSERT_TRUE(console.read_clear(hello_reply));
  ASSERT_TRUE(console.start_tls());
  packet op(106);
  op.add(1, uint8_t{2});
  op.add(2, std::string("sneaky"));
  ASSERT_TRUE(console.send(op));
  EXPECT_TRUE(console.wait_closed());
  EXPECT_FALSE(std::filesystem::exists(folder_.file("sneaky")));
}

// The subjectAltName entries of the first certificate of a PEM text, as "DNS:x,URI:y"; empty without any.
std::string alternative_names(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!certificate) return "no certificate";
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  std::string out;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    int type = 0;
    auto* text = static_cast<ASN1_IA5STRING*>(GENERAL_NAME_get0_value(name, &type));
    if (type != GEN_DNS && type != GEN_URI) continue;
    if (!out.empty()) out += ',';
    out += type == GEN_DNS ? "DNS:" : "URI:";
    out.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
  }
  GENERAL_NAMES_free(names);
  X509_free(certificate);
  return out;
}

TEST_F(control_server_test, the_local_console_makes_a_new_certificate_that_only_new_remote_sessions_use) {
  start_server();
  test_console before;
  packet reply;
  ASSERT_TRUE(full_login(before, reply));

  // The local console over the real shared-memory link.
  test_console_end local;
  ASSERT_TRUE(wait_until([&] { return local.link.open_link(); }));
  ASSERT_TRUE(local.client.wait_events(1));
  ASSERT_TRUE(local.link.send_data(local_console_hello()));
  ASSERT_TRUE(wait_until([&] { return !link_messages(local.client, 101).empty(); }));
  EXPECT_EQ(link_messages(local.client, 101)[0].get_field(1).get_u8(), 0) << "no TLS on the local link";
  ASSERT_TRUE(local.link.send_data(packet(102).serialize()));
  ASSERT_TRUE(wait_until([&] { return !link_messages(local.client, 103).empty(); }));
  EXPECT_EQ(link_messages(local.client, 103)[0].get_field(1).get_u8(), 0);

  std::string old_certificate;
  ASSERT_GT(read_file(folder_.file("cert.pem"), old_certificate, "rb"), 0);
  packet op(106);
  op.add(1, uint8_t{1});
  op.add(3, std::string("console.example"));
  ASSERT_TRUE(local.link.send_data(op.serialize()));
  ASSERT_TRUE(wait_until([&] { return !link_messages(local.client, 107).empty(); }, 20000));
  packet result = link_messages(local.client, 107)[0];
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  EXPECT_EQ(result.get_field(1).get_u8(), 1);
  std::string new_certificate;
  ASSERT_GT(read_file(folder_.file("cert.pem"), new_certificate, "rb"), 0);
  EXPECT_NE(new_certificate, old_certificate);
  EXPECT_EQ(alternative_names(new_certificate), "DNS:console.example,URI:https://console.example/")
      << "the host name comes from the operation's argument";
  packet state;
  ASSERT_TRUE(before.wait_for(111, state)) << "full sessions hear of the new TLS state";

  // The session made before keeps working on its old context; a new one gets the new certificate.
  ASSERT_TRUE(before.room_operation(9, "nowhere", "", result));
  EXPECT_EQ(result.get_field(0).get_u32(), 4u);
  test_console after;
  ASSERT_TRUE(full_login(after, reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  EXPECT_FALSE(after.peer_certificate().empty());
  EXPECT_NE(after.peer_certificate(), before.peer_certificate());

  // Stopping drops the remote sessions and keeps the local one.
  control().stop();
  EXPECT_EQ(control().session_count(), 1u);
}

// ---------------------------------------------------------------- without sockets

class control_server_unit_test : public ::testing::Test {
 protected:
  void SetUp() override { config_params::build_table(); }
  std::unique_ptr<server_manager> rooms(const std::string& config) {
    write_text_file(folder_.file("pl_server.conf"), config);
    return std::make_unique<server_manager>(folder_.path(), folder_.file("pl_server.conf"), true);
  }
  temp_folder folder_;
};

TEST_F(control_server_unit_test, rooms_started_at_launch_are_posted_to_the_room_server) {
  auto manager = rooms("rooms_available=Alpha Beta Gamma\nrooms_active=alpha Gamma\n");
  manager->get_room_config("Alpha")->set_secret("logon_password", "alpha-pw");
  manager->get_room_config("Beta")->set_secret("logon_password", "beta-pw");
  // Gamma is named but has no logon password: it stays offline and leaves the list.
  queued_events_server room_server;
  pls_control_server control(folder_.path(), manager.get(), nullptr);
  EXPECT_EQ(manager->global_config()->get_value("rooms_active"), "Alpha");
  control.set_main_server_context(listener_status{}, nullptr, &room_server);
  std::vector<packet> commands = room_server.queued(997);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].get_field(0).get_u8(), 1);
  EXPECT_EQ(commands[0].get_field(1).get_string(), "Alpha");
  EXPECT_EQ(commands[0].get_field(2).get_string(), "alpha-pw");
  EXPECT_EQ(commands[0].get_field(3).get_u32(), 1u);
  EXPECT_EQ(commands[0].get_field(4).get_u16(), 0);
  control_room_record gamma;
  ASSERT_TRUE(control.room_copy("Gamma", gamma));
  EXPECT_EQ(gamma.info.state, room_offline);
}

// Damaged files are named in the log with what was kept: a certificate that cannot be loaded (the ports
// would listen while every handshake fails) and a room that leaves rooms_active because its settings
// lost the logon password.
TEST_F(control_server_unit_test, a_damaged_certificate_and_a_room_left_out_at_launch_are_logged) {
  const std::string log_folder = folder_.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  auto manager = rooms("log_level=1\nrooms_available=Alpha Gamma\nrooms_active=Alpha Gamma\n");
  ASSERT_TRUE(manager->global_config()->set_secret(ssl_certificate_param_key, "pass-phrase"));
  ASSERT_TRUE(write_text_file(folder_.file("cert.pem"), "-----BEGIN CERTIFICATE-----\n@@@ not base64\n"));
  manager->get_room_config("Alpha")->set_secret("logon_password", "alpha-pw");
  pls_control_server control(folder_.path(), manager.get(), nullptr);
  EXPECT_EQ(control.server_state_copy().ssl_state, 3u);
  EXPECT_EQ(manager->global_config()->get_value("rooms_active"), "Alpha");
  const std::string logs = logged_text(log_folder);
  EXPECT_NE(logs.find("the certificate file \"" + folder_.file("cert.pem") + "\" cannot be used"), std::string::npos)
      << logs;
  EXPECT_NE(logs.find("Room \"Gamma\" is not started at launch: no logon password can be read from \"" +
                      folder_.file("Gamma/pl_room.conf") + "\"; rooms_active no longer names it"),
            std::string::npos)
      << logs;
  EXPECT_EQ(logs.find("Room \"Alpha\" is not started"), std::string::npos) << logs;
  // The certificate stays for its owner to replace.
  EXPECT_EQ(file_bytes(folder_.file("cert.pem")), "-----BEGIN CERTIFICATE-----\n@@@ not base64\n");
  stop_logging_to_files();
}

// A refused add says in the log which rule the name breaks: the console's answer carries only a code.
TEST_F(control_server_unit_test, a_room_add_refused_for_its_name_logs_the_rule) {
  const std::string log_folder = folder_.file("log");
  log_to_folder(log_folder, LOG_ERRORS);
  auto manager = rooms("log_level=1\nrooms_available=Alpha\n");
  pls_control_server control(folder_.path(), manager.get(), nullptr);
  for (const char* name : {"My Room", "Caf\xc3\xa9", "../x"})
    EXPECT_EQ(control.create_room(name), server_manager::room_bad_name) << name;
  stop_logging_to_files();
  const std::string logs = logged_text(log_folder);
  for (const char* name : {"My Room", "Caf\xc3\xa9", "../x"})
    EXPECT_NE(logs.find("Control server: room \"" + std::string(name) + "\" not added: invalid name (" +
                        room_name_rule() + ")"),
              std::string::npos)
        << name << "\n"
        << logs;
}

TEST_F(control_server_unit_test, sign_on_changes_are_stored_with_no_console_connected) {
  auto manager = rooms("rooms_available=Alpha\n");
  queued_events_server room_server;
  pls_control_server control(folder_.path(), manager.get(), nullptr);
  control.set_main_server_context(listener_status{}, nullptr, &room_server);
  EXPECT_EQ(control.create_room("Delta"), 0);
  EXPECT_EQ(control.create_room("Delta"), 1);
  EXPECT_EQ(control.create_room("../x"), 2);
  control_room_record delta;
  ASSERT_TRUE(control.room_copy("delta", delta));
  // The start result of a room nobody watches still reaches the room record.
  control_room_record alpha;
  ASSERT_TRUE(control.room_copy("Alpha", alpha));
  control.room_state_changed("Alpha", 5, 6);
  ASSERT_TRUE(control.room_copy("Alpha", alpha));
  EXPECT_EQ(alpha.info.state_a, 5u);
  EXPECT_EQ(control.delete_room("Delta"), 0);
  EXPECT_EQ(control.delete_room("Delta"), -1);
}

// The tunnel framing, fed as the TLS layer hands over plaintext.
TEST(control_connection, frames_are_cut_in_order_whatever_the_reads) {
  queued_events_server owner;
  pls_control_connection connection(7, sockaddr_in{}, &owner, 1);
  auto frame = [](const std::string& body) {
    std::string f = body;
    pls_control_connection::frame_packet(f);
    return f;
  };
  std::string stream = frame("one") + std::string(4, '\0') + frame("two") + frame("three");
  // Byte by byte, then all at once: the same frames.
  for (char c : stream) connection.on_data(&c, 1);
  connection.on_data(stream.data(), static_cast<int32_t>(stream.size()));
  std::vector<std::string> once{"one", "", "two", "three"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(owner.queued_data(pls_control_connection::event_packet), twice);
  EXPECT_EQ(frame(""), "") << "the request to close goes out unframed";
  // Half a frame waits for the rest.
  std::string half = frame("four");
  connection.on_data(half.data(), 5);
  EXPECT_EQ(owner.queued_data(pls_control_connection::event_packet).size(), 8u);
  connection.on_data(half.data() + 5, static_cast<int32_t>(half.size() - 5));
  EXPECT_EQ(owner.queued_data(pls_control_connection::event_packet).back(), "four");
}

struct frame_limit_case {
  const char* name;
  bool logged_in;
  uint32_t length;
  bool closes;
};

class control_frame_limit_test : public ::testing::TestWithParam<frame_limit_case> {};

TEST_P(control_frame_limit_test, a_frame_over_the_limit_closes_the_connection) {
  const frame_limit_case& c = GetParam();
  queued_events_server owner;
  pls_control_connection connection(7, sockaddr_in{}, &owner, 1);
  if (c.logged_in) connection.logged_in();
  std::string length(4, '\0');
  for (int i = 0; i < 4; ++i) length[i] = static_cast<char>(c.length >> (8 * i));
  connection.on_data(length.data(), 4);
  EXPECT_EQ(owner.queued(EV_CONNECTION_CLOSED).size(), c.closes ? 1u : 0u);
  std::string more = "more bytes";
  connection.on_data(more.data(), static_cast<int32_t>(more.size()));
  EXPECT_TRUE(owner.queued(pls_control_connection::event_packet).empty());
}

INSTANTIATE_TEST_SUITE_P(cases, control_frame_limit_test,
                         ::testing::Values(frame_limit_case{"login_sized_before_the_login", false,
                                                            pls_control_connection::max_frame_before_login, false},
                                           frame_limit_case{"longer_before_the_login", false,
                                                            pls_control_connection::max_frame_before_login + 1, true},
                                           frame_limit_case{"two_mb_before_the_login", false, 2 * 1024 * 1024, true},
                                           frame_limit_case{"two_mb_after_the_login", true, 2 * 1024 * 1024, false},
                                           frame_limit_case{"over_two_mb_after_the_login", true, 2 * 1024 * 1024 + 1,
                                                            true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pls

namespace pls {
namespace {

uint32_t address_of(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

TEST_F(control_server_test, the_web_server_gets_the_current_context_the_trusted_addresses_and_room_states) {
  start_server("remote_control_enabled=on\nremote_allowed_ips=127.0.0.3\n");
  EXPECT_TRUE(control().is_trusted_address(address_of("127.0.0.1")));
  EXPECT_TRUE(control().is_trusted_address(address_of("127.0.0.3")));
  EXPECT_FALSE(control().is_trusted_address(address_of("127.0.0.2")));

  uint32_t first = 0;
  uint32_t second = 0;
  SSL_CTX* context = nullptr;
  SSL_CTX* again = nullptr;
  ASSERT_TRUE(control().acquire_ssl_context(first, context));
  ASSERT_TRUE(control().acquire_ssl_context(second, again));
  EXPECT_EQ(first, second);
  EXPECT_EQ(context, again);
  control().release_ssl_context(first);
  control().release_ssl_context(second);
  // The server's own reference keeps the context for the next connection.
  ASSERT_TRUE(control().acquire_ssl_context(first, again));
  EXPECT_EQ(again, context);
  control().release_ssl_context(first);

  control_room_info info;
  info.name = "LOBBY";
  ASSERT_TRUE(control().get_room_info(info));
  EXPECT_EQ(info.state, uint32_t{room_offline});
  info.name = "Nowhere";
  EXPECT_FALSE(control().get_room_info(info));
}

TEST_F(control_server_test, with_no_address_listed_the_web_server_admits_loopback_only) {
  start_server();
  EXPECT_TRUE(control().is_trusted_address(address_of("127.0.0.1")));
  EXPECT_FALSE(control().is_trusted_address(address_of("127.0.0.2")));
}

}  // namespace
}  // namespace pls
