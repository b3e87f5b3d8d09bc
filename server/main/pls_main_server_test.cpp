/*
 * Runs a whole pls_main_server inside the test process, on a temporary profile folder, and checks
 * it from outside through loopback sockets, its status calls, its saved files and its log. A
 * typical test writes the configuration, starts the server, sends the bytes of a first message and
 * then looks where the connection ended: with the room server, with the control server, still
 * pending, or closed. Accepting, framing and hand-offs run on other threads, so results that may
 * lag behind are polled. Tests of deadlines move a manual clock and wait for passes of the work
 * thread, which carries the periodic check. The configuration must be on disk before the start,
 * and the listeners are detached before the stop.
 */
#include "server/main/pls_main_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>

#include "engine/clock.h"
#include "engine/clock_testutil.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/packet.h"
#include "engine/stream_framer.h"
#include "engine/tcp_listener_group.h"
#include "platform/named_marker.h"
#include "platform/profile_lock.h"
#include "platform/testutil.h"
#include "server/console_link/ipc_interface.h"
#include "server/console_link/link_testutil.h"
#include "server/console_link/shared_memory.h"
#include "server/control/pls_control_server.h"
#include "server/main/pls_main_connection.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

// A complete frame around one packet. Eight bytes, the marker and the length, come before the
// packet, and tests that cut a frame at a chosen byte or count what the server holds rely on that.
std::string pl10_frame(const packet& message) {
  return stream_framer::make_frame("PL10", 4, message.serialize_indexed());
}

// A packet to open a connection with. Field 0 is what tells a console from a chat client when the
// id is 0; other ids get just the two leading fields, as the server is not expected to read
// further into them.
packet first_message(uint32_t id, const std::string& field0) {
  packet p(id);
  p.add(0, field0);
  p.add(1, std::string("more"));
  if (id == 0) {
    // A LOGIN the room server takes: the protocol byte after empty fields.
    for (int32_t k = 2; k < 6; ++k) p.add(k, std::string());
    // Fields 2 to 5 are added empty first, so that this byte follows them as field 6.
    p.add(6, uint8_t{65});
  }
  return p;
}

// The marker and length of a frame announcing `payload` bytes, without them.
std::string frame_header(uint32_t payload) {
  // The length on the wire counts its own 8 header bytes: a payload of 1 MiB (1048576) gives
  // 1048584, or 0x00100008.
  uint32_t total = payload + 8;
  std::string out = "PL10";
  // Low byte first, so 0x00100008 goes out as 08 00 10 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((total >> shift) & 0xff);
  return out;
}

uint16_t free_port() { return free_server_port(); }

// Gives each test its own profile folder, local link names, listener group and server. Tests that
// need another configuration from the ground up fill group_ and server_ themselves, and TearDown
// ends those the same way.
class main_server_test : public ::testing::Test {
 protected:
  // Starts the server on a port picked for this test, with a probing range that begins at that
  // port. `extra_config` is appended as it stands, so its lines need their own line ends. The
  // function returns nothing because a gtest ASSERT can only be used in a void function.
  void start_server(const std::string& extra_config = "") {
    main_port_ = free_port();
    std::string config = "server_port=" + std::to_string(main_port_) + "\n" +
                         "server_port_range=" + std::to_string(main_port_) + "-" + std::to_string(main_port_ + 1000) +
                         "\n" + "interface=127.0.0.1\nlog_level=0\n" + extra_config;
    ASSERT_TRUE(write_text_file(folder_.path() + "pl_server.conf", config));
    group_ = std::make_unique<tcp_listener_group>(false);
    // The group is made first, as the server takes a pointer to it and registers its ports there
    // during the start.
    server_ = std::make_unique<pls_main_server>(group_.get());
    server_->start(folder_.path(), folder_.path() + "pl_server.conf", true, folder_.path() + "commands.inc", false,
                   server_id_);
  }
  // Ends the server in steps: no more listener changes, then the stop of its components, then the
  // group, whose thread calls into the server, and the server object last. The null check covers a
  // test that ended before it had made one.
  void TearDown() override {
    if (server_) {
      server_->detach_listeners();
      server_->stop();
    }
    group_.reset();
    server_.reset();
    // Puts back the real clock for the next test; a test that set the manual one by
    // clock_set_manual does not do so itself.
    clock_set_real();
  }
  // Asks the server for its port instead of trusting main_port_, since probing may have moved it
  // to another port of the range.
  uint16_t bound_main_port() { return server_->get_listener_status().main_port; }
  // Starts a room as the control server would; false when it did not start.
  bool start_room(const std::string& name) {
    pls_server* rooms = server_->room_server();
    // The start is only queued here and done on another thread, so the room counts as started once
    // its name has an id other than 0.
    rooms->post_room_start(name, "", 1, 0);
    return wait_until([&] { return rooms->locked([&] { return rooms->room_id(name) != 0; }); });
  }
  size_t room_clients() {
    pls_server* rooms = server_->room_server();
    return rooms->locked([&] { return rooms->client_count(); });
  }

