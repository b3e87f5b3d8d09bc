// plctl against a real plserver on 127.0.0.1, each in its own process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/utils.h"
#include "platform/ipc_name.h"
#include "platform/testutil.h"
#include "server/control_protocol/control_protocol.h"
#include "server/identity/identity_testutil.h"
#include "server/rooms/config_params.h"
#include "tools/central_standin/central_standin.h"
#include "tools/plctl/plctl.h"

namespace pls {
namespace {

class plctl_server_test : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : children_) kill_child(pid);
  }

  // The server's profile with remote control on and `extra` settings; returns its main port.
  uint16_t prepare_server(const std::string& extra = "") {
    profile_ = server_home_.path() + "local/Pelorin Server/";
    const std::string common = server_home_.path() + "common/Pelorin Server/";
    EXPECT_EQ(system(("mkdir -p '" + profile_ + "' '" + common + "'").c_str()), 0);
    port_ = free_server_port();
    EXPECT_TRUE(write_text_file(profile_ + "pl_server.conf",
                                "server_port=" + std::to_string(port_) +
                                    "\nserver_port_probing=off\ninterface=127.0.0.1\nremote_control_enabled=on\n"
                                    "remote_control_login=admin\nremote_control_password=pw-1\n" +
                                    extra));
    EXPECT_TRUE(write_identity_file(common, "0123456789ABCDEF0011223344556677"));
    return port_;
  }

  pid_t start_program(const std::string& path, const std::vector<std::string>& args, const std::string& home,
                      const std::string& out_path, const std::string& err_path) {
    pid_t pid = pls::start_program(path, args, "/dev/null", out_path, err_path, [&] {
      setenv("PLS_LOCAL_APPDATA", (home + "local").c_str(), 1);
      setenv("PLS_COMMON_APPDATA", (home + "common").c_str(), 1);
      setenv("PLS_REGISTRY_DIR", (home + "registry").c_str(), 1);
      setenv("PLS_SERVICE_DIR", (home + "services").c_str(), 1);
      return chdir(home.c_str()) == 0;
    });
    children_.push_back(pid);
    return pid;
  }

  bool listening() {
    int fd = connect_loopback(port_);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  pid_t start_server() {
    // The certificate first, as an installation makes it; a restart keeps it.
    if (file_bytes(profile_ + "cert.pem").empty()) {
      pid_t gen = start_program(PLSERVER_PATH, {"-g"}, server_home_.path(), server_home_.file("g.out"),
                                server_home_.file("g.err"));
      EXPECT_TRUE(wait_child(gen, 30000).has_value());
      std::erase(children_, gen);
    }
    pid_t pid = start_program(PLSERVER_PATH, {"-c"}, server_home_.path(), server_home_.file("server.out"),
                              server_home_.file("server.err"));
    EXPECT_TRUE(wait_until([&] { return listening(); }, 20000));
    return pid;
  }

  void stop(pid_t pid) {
    kill(pid, SIGTERM);
    wait_child(pid, 20000);
    std::erase(children_, pid);
  }

  std::vector<std::string> remote(std::vector<std::string> args, const std::string& password = "pw-1") {
    std::vector<std::string> all = {"--remote", "127.0.0.1:" + std::to_string(port_), "--login", "admin", "--password",
                                    password};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  // Runs plctl to its end; its per-user folder is its own.
  program_result plctl(const std::vector<std::string>& args, int timeout_ms = 40000) {
    const std::string n = std::to_string(runs_++);
    pid_t pid = start_program(PLCTL_PATH, args, console_home_.path(), console_home_.file("out" + n),
                              console_home_.file("err" + n));
    program_result r = finish_program(pid, timeout_ms, console_home_.file("out" + n), console_home_.file("err" + n));
    std::erase(children_, pid);
    return r;
  }

  // Starts plctl and leaves it running; its output file.
  pid_t plctl_background(const std::vector<std::string>& args, std::string& out_path) {
    const std::string n = std::to_string(runs_++);
    out_path = console_home_.file("out" + n);
    return start_program(PLCTL_PATH, args, console_home_.path(), out_path, console_home_.file("err" + n));
  }

  // Waits until the output file holds `text`.
  static bool shows(const std::string& path, const std::string& text, int timeout_ms = 10000) {
    return wait_until([&] { return file_bytes(path).find(text) != std::string::npos; }, timeout_ms);
  }
  // Starts room R1 from one console while another watches, and returns the watcher (still running) once the
  // room is connecting; 0 when either never showed.
  pid_t start_room_watched(std::string& watch_out) {
    pid_t watcher = plctl_background(remote({"watch"}), watch_out);
    if (!shows(watch_out, "watching\n", 20000)) return 0;
    std::string start_out;
    pid_t start = plctl_background(remote({"room", "start", "R1", "--logon-password", "room-pw"}), start_out);
    bool connecting = shows(watch_out, "room added_or_changed R1 state=connecting users=0\n", 20000);
    stop(start);
    EXPECT_TRUE(connecting) << file_bytes(watch_out);
    return connecting ? watcher : 0;
  }

  // A server whose room R1 keeps its logon password, starts at launch and signs on at the stand-in; its pid.
  pid_t start_signing_on_server(central_standin& standin) {
    EXPECT_TRUE(standin.start());
    prepare_server("auth_server=127.0.0.1\nauth_port=" + std::to_string(standin.auth_port()) +
                   "\nrooms_available=R1\nrooms_active=R1\n");
    EXPECT_EQ(system(("mkdir -p '" + profile_ + "R1'").c_str()), 0);
    config_file2 room;
    room.open(profile_ + "R1/pl_room.conf", false);
    EXPECT_TRUE(room.set_secret("logon_password", "room-pw"));
    room.save();
    return start_server();
  }
  // A local command, once the server's local link is up.
  program_result local(std::vector<std::string> args) {
    args.insert(args.begin(), {"--local", "--timeout", "15"});
    program_result r;
    wait_until([&] { return (r = plctl(args)).code != 4; }, 20000);
    return r;
  }
  bool room_online(const std::string& room) {
    return wait_until([&] { return local({"rooms"}).out.find(room + "\tstate=online") != std::string::npos; }, 20000);
  }
  // The server's kept logon password of R1 (enciphered, so only whether there is one) and its rooms_active.
  std::string kept() {
    config_values room, server;
    std::string text;
    config_read_file(profile_ + "R1/pl_room.conf", text, room);
    config_read_file(profile_ + "pl_server.conf", text, server);
    return std::string(room["logon_password"].empty() ? "no password" : "password") +
           ", rooms_active=" + server["rooms_active"];
  }

  std::string room_file(const std::string& room, const std::string& name) {
    return file_bytes(profile_ + room + "/" + name);
  }

  scoped_ipc_namespace ipc_names_;  // the programs inherit it
  temp_folder server_home_;
  temp_folder console_home_;
  std::string profile_;
  uint16_t port_ = 0;
  int runs_ = 0;
  std::vector<pid_t> children_;
};

TEST_F(plctl_server_test, remote_login_states_wrong_password_and_the_end_of_the_server) {
  prepare_server();
  pid_t server = start_server();
  program_result ok = plctl(remote({"login"}));
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "state 1 connecting\nstate 3 login_sent\nstate 5 logged_in\n");
  // A server that was reached is kept for the next time (and its certificate with it).
  EXPECT_EQ(plctl({"sessions", "list"}).out.rfind("$_rfc_127.0.0.1:" + std::to_string(port_) + "\tremote", 0), 0u);
  program_result wrong = plctl(remote({"login"}, "nope"));
  EXPECT_EQ(wrong.code, 3);
  EXPECT_NE(wrong.out.find("state 4 wrong_logon"), std::string::npos) << wrong.out;
  EXPECT_EQ(wrong.err,
            "plctl: login refused: check --login and --password: the server's remote_control_login and "
            "remote_control_password\n");

  std::string watch_out;
  pid_t watcher = plctl_background(remote({"watch"}), watch_out);
  ASSERT_TRUE(wait_until([&] { return file_bytes(watch_out).find("watching") != std::string::npos; }, 20000));
  kill(server, SIGKILL);
  wait_child(server, 20000);
  std::erase(children_, server);
  std::optional<int> status = wait_child(watcher, 20000);
  std::erase(children_, watcher);
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 2);
  EXPECT_NE(file_bytes(watch_out).find("reason=connection_closed"), std::string::npos) << file_bytes(watch_out);
}

