// What a flood of guessing consoles leaves in the server's memory once it has passed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "engine/answers_budget.h"
#include "engine/clock_testutil.h"
#include "engine/heap_trim.h"
#include "engine/password_hash.h"
#include "engine/resident_testutil.h"
#include "server/control/control_payloads.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/roles_manager.h"
#include "server/testing/control_fixture_testutil.h"

namespace pls {
namespace {

class control_flood_test : public control_server_test {
 protected:
  // `count` guessers, each from its own address: hello, TLS, one wrong login. They close `held` at a
  // time, so that a crowd of them is open together. They run on the test's own thread: its heap is the
  // main one, which a trim empties to its end (another thread's keeps its last free pages), so what the
  // guessers freed stays out of the figures. Returns how many got their login out.
  int flood(int count, int held, uint32_t first) {
    int sent = 0;
    std::vector<std::unique_ptr<test_console>> open;
    for (int i = 0; i < count; ++i) {
      uint32_t k = first + static_cast<uint32_t>(i);
      auto guesser = std::make_unique<test_console>();
      guesser->set_local_address(htonl(0x7F060000u | (k / 254) << 8 | (k % 254 + 1)));
      packet reply;
      packet login(102);
      login.add(1, std::string(admin));
      login.add(2, std::string("a wrong guess"));
      if (guesser->connect(main_port_) && guesser->send_hello(3) && guesser->read_clear(reply) && reply.id == 101 &&
          guesser->start_tls() && guesser->send(login))
        ++sent;
      open.push_back(std::move(guesser));
      if (open.size() >= static_cast<size_t>(held)) open.clear();
    }
    return sent;
  }
  // Once every guesser's session is gone and the quiet spell has passed, the server's timer has run.
  void let_the_flood_pass() {
    ASSERT_TRUE(wait_until([&] { return control().session_count() == 0 && control().connection_count() == 0; }));
    clock_advance(heap_trim::quiet_ms + 1001);
    run_work_thread();
  }
};

// Each guesser's TLS state is freed among blocks that stay; the allocator keeps such pages unless it is
// asked to give them back. A server that did not would end each flood larger, and larger again after the
// next.
TEST_F(control_flood_test, memory_comes_back_after_each_flood_of_guessers) {
  // A sanitizer build has an allocator of its own, which neither the heap's figures nor the trim reach.
  struct mallinfo2 heap = mallinfo2();
  if (heap.uordblks + heap.hblkhd == 0) GTEST_SKIP() << "the heap is not the C library's";
  manual_clock_guard clock(1000000);
  start_server();
  // Floods of 100,000 guessers run in bench/control_flood_memory_bench.cpp; here two of a few hundred, in
  // crowds open together.
  constexpr int guessers = 256;
  constexpr int crowd = 128;
  // A first guesser makes what every later one shares (OpenSSL's tables, the server threads' heaps).
  ASSERT_EQ(flood(1, 1, 0), 1);
  let_the_flood_pass();
  long rest = resident_kb();

  ASSERT_EQ(flood(guessers, crowd, 1000), guessers);
  let_the_flood_pass();
  long after_first = resident_kb();
  ASSERT_EQ(flood(guessers, crowd, 2000), guessers);
  let_the_flood_pass();
  long after_second = resident_kb();

  constexpr long few_mb = 4 * 1024;
  EXPECT_LT(after_first - rest, few_mb) << rest << " KB at rest, " << after_first << " KB after the first flood";
  EXPECT_LT(after_second - after_first, few_mb) << after_second << " KB after the second flood";
}

// The most the process grows while one connection floods it, and what it may keep once that has ended.
constexpr long flood_peak_kb = 64 * 1024;
constexpr long flood_after_kb = 20 * 1024;

// A session of a room's operator that sends snapshot requests as fast as the socket takes them and reads
// nothing: its requests outrun the work thread and its answers wait unread. The server closes it at its
// bound, drops what waited for it, and gives the memory back.
TEST_F(control_flood_test, a_room_session_flooding_snapshot_requests_is_closed_at_its_bound_and_its_memory_returns) {
  struct mallinfo2 heap = mallinfo2();
  if (heap.uordblks + heap.hblkhd == 0) GTEST_SKIP() << "the heap is not the C library's";
  ::signal(SIGPIPE, SIG_IGN);  // the flood writes on until the server has closed the session
  start_server();
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  lobby.config->set_value("remote_access_password", password_for_storage(room_password));
  test_console owner;
  packet reply;
  ASSERT_TRUE(full_login(owner, reply));
  ASSERT_TRUE(start_room(owner, "Lobby", "logon-pw"));
  test_console session;
  ASSERT_TRUE(session.log_in(main_port_, 4, "lobby", room_password, reply));
  int small = 4096;
  setsockopt(session.socket(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  packet request(108);
  request.add(1, uint8_t{1});  // the room's users
  request.add(2, std::string("Lobby"));
  std::string frame = request.serialize();
  uint32_t n = static_cast<uint32_t>(frame.size());
  frame.insert(0, std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                              static_cast<char>(n >> 24)});
  // A million requests in writes of 2,048; a server that does not bound the session takes them all.
  constexpr long requests = 1000000;
  constexpr long per_write = 2048;
  std::string chunk;
  for (long i = 0; i < per_write; ++i) chunk += frame;

  const long start = resident_kb();
  resident_peak peak;
  long sent = 0;
  while (sent < requests && session.send_tls_raw(chunk)) sent += per_write;
  EXPECT_LT(sent, requests) << "the server read every request";
  // Its answers stay unread: the client's own copy of them would count in these figures.
  ASSERT_TRUE(wait_until([&] { return control().session_count() == 1 && control().connection_count() == 1; }))
      << "the owner's session alone is left";
  session.disconnect();
  const long highest = peak.stop();
  EXPECT_LT(highest - start, flood_peak_kb) << start << " KB at the start, " << highest << " KB at the peak";
  long after = resident_kb();
  EXPECT_TRUE(wait_until([&] { return (after = resident_kb()) - start < flood_after_kb; }))
      << start << " KB at the start, " << after << " KB after the session was closed";
  EXPECT_NE(log().find("bytes waiting to be"), std::string::npos);
  // The owner is served as before.
  ASSERT_TRUE(owner.room_operation(2, "Lobby", "", reply));
}

// The owner logged in and the Lobby started, with `bans` rules in its ban list, which room sessions
// log in to with the room's password; `whole_list_` is the list's payload.
class answers_budget_test : public control_flood_test {
 protected:
  void start_with_bans(int bans) {
    start_server();
    control_room_record lobby;
    ASSERT_TRUE(control().room_copy("Lobby", lobby));
    lobby.config->set_value("remote_access_password", password_for_storage(room_password));
    for (int i = 0; i < bans; ++i) {
      std::string address = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
      ban_list_item item{no_ban_id, ban_record{1, "guesser" + std::to_string(i), address, "255.255.255.255"}};
      uint32_t at = UINT32_MAX;
      ASSERT_TRUE(lobby.roles->add_ban(item, at));
    }
    lobby.roles->export_banlist(whole_list_);
    packet reply;
    ASSERT_TRUE(full_login(owner_, reply));
    ASSERT_TRUE(start_room(owner_, "Lobby", "logon-pw"));  // a room session needs a started room
    fetch_.add(1, control_data::banlist);
    fetch_.add(2, std::string("Lobby"));
  }
  // Room sessions from addresses of their own, each with a small receive buffer: what they do not read
  // waits in the server (a console that reads keeps its own buffer: a small one slows its reading). Those
  // `silent` have the small buffer from before they connect, so that nearly all of it waits in the server
  // and they can still read it whole later.
  void log_in_readers(int count, bool reading = false, bool silent = false) {
    for (int i = 0; i < count; ++i) {
      auto session = std::make_unique<test_console>();
      session->set_local_address(htonl(0x7F070001u + static_cast<uint32_t>(readers_.size())));
      if (silent) session->set_receive_buffer(small_window);
      packet reply;
      ASSERT_TRUE(session->log_in(main_port_, 4, "Lobby", room_password, reply)) << i;
      if (!reading && !silent) setsockopt(session->socket(), SOL_SOCKET, SO_RCVBUF, &small_window, sizeof small_window);
      readers_.push_back(std::move(session));
    }
  }
  // Until requests wait (the queues passed their bound) and the queues stop growing; the most they held.
  size_t settle() {
    size_t most = 0;
    wait_until([&] {
      most = std::max(most, control().queued_bytes_total());
      return control().requests_waiting() > 0;
    });
    size_t last = 0;
    for (int steady = 0, i = 0; i < 3000 && steady < 50; ++i) {
      usleep(2000);
      const size_t queued = control().queued_bytes_total();
      most = std::max(most, queued);
      steady = queued == last ? steady + 1 : 0;
      last = queued;
    }
    return most;
  }
  // Until the queues stop growing (every answer asked for is queued); what they hold then.
  size_t steady_queues() {
    size_t last = SIZE_MAX;
    for (int steady = 0, i = 0; i < 3000 && steady < 50; ++i) {
      usleep(2000);
      const size_t queued = control().queued_bytes_total();
      steady = queued == last ? steady + 1 : 0;
      last = queued;
    }
    return last;
  }
  // A fetch of the whole list answers `console` with it.
  void expect_whole_list(test_console& console) {
    packet answer;
    ASSERT_TRUE(console.wait_for(control_packet::fetch_reply, answer, 20000));
    EXPECT_EQ(answer.get_field(0).get_u32(), control_result::ok);
    EXPECT_TRUE(answer.get_field(3).get_string() == whole_list_) << answer.get_field(3).get_string().size() << " bytes";
  }

  static constexpr int small_window = 4096;
  test_console owner_;
  packet fetch_{control_packet::fetch};
  std::string whole_list_;
  std::vector<std::unique_ptr<test_console>> readers_;
};

// Room sessions that each ask for the long ban list three times and read nothing: each stays within its
// own bound, and together they would hold their number times the list. What all consoles have queued is
// bounded, the requests past it wait, and the owner is answered whole meanwhile. Once they close, the
// memory they held goes back at once.
TEST_F(answers_budget_test, room_sessions_that_read_no_answers_hold_a_bounded_sum_and_it_returns_when_they_close) {
  struct mallinfo2 heap = mallinfo2();
  if (heap.uordblks + heap.hblkhd == 0) GTEST_SKIP() << "the heap is not the C library's";
  manual_clock_guard clock(1000000);
  start_with_bans(100000);
  // A quarter of the server's own bound: 20 sessions pass it as 80 would pass that.
  constexpr size_t budget = pls_control_server::max_answers_queued / 4;
  control().set_answers_budget(budget);
  log_in_readers(20);
  const long start = resident_kb();
  resident_peak peak;
  for (auto& session : readers_)
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(session->send(fetch_));
  const size_t most_queued = settle();
  // One answer may begin below the bound and pass it.
  EXPECT_LE(most_queued, budget + whole_list_.size() + whole_list_.size() / 64)
      << "what all room sessions had queued together";
  EXPECT_GT(control().requests_waiting(), 0u) << "requests wait for the queues to drain";
  // The owner never waits: his long answer comes whole while the others wait.
  ASSERT_TRUE(owner_.send(fetch_));
  expect_whole_list(owner_);
  const long highest = peak.stop();

  readers_.clear();
  ASSERT_TRUE(wait_until([&] { return control().session_count() == 1 && control().connection_count() == 1; }));
  // 15 s after they closed, on the server's clock: the trim waits for a quiet spell.
  for (int s = 0; s < 15; ++s) {
    clock_advance(1000);
    run_work_thread();
  }
  const long after = resident_kb();
  constexpr long peak_bound_kb = 200 * 1024;
  constexpr long after_bound_kb = 30 * 1024;
  EXPECT_LT(highest - start, peak_bound_kb) << start << " KB at the start, " << highest << " KB at the peak";
  EXPECT_LT(after - start, after_bound_kb) << start << " KB at the start, " << after << " KB 15 s after the close";
}

// A room session that reads gets its turn: the sessions that hold the queues without reading are closed
// once they have held them for the stall time, and the waiting request is answered whole.
TEST_F(answers_budget_test, a_waiting_session_is_answered_once_those_that_read_nothing_are_closed) {
  manual_clock_guard clock(1000000);
  start_with_bans(40000);
  // Room for one answer: the first goes, the others wait.
  control().set_answers_budget(whole_list_.size() / 2);
  log_in_readers(2);
  log_in_readers(1, true);
  ASSERT_TRUE(readers_[0]->send(fetch_));
  ASSERT_TRUE(wait_until([&] { return control().queued_bytes_total() > whole_list_.size() / 2; }));
  test_console& patient = *readers_[2];
  ASSERT_TRUE(readers_[1]->send(fetch_));
  ASSERT_TRUE(patient.send(fetch_));
  ASSERT_TRUE(wait_until([&] { return control().requests_waiting() > 0; }));
  packet early;
  EXPECT_FALSE(patient.wait_for(control_packet::fetch_reply, early, 200)) << "it waits its turn";
  // Within the time it may wait, nobody is closed.
  clock_advance(fair_share::stall_ms - 1000);
  run_work_thread();
  EXPECT_EQ(control().session_count(), 4u);
  clock_advance(1001);  // past the timer's next turn
  run_work_thread();
  // The first session's answer has waited unread: it goes, and the second's turn comes, then (once that
  // one has waited as long) the patient one's, which it reads.
  EXPECT_TRUE(wait_until([&] { return control().session_count() == 3; }));
  clock_advance(fair_share::stall_ms + 1);
  run_work_thread();
  expect_whole_list(patient);
  EXPECT_EQ(control().session_count(), 2u) << "the owner and the patient session";
  EXPECT_NE(log().find("of its tenant's share still unsent, closing it"), std::string::npos) << log();
}

// A crowd of Lobby sessions holds unread answers, a third of them since 10 s before the others, and each
// has asked again (for the op list, about as long as the ban list) and waits. The room's own reader asks
// after them. Once the older third has held theirs for the stall time they are closed, and they log in
// again at once from new addresses and ask for the list again. The reader, whose queue holds nothing
// unread, goes before those whose queues still hold theirs: its list comes within 5 s, not once those have
// stalled too.
TEST_F(answers_budget_test, a_reader_is_served_before_its_rooms_crowd_that_holds_unread_answers) {
  manual_clock_guard clock(1000000);
  start_with_bans(10000);
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  oplist_changes ops;
  for (int i = 0; i < 10000; ++i) {
    const std::string nick = "OPERATOR-OF-THE-LOBBY-" + std::to_string(i);
    ops[nick] = oplist_change{nick, ROLE_OPERATOR, false};
  }
  ASSERT_TRUE(lobby.roles->commit_oplist(ops));
  packet fetch_ops(control_packet::fetch);
  fetch_ops.add(1, control_data::oplist);
  fetch_ops.add(2, std::string("Lobby"));

  constexpr int older_sessions = 10;
  constexpr int younger_sessions = 2 * older_sessions;
  log_in_readers(older_sessions, false, true);
  for (auto& session : readers_) ASSERT_TRUE(session->send(fetch_));
  ASSERT_TRUE(wait_until([&] { return control().queued_bytes_total() > 0; }));
  const size_t older = steady_queues();
  clock_advance(10000);
  run_work_thread();
  log_in_readers(younger_sessions, false, true);
  for (size_t k = older_sessions; k < readers_.size(); ++k) ASSERT_TRUE(readers_[k]->send(fetch_));
  const size_t younger = steady_queues() - older;
  ASSERT_GT(older, 2 * whole_list_.size()) << "the crowd's answers wait in the server, not in the kernel";
  // The younger fit, all of them do not: once the older are gone, room is made for a few answers.
  control().set_answers_budget(younger + older / 2);
  for (auto& session : readers_) ASSERT_TRUE(session->send(fetch_ops));
  ASSERT_TRUE(wait_until([&] { return control().requests_waiting() > 0; }));
  log_in_readers(1, true);
  test_console& reader = *readers_.back();
  ASSERT_TRUE(reader.send(fetch_));
  packet early;
  EXPECT_FALSE(reader.wait_for(control_packet::fetch_reply, early, 200)) << "it waits for its room's turn";

  clock_advance(10001);  // the older have held theirs for the stall time
  run_work_thread();
  ASSERT_TRUE(wait_until([&] { return control().session_count() == 1 + younger_sessions + 1; }))
      << control().session_count();
  for (int k = 0; k < older_sessions; ++k) {
    auto again = std::make_unique<test_console>();
    again->set_local_address(htonl(0x7F090001u + static_cast<uint32_t>(k)));
    again->set_receive_buffer(small_window);
    packet reply;
    ASSERT_TRUE(again->log_in(main_port_, 4, "Lobby", room_password, reply)) << k;
    ASSERT_TRUE(again->send(fetch_));
    readers_.push_back(std::move(again));
  }
  packet answer;
  bool answered = false;
  for (int s = 0; s < 5 && !answered; ++s) {
    answered = reader.wait_for(control_packet::fetch_reply, answer, 1000);
    clock_advance(1000);
    run_work_thread();
  }
  ASSERT_TRUE(answered || reader.wait_for(control_packet::fetch_reply, answer, 5000))
      << "no list within 5 s of the clock while the crowd reconnects";
  EXPECT_EQ(answer.get_field(0).get_u32(), control_result::ok);
  EXPECT_TRUE(answer.get_field(3).get_string() == whole_list_) << answer.get_field(3).get_string().size() << " bytes";
}

// Sessions that follow the Lobby's ban list and read nothing after their first fetch, at a small bound, and
// one commit of 12,000 rules: the change pushed to each would hold their number times it. The queues stay
// within the stated bound, twice the bound and one change more; the followers past it are told to fetch the
// list again, and one that reads later gets the server's whole list.
TEST_F(answers_budget_test, a_long_ban_list_change_reaches_silent_followers_within_the_bound) {
  manual_clock_guard clock(1000000);
  start_with_bans(10);
  constexpr int followers = 20;
  log_in_readers(followers, false, true);
  for (auto& follower : readers_) {
    ASSERT_TRUE(follower->send(fetch_));
    packet first;
    ASSERT_TRUE(follower->wait_for(control_packet::fetch_reply, first));
    ASSERT_EQ(first.get_field(3).get_string(), whole_list_);
  }
  constexpr uint32_t rules = 12000;
  packet commit(control_packet::banlist_change);
  commit.add(1, std::string("Lobby"));
  commit.add(2, rules);
  for (uint32_t k = 0; k < rules; ++k) {
    const int32_t b = static_cast<int32_t>(3 + 9 * k);
    commit.add(b, 10 + k);
    commit.add(b + 1, uint64_t{0});
    commit.add(b + 2, uint64_t{0});
    commit.add(b + 3, uint8_t{1});
    commit.add(b + 4, "pusher" + std::to_string(k));
    commit.add(b + 5, "10.3." + std::to_string(k / 250) + "." + std::to_string(k % 250));
    commit.add(b + 6, std::string("255.255.255.255"));
    commit.add(b + 7, uint32_t{0});
    commit.add(b + 8, uint64_t{0});
  }
  commit.add(static_cast<int32_t>(3 + 9 * rules), uint32_t{0});
  const size_t change = commit.serialize().size();
  const size_t budget = 2 * change;
  control().set_answers_budget(budget);
  ASSERT_TRUE(owner_.send(commit));
  packet reply;
  ASSERT_TRUE(owner_.wait_for(control_packet::banlist_reply, reply, 20000));
  ASSERT_EQ(reply.get_field(0).get_u32(), control_result::ok);
  const size_t queued = steady_queues();
  EXPECT_LE(queued, 2 * budget + change + change / 64) << "what the followers hold, against " << followers * change;

  // One of the first took the change whole.
  test_console& early = *readers_.front();
  packet pushed;
  ASSERT_TRUE(early.wait_for(control_packet::banlist_change, pushed, 10000));
  EXPECT_EQ(pushed.get_field(2).get_u32(), rules);

  // One that was told to fetch the list again does, and its request waits its room's turn like any other.
  test_console& late = *readers_.back();
  packet notice;
  ASSERT_TRUE(late.wait_for(control_packet::invalidated, notice, 10000));
  EXPECT_EQ(notice.get_field(1).get_u8(), control_data::banlist);
  EXPECT_EQ(notice.get_field(2).get_string(), "Lobby");
  EXPECT_FALSE(late.wait_for(control_packet::banlist_change, pushed, 200)) << "it follows the list no more";
  ASSERT_TRUE(late.send(fetch_));
  control_room_record lobby;
  ASSERT_TRUE(control().room_copy("Lobby", lobby));
  lobby.roles->export_banlist(whole_list_);
  for (uint64_t s = 0; s <= fair_share::stall_ms / 1000 + 2; ++s) {
    clock_advance(1000);
    run_work_thread();
  }
  expect_whole_list(late);
}

// Room Other beside the Lobby, with one ban rule and the same access password, started; a session of it
// logged in from an address of its own.
class two_rooms_test : public answers_budget_test {
 protected:
  void SetUp() override { rooms_ = "Lobby Other"; }
  void start_other_room() {
    control_room_record other;
    ASSERT_TRUE(control().room_copy("Other", other));
    other.config->set_value("remote_access_password", password_for_storage(room_password));
    uint32_t at = UINT32_MAX;
    ban_list_item item{no_ban_id, ban_record{1, "pest", "10.9.9.9", "255.255.255.255"}};
    ASSERT_TRUE(other.roles->add_ban(item, at));
    ASSERT_TRUE(start_room(owner_, "Other", "logon-pw"));
  }
  // Lobby sessions that each ask for the long list `asks` times and read nothing, until their requests wait.
  void hold_the_budget(int sessions, int asks) {
    log_in_readers(sessions);
    for (auto& session : readers_)
      for (int k = 0; k < asks; ++k) ASSERT_TRUE(session->send(fetch_));
    settle();
    ASSERT_GT(control().requests_waiting(), 0u) << "the Lobby's requests wait";
  }
};

// The Lobby's sessions hold the whole answers budget with answers they do not read, and more of their
// requests wait. A session of another room is not of their crowd: its login and each of its requests are
// answered while the Lobby's still wait, on a clock that does not move (so nobody is closed for stalling).
TEST_F(two_rooms_test, a_room_holding_the_budget_unread_delays_only_itself) {
  manual_clock_guard clock(1000000);
  start_with_bans(100000);
  start_other_room();
  control().set_answers_budget(2 * whole_list_.size());
  hold_the_budget(8, 4);

  test_console other;
  other.set_local_address(htonl(0x7F080001u));
  packet reply;
  ASSERT_TRUE(other.log_in(main_port_, 4, "Other", room_password, reply));
  for (uint8_t data : {control_data::banlist, control_data::oplist, control_data::users}) {
    packet fetch(control_packet::fetch);
    fetch.add(1, data);
    fetch.add(2, std::string("Other"));
    ASSERT_TRUE(other.send(fetch));
    packet answer;
    ASSERT_TRUE(other.wait_for(control_packet::fetch_reply, answer, 10000)) << "snapshot " << int{data};
    EXPECT_EQ(answer.get_field(0).get_u32(), control_result::ok) << "snapshot " << int{data};
  }
  // The owner is a tenant of his own and never waits.
  ASSERT_TRUE(owner_.send(fetch_));
  expect_whole_list(owner_);
  EXPECT_GT(control().requests_waiting(), 0u) << "the Lobby still waits for its own answers";
}

// A session that takes a little of its answer each second holds its room's share as surely as one that
// reads nothing: once its queue has held the share for the stall time without draining, it is closed, and
// the log says what it read.
TEST_F(two_rooms_test, a_trickle_reader_over_its_share_is_closed_after_the_stall_time) {
  manual_clock_guard clock(1000000);
  start_with_bans(100000);
  control().set_answers_budget(whole_list_.size() / 2);
  log_in_readers(1);
  test_console& trickle = *readers_[0];
  ASSERT_TRUE(trickle.send(fetch_));
  ASSERT_TRUE(wait_until([&] { return control().queued_bytes_total() > whole_list_.size() / 2; }));
  // Each second of the server's clock it takes 64 KB (its TLS records, raw), and the server writes more.
  auto take_a_little = [&] {
    static char bytes[65536];
    size_t taken = 0;
    pollfd readable{trickle.socket(), POLLIN, 0};
    while (taken < sizeof bytes && ::poll(&readable, 1, 50) == 1) {
      const ssize_t n = ::recv(trickle.socket(), bytes + taken, sizeof bytes - taken, MSG_DONTWAIT);
      if (n <= 0) break;
      taken += static_cast<size_t>(n);
    }
    clock_advance(1000);
    run_work_thread();
  };
  for (uint64_t s = 0; s + 2 < fair_share::stall_ms / 1000; ++s) take_a_little();
  EXPECT_EQ(control().session_count(), 2u) << "within the stall time nobody is closed";
  for (int s = 0; s < 4; ++s) take_a_little();
  EXPECT_TRUE(wait_until([&] { return control().session_count() == 1; })) << "the owner alone is left";
  const std::string text = log();
  const size_t line = text.find(" in 20 s with ");
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_EQ(text.find("read 0 bytes in 20 s"), std::string::npos) << "it read a part: " << text.substr(line - 40, 120);
}

// The owner's console takes his long list over a slow link: it holds the list's bytes 25 s, past the stall
// time, while the sessions of two rooms hold theirs unread and the sum is over the bound, each tenant over
// its share. The rooms' stalled sessions are closed; the owner's session is never closed for stalling, and
// once he reads he gets the whole list.
TEST_F(two_rooms_test, the_owners_slow_console_is_never_closed_by_the_stall_rule) {
  manual_clock_guard clock(1000000);
  start_with_bans(40000);
  start_other_room();
  control_room_record other;
  ASSERT_TRUE(control().room_copy("Other", other));
  for (int i = 0; i < 40000; ++i) {
    std::string address = "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    ban_list_item item{no_ban_id, ban_record{1, "crowd" + std::to_string(i), address, "255.255.255.255"}};
    uint32_t at = UINT32_MAX;
    ASSERT_TRUE(other.roles->add_ban(item, at));
  }
  // The owner again, from a slow link: his console takes little at a time.
  test_console slow_owner;
  slow_owner.set_receive_buffer(small_window);
  packet reply;
  ASSERT_TRUE(full_login(slow_owner, reply));
  ASSERT_TRUE(slow_owner.send(fetch_));
  log_in_readers(2, false, true);
  for (auto& session : readers_) ASSERT_TRUE(session->send(fetch_));
  packet fetch_other(control_packet::fetch);
  fetch_other.add(1, control_data::banlist);
  fetch_other.add(2, std::string("Other"));
  for (uint32_t k = 0; k < 2; ++k) {
    auto session = std::make_unique<test_console>();
    session->set_local_address(htonl(0x7F080001u + k));
    session->set_receive_buffer(small_window);
    ASSERT_TRUE(session->log_in(main_port_, 4, "Other", room_password, reply)) << k;
    ASSERT_TRUE(session->send(fetch_other));
    readers_.push_back(std::move(session));
  }
  ASSERT_TRUE(wait_until([&] { return control().queued_bytes_total() > 0; }));
  const size_t queued = steady_queues();
  // Five lists' bytes against a bound of two and a half: a share (of three tenants) is less than one.
  control().set_answers_budget(queued / 2);
  for (int s = 0; s < 25; ++s) {
    clock_advance(1000);
    run_work_thread();
  }
  EXPECT_TRUE(wait_until([&] { return control().session_count() == 2; })) << "the rooms' sessions that read nothing go";
  expect_whole_list(slow_owner);
  EXPECT_EQ(control().session_count(), 2u) << "the owner's sessions stay";
}

}  // namespace
}  // namespace pls