  // The control server's answer to a console's hello: one length-framed packet in clear.
  static bool read_console_reply(int fd, packet& out) {
    std::string length, body;
    if (!read_exact(fd, 4, length)) return false;
    uint32_t n = 0;
    // The length arrives low byte first: 2c 01 00 00 is 300. Going through uint8_t keeps a byte of
    // 0x80 or more from being sign-extended over the higher bits.
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(length[i])) << (8 * i);
    // The length does not count its own four bytes, so exactly n more are read.
    return read_exact(fd, n, body) && out.parse(body);
  }
  // Waits until the main server holds `bytes` for connections still without a first message, waking
  // the accepting and reading threads instead of waiting out their pauses.
  bool held_reaches(size_t bytes) {
    // Asks for at least `bytes`, not an exact amount, because the 8 header bytes of a frame may or
    // may not be part of what is held at that moment.
    return wait_until([&] {
      group_->wake(0);
      // Thread 1 is the server's socket thread, which reads the pending connections; thread 0,
      // which the deadline tests wait for, is its work thread.
      server_->wake(1);
      return server_->bytes_before_first_messages() >= bytes;
    });
  }

  scoped_ipc_namespace ipc_names_;  // each test's local link is its own
  temp_folder folder_;
  uint32_t server_id_[4] = {1, 2, 3, 4};
  uint16_t main_port_ = 0;
  // TearDown frees these two itself, the group first. Left to the fixture's destructor they would
  // go in reverse order of declaration, the server before the group.
  std::unique_ptr<tcp_listener_group> group_;
  std::unique_ptr<pls_main_server> server_;
};

TEST_F(main_server_test, listens_on_the_configured_port_and_reports_it) {
  start_server();
  listener_status status = server_->get_listener_status();
  EXPECT_EQ(status.main_state, listener_status::listening);
  EXPECT_EQ(status.main_port, main_port_);
  EXPECT_EQ(status.web_state, listener_status::web_disabled);
  // The web port is reported although the web listener is off: this configuration sets none, and
  // the status still carries a number.
  EXPECT_EQ(status.web_port, 5999);
  // The status is the server's own word; a connection shows that the port is really open.
  int fd = connect_loopback(main_port_);
  EXPECT_GE(fd, 0);
  close(fd);
}

TEST_F(main_server_test, probes_the_range_when_the_port_is_taken) {
  // listen_loopback writes the port it got into `taken`, which makes it a port that is surely in
  // use while `holder` stays open.
  uint16_t taken = 0;
  int holder = listen_loopback(taken);
  ASSERT_GE(holder, 0);
  // A probing range must span at least 1000 ports.
  uint32_t first = taken + 1000u <= 65535u ? taken : taken - 1000u;
  // The taken port is one end of the range in both cases: 40000 gives 40000-41000, while 65000
  // would reach 66000, past the last port, and gives 64000-65000 instead. The sums are made in 32
  // bits, so they do not wrap at 65536.
  uint32_t last = first + 1000u;
  std::string config = "server_port=" + std::to_string(taken) + "\nserver_port_range=" + std::to_string(first) + "-" +
                       std::to_string(last) + "\ninterface=127.0.0.1\n";
  ASSERT_TRUE(write_text_file(folder_.path() + "pl_server.conf", config));
  group_ = std::make_unique<tcp_listener_group>(false);
  server_ = std::make_unique<pls_main_server>(group_.get());
  server_->start(folder_.path(), folder_.path() + "pl_server.conf", true, folder_.path() + "commands.inc", false,
                 server_id_);
  listener_status status = server_->get_listener_status();
  EXPECT_EQ(status.main_state, listener_status::listening);
  // Any other port of the range will do; which one is free depends on the machine.
  EXPECT_NE(status.main_port, taken);
  EXPECT_GE(status.main_port, first);
  EXPECT_LE(status.main_port, last);
  int fd = connect_loopback(status.main_port);
  EXPECT_GE(fd, 0);
  close(fd);
  close(holder);
}

// With probing off, a main port another program holds leaves the server without one: the log says why and
// which settings of which file decide the port.
// This test program's name as the system gives it, which is what a failed bind names as a port's holder.
std::string this_program() {
  // The file ends with a newline, which is cut off; without one, find gives npos and the whole
  // text stays. Linux keeps at most 15 characters of a name there, so the result may be shorter
  // than the program's file name.
  std::string name = file_bytes("/proc/self/comm");
  return name.substr(0, name.find('\n'));
}

// The port is held by a socket of this same process, so the holder's name and pid that the log
// must give are the test program's own.
TEST_F(main_server_test, a_main_port_held_by_another_program_is_logged_with_the_reason_and_the_settings) {
  uint16_t taken = 0;
  int holder = listen_loopback(taken);
  ASSERT_GE(holder, 0);
  temp_folder logs;
  // Log files are switched on before the server exists, since the message looked for is written
  // during the start.
  log_to_folder(logs.path(), LOG_ERRORS);
  const std::string config_path = folder_.path() + "pl_server.conf";
  ASSERT_TRUE(write_text_file(config_path, "server_port=" + std::to_string(taken) +
                                               "\nserver_port_probing=off\ninterface=127.0.0.1\nlog_level=1\n"));
  group_ = std::make_unique<tcp_listener_group>(false);
  server_ = std::make_unique<pls_main_server>(group_.get());
  server_->start(folder_.path(), config_path, true, folder_.path() + "commands.inc", false, server_id_);
  EXPECT_EQ(server_->get_listener_status().main_state, listener_status::not_listening);
  const std::string log = logged_text(logs.path());
  // Logging ends while `logs` still exists: that folder goes with the test body, and TearDown
  // stops the server only after that.
  stop_logging_to_files();
  EXPECT_NE(log.find("Listener group: the main port (server_port, server_port_probing and server_port_range in \"" +
                     config_path + "\") cannot be bound: port " + std::to_string(taken) +
                     " on 127.0.0.1: address already in use (held by " + this_program() + ", pid " +
                     std::to_string(::getpid()) + "); tried again every 5 s"),
            std::string::npos)
      << log;
  close(holder);
}