// After failed logins the server delays the next one: plctl names the delay and why as soon as the server
// says so, and the right password still gets in after it.
TEST_F(plctl_server_test, a_login_the_server_delays_after_failed_ones_is_told_why_it_waits) {
  prepare_server();
  pid_t server = start_server();
  for (int k = 0; k < 3; ++k) {
    program_result wrong = plctl(remote({"login"}, "nope"));
    EXPECT_EQ(wrong.code, 3);
    EXPECT_EQ(wrong.err.find("delays"), std::string::npos) << "the first three are not delayed: " << wrong.err;
  }
  program_result right = plctl(remote({"login"}));
  EXPECT_EQ(right.code, 0) << right.err;
  EXPECT_NE(right.err.find("plctl: the server delays logins after failed ones from this address: 1 s\n"),
            std::string::npos)
      << right.err;
  EXPECT_EQ(right.out, "state 1 connecting\nstate 3 login_sent\nstate 5 logged_in\n") << "no state twice";
  stop(server);
}

// A server that takes no consoles over the network says how to open it, so the user need not look it up.
TEST_F(plctl_server_test, a_server_without_remote_control_says_how_to_turn_it_on) {
  prepare_server();
  std::string settings = file_bytes(profile_ + "pl_server.conf");
  settings.replace(settings.find("remote_control_enabled=on"), 25, "remote_control_enabled=off");
  ASSERT_TRUE(write_text_file(profile_ + "pl_server.conf", settings));
  pid_t server = start_server();
  program_result r = plctl(remote({"login"}));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "plctl: session finished: remote_control_disabled: " +
                       finish_next_step(control_reason::remote_control_disabled) + "\n");
  EXPECT_NE(r.err.find("set remote_control_enabled=on"), std::string::npos) << r.err;
  stop(server);
}

TEST_F(plctl_server_test, a_port_without_a_listener_ends_with_connection_not_opened) {
  port_ = free_server_port();
  const auto begin = std::chrono::steady_clock::now();
  program_result r = plctl(remote({"login"}));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("reason=connection_not_opened"), std::string::npos) << r.out;
  // It says where to look: whether the server runs, and the settings that choose where it listens.
  EXPECT_NE(r.err.find("plctl: session finished: connection_not_opened: nothing took the connection at 127.0.0.1:" +
                       std::to_string(port_) +
                       "; the server may not run, or it listens on another port or address (its server_port and "
                       "interface in pl_server.conf)\n"),
            std::string::npos)
      << r.err;
  // A mistyped address is not saved as a server.
  program_result listed = plctl({"sessions", "list"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
}

// The refusal when no server holds the link `link` names: a server of another name is where scripts/run
// printed it.
std::string no_link_refusal(const std::string& link) {
  return "no server holds the local console link (" + link +
         "): is it running? A server may hold the link of another PLS_IPC_NAMESPACE: scripts/run prints its "
         "server's on its \"local console link\" line\n";
}

// A refusal of the local link waits for nothing: the bound is generous, the old wait was five seconds.
constexpr auto refusal_bound = std::chrono::seconds(3);

TEST_F(plctl_server_test, a_local_login_without_a_server_says_which_link_it_looked_for_at_once) {
  const auto begin = std::chrono::steady_clock::now();
  program_result r = plctl({"--local", "login"});
  EXPECT_LT(std::chrono::steady_clock::now() - begin, refusal_bound);
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "plctl: " + no_link_refusal("PLS_IPC_NAMESPACE=" + std::string(std::getenv("PLS_IPC_NAMESPACE"))));
}

