#include "migrate/stop_programs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "migrate/root_config.h"
#include "platform/folders.h"
#include "platform/message_window.h"
#include "platform/processes.h"
#include "platform/service_manager.h"
#include "platform/testutil.h"
#include "server/identity/installation_identity.h"

extern char** environ;

namespace pls {

namespace {

// Windows of this test process (and the programs it starts) live in a name space of their own, so
// concurrent test runs on the machine never see or stop each other's servers.
const bool own_window_space = ::setenv("PLS_WINDOW_NAMESPACE", ("test-" + std::to_string(::getpid())).c_str(), 1) == 0;

// A copy of a harmless program under the name "console" in `folder`, started; its pid.
pid_t start_program_copy(const std::string& folder) {
  std::string path = folder + "console";
  std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
  pid_t pid = 0;
  char arg0[] = "console";
  char arg1[] = "600";
  char* argv[] = {arg0, arg1, nullptr};
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return 0;
  // Wait until it runs the copy (the spawn returns before exec in some libcs).
  wait_until([&] { return process_exe_path(pid) == path; });
  return pid;
}

// A child that owns the server's window. With `answers`, it quits on the quit message; without, it
// never reads its window (a hung server).
pid_t start_window_owner(bool answers) {
  ready_pipe ready;
  pid_t pid = ::fork();
  if (pid == 0) {
    message_window window;
    if (window.create(server_window_class, server_window_title, false) != message_window::create_result::created)
      ::_exit(3);
    ready.signal();
    if (answers) {
      window.run_until_quit();
      window.destroy();
      ::_exit(0);
    }
    for (;;) ::pause();
  }
  if (pid > 0 && !ready.wait(5000)) {
    kill_child(pid);
    return 0;
  }
  return pid;
}

// A port that nothing listens on right now.
int free_tcp_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(stop_programs, nothing_running_returns_at_once) {
  ASSERT_FALSE(window_exists(server_window_class, server_window_title));
  temp_folder none;
  auto start = std::chrono::steady_clock::now();
  stop_outcome outcome = stop_programs({none.path() + "console"}, {program_path()}, nullptr);
  // A wait for a server would take its whole bound; half of it leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(server_quit_wait_ms / 2));
  EXPECT_EQ(0, outcome.consoles_ended);
  EXPECT_FALSE(outcome.server_found);
}

TEST(stop_programs, ends_our_console_by_path_and_leaves_a_stranger_of_that_name) {
  temp_folder ours, stranger;
  pid_t mine = start_program_copy(ours.path());
  pid_t other = start_program_copy(stranger.path());
  ASSERT_GT(mine, 0);
  ASSERT_GT(other, 0);
  stop_outcome outcome = stop_programs({ours.path() + "console"}, {}, nullptr);
  EXPECT_EQ(1, outcome.consoles_ended);
  EXPECT_TRUE(wait_child(mine, 5000).has_value());
  EXPECT_TRUE(process_alive(other));
  kill_child(other);
}

TEST(stop_programs, server_that_answers_quits_on_the_message) {
  pid_t server = start_window_owner(true);
  ASSERT_GT(server, 0);
  stop_outcome outcome = stop_programs({}, {program_path()}, nullptr, 10000);
  EXPECT_TRUE(outcome.server_found);
  EXPECT_TRUE(outcome.server_quit);
  EXPECT_FALSE(outcome.server_ended);
  auto status = wait_child(server, 5000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(stop_programs, hung_server_is_ended_after_the_bound) {
  pid_t server = start_window_owner(false);
  ASSERT_GT(server, 0);
  stop_outcome outcome = stop_programs({}, {program_path()}, nullptr, 300);
  EXPECT_TRUE(outcome.server_found);
  EXPECT_FALSE(outcome.server_quit);
  EXPECT_TRUE(outcome.server_ended);
  EXPECT_TRUE(wait_child(server, 5000).has_value());
  EXPECT_FALSE(window_exists(server_window_class, server_window_title));
}

TEST(stop_programs, a_window_held_by_another_program_is_left_alone) {
  // The window's name is all it has in common with the server: neither asked to quit nor ended.
  pid_t holder = start_window_owner(true);
  ASSERT_GT(holder, 0);
  auto start = std::chrono::steady_clock::now();
  // A minute's bound: waiting for the window to go would take all of it, which no load shortens.
  stop_outcome outcome = stop_programs({}, {"/opt/elsewhere/plserver"}, nullptr, 60000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(outcome.server_found);
  EXPECT_TRUE(outcome.window_foreign);
  EXPECT_FALSE(outcome.server_quit);
  EXPECT_FALSE(outcome.server_ended);
  EXPECT_FALSE(wait_child(holder, 300).has_value());
  EXPECT_TRUE(window_exists(server_window_class, server_window_title));
  kill_child(holder);
}

TEST(stop_programs, a_hung_service_is_ended_only_when_it_runs_the_server_program) {
  temp_folder state;
  file_service_manager services(state.path());
  service_config config;
  config.name = server_service_name;
  // Never enters a dispatcher, so it never takes the stop request.
  config.command = {std::filesystem::canonical("/bin/sleep").string(), "60"};
  ASSERT_EQ(service_install_result::installed, services.install(config));
  for (bool is_server : {false, true}) {
    ASSERT_TRUE(services.start(server_service_name));
    auto info = services.query(server_service_name);
    ASSERT_TRUE(info && info->pid > 0);
    std::vector<std::string> servers = is_server ? server_program_paths(&services) : std::vector<std::string>{};
    stop_outcome outcome = stop_programs({}, servers, &services, 300);
    EXPECT_TRUE(outcome.service_found) << is_server;
    EXPECT_EQ(is_server, outcome.service_stopped);
    EXPECT_EQ(!is_server, process_alive(info->pid));
    if (!is_server) end_process(info->pid, 1000);
  }
}

// The real server in daemon mode, on a profile of its own and a local link of its own.
TEST(stop_programs, stops_a_running_daemon_server) {
  std::string program = PLSERVER_PATH;
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  scoped_ipc_namespace link_names;
  temp_folder local, common, stranger;
  scoped_env local_env("PLS_LOCAL_APPDATA", local.path());
  scoped_env common_env("PLS_COMMON_APPDATA", common.path());
  std::string data = local.path() + "Pelorin Server/";
  std::string machine = common.path() + "Pelorin Server/";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(machine);
  ASSERT_EQ(identity_result::written, write_installation_identity(machine, identity_private_key_der()));
  write_text_file(data + "pl_server.conf",
                  "server_port=" + std::to_string(free_tcp_port()) + "\nserver_port_probing=off\nlog_level=0\n");
  pid_t unrelated = start_program_copy(stranger.path());

  pid_t pid = 0;
  char arg1[] = "-d";
  char* argv[] = {program.data(), arg1, nullptr};
  ASSERT_EQ(0, posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ));
  ASSERT_TRUE(wait_until([] { return window_exists(server_window_class, server_window_title); }, 10000))
      << "plserver -d did not open its window";

  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> servers = {program};
  stop_outcome outcome = stop_programs(console_program_paths(servers), servers, nullptr);
  // It quit on the request rather than being ended after the whole bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(server_quit_wait_ms));
  EXPECT_TRUE(outcome.server_quit);
  auto status = wait_child(pid, 10000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_TRUE(process_alive(unrelated));
  kill_child(unrelated);
}

// The real server as the installed service, started through the service layer, on a local link of its own.
TEST(stop_programs, stops_the_installed_running_service) {
  std::string program = PLSERVER_PATH;
  scoped_ipc_namespace link_names;
  temp_folder local, common, state;
  std::string data = local.path() + "Pelorin Server/";
  std::string machine = common.path() + "Pelorin Server/";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(machine);
  ASSERT_EQ(identity_result::written, write_installation_identity(machine, identity_private_key_der()));
  int port = free_tcp_port();
  write_text_file(data + "pl_server.conf", "server_port=" + std::to_string(port) +
                                               "\nserver_port_probing=off\ninterface=127.0.0.1\nlog_level=0\n");

  file_service_manager services(state.path());
  service_config config;
  config.name = server_service_name;
  config.command = {program};
  config.environment = {"PLS_LOCAL_APPDATA=" + local.path(), "PLS_COMMON_APPDATA=" + common.path(),
                        "PLS_REGISTRY_DIR=" + state.path() + "registry", "PLS_IPC_NAMESPACE=" + link_names.tag()};
  ASSERT_EQ(service_install_result::installed, services.install(config));
  ASSERT_TRUE(services.start(server_service_name));
  bool running = false;
  for (int i = 0; i < 2000 && !running; ++i) {
    running = services.is_running(server_service_name);
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(running) << "the service did not come up";
  pid_t pid = services.query(server_service_name)->pid;

  std::vector<std::string> servers = server_program_paths(&services);
  EXPECT_NE(servers.end(), std::find(servers.begin(), servers.end(), std::filesystem::canonical(program).string()));
  stop_outcome outcome = stop_programs({}, servers, &services, 10000);
  EXPECT_TRUE(outcome.service_found);
  EXPECT_TRUE(outcome.service_stopped);
  EXPECT_FALSE(outcome.server_found);
  EXPECT_EQ(service_stopped, services.query(server_service_name)->status.current_state);
  EXPECT_TRUE(wait_process_end(pid, 10000));
  // It stopped on the request; it was not ended from outside.
  EXPECT_NE(std::string::npos, file_bytes(state.path() + "pelorin_server.status").find("current_state=1\n"));
}

}  // namespace

}  // namespace pls