// A profile deleted under the server: its writes fail from then on, so the 5-second check says so once,
// with the server's pid and how to stop it.
TEST_F(main_server_test, a_profile_folder_deleted_under_the_server_is_logged_once_with_what_to_do) {
  // The clock stands at 1000000 ms and moves only when the test advances it, so the number of
  // 5-second checks that have run can be worked out.
  manual_clock_guard clock(1000000);
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  // The profile is a folder inside the temporary one, so it can be deleted whole while folder_
  // itself stays.
  const std::string profile = folder_.file("profile/");
  std::filesystem::create_directory(profile);
  ASSERT_TRUE(write_text_file(profile + "pl_server.conf", "interface=127.0.0.1\nlog_level=1\n"));
  profile_lock lock;
  ASSERT_EQ(lock.acquire(profile), profile_lock::result::acquired);
  group_ = std::make_unique<tcp_listener_group>(false);
  server_ = std::make_unique<pls_main_server>(group_.get());
  // Given before the start, so that the first periodic check already has it.
  server_->watch_profile(&lock);
  // `quiet` is false here, unlike in the other tests; the text expected below speaks of the
  // server's terminal.
  server_->start(profile, profile + "pl_server.conf", false, profile + "commands.inc", false, server_id_);
  constexpr int32_t work_thread = 0;
  auto seconds_pass = [&](int count) {
    for (int second = 0; second < count; ++second) {
      // One second at a time, each followed by two passes: the pass under way may have read the
      // clock before it moved, but the next one began afterwards.
      clock_advance(1000);
      ASSERT_TRUE(server_->wait_passes(work_thread, 2));
    }
  };
  const std::string gone = "Profile: the profile folder " + profile + " is gone (its pl_server.lock was deleted";
  // Six seconds are more than one check period of five, so at least one check has run with the
  // folder in place and must have logged nothing.
  seconds_pass(6);
  EXPECT_EQ(occurrences(logged_text(logs.path()), gone), 0u);

  // The lock file goes together with the folder, which is what the message names as the sign.
  std::filesystem::remove_all(profile);
  seconds_pass(6);
  const std::string pid = std::to_string(::getpid());
  const std::string log = logged_text(logs.path());
  EXPECT_EQ(occurrences(log, gone), 1u) << log;
  EXPECT_NE(log.find("changed from now on are not saved, and another server may start on that folder. Stop this "
                     "server (pid " +
                     pid + ": Ctrl-C or Esc in its terminal, or kill " + pid + "), then start it again"),
            std::string::npos)
      << log;
  // Once: the check goes on every 5 s.
  seconds_pass(12);
  // Twelve more seconds hold at least two further checks, and the count must still be 1.
  EXPECT_EQ(occurrences(logged_text(logs.path()), gone), 1u);
  stop_logging_to_files();
}

TEST_F(main_server_test, the_room_server_key_comes_from_the_named_file_or_the_start_fails) {
  // Where the sources lie, for the key file of the second case; without the variable the test must
  // be run from their top folder.
  std::string source = std::getenv("PLS_SOURCE_DIR") ? std::getenv("PLS_SOURCE_DIR") : ".";
  ASSERT_TRUE(write_text_file(folder_.path() + "garbage.der", "not a key"));
  struct key_case {
    const char* name;
    std::string value;
    bool starts;
  };
  // The first case writes no room_server_key line at all, which selects the built-in key. The last
  // two give plain file names, which are looked up in the profile folder: one does not exist, the
  // other exists but holds text that is no key.
  const key_case cases[] = {
      {"built_in", "", true},
      {"our_key_file", source + "/keys/room_server_private.der", true},
      {"missing_file", "missing.der", false},
      {"not_a_key", "garbage.der", false},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one profile folder, so each overwrites the configuration of the one before.
    // Probing is off and each takes a port of its own.
    std::string config = "interface=127.0.0.1\nserver_port_probing=off\nserver_port=" + std::to_string(free_port()) +
                         "\n" + (c.value.empty() ? "" : "room_server_key=" + c.value + "\n");
    ASSERT_TRUE(write_text_file(folder_.path() + "pl_server.conf", config));
    auto group = std::make_unique<tcp_listener_group>(false);
    auto server = std::make_unique<pls_main_server>(group.get());
    EXPECT_EQ(server->start(folder_.path(), folder_.path() + "pl_server.conf", true, folder_.path() + "commands.inc",
                            false, server_id_),
              c.starts);
    // A failed start leaves no room server, so callers of room_server() must be ready for null
    // then.
    EXPECT_EQ(server->room_server() != nullptr, c.starts);
    // A server whose start returned false is detached and stopped like one that runs, because the
    // other components may have been started.
    server->detach_listeners();
    server->stop();
  }
}

TEST_F(main_server_test, a_first_message_with_another_packet_id_closes_at_once) {
  start_server();
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_all(fd, pl10_frame(first_message(5, "x"))));
  // The client sees the end of the connection perhaps a moment before the server's table is up to
  // date, hence the wait on the count that follows.
  EXPECT_TRUE(wait_for_eof(fd));
  EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 0; }));
  EXPECT_EQ(room_clients(), 0u);
  close(fd);
}

TEST_F(main_server_test, a_console_hello_reaches_the_control_server) {
  start_server("remote_control_enabled=on\n");
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  packet hello(0);
  // This exact text in field 0 of a packet with id 0 is what sends a connection to the control
  // server.
  hello.add(0, std::string("@@SERVICE_CHNL#"));
  hello.add(1, uint8_t{2});
  hello.add(2, uint8_t{0});
  hello.add(3, uint8_t{3});
  ASSERT_TRUE(write_all(fd, pl10_frame(hello)));
  // No certificate in this profile: the control server answers in clear and ends the connection.
  packet reply;
  ASSERT_TRUE(read_console_reply(fd, reply));
  EXPECT_EQ(reply.id, 105u);
  EXPECT_EQ(reply.get_field(1).get_string(), "ssl_not_initialized");
  EXPECT_TRUE(wait_for_eof(fd));
  EXPECT_EQ(room_clients(), 0u);
  // Needs no wait: the control server could answer only after the connection had left the pending
  // table.
  EXPECT_EQ(server_->pending_count(), 0u);
  close(fd);
}