TEST_F(plctl_server_test, a_local_login_over_the_link_of_a_killed_server_says_no_server_at_once) {
  prepare_server();
  pid_t server = start_server();
  program_result ok;
  ASSERT_TRUE(wait_until([&] { return (ok = plctl({"--local", "login"})).code == 0; }, 20000)) << ok.out << ok.err;
  // Killed outright, it leaves the link's objects behind, but not the hold on its marker.
  kill(server, SIGKILL);
  wait_child(server, 20000);
  std::erase(children_, server);
  const auto begin = std::chrono::steady_clock::now();
  program_result r = plctl({"--local", "login"});
  EXPECT_LT(std::chrono::steady_clock::now() - begin, refusal_bound);
  EXPECT_EQ(r.code, 4) << r.out;
  EXPECT_EQ(r.err.rfind("plctl: no server holds the local console link", 0), 0u) << r.err;
}

TEST_F(plctl_server_test, a_local_login_to_a_server_that_does_not_answer_says_what_it_waits_for) {
  prepare_server();
  pid_t server = start_server();
  program_result ok;
  ASSERT_TRUE(wait_until([&] { return (ok = plctl({"--local", "login"})).code == 0; }, 20000)) << ok.out << ok.err;
  kill(server, SIGSTOP);  // alive, holding its marker, but answering nothing
  program_result r = plctl({"--local", "login"});
  kill(server, SIGCONT);
  EXPECT_EQ(r.code, 2) << r.out;
  // After a second it says what it waits for; the link's silence limit ends the wait.
  EXPECT_EQ(r.err.rfind("plctl: the server holds the local link but has not answered yet: waiting for it (the link "
                        "gives up after 3 s of silence)\nplctl: session finished: ",
                        0),
            0u)
      << r.err;
  stop(server);
}

TEST_F(plctl_server_test, a_local_login_over_a_console_marker_others_may_open_says_so_and_not_no_server) {
  const std::string marker = ipc_object_path("PlsLocalClientStarted");
  ASSERT_TRUE(plant_ipc_object("PlsLocalClientStarted", 0666)) << marker;
  program_result r = plctl({"--local", "login"});
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.err, "plctl: the local link's objects belong to another account or are open to others: not used\n");
  EXPECT_EQ(::unlink(marker.c_str()), 0);
}

TEST_F(plctl_server_test, local_sessions_log_in_without_credentials_and_only_one_at_a_time) {
  prepare_server();
  pid_t server = start_server();
  program_result ok;
  // The link comes up once the server's link thread offers it.
  ASSERT_TRUE(wait_until([&] { return (ok = plctl({"--local", "login"})).code == 0; }, 20000)) << ok.out << ok.err;
  // A local login names the server it reached: the link goes to whichever server of this user owns it.
  EXPECT_EQ(ok.out.rfind("state 1 connecting\nstate 3 login_sent\nstate 5 logged_in\nserver main_port=" +
                             std::to_string(port_) + " web_port=off rooms= link=PLS_IPC_NAMESPACE=",
                         0),
            0u)
      << ok.out;
  std::string first_out;
  pid_t first = plctl_background({"--local", "watch"}, first_out);
  ASSERT_TRUE(wait_until([&] { return file_bytes(first_out).find("watching") != std::string::npos; }, 20000));
  const auto begin = std::chrono::steady_clock::now();
  program_result second = plctl({"--local", "login"});
  EXPECT_LT(std::chrono::steady_clock::now() - begin, refusal_bound);
  EXPECT_EQ(second.code, 4);
  EXPECT_EQ(second.out, "");
  // The holder is named: it may be a console nobody sees, or a plctl watch like this one.
  EXPECT_EQ(second.err, "plctl: another console holds the local link (the program " +
                            std::filesystem::canonical(PLCTL_PATH).string() + " (pid " + std::to_string(first) +
                            ")): close it or use --remote\n");
  kill(first, SIGTERM);
  wait_child(first, 20000);
  std::erase(children_, first);
  stop(server);
}

// A clean stop ends every console session itself: the local one with the link's bye, a remote one with the
// server's closing message and the TLS close. Each console says the server closed it, the local one long
// before its silence limit would have said "server_not_answering", and the server waits for neither.
TEST_F(plctl_server_test, a_clean_stop_tells_the_local_and_a_remote_console_that_the_server_closed_their_sessions) {
  prepare_server("console_log_level=2\n");
  pid_t server = start_server();
  std::string local_out;
  pid_t local_watch = 0;
  // The link comes up once the server's link thread offers it.
  ASSERT_TRUE(wait_until(
      [&] {
        if (local_watch != 0) {
          wait_child(local_watch, 20000);
          std::erase(children_, local_watch);
        }
        local_watch = plctl_background({"--local", "watch"}, local_out);
        return shows(local_out, "watching\n", 5000);
      },
      20000))
      << file_bytes(local_out);
  std::string remote_out;
  pid_t remote_watch = plctl_background(remote({"watch"}), remote_out);
  ASSERT_TRUE(shows(remote_out, "watching\n", 20000)) << file_bytes(remote_out);

  const auto stopped_at = std::chrono::steady_clock::now();
  kill(server, SIGTERM);
  ASSERT_TRUE(wait_child(server, 20000).has_value());
  const auto server_took = std::chrono::steady_clock::now() - stopped_at;
  std::erase(children_, server);
  const std::string server_said = file_bytes(server_home_.file("server.out"));
  EXPECT_NE(server_said.find("Control server: connection (cid 0) is finished: connection_closed"), std::string::npos)
      << server_said;
  size_t finished = 0;
  for (size_t at = server_said.find("is finished: connection_closed"); at != std::string::npos;
       at = server_said.find("is finished: connection_closed", at + 1))
    ++finished;
  EXPECT_EQ(finished, 2u) << server_said;
  // A real process on a loaded machine: the bound is the console's silence limit, which a stop that waited
  // for its consoles would reach.
  EXPECT_LT(server_took, std::chrono::milliseconds(3000))
      << std::chrono::duration_cast<std::chrono::milliseconds>(server_took).count() << " ms";
  for (auto [watcher, out] : {std::pair{local_watch, &local_out}, std::pair{remote_watch, &remote_out}}) {
    ASSERT_TRUE(wait_child(watcher, 20000).has_value());
    std::erase(children_, watcher);
    EXPECT_NE(file_bytes(*out).find("state 6 finished reason=connection_closed\n"), std::string::npos)
        << file_bytes(*out);
  }
}

