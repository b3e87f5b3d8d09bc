#include "server/main/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/clock_testutil.h"
#include "engine/config_file.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/stream_framer.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/ipc_name.h"
#include "platform/message_window.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/systemd_service_manager.h"
#include "platform/testutil.h"
#include "server/console_link/link_testutil.h"
#include "server/control/test_console_testutil.h"
#include "server/identity/identity_testutil.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_server.h"
#include "tools/central_standin/central_standin.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

// Windows of this test process (and the programs it starts) live in a name space of their own, so
// concurrent test runs on the machine never see or stop each other's daemons.
const bool own_window_space = ::setenv("PLS_WINDOW_NAMESPACE", ("test-" + std::to_string(::getpid())).c_str(), 1) == 0;

const std::string id_text = "0123456789ABCDEF0011223344556677";

// ---------------------------------------------------------------- the program

// The program is built beside this test.
std::string plserver_path() { return program_folder() + "plserver"; }

// A temporary world for the program: its per-user and machine-wide folders, registry and services.
class plserver_test : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = folder_.path() + "local/Pelorin Server/";
    common_ = folder_.path() + "common/Pelorin Server/";
  }
  void TearDown() override {
    for (pid_t pid : children_) kill_child(pid);
    // A service left running by a failed test is detached from us: end that one process.
    if (auto info = services().query(service_name); info && info->pid > 0) {
      kill(info->pid, SIGKILL);
      wait_until([&] { return kill(info->pid, 0) != 0; }, 5000);
    }
  }

  // The service layer the program's service switches use.
  file_service_manager services() { return file_service_manager(folder_.path() + "services/"); }
  uint32_t service_state() {
    auto info = services().query(service_name);
    return info ? info->status.current_state : 0;
  }

  // Runs the program to its end; stdout and stderr are captured.
  int run(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    pid_t pid = spawn(args, false);
    std::optional<int> status = wait_child(pid, 30000);
    children_.pop_back();
    EXPECT_TRUE(status.has_value());
    if (out) read_file(folder_.path() + "out.txt", *out, "rb");
    if (err) read_file(folder_.path() + "err.txt", *err, "rb");
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1000;
  }

  // Starts the program; with a terminal, its standard streams are a pseudo-terminal held in master_.
  pid_t spawn(const std::vector<std::string>& args, bool terminal) {
    std::vector<std::string> all = {plserver_path()};
    all.insert(all.end(), args.begin(), args.end());
    std::string base = folder_.path();
    pid_t pid = terminal ? forkpty(&master_, nullptr, nullptr, nullptr) : fork();
    if (pid == 0) {
      setenv("PLS_LOCAL_APPDATA", (base + "local").c_str(), 1);
      setenv("PLS_COMMON_APPDATA", (base + "common").c_str(), 1);
      setenv("PLS_REGISTRY_DIR", (base + "registry").c_str(), 1);
      setenv("PLS_SERVICE_DIR", (base + "services").c_str(), 1);
      // The state-folder layer, also on a machine where systemd runs; a test may choose otherwise.
      setenv("PLS_SERVICE_MANAGER", "files", 1);
      for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
      if (chdir(base.c_str()) != 0) _exit(126);
      if (!terminal) {
        int in = open("/dev/null", O_RDONLY);
        int out = open((base + "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((base + "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
      }
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    children_.push_back(pid);
    return pid;
  }

  // The global configuration for a run: a fixed free port, no probing.
  uint16_t prepare_server(const std::string& extra = "") {
    uint16_t port = free_server_port();
    // The profile is this account's alone whatever the umask the tests run under: a folder others may
    // write is refused or warned of.
    EXPECT_TRUE(make_folders(profile_, 0700) && make_folders(common_, 0755));
    EXPECT_TRUE(write_text_file(
        profile_ + "pl_server.conf",
        "server_port=" + std::to_string(port) + "\nserver_port_probing=off\ninterface=127.0.0.1\n" + extra));
    EXPECT_TRUE(write_identity_file(common_, id_text));
    return port;
  }

  static bool listening(uint16_t port) {
    int fd = connect_loopback(port);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  // Keeps reading the terminal so the program never blocks on its output.
  void drain_terminal(int timeout_ms) {
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0) {
      if (read(master_, buffer, sizeof buffer) <= 0) break;
      timeout_ms = 0;
    }
  }

  int finish(pid_t pid, int timeout_ms = 20000) {
    std::optional<int> status = wait_child(pid, timeout_ms);
    std::erase(children_, pid);
    if (!status) return -1000;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -2000 - WTERMSIG(*status);
  }

  temp_folder folder_;
  std::string profile_;
  std::string common_;
  std::vector<pid_t> children_;
  int master_ = -1;
  // More environment for the programs started from now on.
  std::vector<std::pair<std::string, std::string>> env_;
};

TEST_F(plserver_test, help_prints_the_usage) {
  for (const char* flag : {"-h", "--help", "-?"}) {
    std::string out;
    EXPECT_EQ(run({flag}, &out), 0) << flag;
    EXPECT_EQ(out.rfind("Pelorin Advanced Server 5.0.341\n", 0), 0u) << out;
    EXPECT_NE(out.find("Usage:\n\n-? [-h, --help] - show this message\n"), std::string::npos);
    EXPECT_NE(out.find("<file.conf> - override pl_server.conf configuration file (daemon and console modes only)"),
              std::string::npos);
    EXPECT_NE(out.find("-o<file,roomname> - import oplist file into existing room\n"), std::string::npos);
    // The usage speaks of this system, not of another one's.
    EXPECT_EQ(out.find("Windows"), std::string::npos) << out;
  }
}

TEST_F(plserver_test, generate_writes_the_certificate_and_stores_its_pass_phrase) {
  std::string out;
  ASSERT_EQ(run({"-g"}, &out), 0);
  std::string certificate;
  ASSERT_GT(read_file(profile_ + "cert.pem", certificate, "rb"), 0);
  EXPECT_NE(certificate.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(certificate.find("ENCRYPTED"), std::string::npos);
  std::string config;
  ASSERT_GT(read_file(profile_ + "pl_server.conf", config, "rb"), 0);
  EXPECT_NE(config.find("SSL_certificate_param="), std::string::npos);
  EXPECT_NE(out.find("Certificate generated successfully, cert file name: " + profile_ + "cert.pem"),
            std::string::npos);

  // It names this machine, as certificate checkers expect of a server's certificate.
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  std::string host = name;
  if (host.empty() ||
      host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") != std::string::npos)
    GTEST_SKIP() << "this machine's host name '" << host << "' cannot go into a certificate";
  program_result names =
      run_program("/usr/bin/openssl", {"x509", "-in", profile_ + "cert.pem", "-noout", "-ext", "subjectAltName"});
  ASSERT_EQ(names.code, 0) << names.err;
  std::string expected = (is_ipv4_text(host.c_str()) ? "IP Address:" : "DNS:") + host + ", URI:https://" + host + "/";
  EXPECT_NE(names.out.find(expected), std::string::npos) << names.out;
}

TEST_F(plserver_test, generate_reports_no_success_when_the_configuration_cannot_be_written) {
  // A folder where the configuration file should be: the certificate is made, its pass phrase cannot be kept.
  std::string other = folder_.path() + "blocked/";
  ASSERT_EQ(system(("mkdir -p '" + other + "conf.d'").c_str()), 0);
  std::string out;
  std::string err;
  EXPECT_NE(run({other + "conf.d", "-g"}, &out, &err), 0);
  EXPECT_NE(err.find("Error: cannot write the configuration file " + other + "conf.d"), std::string::npos) << err;
  EXPECT_EQ(out.find("successfully"), std::string::npos) << out;
}

TEST_F(plserver_test, a_configuration_file_named_on_the_command_line_moves_the_profile) {
  std::string other = folder_.path() + "elsewhere/";
  ASSERT_EQ(system(("mkdir -p '" + other + "'").c_str()), 0);
  ASSERT_TRUE(write_text_file(other + "my.conf", "# kept\nlog_level=1\n"));
  ASSERT_EQ(run({"-c", other + "my.conf", "-g"}), 0);
  std::string config;
  read_file(other + "my.conf", config, "rb");
  EXPECT_EQ(config.rfind("# kept\nlog_level=1\n", 0), 0u) << config;
  EXPECT_NE(config.find("SSL_certificate_param="), std::string::npos);
  std::string certificate;
  EXPECT_GT(read_file(other + "cert.pem", certificate, "rb"), 0);
}

TEST_F(plserver_test, failures_exit_non_zero_with_one_line) {
  struct row {
    std::vector<std::string> args;
    std::string expected;  // in stdout or stderr
  } rows[] = {
      {{"-c"},
       "pl_server.dat (the installer plug-in's update_root_config step writes it: in a checkout run "
       "scripts/run once"},
      {{}, "pl_server.dat"},
      // Nothing installed.
      {{"--start"}, "Error: the service is not installed (install it with -i)\n"},
      {{"-s"}, "Error: the service is not installed (install it with -i)\n"},
      {{"-t"}, "Error: the service is not installed (install it with -i)\n"},
      {{"-u"}, "Error: the service is not installed\n"},
      {{"--uninstall"}, "Error: the service is not installed\n"},
      {{"-a"}, "Error: the service is not installed (install it with -i)\n"},
      {{"--noautostart"}, "Error: the service is not installed (install it with -i)\n"},
      {{"-o"}, "Please specify oplist file and room name\n"},
      {{"-o", "file,room"}, "Please specify oplist file and room name\n"},
      {{"-ofile"}, "Valid parameters are: filename,roomname\n"},
      {{"-omissing.txt,NoRoom"}, "Unable to find " + profile_ + "NoRoom/pl_room.conf room configuration file\n"},
  };
  for (const row& r : rows) {
    std::string out;
    std::string err;
    int code = run(r.args, &out, &err);
    std::string shown = r.args.empty() ? "(none)" : r.args[0];
    EXPECT_NE(code, 0) << shown;
    EXPECT_NE((out + err).find(r.expected), std::string::npos) << shown << ": " << out << err;
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << shown << ": " << err;
  }
}

// The refusal comes first, names the long switch a mistyped one was meant to be, and comes before anything
// is made: no configuration, certificate or service, not even the per-user data folder.
TEST_F(plserver_test, an_unknown_switch_is_refused_first_with_the_switch_meant_and_touches_no_file) {
  struct row {
    std::vector<std::string> args;
    const char* refusal;
  } rows[] = {
      {{"--bogus"}, "Error: unknown switch --bogus\n"},
      {{"-c", "--consol"}, "Error: unknown switch --consol (did you mean --console?)\n"},
      {{"--deamon"}, "Error: unknown switch --deamon (did you mean --daemon?)\n"},
      {{"-i", "--instal"}, "Error: unknown switch --instal (did you mean --install?)\n"},
      {{"-generate"}, "Error: unknown switch -generate (did you mean --generate?)\n"},
      {{"-x", "-c"}, "Error: unknown switch -x\n"},
      {{"-"}, "Error: unknown switch -\n"},
      {{"-g", "-G"}, "Error: unknown switch -G\n"},
  };
  for (const row& r : rows) {
    std::string out;
    std::string err;
    EXPECT_EQ(run(r.args, &out, &err), 255) << r.refusal;
    EXPECT_EQ(err, r.refusal);
    EXPECT_NE(out.find("Usage:\n"), std::string::npos) << out;
  }
  // Only the captured streams are in the working folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "out.txt"}));
}

// A word the program would not use is refused by name before anything is made: a stray word taken as the
// configuration file started the server on built-in defaults (and wrote that file), one after a service
// switch was dropped, and of two files named only the last was read.
TEST_F(plserver_test, a_word_the_program_would_not_use_is_refused_by_name_and_touches_no_file) {
  ASSERT_TRUE(write_text_file(folder_.path() + "my.conf", "log_level=1\n"));
  struct row {
    std::vector<std::string> args;
    const char* refusal;
  } rows[] = {
      {{"-c", "extra"},
       "Error: no configuration file extra (a file named on the command line must exist; without one the server "
       "reads pl_server.conf of its profile folder)\n"},
      {{"-d", "nowhere/my.conf"},
       "Error: no configuration file nowhere/my.conf (a file named on the command line must exist; without one the "
       "server reads pl_server.conf of its profile folder)\n"},
      {{"-c", "my.conf", "other.conf"},
       "Error: more than one configuration file named (my.conf, other.conf): the server reads one\n"},
      {{"-i", "my.conf"},
       "Error: my.conf comes after -i, which acts on the configuration file named before it: name the file first\n"},
      {{"my.conf"},
       "Error: a configuration file (my.conf) is read in daemon and console modes only (-d, -c): the service reads "
       "its installed profile's\n"},
  };
  for (const row& r : rows) {
    std::string err;
    EXPECT_EQ(run(r.args, nullptr, &err), 255) << r.refusal;
    EXPECT_EQ(err, r.refusal);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "my.conf", "out.txt"}));
}

// A PLS_IPC_NAMESPACE longer than the link's names take is refused at start with its bound: the server ran
// without its local console link, logging only "shared_memory::initialize() error" every 5 s.
TEST_F(plserver_test, a_link_name_too_long_for_the_link_is_refused_with_its_bound) {
  prepare_server();
  const std::string tag(max_ipc_namespace_length + 1, 'x');
  env_ = {{"PLS_IPC_NAMESPACE", tag}};
  std::string err;
  EXPECT_EQ(run({"-c"}, nullptr, &err), 255);
  EXPECT_EQ(err, "Error: PLS_IPC_NAMESPACE is " + std::to_string(tag.size()) +
                     " characters long; the local console link's names take at most " +
                     std::to_string(max_ipc_namespace_length) +
                     " (they are file names, of at most 255 bytes): choose a shorter one\n");
  EXPECT_FALSE(std::filesystem::exists(profile_ + "log")) << "nothing was started";

  // The daemon's window takes its name from PLS_WINDOW_NAMESPACE: one too long for a socket name is named
  // with its bound, not "cannot open the daemon's message window".
  env_ = {{"PLS_WINDOW_NAMESPACE", std::string(200, 'w')}};
  EXPECT_EQ(run({"-d"}, nullptr, &err), 255);
  EXPECT_EQ(err.rfind("Error: PLS_WINDOW_NAMESPACE is 200 characters long; with it the window's socket name in ", 0),
            0u)
      << err;
  EXPECT_NE(err.find("a socket name has at most 107: choose a shorter one\n"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(profile_ + "log")) << "nothing was started";
}

// A variable a letter or two from one the server reads is refused by name before anything is made: misspelt,
// PLS_LOCAL_APPDATA would have put the server on the default profile.
TEST_F(plserver_test, a_misspelt_variable_is_refused_with_the_one_meant_and_touches_no_file) {
  const std::string elsewhere = folder_.path() + "elsewhere";
  env_ = {{"PLS_LOCAL_APPDTA", elsewhere}, {"PLS_IPC_NAMESPCE", "mine"}, {"PLS_BENCH_RUNS", "3"}};
  std::string out;
  std::string err;
  EXPECT_EQ(run({"-g"}, &out, &err), 255);
  EXPECT_EQ(err,
            "Error: PLS_LOCAL_APPDTA is set, but nothing reads a variable of that name (did you mean "
            "PLS_LOCAL_APPDATA?)\n"
            "Error: PLS_IPC_NAMESPCE is set, but nothing reads a variable of that name (did you mean "
            "PLS_IPC_NAMESPACE?)\n");
  EXPECT_EQ(out, "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "out.txt"}));
}

TEST_F(plserver_test, install_fails_and_installs_nothing_when_the_profile_path_cannot_be_stored) {
  prepare_server();
  // A file where the registry's folder should be.
  ASSERT_TRUE(write_text_file(folder_.path() + "registry", "not a folder"));
  std::string out;
  std::string err;
  EXPECT_NE(run({"-i"}, &out, &err), 0);
  EXPECT_EQ(err, "Error: cannot store the profile path into the registry\n");
  EXPECT_EQ(out.find("Done."), std::string::npos) << out;
  EXPECT_FALSE(services().query(service_name).has_value());
}

TEST_F(plserver_test, a_room_server_key_that_cannot_be_loaded_fails_the_start) {
  uint16_t port = prepare_server("room_server_key=missing.der\n");
  std::string out;
  std::string err;
  EXPECT_NE(run({"-c"}, &out, &err), 0);
  EXPECT_EQ(err, "Error: the server could not start (see the log)\n");
  EXPECT_FALSE(listening(port));
}

TEST_F(plserver_test, the_installed_service_starts_a_server_that_stop_ends) {
  uint16_t port = prepare_server();
  std::string out;
  std::string err;
  env_ = {{"PLS_IPC_NAMESPACE", "test-ipc-" + std::to_string(getpid())}};
  ASSERT_EQ(run({"-i"}, &out, &err), 0) << err;
  const std::string layer_line = "Service layer: state folder " + folder_.path() + "services/\n";
  EXPECT_EQ(out, "Installing Pelorin Chatroom Server service...\nStoring profile path \"" + profile_ +
                     "\" into registry.\n" + layer_line + "Done.\n");
  {
    scoped_env registry_dir("PLS_REGISTRY_DIR", folder_.path() + "registry");
    auto store = file_registry::from_environment();
    EXPECT_EQ(store->get_string(registry_root::machine, profile_registry_key, profile_registry_value), profile_);
  }
  auto info = services().query(service_name);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->config.command, std::vector<std::string>{plserver_path()});
  // The folder settings in force at install go with the service; nothing else of the installer's environment.
  EXPECT_EQ(info->config.environment,
            (std::vector<std::string>{"PLS_LOCAL_APPDATA=" + folder_.path() + "local",
                                      "PLS_COMMON_APPDATA=" + folder_.path() + "common",
                                      "PLS_REGISTRY_DIR=" + folder_.path() + "registry",
                                      "PLS_WINDOW_NAMESPACE=" + std::string(std::getenv("PLS_WINDOW_NAMESPACE")),
                                      "PLS_IPC_NAMESPACE=test-ipc-" + std::to_string(getpid())}));
  EXPECT_EQ(service_state(), service_stopped);

  EXPECT_NE(run({"--install"}, nullptr, &err), 0);
  EXPECT_EQ(err, "Error: server is already exists in the system\n");

  ASSERT_EQ(run({"-s"}, &out, &err), 0) << err;
  EXPECT_EQ(out, "Starting Pelorin Chatroom Server service...\nDone.\n");
  // The layer refuses to stop a service that is still starting.
  ASSERT_TRUE(wait_until([&] { return service_state() == service_running; }, 20000)) << service_state();
  EXPECT_TRUE(listening(port));
  EXPECT_NE(run({"-s"}, nullptr, &err), 0);
  EXPECT_EQ(err, "Error: failed to start the service\n");

  // The service's files must not change under it.
  ASSERT_TRUE(write_text_file(folder_.path() + "ops.txt", "OWNER alice\n"));
  EXPECT_NE(run({"-o" + folder_.path() + "ops.txt,MyRoom"}, nullptr, &err), 0);
  EXPECT_EQ(err, "Server is running as system service. Please shutdown it to proceed\n");

  ASSERT_EQ(run({"-t"}, &out, &err), 0) << err;
  EXPECT_EQ(out, "Stopping Pelorin Chatroom Server service...\nDone.\n");
  // The stop is waited for: "Done." comes once the server has stopped.
  EXPECT_EQ(service_state(), service_stopped);
  EXPECT_FALSE(listening(port));
  EXPECT_NE(run({"--stop"}, nullptr, &err), 0);
  EXPECT_EQ(err, "Error: failed to stop the service\n");

  struct row {
    const char* flag;
    bool autostart;
  } rows[] = {{"-n", false}, {"--autostart", true}, {"--noautostart", false}, {"-a", true}};
  for (const row& r : rows) {
    EXPECT_EQ(run({r.flag}, &out, &err), 0) << r.flag << ": " << err;
    // The state-folder layer only records the mark, and says so.
    EXPECT_EQ(out, "Changing Pelorin Chatroom Server service parameters...\n" + layer_line +
                       (r.autostart ? "Note: the state-folder layer only records the mark: nothing starts the "
                                      "service at boot.\n"
                                    : "") +
                       "Done.\n")
        << r.flag;
    auto now = services().query(service_name);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->config.autostart, r.autostart) << r.flag;
  }

  ASSERT_EQ(run({"-u"}, &out, &err), 0) << err;
  EXPECT_EQ(out, "Uninstalling Pelorin Chatroom Server service...\nDone.\n");
  EXPECT_FALSE(services().query(service_name).has_value());
}

TEST_F(plserver_test, install_refuses_a_profile_the_server_cannot_start_on_and_says_what_is_missing) {
  struct row {
    const char* name;
    bool identity;
    std::string config;                 // empty: no file
    std::vector<std::string> expected;  // in the error line
  } rows[] = {
      {"empty profile", false, "", {"cannot read the installation identity " + common_ + "pl_server.dat"}},
      {"damaged configuration",
       true,
       std::string("server_port=6005\nno setting here\n"),
       {"the configuration file " + profile_ + "pl_server.conf is damaged"}},
      {"both", false, std::string("a\0b\n", 4), {"installation identity", "is damaged"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(folder_.path() + "local");
    std::filesystem::remove_all(folder_.path() + "common");
    ASSERT_TRUE(make_folders(profile_, 0700) && make_folders(common_, 0755));
    if (r.identity) {
      ASSERT_TRUE(write_identity_file(common_, id_text));
    }
    if (!r.config.empty()) {
      ASSERT_TRUE(write_text_file(profile_ + "pl_server.conf", r.config));
    }
    for (const char* flag : {"-i", "--installstart"}) {
      std::string out;
      std::string err;
      EXPECT_NE(run({flag}, &out, &err), 0) << flag;
      EXPECT_EQ(err.rfind("Error: the service is not installed: ", 0), 0u) << err;
      for (const auto& part : r.expected) EXPECT_NE(err.find(part), std::string::npos) << flag << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(out.find("Done."), std::string::npos) << out;
      EXPECT_FALSE(services().query(service_name).has_value()) << flag;
    }
  }
  // A refused install on a profile that was never prepared leaves no machine-wide folder behind.
  std::filesystem::remove_all(folder_.path() + "common");
  EXPECT_NE(run({"-i"}), 0);
  EXPECT_FALSE(std::filesystem::exists(common_)) << common_;
  std::filesystem::create_directories(common_);

  // A missing configuration only runs on defaults: the install goes on and says so.
  std::filesystem::remove(profile_ + "pl_server.conf");
  ASSERT_TRUE(write_identity_file(common_, id_text));
  std::string out;
  ASSERT_EQ(run({"-i"}, &out), 0);
  EXPECT_NE(out.find("does not exist; running on built-in defaults"), std::string::npos) << out;
  EXPECT_TRUE(services().query(service_name).has_value());
}

// The start is waited for: a server that ends at once is reported with its own reason, and the state
// reads stopped.
TEST_F(plserver_test, start_reports_a_service_that_stopped_while_starting_with_the_server_reason) {
  struct row {
    const char* name;
    std::function<void()> spoil;
    std::string reason;
  } rows[] = {
      {"identity gone", [&] { std::filesystem::remove(common_ + "pl_server.dat"); },
       "Error: the service stopped while starting: cannot read the installation identity " + common_ + "pl_server.dat"},
      {"configuration damaged", [&] { ASSERT_TRUE(write_text_file(profile_ + "pl_server.conf", "interface=x\n")); },
       "Error: the service stopped while starting: the configuration file " + profile_ +
           "pl_server.conf is damaged (interface=\"x\" is not an IPv4 address); the server does not start\n"},
      {"log folder every account may write",
       [&] {
         ASSERT_TRUE(make_folders(profile_ + "log"));
         ASSERT_EQ(chmod((profile_ + "log").c_str(), 0777), 0);
         ASSERT_TRUE(
             write_text_file(profile_ + "pl_server.conf", file_bytes(profile_ + "pl_server.conf") + "log_level=1\n"));
       },
       "Error: the service stopped while starting: every account may write the log folder " + profile_ +
           "log (mode 0777)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    uint16_t port = prepare_server();
    ASSERT_EQ(run({"-i"}), 0);
    r.spoil();
    std::string out;
    std::string err;
    EXPECT_NE(run({"-s"}, &out, &err), 0);
    EXPECT_EQ(err.rfind(r.reason, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(out, "Starting Pelorin Chatroom Server service...\n");
    EXPECT_EQ(service_state(), service_stopped);
    EXPECT_FALSE(listening(port));
    ASSERT_EQ(run({"-u"}), 0);
    std::filesystem::remove_all(profile_ + "log");
  }
}

TEST_F(plserver_test, installstart_installs_and_starts_and_uninstall_stops_a_running_service) {
  uint16_t port = prepare_server();
  std::string out;
  std::string err;
  ASSERT_EQ(run({"--installstart"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("Installed, starting...\nDone.\n"), std::string::npos) << out;
  ASSERT_TRUE(wait_until([&] { return service_state() == service_running && listening(port); }, 20000));
  // Uninstalling a running service tells it to stop and does not wait for it.
  ASSERT_EQ(run({"-u"}, &out, &err), 0) << err;
  EXPECT_TRUE(wait_until([&] { return !services().query(service_name) && !listening(port); }, 20000));
}

TEST_F(plserver_test, service_mode_refuses_to_run_when_not_started_by_the_service_layer) {
  uint16_t port = prepare_server();
  std::string err;
  EXPECT_NE(run({}, nullptr, &err), 0);
  EXPECT_NE(err.find("not started by the service manager"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(listening(port));
}

// What systemd does with a Type=notify service: hands it a notification socket, waits for READY=1, and
// stops it with SIGTERM.
TEST_F(plserver_test, under_systemd_the_service_reports_ready_and_sigterm_stops_it_in_order) {
  uint16_t port = prepare_server("log_level=2\n");
  int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string notify_path = folder_.path() + "notify";
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", notify_path.c_str());
  ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval tv{20, 0};
  setsockopt(notify, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // The profile path goes where an install stores it (here through the state-folder layer).
  ASSERT_EQ(run({"-i"}), 0);
  env_ = {{"PLS_SERVICE_MANAGER", "systemd"}, {"NOTIFY_SOCKET", notify_path}};
  pid_t pid = spawn({}, false);
  std::string messages;
  auto wait_message = [&](const std::string& text) {
    char buf[4096];
    while (messages.find(text) == std::string::npos) {
      ssize_t n = recv(notify, buf, sizeof buf, 0);
      if (n <= 0) return false;
      messages.append(buf, static_cast<size_t>(n)).append("|");
    }
    return true;
  };
  ASSERT_TRUE(wait_message("READY=1")) << messages;
  EXPECT_TRUE(listening(port));
  kill(pid, SIGTERM);
  EXPECT_TRUE(wait_message("STOPPING=1")) << messages;
  EXPECT_TRUE(wait_message("STATUS=stopped")) << messages;
  EXPECT_EQ(finish(pid), 0);
  close(notify);
  EXPECT_FALSE(listening(port));
  EXPECT_NE(messages.find("EXTEND_TIMEOUT_USEC="), std::string::npos) << messages;
  std::string logs = logged_text(profile_ + "log/");
  EXPECT_NE(logs.find("service layer: systemd"), std::string::npos) << logs;
  // The fixed stop order, as for a stop through the service layer.
  size_t at = logs.find("service layer: systemd");
  // (The local link's listener is left out: service mode's link names are machine-wide, and another server of
  // a parallel test may hold them.)
  for (const char* line : {"Control server: remote connections disallowed", "Room server stopped",
                           "Main server: stopped", "Profile manager stopped"}) {
    size_t next = logs.find(line, at);
    EXPECT_NE(next, std::string::npos) << line << "\n" << logs;
    at = next == std::string::npos ? at : next;
  }
}

// Only where systemd runs this machine and answers (never in a container without it).
TEST_F(plserver_test, the_service_switches_work_on_the_real_systemd) {
  if (!systemd_service_manager::available(systemd_service_manager::scope_of_this_process()))
    GTEST_SKIP() << "systemd does not run this machine, or its manager for this user does not answer";
  auto manager = systemd_service_manager::for_this_process();
  if (manager->query(service_name)) GTEST_SKIP() << "a " << service_name << " unit is installed here already";
  uint16_t port = prepare_server();
  env_ = {{"PLS_SERVICE_MANAGER", "systemd"}};
  ASSERT_EQ(run({"-i"}), 0);
  EXPECT_EQ(run({"--start"}), 0);
  EXPECT_TRUE(wait_until([&] { return listening(port); }, 20000));
  EXPECT_EQ(run({"--stop"}), 0);
  EXPECT_TRUE(wait_until([&] { return !listening(port); }, 20000));
  EXPECT_EQ(run({"-u"}), 0);
  EXPECT_FALSE(manager->query(service_name));
  EXPECT_FALSE(path_exists(manager->unit_folder() + service_name + ".service"));
}

TEST_F(plserver_test, oplist_import_merges_into_the_room_once) {
  prepare_server();
  std::string room = profile_ + "MyRoom/";
  ASSERT_EQ(system(("mkdir -p '" + room + "'").c_str()), 0);
  ASSERT_TRUE(write_text_file(room + "pl_room.conf", "# my room\nmotd=hi\n"));
  ASSERT_TRUE(write_text_file(room + "oplist.adv", "REVISION 4\nHASH 99\nOWNER zed\nFRIEND bob\n"));
  std::string ops = folder_.path() + "ops.txt";
  std::string too_long(40, 'x');
  ASSERT_TRUE(write_text_file(ops, "# imported\nowner alice\nOperator Bob # comment\nOWNER " + too_long + "\n"));

  std::string out;
  std::string err;
  EXPECT_EQ(run({"-o" + ops + ",MyRoom"}, &out, &err), 0) << err;
  EXPECT_EQ(out, "Oplist successfully migrated\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(file_bytes(room + "oplist.adv"), "OWNER alice\nOPERATOR bob\nOWNER zed\n");
  std::string config = file_bytes(room + "pl_room.conf");
  EXPECT_EQ(config.rfind("# my room\nmotd=hi\n", 0), 0u) << config;
  EXPECT_NE(config.find("oplist_require_cache=on"), std::string::npos) << config;

  // Nothing new the second time: refused, and nothing is touched.
  std::string before_list = file_bytes(room + "oplist.adv");
  std::string before_config = file_bytes(room + "pl_room.conf");
  EXPECT_NE(run({"-o" + ops + ",MyRoom"}, &out, &err), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Unable to migrate oplist - nothing to import\n");
  EXPECT_EQ(file_bytes(room + "oplist.adv"), before_list);
  EXPECT_EQ(file_bytes(room + "pl_room.conf"), before_config);
}

TEST_F(plserver_test, oplist_import_is_refused_while_a_server_runs_on_the_profile) {
  uint16_t port = prepare_server();
  std::string room = profile_ + "MyRoom/";
  ASSERT_EQ(system(("mkdir -p '" + room + "'").c_str()), 0);
  ASSERT_TRUE(write_text_file(room + "pl_room.conf", "motd=hi\n"));
  ASSERT_TRUE(write_text_file(room + "oplist.adv", "OWNER zed\n"));
  std::string ops = folder_.path() + "ops.txt";
  ASSERT_TRUE(write_text_file(ops, "OWNER alice\n"));

  pid_t pid = spawn({"-c"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
  std::string err;
  EXPECT_NE(run({"-o" + ops + ",MyRoom"}, nullptr, &err), 0);
  EXPECT_EQ(err, "Server is running. Please shutdown it to proceed\n");
  EXPECT_EQ(file_bytes(room + "oplist.adv"), "OWNER zed\n");
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
}

TEST_F(plserver_test, console_mode_listens_and_stops_on_escape) {
  uint16_t port = prepare_server();
  pid_t pid = spawn({"-c"}, true);
  ASSERT_TRUE(wait_until(
      [&] {
        drain_terminal(0);
        return listening(port);
      },
      20000));
  // Other keys do not stop it.
  ASSERT_EQ(write(master_, "x", 1), 1);
  drain_terminal(300);
  EXPECT_TRUE(listening(port));
  ASSERT_EQ(write(master_, "\x1b", 1), 1);
  int code = -1;
  // Up to 20 s; a hung-up terminal makes the drain return at once, so the wait paces the loop.
  for (int i = 0; i < 200 && code == -1; ++i) {
    drain_terminal(50);
    std::optional<int> status = wait_child(pid, 50);
    if (status) {
      std::erase(children_, pid);
      code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -2;
    }
  }
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(listening(port));
  close(master_);
}

TEST_F(plserver_test, local_console_link_comes_up_again_after_the_server_is_killed_and_restarted) {
  scoped_ipc_namespace ipc_names;  // the programs started here inherit it
  uint16_t port = prepare_server();
  manual_clock_guard clock(1000000);  // the console end's clock; the server runs on its own
  test_console_end console;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "restart after kill -9");
    pid_t pid = spawn({"-c"}, false);
    ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
    ASSERT_TRUE(wait_until([&] { return console.link.link_up() || (console.link.open_link() && false); }, 10000));
    ASSERT_TRUE(console.link.send_data(local_console_hello()));
    EXPECT_EQ(ipc_names.objects().size(), 6u);  // two markers, two buffers, two mutexes
    for (const auto& name : ipc_names.objects()) {
      struct stat st = {};
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    kill(pid, SIGKILL);
    EXPECT_EQ(finish(pid), -2000 - SIGKILL);
    // Silence past the limit on the console's clock: its link goes, ready for the next server.
    clock_advance(3001);
    ASSERT_TRUE(wait_until([&] { return !console.link.link_exists(); }, 10000));
  }
}

TEST_F(plserver_test, console_mode_stops_cleanly_on_sigterm_and_listens_on_the_web_port) {
  uint16_t web = 0;
  int fd = listen_loopback(web);
  close(fd);
  uint16_t port = prepare_server("web_interface_enabled=on\nweb_server_port=" + std::to_string(web) + "\n");
  pid_t pid = spawn({"-c"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port) && listening(web); }, 20000));
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
  EXPECT_FALSE(listening(port));
}

// A closed terminal or SSH session sends SIGHUP: the server stops as it does for SIGTERM, saving
// everything, in console mode (with or without its terminal) and as a daemon.
TEST_F(plserver_test, sighup_stops_console_and_daemon_modes_cleanly) {
  struct row {
    const char* name;
    const char* mode;
    bool terminal;
  } rows[] = {{"console, terminal closed", "-c", true}, {"console, signal", "-c", false}, {"daemon", "-d", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    uint16_t port = prepare_server("log_level=1\nconsole_log_level=0\n");
    std::string log_folder = profile_ + "log/";
    std::filesystem::remove_all(log_folder);
    pid_t pid = spawn({r.mode}, r.terminal);
    ASSERT_TRUE(wait_until(
        [&] {
          if (r.terminal) drain_terminal(0);
          return listening(port);
        },
        20000));
    if (r.terminal) {
      close(master_);  // the terminal hangs up
    } else {
      ASSERT_EQ(kill(pid, SIGHUP), 0);
    }
    EXPECT_EQ(finish(pid), 0);
    EXPECT_FALSE(listening(port));
    std::string logs = logged_text(log_folder);
    EXPECT_NE(logs.find("Main server: stopped"), std::string::npos) << logs;
    if (!r.terminal) {
      std::string out;
      read_file(folder_.path() + "out.txt", out, "rb");
      EXPECT_EQ(out, std::string(stopped_cleanly_line) + "\n");
    }
    // The configuration was written back on the way out.
    EXPECT_NE(file_bytes(profile_ + "pl_server.conf").find("log_path="), std::string::npos);
  }
}

TEST_F(plserver_test, a_web_port_without_a_certificate_says_why_in_the_log) {
  uint16_t web = 0;
  int fd = listen_loopback(web);
  close(fd);
  uint16_t port =
      prepare_server("web_interface_enabled=on\nlog_level=1\nweb_server_port=" + std::to_string(web) + "\n");
  const std::string line = "Web-server: every connection will be closed: no certificate is set up";
  for (bool with_certificate : {false, true}) {
    if (with_certificate) {
      ASSERT_EQ(run({"-g"}), 0);
    }
    std::filesystem::remove_all(profile_ + "log/");
    pid_t pid = spawn({"-c"}, false);
    ASSERT_TRUE(wait_until([&] { return listening(port) && listening(web); }, 20000));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    std::string logs = logged_text(profile_ + "log/");
    EXPECT_EQ(logs.find(line) != std::string::npos, !with_certificate) << logs;
  }
}

// Another account that may write the profile folder may put links there in place of the server's files:
// a folder every account may write is refused before anything in it is made, one its group may write (or
// every account may add to, sticky) starts with a warning on stderr and in the log. Each line names the
// folder and the chmod that makes it the server account's alone.
TEST_F(plserver_test, a_profile_folder_other_accounts_may_write_is_refused_or_warned_of_with_its_fix) {
  const uint16_t port = prepare_server("log_level=1\n");
  const std::string quoted = "'" + profile_ + "'";
  struct row {
    const char* what;
    mode_t mode;
    bool starts;
    std::string said;
  } rows[] = {
      {"every account", 0777, false,
       "Error: every account may write the profile folder " + profile_ +
           " (mode 0777): another account could put a link there in place of a file the server writes. Make "
           "it the server account's alone: chmod go-w " +
           quoted},
      {"every account but the group", 0707, false,
       "Error: every account may write the profile folder " + profile_ +
           " (mode 0707): another account could put a link there in place of a file the server writes. Make "
           "it the server account's alone: chmod o-w " +
           quoted},
      {"its group", 0770, true,
       "Warning: the group of the profile folder " + profile_ +
           " may write it (mode 0770): its members could put a link there in place of a file the server "
           "writes. Unless they are meant to, make it the server account's alone: chmod g-w " +
           quoted},
      {"every account may add files", 01777, true,
       "Warning: every account may add files to the profile folder " + profile_ +
           " (mode 1777): another account could put a link there under the name of a file the server has yet "
           "to make. Make it the server account's alone: chmod go-w " +
           quoted},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(chmod(profile_.c_str(), r.mode), 0);
    std::filesystem::remove_all(profile_ + "log/");
    std::filesystem::remove(profile_ + "pl_server.lock");
    if (!r.starts) {
      std::string err;
      EXPECT_NE(run({"-c"}, nullptr, &err), 0);
      EXPECT_EQ(err, r.said + "\n");
      EXPECT_FALSE(std::filesystem::exists(profile_ + "pl_server.lock")) << "nothing is made in it";
      EXPECT_FALSE(std::filesystem::exists(profile_ + "log/")) << "nothing is made in it";
      continue;
    }
    pid_t pid = spawn({"-c"}, false);
    ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(file_bytes(folder_.path() + "err.txt"), r.said + "\n");
    const std::string logs = logged_text(profile_ + "log/");
    EXPECT_NE(logs.find(r.said), std::string::npos) << logs;
  }
  ASSERT_EQ(chmod(profile_.c_str(), 0700), 0);
  // The service is not installed on such a folder either.
  ASSERT_EQ(chmod(profile_.c_str(), 0777), 0);
  std::string err;
  EXPECT_NE(run({"-i"}, nullptr, &err), 0);
  EXPECT_NE(err.find("Error: the service is not installed: every account may write the profile folder " + profile_),
            std::string::npos)
      << err;
  EXPECT_FALSE(services().query(service_name).has_value());
  // Nor is the certificate and its private key written there, nor an op list imported into it.
  const std::vector<std::vector<std::string>> writers = {{"-g"}, {"-omissing.txt,NoRoom"}};
  for (const std::vector<std::string>& args : writers) {
    SCOPED_TRACE(args[0]);
    err.clear();
    EXPECT_EQ(run(args, nullptr, &err), 255);
    EXPECT_EQ(err, rows[0].said + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(profile_ + "cert.pem")) << "nothing is made in it";
  ASSERT_EQ(chmod(profile_.c_str(), 0700), 0);
}

// A log folder outside the profile is held to the profile folder's rule: one every account may write, or a
// link in its place, stops the start before anything is logged, with the reason and its fix; one its group
// may write, or every account may add to, is warned of on stderr and in the log.
TEST_F(plserver_test, a_log_folder_other_accounts_may_write_is_refused_or_warned_of_like_the_profile) {
  temp_folder outside;
  const std::string logs_at = outside.path() + "shared";
  const uint16_t port = prepare_server("log_level=1\nlog_path=" + logs_at + "\n");
  const std::string quoted = "'" + logs_at + "'";
  temp_folder his;
  struct row {
    const char* what;
    std::function<bool()> plant;
    bool starts;
    std::string said;
  } rows[] = {
      {"every account", [&] { return make_folders(logs_at) && chmod(logs_at.c_str(), 0777) == 0; }, false,
       "Error: every account may write the log folder " + logs_at +
           " (mode 0777): another account could put his own file or a link there in place of a log file. Make "
           "it the server account's alone: chmod go-w " +
           quoted},
      {"a link", [&] { return symlink(his.path().c_str(), logs_at.c_str()) == 0; }, false,
       "Error: the log folder " + logs_at +
           " is a symbolic link, which the server does not follow: name the folder it leads to"},
      {"its group", [&] { return make_folders(logs_at) && chmod(logs_at.c_str(), 0770) == 0; }, true,
       "Warning: the group of the log folder " + logs_at +
           " may write it (mode 0770): its members could put a file there in place of a log file. Unless they "
           "are meant to, make it the server account's alone: chmod g-w " +
           quoted},
      {"every account may add files", [&] { return make_folders(logs_at) && chmod(logs_at.c_str(), 01777) == 0; }, true,
       "Warning: every account may add files to the log folder " + logs_at +
           " (mode 1777): another account could put a file there under the name of a log file yet to be made. "
           "Make it the server account's alone: chmod go-w " +
           quoted},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(logs_at);
    std::filesystem::remove(profile_ + "pl_server.lock");
    ASSERT_TRUE(r.plant());
    if (!r.starts) {
      std::string err;
      EXPECT_NE(run({"-c"}, nullptr, &err), 0);
      EXPECT_EQ(err, r.said + "\n");
      EXPECT_FALSE(std::filesystem::exists(profile_ + "pl_server.lock")) << "the start stops before the lock";
      EXPECT_TRUE(std::filesystem::is_empty(his.path()));
      if (!is_symbolic_link(logs_at)) {
        EXPECT_TRUE(std::filesystem::is_empty(logs_at));
      }
      continue;
    }
    pid_t pid = spawn({"-c"}, false);
    ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(file_bytes(folder_.path() + "err.txt"), r.said + "\n");
    const std::string logs = logged_text(logs_at + "/");
    EXPECT_NE(logs.find(r.said), std::string::npos) << logs;
  }
  // The service is not installed with such a log folder either.
  std::filesystem::remove_all(logs_at);
  ASSERT_TRUE(rows[0].plant());
  std::string err;
  EXPECT_NE(run({"-i"}, nullptr, &err), 0);
  EXPECT_NE(err.find("Error: the service is not installed: every account may write the log folder " + logs_at),
            std::string::npos)
      << err;
  EXPECT_FALSE(services().query(service_name).has_value());
}

// A log file someone else put in the log folder, or left open to other accounts, gets none of the server's
// lines (which name users and their addresses); the server says so once on stderr, and a link in place of
// the main log loses nothing it points at.
TEST_F(plserver_test, a_log_file_not_the_servers_alone_gets_no_line_and_is_named_once) {
  const uint16_t port = prepare_server("log_level=2\nrotate_logs=off\n");
  const std::string log_folder = profile_ + "log";
  const std::string log_file = log_folder + "/vovorezavoziv.log";
  temp_folder elsewhere;
  struct row {
    const char* what;
    std::function<bool()> plant;
    std::string said;
    std::string kept;  // the path that must hold "planted\n" still
  } rows[] = {
      {"ours at 0666", [&] { return write_text_file(log_file, "planted\n") && chmod(log_file.c_str(), 0666) == 0; },
       "Error: the log file \"" + log_file + "\" may be written by other accounts (mode 0666): chmod go-w it",
       log_file},
      {"a link",
       [&] {
         return write_text_file(elsewhere.file("his"), "planted\n") &&
                symlink(elsewhere.file("his").c_str(), log_file.c_str()) == 0;
       },
       "Error: the log file \"" + log_file + "\" is a symbolic link, which the server does not follow",
       elsewhere.file("his")},
      {"another account's at 0666",
       [&] {
         return write_text_file(log_file, "planted\n") && chmod(log_file.c_str(), 0666) == 0 &&
                chown(log_file.c_str(), other_account, other_account) == 0;
       },
       "Error: the log file \"" + log_file + "\" belongs to another account (uid " + std::to_string(other_account) +
           ")",
       log_file},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (std::string(r.what) == "another account's at 0666" && geteuid() != 0) {
      std::printf("skipped: \"%s\" needs root to hand a file to another account\n", r.what);
      continue;
    }
    std::filesystem::remove_all(log_folder);
    ASSERT_TRUE(make_folders(log_folder, 0700));
    ASSERT_TRUE(r.plant());
    pid_t pid = spawn({"-c"}, false);
    ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
    // Connections are logged at this level: lines that would name their addresses.
    for (int i = 0; i < 3; ++i) close(connect_loopback(port));
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0);
    const std::string err = file_bytes(folder_.path() + "err.txt");
    EXPECT_EQ(occurrences(err, r.said), 1u) << err;
    EXPECT_EQ(file_bytes(r.kept), "planted\n");
  }
}

// Another account that may write the profile folder could put a link in place of the lock file, to have
// the server write its pid into any file this account may write: the start is refused with the reason, and
// nothing is written through the link.
TEST_F(plserver_test, a_lock_file_that_is_a_link_is_refused_and_nothing_is_written_through_it) {
  prepare_server();
  temp_folder elsewhere;  // a folder of the other account's choosing
  const std::string target = elsewhere.file("precious");
  ASSERT_TRUE(write_text_file(target, "keep me\n"));
  ASSERT_EQ(symlink(target.c_str(), (profile_ + "pl_server.lock").c_str()), 0);
  std::string err;
  EXPECT_NE(run({"-c"}, nullptr, &err), 0);
  EXPECT_EQ(err, "Error: cannot lock the profile folder " + profile_ +
                     ": its lock file pl_server.lock is a symbolic link, which the server does not follow\n");
  EXPECT_EQ(file_bytes(target), "keep me\n");
}

// Files that hold a secret or a copy of one are owner-only whatever the umask; a settings file other
// accounts can change is named in the log.
TEST_F(plserver_test, files_with_secrets_are_owner_only_and_a_loose_configuration_is_named) {
  scoped_umask loose(022);  // the program inherits it
  uint16_t port = prepare_server(
      "remote_control_enabled=on\nremote_control_login=admin\nremote_control_password=pw-1\nlog_level=1\n"
      "web_interface_enabled=maybe\nrooms_available=R1\n");
  ASSERT_EQ(system(("mkdir -p '" + profile_ + "R1'").c_str()), 0);
  ASSERT_TRUE(write_text_file(profile_ + "R1/pl_room.conf", "room_password=open\nline_breaks_count=50\n"));
  const std::string config = profile_ + "pl_server.conf";

  struct made_file {
    const char* event;
    std::string path;
  };
  const std::vector<made_file> after_certificate = {
      {"certificate made", profile_ + "cert.pem"},
      {"pass phrase stored", config},
  };
  ASSERT_EQ(run({"-g"}), 0);
  for (const made_file& f : after_certificate) EXPECT_EQ(file_mode(f.path), 0600) << f.event << ": " << f.path;

  ASSERT_EQ(chmod(config.c_str(), 0666), 0);
  pid_t pid = spawn({"-c"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
  const std::vector<made_file> after_start = {
      {"rejected setting kept aside", config + ".bak"},
      {"rejected room setting kept aside", profile_ + "R1/pl_room.conf.bak"},
      {"settings narrowed at the save", config},
  };
  for (const made_file& f : after_start) EXPECT_EQ(file_mode(f.path), 0600) << f.event << ": " << f.path;
  std::string logs = logged_text(profile_ + "log/");
  EXPECT_NE(logs.find("Settings: \"" + config + "\" (mode 0666, owner uid "), std::string::npos) << logs;
}

TEST_F(plserver_test, a_remote_console_logs_in_over_tls_to_the_running_program) {
  uint16_t port = prepare_server(
      "remote_control_enabled=on\nremote_control_login=admin\nremote_control_password=pw-1\nlog_level=2\n");
  ASSERT_EQ(run({"-g"}), 0);
  pid_t pid = spawn({"-c"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
  test_console console;
  packet reply;
  ASSERT_TRUE(console.log_in(port, 3, "admin", "pw-1", reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
  std::string logs = logged_text(profile_ + "log/");
  EXPECT_NE(logs.find("is authenticated for 'full, remote' access type"), std::string::npos);
  EXPECT_EQ(logs.find("pw-1"), std::string::npos);
}

// A connection from `source` (network order, a loopback address) to the port, closed once the server
// has closed it or after a tenth of a second: a browser's reload, from an address the server does not list.
void touch_port(uint32_t source, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = source;
  sockaddr_in remote = loopback_address(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 || errno == EINPROGRESS)) {
    pollfd p{fd, POLLRDHUP, 0};
    ::poll(&p, 1, 100);
  }
  ::close(fd);
}

// The status line an HTTPS request from 127.0.0.1 to the port is answered with; empty when none comes.
std::string https_status_line(uint16_t port) {
  std::string line;
  int fd = connect_loopback(port);
  if (fd < 0) return line;
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1 &&
      SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
    char buffer[4096];
    std::string answer;
    int n = 0;
    while (answer.find("\r\n") == std::string::npos && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
    line = answer.substr(0, answer.find("\r\n"));
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
  return line;
}

// The web port moved back and forth, the web administration turned off and on, and a room's own port
// moved, 200 times each, while connections keep arriving at the web port from addresses the server does
// not list: every commit is answered, and afterwards the program still takes consoles and web
// connections, and stops on SIGTERM.
TEST_F(plserver_test, port_commits_while_web_connections_arrive_are_all_answered) {
  uint16_t web[2] = {};
  uint16_t room[2] = {};
  for (uint16_t* port : {&web[0], &web[1], &room[0], &room[1]}) {
    ::close(listen_loopback(*port));
  }
  uint16_t port = prepare_server(
      "remote_control_enabled=on\nremote_control_login=admin\nremote_control_password=pw-1\n"
      "rooms_available=Lobby\nlog_level=1\nconsole_log_level=0\nweb_interface_enabled=on\n"
      "web_server_port=" +
      std::to_string(web[0]) + "\n");
  ASSERT_EQ(run({"-g"}), 0);
  pid_t pid = spawn({"-c"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port) && listening(web[0]); }, 20000));
  test_console console;
  packet reply;
  ASSERT_TRUE(console.log_in(port, 3, "admin", "pw-1", reply));
  ASSERT_EQ(reply.get_field(1).get_u8(), 0);

  auto commit = [&](const std::string& room_name, const std::vector<std::pair<std::string, std::string>>& values) {
    packet p(118);
    p.add(1, room_name);
    p.add(2, static_cast<uint32_t>(values.size()));
    int32_t f = 3;
    for (const auto& [key, value] : values) {
      p.add(f++, key);
      p.add(f++, value);
    }
    packet answer;
    if (!console.send(p) || !console.wait_for(119, answer, 10000)) return std::string("no answer");
    return answer.get_field(0).get_u32() == 0 ? std::string()
                                              : "answered " + std::to_string(answer.get_field(0).get_u32());
  };
  ASSERT_EQ(commit("Lobby", {{"override_room_port", "on"}, {"room_port", std::to_string(room[1])}}), "");
  // Every connection from an address of its own (127.1.0.1 onwards): none is refused as a flood, so each
  // one reaches the web server, which asks whether its address is listed.
  std::atomic<bool> done{false};
  std::atomic<uint32_t> next_address{0};
  std::vector<std::thread> browsers;
  auto stop_browsers = [&] {
    done = true;
    for (std::thread& t : browsers)
      if (t.joinable()) t.join();
  };
  struct joined {
    std::function<void()> stop;
    ~joined() { stop(); }
  } joiner{stop_browsers};
  for (int k = 0; k < 2; ++k) {
    browsers.emplace_back([&] {
      while (!done.load()) {
        uint32_t n = next_address.fetch_add(1);
        uint32_t host = (127u << 24) | ((1 + (n / 64516) % 200) << 16) | ((n / 254 % 254 + 1) << 8) | (n % 254 + 1);
        touch_port(htonl(host), web[n % 2]);
      }
    });
  }
  struct row {
    const char* room;
    const char* key;
    std::string values[2];
  } rows[] = {
      {"", "web_server_port", {std::to_string(web[1]), std::to_string(web[0])}},
      {"", "web_interface_enabled", {"off", "on"}},
      {"Lobby", "room_port", {std::to_string(room[0]), std::to_string(room[1])}},
  };
  std::string failure;
  for (const row& r : rows) {
    for (int i = 0; i < 200 && failure.empty(); ++i) {
      failure = commit(r.room, {{r.key, r.values[i % 2]}});
      EXPECT_EQ(failure, "") << r.key << ", commit " << i;
    }
  }
  stop_browsers();
  ASSERT_EQ(failure, "") << "the server stopped answering: it is killed";
  EXPECT_GT(next_address.load(), 1000u) << "connections arrived all along";

  // It still serves: a new console logs in, and the web port (back where it started) answers a page.
  test_console second;
  ASSERT_TRUE(second.log_in(port, 3, "admin", "pw-1", reply));
  EXPECT_EQ(reply.get_field(1).get_u8(), 0);
  EXPECT_EQ(https_status_line(web[0]).substr(0, 9), "HTTP/1.1 ");
  EXPECT_TRUE(listening(room[1]));
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
}

TEST_F(plserver_test, a_configuration_that_cannot_be_read_stops_the_start) {
  uint16_t port = prepare_server();
  std::string config = profile_ + "pl_server.conf";
  ASSERT_EQ(unlink(config.c_str()), 0);
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  for (const char* mode : {"-c", "-d"}) {
    std::string err;
    EXPECT_NE(run({mode}, nullptr, &err), 0) << mode;
    EXPECT_EQ(err, "Error: cannot read the configuration file " + config + ": it is a folder\n") << mode;
    EXPECT_FALSE(listening(port));
  }
  rmdir(config.c_str());
  if (geteuid() != 0) {  // root reads any file
    ASSERT_TRUE(write_text_file(config, "server_port=" + std::to_string(port) + "\n"));
    ASSERT_EQ(chmod(config.c_str(), 0), 0);
    std::string err;
    EXPECT_NE(run({"-c"}, nullptr, &err), 0);
    EXPECT_NE(err.find("Error: cannot read the configuration file " + config + ": "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// A damaged configuration must not start a server on every address: the start stops with one line on
// stderr and in the log the file asks for, and the file stays as it was for its owner to mend.
TEST_F(plserver_test, a_damaged_configuration_stops_the_start_with_one_line) {
  uint16_t port = prepare_server();
  std::string config = profile_ + "pl_server.conf";
  const std::string good = file_bytes(config) + "log_level=1\nconsole_log_level=7\n";
  std::string random_bytes;
  std::mt19937 random(7);
  for (int i = 0; i < 600; ++i) random_bytes += static_cast<char>(random() & 0xff);
  struct row {
    const char* name;
    std::string text;
    const char* reason;
    bool logged;  // the readable lines still ask for a log
  } rows[] = {
      {"random bytes", random_bytes, "line ", false},
      {"cut short in a key", good + "# ports\nweb_server_po", "is neither a setting", true},
      {"NUL in a line", good + "server_port_range=6000-7000\nmotd=a" + std::string(1, '\0') + "b\n", "NUL", true},
      {"interface out of range", good + "interface=127.0.0.999\n", "interface=\"127.0.0.999\" is not an IPv4", true},
      {"interface of words", good + "interface=a.b.c.d\n", "interface=\"a.b.c.d\" is not an IPv4", true},
      {"interface cut short", good + "interface=127.0.", "interface=\"127.0.\" is not an IPv4", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(profile_ + "log/");
    ASSERT_TRUE(write_text_file(config, r.text));
    std::string err;
    EXPECT_NE(run({"-c"}, nullptr, &err), 0);
    EXPECT_EQ(err.rfind("Error: the configuration file " + config + " is damaged (", 0), 0u) << err;
    EXPECT_NE(err.find(r.reason), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(listening(port));
    EXPECT_EQ(file_bytes(config), r.text);
    if (r.logged) {
      std::string logs = logged_text(profile_ + "log/");
      EXPECT_NE(logs.find(err.substr(0, err.size() - 1)), std::string::npos) << logs;
    }
  }
  // The daemon refuses the same way.
  std::string err;
  EXPECT_NE(run({"-d"}, nullptr, &err), 0);
  EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
  // Mended, the same file starts the server.
  ASSERT_TRUE(write_text_file(config, good + "interface=127.0.0.1\n"));
  pid_t pid = spawn({"-c"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
}

TEST_F(plserver_test, a_missing_or_empty_configuration_starts_on_defaults_and_says_so) {
  prepare_server();
  std::string config = profile_ + "pl_server.conf";
  struct row {
    bool present;
    const char* said;
  } rows[] = {{false, "does not exist"}, {true, "is empty"}};
  for (const row& r : rows) {
    unlink(config.c_str());
    if (r.present) {
      ASSERT_TRUE(write_text_file(config, ""));
    }
    std::string notice = "Warning: the configuration file " + config + " " + r.said + "; running on built-in defaults";
    pid_t pid = spawn({"-c"}, false);
    // On stderr before the start, and in the log (the console's, with the defaults) once it runs.
    EXPECT_TRUE(
        wait_until([&] { return file_bytes(folder_.path() + "out.txt").find(notice) != std::string::npos; }, 20000))
        << file_bytes(folder_.path() + "out.txt");
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0) << r.said;
    EXPECT_EQ(file_bytes(folder_.path() + "err.txt"), notice + "\n");
  }
}

TEST_F(plserver_test, daemon_runs_until_its_window_gets_the_quit_message_and_refuses_a_second) {
  uint16_t port = prepare_server();
  pid_t pid = spawn({"-d"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
  ASSERT_TRUE(window_exists(daemon_window_class, daemon_window_title));

  std::string err;
  EXPECT_NE(run({"-d"}, nullptr, &err), 0);
  EXPECT_NE(err.find("already running"), std::string::npos) << err;
  // Another process on the same profile would corrupt its files, whatever its mode.
  EXPECT_NE(run({"-c"}, nullptr, &err), 0);
  EXPECT_NE(err.find("profile"), std::string::npos) << err;

  EXPECT_TRUE(post_quit(daemon_window_class, daemon_window_title));
  EXPECT_EQ(finish(pid), 0);
  EXPECT_FALSE(listening(port));
  EXPECT_FALSE(window_exists(daemon_window_class, daemon_window_title));
}

// ---------------------------------------------------------------- chat clients before they are verified

struct login_limit_case {
  const char* name;
  std::string settings;  // more lines of pl_server.conf
  int clients;           // how many stop on the login road, each from its own place
  int per_address;       // of them from one loopback address 127.1.x.y
  bool partial_frame;    // after LOGIN each sends the start of a 2 MiB frame
  bool closed_by_deadline;
};

class plserver_login_test : public plserver_test, public ::testing::WithParamInterface<login_limit_case> {
 protected:
  static central_standin_script demo_script() {
    central_standin_script script;
    script.any_room = true;
    script.plain_user_answers = true;
    return script;
  }

  // The program on a profile whose room "Lobby" starts at launch and signs on at the stand-in; the chat port.
  uint16_t start_with_room(const std::string& settings) {
    EXPECT_TRUE(standin_.start());
    uint16_t port = prepare_server("auth_server=127.0.0.1\nauth_port=" + std::to_string(standin_.auth_port()) +
                                   "\nrooms_available=Lobby\nrooms_active=Lobby\nlog_level=2\n" + settings);
    EXPECT_EQ(system(("mkdir -p '" + profile_ + "Lobby'").c_str()), 0);
    config_file2 room;
    room.open(profile_ + "Lobby/pl_room.conf", false);
    EXPECT_TRUE(room.set_secret("logon_password", "room-pw"));
    room.save();
    pid_ = spawn({"-c"}, false);
    EXPECT_TRUE(wait_until([&] { return listening(port); }, 20000));
    return port;
  }

  // A new user from `address` logs in and joins the Lobby.
  static bool user_joins(uint16_t port, const std::string& nick, uint32_t address, int timeout_ms = 5000) {
    pl10_client user;
    if (!user.connect(port, 0, address)) return false;
    pl10_login_options login;
    login.room = "Lobby";
    login.nick = nick;
    return user.log_in(login, pl10_client_claims{}, std::string(), timeout_ms) &&
           user.wait_for(MESSAGE_JOINED, timeout_ms).has_value();
  }

  // Once the room is signed on, a user joins; false when none could within 30 s.
  bool room_ready(uint16_t port) {
    for (int attempt = 0; attempt < 60; ++attempt) {
      if (user_joins(port, "early" + std::to_string(attempt), loopback_from(0, 2, attempt + 1), 2000)) return true;
      sleep_ms(500);
    }
    return false;
  }

  static uint32_t loopback_from(int b, int c, int d) {
    return htonl(0x7F000000u | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
                 static_cast<uint32_t>(d));
  }

  size_t resident_kb() const {
    std::string status;
    if (read_file("/proc/" + std::to_string(pid_) + "/status", status, "rb") < 0) return 0;
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::strtoul(status.c_str() + at + 6, nullptr, 10);
  }

  central_standin standin_{demo_script()};
  pid_t pid_ = -1;
};

TEST_P(plserver_login_test, clients_that_stop_on_the_login_road_are_bounded) {
  const login_limit_case& c = GetParam();
  uint16_t port = start_with_room(c.settings);
  ASSERT_TRUE(room_ready(port));
  size_t resident_before = resident_kb();

  std::vector<std::unique_ptr<pl10_client>> stopped;
  uint32_t total = stream_framer::max_payload + pl10_marker_length + 4;
  std::string frame_start = std::string(pl10_marker, pl10_marker_length) +
                            std::string{static_cast<char>(total), static_cast<char>(total >> 8),
                                        static_cast<char>(total >> 16), static_cast<char>(total >> 24)} +
                            std::string(1024 * 1024, 'p');
  for (int k = 0; k < c.clients; ++k) {
    int place = k / c.per_address;
    auto client = std::make_unique<pl10_client>();
    ASSERT_TRUE(client->connect(port, 0, loopback_from(1, place / 250, place % 250 + 1))) << k;
    pl10_login_options login;
    login.room = "Lobby";
    login.nick = "stopped" + std::to_string(k);
    ASSERT_TRUE(client->send(make_login(login))) << k;
    stopped.push_back(std::move(client));
  }
  // Each got the key of its connection: LOGIN was taken. Keep-alives are answered as they come.
  for (auto& client : stopped) ASSERT_TRUE(client->wait_for(MESSAGE_SERVER_KEY, 10000).has_value());
  if (c.partial_frame) {
    for (auto& client : stopped) client->send_raw(frame_start);  // refused at once: the send may fail
  }

  EXPECT_TRUE(user_joins(port, "newcomer", loopback_from(0, 3, 1))) << "a new user still logs in";
  if (c.partial_frame) {
    size_t grown_kb = resident_kb() - std::min(resident_kb(), resident_before);
    EXPECT_LT(grown_kb * 1024, pls_server::max_login_bytes) << "the server grew by " << grown_kb << " KB";
  }
  if (c.closed_by_deadline) {
    for (auto& client : stopped) {
      bool closed = false;
      for (int waited = 0; waited < 100 && !closed; ++waited) {
        while (client->receive(0)) {
        }
        closed = client->closed_by_server() || client->wait_closed(100);
      }
      EXPECT_TRUE(closed);
    }
  }
  kill(pid_, SIGTERM);
  EXPECT_EQ(finish(pid_), 0);
  std::string logs = logged_text(profile_ + "log/");
  if (c.closed_by_deadline) {
    EXPECT_NE(logs.find("not logged in within 2 s"), std::string::npos);
  }
  if (c.partial_frame) {
    EXPECT_NE(logs.find("a frame longer than the login messages"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, plserver_login_test,
    ::testing::Values(login_limit_case{"login_only_clients_answering_keep_alives", "login_timeout=2\n", 5, 5, false,
                                       true},
                      login_limit_case{"a_thousand_from_many_addresses", "", 1000, 4, false, false},
                      login_limit_case{"partial_2_mib_frames_after_login", "", 100, 1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace pls