// The parameter is field 0 of the first message.
class main_server_chat_client_test : public main_server_test, public ::testing::WithParamInterface<std::string> {};

TEST_P(main_server_chat_client_test, first_message_moves_the_socket_with_the_bytes_that_followed) {
  start_server("rooms_available=Lobby\n");
  ASSERT_TRUE(start_room("Lobby"));
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  // The first message and half of the next one in one write, the rest later: nothing may be lost.
  std::string ping = pl10_frame(packet(PACKET_TYPE_PING));
  ASSERT_TRUE(write_all(fd, pl10_frame(first_message(0, GetParam())) + ping.substr(0, 6)));
  // The rest of the ping is held back until the room server has the connection, so the first six
  // bytes, the marker and two of the four length bytes, must have travelled along with the socket.
  ASSERT_TRUE(wait_until([&] { return room_clients() == 1; }));
  ASSERT_TRUE(write_all(fd, ping.substr(6)));
  pls_server* rooms = server_->room_server();
  auto parser_saw = [&] {
    return rooms->locked([&]() -> uint64_t {
      // Connections are numbered from 1 in the room server, and this is its first. The connection
      // or its parser may not be there yet; the 0 returned then keeps the wait going.
      pls_connection* c = rooms->find_connection(1);
      return c && c->parser ? c->parser->received() : 0;
    });
  };
  // Two packets, the LOGIN and the ping. Had the six bytes been lost, the remainder would have no
  // marker and the count would stay at 1.
  EXPECT_TRUE(wait_until([&] { return parser_saw() == 2; }));
  EXPECT_EQ(server_->control_server()->session_count(), 0u);
  EXPECT_EQ(server_->pending_count(), 0u);
  close(fd);
}

// An ordinary nick, the console's text in lower case, and the same text with one character more:
// each belongs to the room server, so the comparison is exact in case and in length.
INSTANTIATE_TEST_SUITE_P(cases, main_server_chat_client_test,
                         ::testing::Values("somebody", "@@service_chnl#", "@@SERVICE_CHNL#x"));

struct admission_case {
  const char* name;
  std::string rooms_started;  // space-separated
  std::string room_field;     // LOGIN field 11
  bool admitted;
  bool gets_update_text;
};

// Covers which room a LOGIN leads to, depending on the rooms running and on the name it gives.
class main_server_admission_test : public main_server_test, public ::testing::WithParamInterface<admission_case> {};

TEST_P(main_server_admission_test, the_first_message_chooses_the_room) {
  const admission_case& c = GetParam();
  // Both rooms are available in each case, but only those in rooms_started run, which is how a
  // known but stopped room is told from a running one.
  start_server("rooms_available=Lobby Music\n");
  for (const std::string& room : split_to_set(c.rooms_started)) ASSERT_TRUE(start_room(room));
  pl10_client client;
  ASSERT_TRUE(client.connect(bound_main_port()));
  pl10_login_options login;
  login.room = c.room_field;
  ASSERT_TRUE(client.send(make_login(login)));
  if (c.admitted) {
    pls_server* rooms = server_->room_server();
    EXPECT_TRUE(wait_until([&] {
      return rooms->locked([&] {
        // Being listed is not enough: the connection must have its parser and be bound for Lobby,
        // the only room that admitted cases lead to.
        pls_connection* admitted = rooms->find_connection(1);
        return admitted && admitted->parser && admitted->admission_room == rooms->room_id("Lobby");
      });
    }));
    // Stays connected for a further 200 ms, so it was not admitted and then dropped.
    EXPECT_FALSE(client.wait_closed(200));
    return;
  }
  EXPECT_TRUE(client.wait_closed());
  std::vector<uint32_t> ids = client.received_ids();
  // A refusal comes in two forms: closed without a single packet, or closed after one packet that
  // carries a text for the user.
  if (!c.gets_update_text) {
    EXPECT_TRUE(ids.empty());
    return;
  }
  // Comparing the whole list also shows that nothing else was sent before the disconnect.
  ASSERT_EQ(ids, std::vector<uint32_t>{MESSAGE_DISCONNECT});
  EXPECT_NE(client.transcript().back().find("You need to update your Pelorin Video Chat"), std::string::npos);
}

// An empty name, or one containing "host:", leads to the one running room; with two running the
// choice is open and the client gets the update text. A name that is given is matched without
// regard to case and has no fallback: "Lobby" is refused while only Music runs. The last argument
// turns each case's name into the test's name, for which gtest accepts letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, main_server_admission_test,
    ::testing::Values(admission_case{"no_room_started_is_refused", "", "Lobby", false, false},
                      admission_case{"room_name_in_another_case", "Lobby Music", "lobby", true, false},
                      admission_case{"no_name_with_one_room", "Lobby", "", true, false},
                      admission_case{"host_marker_with_one_room", "Lobby", "host:10.0.0.1", true, false},
                      admission_case{"no_name_with_two_rooms", "Lobby Music", "", false, true},
                      admission_case{"host_marker_with_two_rooms", "Lobby Music", "xhost:y", false, true},
                      admission_case{"unknown_room", "Lobby Music", "Cellar", false, false},
                      admission_case{"stopped_room", "Music", "Lobby", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(main_server_test, a_connection_silent_for_60_seconds_is_closed) {
  // Set before the start, so that the server's times are counted on the manual clock from the
  // beginning.
  clock_set_manual(1000000);
  start_server();
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  // A frame with an invalid length only resets the framer: the connection stays waiting.
  ASSERT_TRUE(write_all(fd, std::string("PL10\0\0\0\0", 8)));
  // The clock stands still until the connection is in the table, so its age starts at exactly
  // 1000000 ms.
  ASSERT_TRUE(wait_until([&] { return server_->pending_count() == 1; }));
  // One second more, then two passes of the work thread: its timer has seen the new time.
  constexpr int32_t work_thread = 0;
  auto step = [&] {
    clock_advance(1000);
    ASSERT_TRUE(server_->wait_passes(work_thread, 2));
  };
  // 55 seconds are still inside the limit of 60, whatever check happens to fall there.
  for (int second = 0; second < 55; ++second) step();
  EXPECT_TRUE(is_open_and_quiet(fd));
  EXPECT_EQ(server_->pending_count(), 1u);
  // The close comes at a check, not at the limit itself: 60 seconds plus a period of 5 make 65 at
  // most, and 70 leave some room.
  for (int second = 55; second < 70; ++second) step();
  EXPECT_TRUE(wait_for_eof(fd));
  EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 0; }));
  close(fd);
}