TEST_F(plctl_server_test, link_names_the_server_holding_the_local_link_and_a_local_command_says_which_it_reached) {
  const std::string link = "PLS_IPC_NAMESPACE=" + ipc_names_.tag();
  program_result none = plctl({"link"});
  EXPECT_EQ(none.code, 4);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "plctl: " + no_link_refusal(link));

  prepare_server();
  pid_t server = start_server();
  const std::string holder =
      "pid=" + std::to_string(server) + "\nport=" + std::to_string(port_) + "\nprofile=" + profile_ + "\nservice=no\n";
  program_result held;
  // The port is written once the server listens on it.
  EXPECT_TRUE(wait_until([&] { return (held = plctl({"link"})).out == holder; }, 20000)) << held.out << held.err;
  EXPECT_EQ(held.code, 0);

  program_result rooms = plctl({"--local", "rooms"});
  EXPECT_EQ(rooms.code, 0) << rooms.err;
  EXPECT_EQ(rooms.err, "plctl: reached the server with pid " + std::to_string(server) + " (port " +
                           std::to_string(port_) + ", profile " + profile_ + ") over the local link (" + link + ")\n");
  stop(server);
  EXPECT_EQ(plctl({"link"}).code, 4);
}

TEST_F(plctl_server_test, rooms_room_operations_and_a_watcher) {
  prepare_server();
  pid_t server = start_server();
  program_result add = plctl(remote({"room", "add", "R1"}));
  ASSERT_EQ(add.code, 0) << add.out << add.err;
  EXPECT_EQ(add.out, "operation 2 R1 result 0 ok\n");

  std::string watch_out;
  pid_t watcher = plctl_background(remote({"watch"}), watch_out);
  ASSERT_TRUE(wait_until([&] { return file_bytes(watch_out).find("watching") != std::string::npos; }, 20000));
  program_result add2 = plctl(remote({"room", "add", "R2"}));
  EXPECT_EQ(add2.code, 0) << add2.err;
  EXPECT_TRUE(
      wait_until([&] { return file_bytes(watch_out).find("room added_or_changed R2") != std::string::npos; }, 10000))
      << file_bytes(watch_out);

  program_result rooms = plctl(remote({"rooms"}));
  EXPECT_EQ(rooms.code, 0);
  EXPECT_NE(rooms.out.find("R1\tstate=offline\tusers=0\n"), std::string::npos) << rooms.out;
  EXPECT_NE(rooms.out.find("R2\tstate=offline\tusers=0\n"), std::string::npos) << rooms.out;

  program_result again = plctl(remote({"room", "add", "R1"}));
  EXPECT_EQ(again.code, 5);  // the server refuses a second room of that name
  program_result remove = plctl(remote({"room", "remove", "R2"}));
  EXPECT_EQ(remove.code, 0) << remove.out;
  EXPECT_TRUE(wait_until([&] { return file_bytes(watch_out).find("room removed R2") != std::string::npos; }, 10000));
  kill(watcher, SIGTERM);
  wait_child(watcher, 20000);
  std::erase(children_, watcher);
  stop(server);
}

// The server refuses an address's eleventh connection within 10 s: each test keeps to ten plctl runs per
// server start.