// A console end opens the local link the way the console does and says its hello; true once the control
// server has answered it as the local session: 101 with no TLS to follow.
bool hello_over_the_local_link_arrives() {
  test_console_end end;
  // The order matters: the link must be open and its "up" event received before anything is sent.
  // The && and || stop at the first step that fails.
  if (!end.link.open_link() || !end.client.wait_events(1) || end.client.events().front() != "up") return false;
  if (!end.link.send_data(local_console_hello())) return false;
  return wait_until([&] {
    // Goes through the whole list on each try, since the answer need not be the first or the
    // latest event.
    for (const std::string& e : end.client.events()) {
      packet p;
      // "message:" has 8 characters, so the packet's bytes begin at position 8.
      if (e.rfind("message:", 0) == 0 && p.parse(e.substr(8)) && p.id == 101 && p.get_field(1).get_u8() == 0)
        return true;
    }
    return false;
  });
}

TEST_F(main_server_test, a_local_console_hello_reaches_the_control_server_as_connection_0) {
  start_server();
  EXPECT_TRUE(hello_over_the_local_link_arrives());
}

TEST_F(main_server_test, a_server_that_finds_the_link_taken_retries_every_5_seconds) {
  // Stands for another server by holding the marker under the server's own name, and must be in
  // place before the start.
  named_marker other_server;
  ASSERT_EQ(other_server.create(shared_memory::server_marker_name), named_marker::result::created);
  manual_clock_guard clock(1000000);
  start_server();
  shared_memory probe(false, false);
  ASSERT_TRUE(probe.initialize());
  EXPECT_EQ(probe.create(shared_memory::link_buffer_size), -1);  // no link offered
  probe.close_marker();

  other_server.close();
  constexpr int32_t work_thread = 0;
  // Six seconds cover one check period of five, in which the server tries again for the marker
  // that is now free.
  for (int second = 0; second < 6; ++second) {
    clock_advance(1000);
    ASSERT_TRUE(server_->wait_passes(work_thread, 2));
  }
  EXPECT_TRUE(hello_over_the_local_link_arrives());
}

TEST_F(main_server_test, web_listener_listens_when_enabled_and_goes_when_disabled) {
  // A port of its own for the web listener, apart from the one start_server picks for the main
  // listener.
  uint16_t web = free_port();
  start_server("web_interface_enabled=on\nweb_server_port=" + std::to_string(web) + "\n");
  listener_status status = server_->get_listener_status();
  EXPECT_EQ(status.web_state, listener_status::listening);
  EXPECT_EQ(status.web_port, web);
  int fd = connect_loopback(web);
  ASSERT_GE(fd, 0);
  // Nothing serves the web port yet: the connection is closed, not left hanging.
  EXPECT_TRUE(wait_for_eof(fd));
  close(fd);

  server_->rooms_manager()->global_config()->set_bool("web_interface_enabled", false);
  // Changing the setting alone moves nothing; this call applies it. An empty text means that there
  // is no problem to report.
  EXPECT_EQ(server_->update_web_listener(), "");
  // The listener is gone when the call returns, but the control server hears of it by a queued
  // request, so this part is waited for.
  EXPECT_TRUE(wait_until(
      [&] { return server_->control_server()->last_listener_status().web_state == listener_status::web_disabled; }));
  // The configured port is still reported while the listener is off; a bound port of 0 in the
  // group is what shows that nothing listens.
  EXPECT_EQ(server_->get_listener_status().web_port, web);
  EXPECT_EQ(group_->bound_port(pls_main_server::web_listener_id), 0);
}

TEST_F(main_server_test, room_ports_share_listeners_and_go_with_their_last_room) {
  start_server();
  EXPECT_EQ(server_->add_room_port(bound_main_port(), "a"), 0) << "the main port needs no listener";
  uint16_t port = free_port();
  // The first room on a port binds it; a second one joins the same listener and gets the same
  // number back.
  EXPECT_EQ(server_->add_room_port(port, "Alpha"), port);
  EXPECT_EQ(server_->add_room_port(port, "beta"), port);
  EXPECT_EQ(group_->bound_port(port), port);
  // Added as "Alpha" and removed as "ALPHA": room names are matched without regard to case. Were
  // they not, the port would still have a user after beta left, and the checks at the end would
  // fail.
  server_->remove_room_port(port, "ALPHA");
  EXPECT_EQ(group_->bound_port(port), port) << "beta still uses it";
  // Asks about the socket itself, not only the group's own record of it.
  EXPECT_TRUE(listening_in_this_process(port));
  server_->remove_room_port(port, "beta");
  EXPECT_EQ(group_->bound_port(port), 0);
  EXPECT_FALSE(listening_in_this_process(port));
}

TEST_F(main_server_test, a_room_port_connection_is_sorted_like_a_main_port_one) {
  start_server("rooms_available=room\n");
  ASSERT_TRUE(start_room("room"));
  uint16_t port = free_port();
  ASSERT_EQ(server_->add_room_port(port, "room"), port);
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_all(fd, pl10_frame(first_message(0, "nick"))));
  // The message names no room, and a single room is running, so the client is taken in there.
  EXPECT_TRUE(wait_until([&] { return room_clients() == 1; }));
  close(fd);
}

// A service hands over the installation identity from a frame that ends once the server has started:
// the rooms it signs on later still carry it.
TEST_F(main_server_test, a_room_signs_on_with_the_identity_given_at_start_after_the_caller_forgot_it) {
  uint16_t central_port = 0;
  // This socket plays the Central Server. It is never accepted from: a connection waiting in its
  // queue is enough.
  int central = listen_loopback(central_port);
  ASSERT_GE(central, 0);
  start_server("rooms_available=room\nauth_server=127.0.0.1\nauth_port=" + std::to_string(central_port) + "\n");
  // Cleared between the server's start and the room's start, so the room can only use the copy
  // that start() made.
  for (uint32_t& word : server_id_) word = 0;  // the caller's copy is gone
  ASSERT_TRUE(start_room("room"));
  // A listening socket becomes readable when a connection waits on it; poll gives 1 then, and 0 if
  // ten seconds pass without one.
  pollfd ready{central, POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 10000), 1) << "the room never tried the Central Server";
  close(central);
}

TEST_F(main_server_test, after_detach_listener_changes_do_nothing) {
  start_server();
  server_->detach_listeners();
  uint16_t port = free_port();
  // 0 is the answer for a port that got no listener, and the group confirms that it was not bound
  // behind that answer.
  EXPECT_EQ(server_->add_room_port(port, "room"), 0);
  EXPECT_EQ(group_->bound_port(port), 0);
}

// ---------------------------------------------------------------- bytes before the first message

struct held_case {
  const char* name;
  size_t sent;  // bytes of a frame announcing 1 MiB: header and payload
  bool closed;
};

// Sends one unfinished first message of a given size and checks on which side of the
// per-connection cap it falls.
class main_server_held_test : public main_server_test, public ::testing::WithParamInterface<held_case> {};

TEST_P(main_server_held_test, a_connection_holding_too_much_before_its_first_message_is_closed) {
  const held_case& c = GetParam();
  start_server();
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  // `sent` counts the header, so the payload is 8 bytes shorter. The frame announces far more than
  // the first case delivers, which keeps the server waiting instead of reading a message.
  std::string bytes = frame_header(1 << 20) + std::string(c.sent - 8, 'x');
  write_all(fd, bytes);  // may fail once the server has closed
  if (c.closed) {
    EXPECT_TRUE(wait_for_eof(fd));
    EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 0; }));
  } else {
    // The header is dropped once read, so the server holds the payload, or all when read at once.
    EXPECT_TRUE(held_reaches(c.sent - 8));
    EXPECT_LE(server_->bytes_before_first_messages(), c.sent);
    EXPECT_TRUE(is_open_and_quiet(fd));
    EXPECT_EQ(server_->pending_count(), 1u);
  }
  close(fd);
  EXPECT_TRUE(wait_until([&] { return server_->bytes_before_first_messages() == 0; }))
      << "a connection that goes gives back what it held";
}

// The distance of 1024 bytes from the cap is larger than the 8 header bytes that may or may not be
// counted, so the verdict does not depend on how the bytes arrive.
INSTANTIATE_TEST_SUITE_P(cases, main_server_held_test,
                         ::testing::Values(held_case{"a_kilobyte_under_the_cap_waits",
                                                     pls_main_connection::max_bytes_before_first_message - 1024, false},
                                           held_case{"a_kilobyte_over_the_cap_closes",
                                                     pls_main_connection::max_bytes_before_first_message + 1024, true},
                                           held_case{"a_whole_frame_limit_closes", 8 + (2u << 20), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(main_server_test, a_first_message_sent_in_small_pieces_is_handed_over_and_its_bytes_given_back) {
  start_server();
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  packet hello(0);
  hello.add(0, std::string("@@SERVICE_CHNL#"));
  // Makes the hello longer than 40000 bytes, so that it takes many reads, yet stays below the cap
  // for one connection.
  hello.add(1, std::string(40000, 'p'));
  std::string frame = pl10_frame(hello);
  ASSERT_LT(frame.size(), pls_main_connection::max_bytes_before_first_message);
  // Sends everything but the last byte: a frame of 2501 bytes would go as 1000, 1000 and 500. The
  // loop condition keeps the last piece from being empty.
  for (size_t at = 0; at + 1 < frame.size(); at += 1000) {
    ASSERT_TRUE(write_all(fd, frame.substr(at, std::min<size_t>(1000, frame.size() - 1 - at))));
  }
  // 9 is the 8 header bytes, which are dropped once read, plus the one byte not sent yet.
  ASSERT_TRUE(held_reaches(frame.size() - 9));
  // This byte completes the frame and sets off the hand-over.
  ASSERT_TRUE(write_all(fd, frame.substr(frame.size() - 1)));
  // Field 1 is no protocol version: the control server read the whole hello and refuses it.
  packet reply;
  ASSERT_TRUE(read_console_reply(fd, reply));
  EXPECT_EQ(reply.get_field(1).get_string(), "not_supported_version");
  EXPECT_TRUE(wait_until([&] { return server_->bytes_before_first_messages() == 0; }));
  close(fd);
}

// A connection to the main port from the loopback address 127.3.x.y numbered `place`, as from a machine of
// its own; -1 when it failed.
int connect_from(uint16_t port, int place) { return connect_loopback_from(numbered_loopback(3, place), port); }

// Checks both caps with small numbers, 3 for one address and 5 in all, and that a finished first
// message frees a place under each.
TEST_F(main_server_test, connections_without_a_first_message_are_capped_per_address_and_in_total) {
  start_server();
  server_->set_pending_caps(3, 5);
  std::vector<int> fds;
  auto open_from = [&](int place) {
    int fd = connect_from(bound_main_port(), place);
    // Each socket is kept for closing at the end, including the one the server refuses.
    if (fd >= 0) fds.push_back(fd);
    return fd;
  };
  for (int k = 0; k < 3; ++k) ASSERT_GE(open_from(1), 0);
  ASSERT_TRUE(wait_until([&] { return server_->pending_count() == 3; }));
  // A fourth from that address is closed at once; others still come in, up to five in all.
  EXPECT_TRUE(wait_for_eof(open_from(1)));
  ASSERT_GE(open_from(2), 0);
  ASSERT_GE(open_from(3), 0);
  ASSERT_TRUE(wait_until([&] { return server_->pending_count() == 5; }));
  // One that sends its first message makes room.
  ASSERT_TRUE(write_all(fds[0], pl10_frame(first_message(0, "alice"))));
  EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 4; }));
  // fds[0] came from this same address, which now holds two of its three places, while the table
  // holds four of five.
  int again = open_from(1);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 5; }));
  EXPECT_TRUE(is_open_and_quiet(again));
  for (int fd : fds) close(fd);
}