// A room whose op list is kept here (as after an op list import) writes "oplist.adv" at every change; so
// does a room that follows the Central Server's list, while the change waits for its confirmation.
TEST_F(plctl_server_test, op_list_commits_reach_the_file_and_a_watcher) {
  prepare_server("rooms_available=R1\n");
  ASSERT_EQ(system(("mkdir -p '" + profile_ + "R1'").c_str()), 0);
  ASSERT_TRUE(write_text_file(profile_ + "R1/pl_room.conf", "oplist_require_cache=on\n"));
  pid_t server = start_server();
  // The op list of an offline room takes no commits; a starting room does.
  program_result offline = plctl(remote({"oplist", "set", "R1", "bob", "OPERATOR"}));
  EXPECT_EQ(offline.code, 5);
  EXPECT_EQ(offline.out, "commit result 6 room_offline\n");
  // The start is answered once the room's sign-on ends; the room takes commits while it connects.
  std::string watch_out;
  pid_t watcher = start_room_watched(watch_out);
  ASSERT_NE(watcher, 0);

  program_result set = plctl(remote({"oplist", "set", "R1", "bob", "OPERATOR"}));
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.out, "commit result 0 ok\n");
  EXPECT_NE(room_file("R1", "oplist.adv").find("OPERATOR bob\n"), std::string::npos) << room_file("R1", "oplist.adv");
  EXPECT_TRUE(shows(watch_out, "oplist R1 set bob OPERATOR\n")) << file_bytes(watch_out);
  // A mistyped role is refused before it reaches the server, so nobody is demoted by a typing error.
  const std::string before = room_file("R1", "oplist.adv");
  program_result bad = plctl(remote({"oplist", "set", "R1", "bob", "BOSS"}));
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "plctl: unknown role BOSS (roles: USER FRIEND OPERATOR OPPLUS OWNER)\n");
  EXPECT_EQ(room_file("R1", "oplist.adv"), before);
  program_result listed = plctl(remote({"oplist", "get", "R1"}));
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(listed.out, "bob\tOPERATOR\n");
  program_result removed = plctl(remote({"oplist", "remove", "R1", "bob"}));
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_TRUE(shows(watch_out, "oplist R1 removed bob\n")) << file_bytes(watch_out);
  EXPECT_EQ(room_file("R1", "oplist.adv").find("bob"), std::string::npos);
  EXPECT_EQ(plctl(remote({"oplist", "get", "R1"})).out, "the op list of R1 is empty\n");

  // The console on the server's machine commits over the local link.
  program_result local;
  ASSERT_TRUE(wait_until(
      [&] {
        return (local = plctl({"--local", "oplist", "set", "R1", "carol", "FRIEND"})).code != 4;
      },
      20000));
  EXPECT_EQ(local.code, 0) << local.err;
  EXPECT_EQ(local.out, "commit result 0 ok\n");
  EXPECT_TRUE(shows(watch_out, "oplist R1 set carol FRIEND\n")) << file_bytes(watch_out);
  EXPECT_NE(room_file("R1", "oplist.adv").find("FRIEND carol\n"), std::string::npos);
  program_result local_ban = plctl({"--local", "banlist", "add", "R1", "--nick", "Troll"});
  EXPECT_EQ(local_ban.code, 0) << local_ban.err;
  EXPECT_NE(local_ban.out.find("server id "), std::string::npos) << local_ban.out;
  EXPECT_EQ(plctl({"--local", "config", "get", "R1", "remote_access_password"}).out, "remote_access_password=\n");
  stop(watcher);
  stop(server);
}

TEST_F(plctl_server_test, a_ban_rule_gets_the_server_id_and_reaches_the_file) {
  prepare_server("rooms_available=R1\n");
  pid_t server = start_server();
  // A new rule carries the client's own id until the server's answer names the stored one.
  program_result ban = plctl(remote({"banlist", "add", "R1", "--ip", "10.0.0.1"}));
  EXPECT_EQ(ban.code, 0) << ban.err;
  const std::string added = "added id -2\ncommit result 0 ok\nserver id ";
  ASSERT_EQ(ban.out.substr(0, added.size()), added) << ban.out;
  const std::string id = ban.out.substr(added.size(), ban.out.size() - added.size() - 1);
  ASSERT_GT(std::atoll(id.c_str()), 0) << ban.out;
  const std::string rule = id + "\tdeny\tnick=\taddress=10.0.0.1\tmask=255.255.255.255\tperiod=-1\n";
  EXPECT_EQ(plctl(remote({"banlist", "get", "R1"})).out, rule);
  program_result bad = plctl(remote({"banlist", "add", "R1", "--ip", "10.0.0.300"}));
  EXPECT_EQ(bad.code, 5) << bad.err;
  EXPECT_NE(bad.out.find("failed code=302\n"), std::string::npos) << bad.out;

  // The ban list file is written with the commit.
  EXPECT_NE(room_file("R1", "banlist.adv").find("10.0.0.1"), std::string::npos) << room_file("R1", "banlist.adv");
  stop(server);
  EXPECT_NE(room_file("R1", "banlist.adv").find("10.0.0.1"), std::string::npos) << room_file("R1", "banlist.adv");
  server = start_server();
  EXPECT_EQ(plctl(remote({"banlist", "get", "R1"})).out, rule) << "the rule keeps its id across a restart";
  program_result unbanned = plctl(remote({"banlist", "remove", "R1", id}));
  EXPECT_EQ(unbanned.code, 0) << unbanned.err;
  EXPECT_EQ(plctl(remote({"banlist", "get", "R1"})).out, "the ban list of R1 is empty\n");
  stop(server);
}

TEST_F(plctl_server_test, room_settings_written_and_watched_and_passwords_never_shown) {
  prepare_server("rooms_available=R1\n");
  pid_t server = start_server();
  std::string watch_out;
  pid_t watcher = plctl_background(remote({"watch"}), watch_out);
  ASSERT_TRUE(shows(watch_out, "watching\n", 20000));
  program_result motd = plctl(remote({"config", "set", "R1", "motd", "Welcome here"}));
  EXPECT_EQ(motd.code, 0) << motd.err;
  EXPECT_EQ(motd.out, "commit result 0 ok\n");
  EXPECT_TRUE(shows(watch_out, "config R1 motd=Welcome here\n")) << file_bytes(watch_out);
  EXPECT_EQ(plctl(remote({"config", "get", "R1", "motd"})).out, "motd=Welcome here\n");

  // A password reaches other consoles and reads back as empty; setting it empty changes nothing, so
  // nothing leaves the console.
  program_result password = plctl(remote({"config", "set", "R1", "remote_access_password", "Room-Secret-1"}));
  EXPECT_EQ(password.code, 0) << password.err;
  EXPECT_TRUE(shows(watch_out, "config R1 remote_access_password=\n")) << file_bytes(watch_out);
  EXPECT_EQ(plctl(remote({"config", "get", "R1", "remote_access_password"})).out, "remote_access_password=\n");
  program_result empty = plctl(remote({"config", "set", "R1", "remote_access_password", ""}));
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "nothing to commit\n");
  stop(watcher);

  // The settings file is written with each commit; the password is stored hashed.
  EXPECT_NE(room_file("R1", "pl_room.conf").find("Welcome here"), std::string::npos);
  stop(server);
  const std::string stored = room_file("R1", "pl_room.conf");
  EXPECT_NE(stored.find("Welcome here"), std::string::npos) << stored;
  EXPECT_NE(stored.find("remote_access_password"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("Room-Secret-1"), std::string::npos) << stored;
  EXPECT_EQ(file_bytes(watch_out).find("Room-Secret-1"), std::string::npos);
}

// Every commit is on disk before its answer: a server killed right after the answers keeps them all,
// the op list change of a room that follows the Central Server's list included.
TEST_F(plctl_server_test, committed_changes_survive_a_kill_right_after_their_answers) {
  prepare_server("rooms_available=R1 R3\n");
  pid_t server = start_server();
  std::string watch_out;
  pid_t watcher = start_room_watched(watch_out);
  ASSERT_NE(watcher, 0);
  program_result motd = plctl(remote({"config", "set", "R1", "motd", "Kept after a crash"}));
  EXPECT_EQ(motd.out, "commit result 0 ok\n") << motd.err;
  program_result range = plctl(remote({"config", "set", "-", "udp_port_range", "5000-16000"}));
  EXPECT_EQ(range.out, "commit result 0 ok\n") << range.err;
  program_result ban = plctl(remote({"banlist", "add", "R1", "--ip", "10.0.0.9"}));
  EXPECT_EQ(ban.code, 0) << ban.err;
  program_result op = plctl(remote({"oplist", "set", "R1", "bob", "OPERATOR"}));
  EXPECT_EQ(op.out, "commit result 0 ok\n") << op.err;
  EXPECT_EQ(plctl(remote({"room", "add", "R2"})).out, "operation 2 R2 result 0 ok\n");
  EXPECT_EQ(plctl(remote({"room", "remove", "R3"})).code, 0);
  kill(server, SIGKILL);
  wait_child(server, 20000);
  std::erase(children_, server);
  stop(watcher);

  EXPECT_NE(room_file("R1", "pl_room.conf").find("Kept after a crash"), std::string::npos);
  EXPECT_NE(file_bytes(profile_ + "pl_server.conf").find("udp_port_range=5000-16000"), std::string::npos);
  EXPECT_NE(room_file("R1", "banlist.adv").find("10.0.0.9"), std::string::npos);
  EXPECT_NE(room_file("R1", "oplist.adv").find("OPERATOR bob\n"), std::string::npos) << room_file("R1", "oplist.adv");
  // The next start reads the list as its own, to hand to the Central Server at sign-on.
  server = start_server();
  EXPECT_EQ(plctl(remote({"oplist", "get", "R1"})).out, "bob\tOPERATOR\n");
  EXPECT_EQ(plctl(remote({"config", "get", "R1", "motd"})).out, "motd=Kept after a crash\n");
  program_result rooms = plctl(remote({"rooms"}));
  EXPECT_NE(rooms.out.find("R2\t"), std::string::npos) << rooms.out;
  EXPECT_EQ(rooms.out.find("R3\t"), std::string::npos) << rooms.out;
  stop(server);
}

TEST_F(plctl_server_test, the_servers_own_settings_and_statistics) {
  prepare_server("rooms_available=R1\n");
  pid_t server = start_server();
  // Its console password is never handed out.
  EXPECT_EQ(plctl(remote({"config", "get", "-", "remote_control_password"})).out, "remote_control_password=\n");
  EXPECT_EQ(plctl(remote({"config", "get", "-", "server_port"})).out, "server_port=" + std::to_string(port_) + "\n");
  program_result unknown = plctl(remote({"config", "set", "R1", "no_such_key", "1"}));
  EXPECT_EQ(unknown.code, 4);
  // The keys of that scope are listed: a room's, not the server's.
  EXPECT_EQ(unknown.err.rfind("plctl: no key no_such_key in room R1 (keys: ", 0), 0u) << unknown.err;
  EXPECT_NE(unknown.err.find(" motd "), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.err.find("server_port"), std::string::npos) << unknown.err;
  program_result unknown_global = plctl(remote({"config", "get", "-", "motd"}));
  EXPECT_EQ(unknown_global.code, 4);
  EXPECT_NE(unknown_global.err.find(" server_port "), std::string::npos) << unknown_global.err;

  std::string watch_out;
  pid_t watcher = plctl_background(remote({"watch"}), watch_out);
  ASSERT_TRUE(shows(watch_out, "watching\n", 20000));
  program_result all = plctl(remote({"stats"}));
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out.rfind("client_bytes_in=", 0), 0u) << all.out;
  // The server's sixth counter is its remote consoles: the watcher at least.
  EXPECT_NE(all.out.find("\nremote_consoles="), std::string::npos) << all.out;
  EXPECT_EQ(all.out.find("remote_consoles=0\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("\npeak_rate_out="), std::string::npos) << all.out;
  program_result room = plctl(remote({"stats", "R1"}));
  EXPECT_EQ(room.code, 0) << room.err;
  EXPECT_NE(room.out.find("client_bytes_in=0\nclient_bytes_out=0\n"), std::string::npos) << room.out;
  program_result nowhere = plctl(remote({"stats", "Nowhere"}));
  EXPECT_EQ(nowhere.code, 4);
  EXPECT_NE(nowhere.err.find("plctl: no room Nowhere\n"), std::string::npos) << nowhere.err;
  stop(watcher);
  stop(server);
}

TEST_F(plctl_server_test, a_changed_server_certificate_ends_the_next_session) {
  prepare_server();
  pid_t server = start_server();
  ASSERT_EQ(plctl(remote({"login"})).code, 0);
  stop(server);
  // A new certificate, as "-g" makes one.
  unlink((profile_ + "cert.pem").c_str());
  server = start_server();
  program_result r = plctl(remote({"login"}));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("reason=server_certificate_changed"), std::string::npos) << r.out;
  stop(server);
}