TEST_F(main_server_test, a_full_table_closes_the_oldest_connection_of_the_busiest_network_for_a_newcomer) {
  start_server();
  server_->set_pending_caps(3, 5);
  // Places 0-249 share the network 127.3.0.0/24, places from 250 on are in 127.3.1.0/24 and above.
  int busy[3] = {connect_from(bound_main_port(), 1), connect_from(bound_main_port(), 2),
                 connect_from(bound_main_port(), 3)};
  // Braced initialisers run from left to right, so busy[0] was connected first. That makes it the
  // oldest, on which the check below depends.
  int other[2] = {connect_from(bound_main_port(), 250), connect_from(bound_main_port(), 251)};
  for (int fd : busy) ASSERT_GE(fd, 0);
  for (int fd : other) ASSERT_GE(fd, 0);
  ASSERT_TRUE(wait_until([&] { return server_->pending_count() == 5; }));
  // The table is full: a newcomer from a third network gets in, and the busiest network's oldest goes.
  int newcomer = connect_from(bound_main_port(), 500);
  ASSERT_GE(newcomer, 0);
  EXPECT_TRUE(wait_for_eof(busy[0]));
  EXPECT_TRUE(is_open_and_quiet(newcomer));
  // No wait is needed: a connection that is pushed out leaves the table before it is closed, so
  // the count is settled when its client sees the end.
  EXPECT_EQ(server_->pending_count(), 5u);
  for (int fd : {busy[1], busy[2], other[0], other[1]}) EXPECT_TRUE(is_open_and_quiet(fd));
  ASSERT_TRUE(write_all(newcomer, pl10_frame(first_message(1, "late"))));
  // A connection leaves the table once its first message is in, whether it is then handed on or
  // closed.
  EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 4; }));
  for (int fd : busy) close(fd);
  for (int fd : other) close(fd);
  close(newcomer);
}

TEST_F(main_server_test, a_table_filled_from_420_addresses_still_lets_a_new_user_log_in) {
  // Client and server ends are both in this process: 840 connections take about 1680 descriptors,
  // more than the 1024 that many systems allow by default.
  raise_fd_limit(4096);
  start_server("rooms_available=Lobby\n");
  ASSERT_TRUE(start_room("Lobby"));
  constexpr int addresses = 420;
  constexpr int each = 2;
  // The total is set to exactly the 840 connections opened below, so that the table is full when
  // the user arrives.
  server_->set_pending_caps(pls_main_server::max_pending_per_address, addresses * each);
  std::vector<int> fds;
  // Goes round all the addresses twice, so each has two connections, well below its own cap, and
  // only the total is reached.
  for (int k = 0; k < each; ++k)
    for (int place = 0; place < addresses; ++place) {
      int fd = connect_from(bound_main_port(), place);
      ASSERT_GE(fd, 0);
      fds.push_back(fd);
    }
  ASSERT_TRUE(wait_until([&] {
    group_->wake(0);
    return server_->pending_count() == static_cast<size_t>(addresses * each);
  }));
  pl10_client user;
  ASSERT_TRUE(user.connect(bound_main_port(), 0, htonl(0x7F040001u)));
  pl10_login_options login;
  login.room = "Lobby";
  ASSERT_TRUE(user.send(make_login(login)));
  EXPECT_TRUE(wait_until([&] { return room_clients() == 1; }));
  EXPECT_FALSE(user.wait_closed(200));
  // 839: one of the 840 was closed to let the user in, and the user left the table again on
  // logging in.
  EXPECT_EQ(server_->pending_count(), static_cast<size_t>(addresses * each - 1));
  for (int fd : fds) close(fd);
}

TEST_F(main_server_test, a_silent_connection_gets_a_shorter_deadline_while_the_table_is_more_than_half_full) {
  clock_set_manual(1000000);
  start_server();
  // With a total of 4, "more than half full" begins at three connections.
  server_->set_pending_caps(16, 4);
  constexpr int32_t work_thread = 0;
  auto wait_seconds = [&](int seconds) {
    for (int k = 0; k < seconds; ++k) {
      clock_advance(1000);
      ASSERT_TRUE(server_->wait_passes(work_thread, 2));
    }
  };
  int silent = connect_from(bound_main_port(), 1);
  ASSERT_GE(silent, 0);
  ASSERT_TRUE(wait_until([&] { return server_->pending_count() == 1; }));
  // With room to spare a silent connection has the whole minute.
  wait_seconds(pls_main_server::silent_timeout_s + pls_main_server::check_period_s + 1);
  // 10 + 5 + 1 = 16 seconds have passed, enough for the short deadline and a check after it, but
  // one connection of four does not bring that deadline into force.
  EXPECT_TRUE(is_open_and_quiet(silent));
  // All four taken: the silent ones go after the short deadline, those that sent a part of their first
  // message stay.
  int talkers[2] = {connect_from(bound_main_port(), 2), connect_from(bound_main_port(), 3)};
  int late_silent = connect_from(bound_main_port(), 4);
  ASSERT_GE(late_silent, 0);
  // Three of the marker's four bytes: far from a message, yet enough for the connection not to
  // count as silent.
  for (int fd : talkers) ASSERT_TRUE(fd >= 0 && write_all(fd, "PL1"));
  ASSERT_TRUE(wait_until([&] { return server_->pending_count() == 4; }));
  wait_seconds(pls_main_server::silent_timeout_s + pls_main_server::check_period_s + 1);
  // The two silent ones are about 32 and 16 seconds old, both short of 60, so only the short
  // deadline can have closed them. The older goes first and leaves three, still more than half, so
  // the later one goes too.
  EXPECT_TRUE(wait_for_eof(silent));
  EXPECT_TRUE(wait_for_eof(late_silent));
  for (int fd : talkers) EXPECT_TRUE(is_open_and_quiet(fd));
  EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 2; }));
  close(silent);
  close(late_silent);
  for (int fd : talkers) close(fd);
}

TEST_F(main_server_test, connections_without_a_first_message_share_one_budget) {
  raise_fd_limit(4096);
  start_server();
  // A little under what one connection may hold, so that a refusal here comes from the shared
  // budget and not from the connection's own cap.
  const size_t each = pls_main_connection::max_bytes_before_first_message - 4096;
  // Rounded down, so `fit` connections stay within the 16777216 bytes and what is left is too
  // small for another. If each held 60000, 279 would fit and 37216 bytes would remain.
  const size_t fit = pls_main_server::max_bytes_before_first_messages / each;
  const std::string bytes = frame_header(1 << 20) + std::string(each - 8, 'x');
  std::vector<int> fds;
  int places = 0;  // each from an address of its own: a single address may hold only a few
  auto open_and_fill = [&] {
    int fd = connect_from(bound_main_port(), places++);
    if (fd >= 0) fds.push_back(fd);
    size_t before = server_->bytes_before_first_messages();
    // Waits until the server holds this connection's bytes before the next is opened, so the
    // budget fills one connection at a time and it is clear which one goes beyond it.
    return fd >= 0 && write_all(fd, bytes) && held_reaches(before + each - 8);
  };
  for (size_t i = 0; i < fit; ++i) ASSERT_TRUE(open_and_fill()) << "connection " << i;
  EXPECT_LE(server_->bytes_before_first_messages(), pls_main_server::max_bytes_before_first_messages);

  // One more does not fit: it is the one closed, the others keep waiting.
  int over = connect_from(bound_main_port(), places++);
  ASSERT_GE(over, 0);
  // The result is not checked: the server may close the connection while the bytes are still being
  // written.
  write_all(over, bytes);
  EXPECT_TRUE(wait_for_eof(over));
  close(over);
  for (int fd : fds) EXPECT_TRUE(is_open_and_quiet(fd));
  EXPECT_LE(server_->bytes_before_first_messages(), pls_main_server::max_bytes_before_first_messages);

  // A connection that goes makes room for a new one.
  close(fds.front());
  fds.erase(fds.begin());
  // The server notices the close a little later. Opening the next one before there is room for its
  // full amount would get it refused.
  EXPECT_TRUE(wait_until([&] {
    return server_->bytes_before_first_messages() + each <= pls_main_server::max_bytes_before_first_messages;
  }));
  ASSERT_TRUE(open_and_fill());
  EXPECT_TRUE(is_open_and_quiet(fds.back()));
  for (int fd : fds) close(fd);
  EXPECT_TRUE(wait_until([&] { return server_->bytes_before_first_messages() == 0; }));
}

// ---------------------------------------------------------------- bans

TEST_F(main_server_test, an_expired_ban_ends_within_the_hour_without_a_restart) {
  clock_set_manual(1000000);
  start_server("rooms_available=Lobby\n");
  // The same ban list that the room uses, so bans can be set and asked about without any client.
  roles_manager* roles = server_->rooms_manager()->get_room_roles("Lobby");
  ASSERT_NE(roles, nullptr);
  server_manager& rooms = *server_->rooms_manager();
  // Without this wait, the expiry pass made at the start could be mistaken for one of the passes
  // counted below.
  ASSERT_TRUE(rooms.wait_passes(0, 1)) << "the start's own expiry pass is over";
  auto ban = [&](const std::string& nick, int32_t period) {
    ban_list_item item;
    item.record.nick = nick;
    item.record.period = period;
    uint32_t position = 0;
    roles->add_ban(item, position);
  };
  // One ban that runs out and one that does not: the second shows that the pass removes only what
  // has expired.
  ban("eve", BAN_HOUR);
  ban("bob", BAN_NO_EXPIRE);
  const uint32_t address = 0x0100007f;
  ASSERT_TRUE(roles->is_banned("eve", address));

  // 3601 seconds in milliseconds, one second past the hour of eve's ban.
  clock_advance(3601 * 1000);
  // Two passes, because the first may have begun before the clock moved; wake() cuts short the
  // thread's pause before each.
  for (int pass = 0; pass < 2; ++pass) {
    rooms.wake(0);
    ASSERT_TRUE(rooms.wait_passes(0, 1));
  }
  EXPECT_FALSE(roles->is_banned("eve", address));
  EXPECT_TRUE(roles->is_banned("bob", address));
  // The expired ban must also be gone from the saved list, or it would be read back at the next
  // start.
  std::string saved = file_bytes(folder_.path() + "Lobby/banlist.adv");
  EXPECT_EQ(saved.find("eve"), std::string::npos) << saved;
  EXPECT_NE(saved.find("deny nick bob no-expire"), std::string::npos) << saved;
}

}  // namespace

}  // namespace pls