// A name the server refuses is answered with its code, whatever it holds: never "ok" with nothing stored, and
// never left unanswered.
TEST_F(plctl_server_test, names_the_server_refuses_are_answered_with_their_codes) {
  central_standin_script script;
  script.room_name = "R1";
  script.password = "room-pw";
  central_standin standin(script);
  pid_t server = start_signing_on_server(standin);
  ASSERT_TRUE(room_online("R1"));
  struct name_case {
    const char* what;
    const char* inside;
  };
  const name_case cases[] = {
      {"right-to-left override", "\u202E"},
      {"next line", "\u0085"},
      {"e acute", "\u00E9"},
      {"blank", " "},
      {"line feed", "\n"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string nick = std::string("ab") + c.inside + "cd";
    program_result set = local({"oplist", "set", "R1", nick, "FRIEND"});
    EXPECT_EQ(set.code, 5) << set.out << set.err;
    EXPECT_EQ(set.out, "commit result 0 ok\nfailed code=201\n");
    EXPECT_NE(set.err.find("plctl: failed code=201 (nick "), std::string::npos) << set.err;
    EXPECT_NE(set.err.find(": the nick is refused: a nick is " + nickname_rule() + "\n"), std::string::npos) << set.err;
    const std::string room = std::string("Rm") + c.inside + "X";
    program_result add = local({"room", "add", room});
    EXPECT_EQ(add.code, 5) << add.out << add.err;
    EXPECT_NE(add.out.find(" result 13 bad_room_name\n"), std::string::npos) << add.out;
    // The refusal names the rule, so the next try can be right.
    EXPECT_NE(add.err.find("plctl: the name is refused: " + room_name_rule() + "\n"), std::string::npos) << add.err;
  }
  // The room's op list may be written by its sign-on meanwhile; none of the refused names is in it.
  const std::string list_after = room_file("R1", "oplist.adv");
  for (const name_case& c : cases)
    EXPECT_EQ(list_after.find(std::string("ab") + c.inside + "cd"), std::string::npos) << c.what << "\n" << list_after;
  EXPECT_EQ(local({"rooms"}).out.find("Rm"), std::string::npos);
  stop(server);
}

// The web administration turned on at a port another program listens on: the server stores it (result 0),
// and plctl says that it is not in effect, what holds the port and which setting decides it, and exits 5.
TEST_F(plctl_server_test, turning_on_the_web_port_another_program_holds_is_told_with_the_holder) {
  uint16_t held = 0;
  const int holder = listen_loopback(held);
  ASSERT_GE(holder, 0);
  std::string me = file_bytes("/proc/self/comm");
  me = me.substr(0, me.find('\n'));
  prepare_server("web_server_port=" + std::to_string(held) + "\n");
  pid_t server = start_server();
  program_result on = local({"config", "set", "-", "web_interface_enabled", "on"});
  EXPECT_EQ(on.out, "commit result 0 ok\n");
  EXPECT_EQ(on.code, 5);
  EXPECT_NE(on.err.find("plctl: stored, but not in effect: the web port (web_server_port in \"" + profile_ +
                        "pl_server.conf\") cannot be bound: port " + std::to_string(held) +
                        " on 127.0.0.1: address already in use (held by " + me + ", pid " + std::to_string(::getpid()) +
                        "); the server tries again every 5 s\n"),
            std::string::npos)
      << on.err;
  ::close(holder);
  stop(server);
}

// A commit the server cannot write names what to check and the folder: a local session's server says its
// profile. The room's file is a folder here, which no account can replace by a file.
TEST_F(plctl_server_test, a_commit_that_cannot_be_written_says_what_to_check_and_where) {
  prepare_server("rooms_available=R1\n");
  pid_t server = start_server();
  ASSERT_EQ(local({"config", "set", "R1", "motd", "written"}).out, "commit result 0 ok\n");
  const std::string file = profile_ + "R1/pl_room.conf";
  const std::string kept = file_bytes(file);
  ASSERT_TRUE(std::filesystem::remove(file));
  ASSERT_TRUE(std::filesystem::create_directories(file + "/in_the_way"));
  program_result set = local({"config", "set", "R1", "motd", "lost"});
  EXPECT_EQ(set.code, 5) << set.err;
  EXPECT_EQ(set.out, "commit result 14 disk_failed\n");
  EXPECT_NE(set.err.find("plctl: the server could not write its files, and nothing changed: check that the server's "
                         "account may write the folder " +
                         profile_ + "R1/ (its disk has "),
            std::string::npos)
      << set.err;
  EXPECT_NE(set.err.find(" MiB free); the server's log names the error\n"), std::string::npos) << set.err;
  // Over the network plctl cannot know the folder: it says where to find it.
  program_result remote_set = plctl(remote({"config", "set", "R1", "motd", "lost"}));
  EXPECT_EQ(remote_set.out, "commit result 14 disk_failed\n");
  EXPECT_NE(remote_set.err.find("(its profile folder, or the room's folder in it: plctl link on the server's "
                                "machine names the profile)\n"),
            std::string::npos)
      << remote_set.err;
  std::filesystem::remove_all(file);
  ASSERT_TRUE(write_text_file(file, kept));
  stop(server);
}

// A room add the server cannot write is undone, so the room's folder is never there afterwards: plctl does
// not call it gone, and says what to check; the server's line says what the system answered. The server's
// file is a folder here, which no account can write as a file.
TEST_F(plctl_server_test, a_room_add_that_cannot_be_written_names_the_cause_and_not_a_folder_gone) {
  prepare_server();
  pid_t server = start_server();
  ASSERT_EQ(local({"rooms"}).code, 0);
  const std::string conf = profile_ + "pl_server.conf";
  const std::string kept = file_bytes(conf);
  ASSERT_TRUE(std::filesystem::remove(conf));
  ASSERT_TRUE(std::filesystem::create_directories(conf + "/in_the_way"));
  program_result add = local({"room", "add", "Annex"});
  EXPECT_EQ(add.code, 5) << add.err;
  EXPECT_NE(add.out.find("result 14 disk_failed"), std::string::npos) << add.out;
  EXPECT_EQ(add.err.find("is gone"), std::string::npos) << add.err;
  EXPECT_NE(add.err.find("plctl: the server could not write its files, and nothing changed: check that the server's "
                         "account may write the folder " +
                         profile_ + " (its disk has "),
            std::string::npos)
      << add.err;
  EXPECT_FALSE(std::filesystem::exists(profile_ + "Annex"));
  EXPECT_TRUE(wait_until(
      [&] {
        return file_bytes(server_home_.file("server.out"))
                   .find("the settings of the server could not be written to \"" + conf +
                         "\" (Is a directory); the change is undone") != std::string::npos;
      },
      10000))
      << file_bytes(server_home_.file("server.out"));
  std::filesystem::remove_all(conf);
  ASSERT_TRUE(write_text_file(conf, kept));
  stop(server);
}

// The same on a full disk (a small file system of the test's own, where the machine lets it mount one): the
// disk is named full with what it has free, and the server's line says the system's "no space".
TEST_F(plctl_server_test, a_room_added_on_a_full_disk_is_told_to_free_space) {
  const std::string disk = server_home_.path() + "local";
  ASSERT_TRUE(std::filesystem::create_directories(disk));
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  prepare_server();
  pid_t server = start_server();
  ASSERT_EQ(local({"rooms"}).code, 0);
  {
    const std::string chunk(4096, 'x');
    FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    while (std::fwrite(chunk.data(), 1, chunk.size(), filler) == chunk.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  program_result add = local({"room", "add", "Annex"});
  EXPECT_EQ(add.code, 5) << add.err;
  EXPECT_NE(add.err.find("plctl: the server could not write its files, and nothing changed: the disk of " + profile_ +
                         " is full (0 KiB free): free some space there, then try again"),
            std::string::npos)
      << add.err;
  EXPECT_NE(file_bytes(server_home_.file("server.out")).find("(No space left on device); the change is undone"),
            std::string::npos)
      << file_bytes(server_home_.file("server.out"));
  // With room again the same add goes through.
  std::filesystem::remove(disk + "/filler");
  EXPECT_EQ(local({"room", "add", "Annex"}).code, 0);
  stop(server);
  ::umount2(disk.c_str(), MNT_DETACH);
}

// A start leaves the kept logon password and the start at launch as they were unless it is asked to change
// them; without a password it signs on with the kept one.
TEST_F(plctl_server_test, a_room_start_keeps_what_the_server_keeps_unless_asked) {
  central_standin_script script;
  script.room_name = "R1";
  script.password = "room-pw";
  central_standin standin(script);
  pid_t server = start_signing_on_server(standin);
  ASSERT_TRUE(room_online("R1"));
  const std::string kept_all = "password, rooms_active=R1";
  ASSERT_EQ(kept(), kept_all);
  struct start_case {
    const char* what;
    const char* stop_answer;  // of the stop before the start
    std::vector<std::string> options;
    const char* answer;
    std::string kept_after;
  };
  const start_case cases[] = {
      {"no password: the kept one", "0 ok", {}, "0 ok", kept_all},
      {"a password", "0 ok", {"--logon-password", "room-pw"}, "0 ok", kept_all},
      {"a password, the kept one forgotten",
       "0 ok",
       {"--logon-password", "room-pw", "--forget-password"},
       "0 ok",
       "no password, rooms_active="},
      {"no password and none kept", "0 ok", {}, "16 password_not_set", "no password, rooms_active="},
      {"a password kept, started at launch",
       "10 nothing_to_do",
       {"--logon-password", "room-pw", "--save-password", "--autostart"},
       "0 ok",
       kept_all},
  };
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.what);
    program_result stop_room = local({"room", "stop", "R1"});
    EXPECT_EQ(stop_room.out, std::string("operation 7 R1 result ") + c.stop_answer + "\n") << stop_room.err;
    std::vector<std::string> args = {"room", "start", "R1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    program_result start = local(args);
    EXPECT_EQ(start.out, std::string("operation 6 R1 result ") + c.answer + "\n") << start.err;
    EXPECT_EQ(kept(), c.kept_after);
  }
  program_result both = local({"room", "start", "R1", "--save-password", "--forget-password"});
  EXPECT_EQ(both.code, 1);
  // Refused before anything is sent; stderr may first say which server the local link reached.
  EXPECT_EQ(both.out, "");
  EXPECT_NE(both.err.find("plctl: --save-password and --forget-password ask for opposite things\n"), std::string::npos)
      << both.err;
  // What was kept brings the room back at the next launch.
  stop(server);
  server = start_server();
  EXPECT_TRUE(room_online("R1"));
  stop(server);
}

TEST_F(plctl_server_test, registration_at_the_central_server) {
  central_standin_script script;
  script.registration = true;
  script.taken_names = {"Taken"};
  central_standin standin(script);
  ASSERT_TRUE(standin.start());
  const std::string cs = "127.0.0.1:" + std::to_string(standin.auth_port());
  program_result ok = plctl({"register", "NewRoom", "pw", "--email", "a@b.c", "--cs", cs});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "register NewRoom result 0 registered\n");
  program_result taken = plctl({"register", "Taken", "pw", "--email", "a@b.c", "--cs", cs});
  EXPECT_EQ(taken.code, 5);
  EXPECT_EQ(taken.out, "register Taken result 22 name_already_used\n");
  program_result nowhere = plctl({"register", "R", "pw", "--email", "a@b.c", "--cs", "no-such-host.invalid:2778"});
  EXPECT_EQ(nowhere.out, "register R result 21 connection_closed\n");
}

}  // namespace
}  // namespace pls
