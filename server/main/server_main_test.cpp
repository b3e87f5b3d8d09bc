/*
 * Tests the server program at two levels: direct calls to the identity parsing and reading
 * functions, then whole runs of the built program as a child process. Each program test gets its
 * own temporary folder, and the child's environment points its data folders, registry and services
 * there. A test that needs a listening server writes the configuration and identity first, starts
 * the child, polls its port until it answers, then stops it and checks the exit code. Children are
 * recorded when started and dropped once waited for, so teardown kills only those a test left
 * behind.
 */
#include "server/main/server_main.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/net_testutil.h"
#include "engine/utils.h"
#include "platform/folders.h"
#include "platform/message_window.h"
#include "platform/registry.h"
#include "platform/testutil.h"
#include "server/main/identity_testutil.h"

namespace {

// Exactly 32 characters, the one length an identity may decipher to; the bad-file rows cut it to
// 31 and extend it to 33.
const std::string id_text = "0123456789ABCDEF0011223344556677";

// ---------------------------------------------------------------- identity

TEST(server_id, hex_pairs_in_either_case) {
  // "7z" gives 0x07, not 0x70: a digit is shifted up only when a second one follows. "\x80" "1" is
  // split in two because a hexadecimal escape would otherwise swallow the 1; its first byte is
  // negative where char is signed, so it also covers a digit test on negative values.
  struct row {
    const char* text;
    uint8_t value;
  } rows[] = {
      {"1A", 0x1A}, {"1a", 0x1A}, {"a1", 0xA1}, {"ff", 0xFF}, {"00", 0x00},
      {"F", 0x0F},  // one character is all there is
      {"0G", 0x00}, {"G0", 0x00}, {"7z", 0x07}, {"\x80" "1", 0x00}, {"", 0x00},
      {"123", 0x12},  // at most two characters
  };
  for (const row& r : rows) EXPECT_EQ(parse_hex_byte(r.text), r.value) << "\"" << r.text << "\"";
}

// The pair "01" must land in the top byte, so "01234567" becomes 0x01234567; the opposite byte
// order would give 0x67452301.
TEST(server_id, words_are_read_most_significant_pair_first) {
  uint32_t id[4] = {};
  parse_server_id(id_text, id);
  EXPECT_EQ(id[0], 0x01234567u);
  EXPECT_EQ(id[1], 0x89ABCDEFu);
  EXPECT_EQ(id[2], 0x00112233u);
  EXPECT_EQ(id[3], 0x44556677u);
  uint32_t lower[4] = {};
  // Letters occur only in the second group, "89ABCDEF", so word 1 is the one where the change of
  // case matters.
  parse_server_id(to_lower_ascii(id_text), lower);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lower[i], id[i]) << "word " << i;
}

class identity_file_test : public ::testing::Test {
 protected:
  // Plain concatenation: the temporary folder's path has to end in "/".
  std::string path() { return folder_.path() + identity_file_name; }
  temp_folder folder_;
};

TEST_F(identity_file_test, a_file_made_with_the_private_key_reads_back) {
  ASSERT_TRUE(write_identity_file(folder_.path(), id_text));
  std::string text;
  std::string error;
  EXPECT_TRUE(read_installation_identity(folder_.path(), text, error)) << error;
  EXPECT_EQ(text, id_text);
}

TEST_F(identity_file_test, bad_files_are_refused_with_a_reason) {
  std::string good = make_identity_file_bytes(id_text);
  ASSERT_FALSE(good.empty());
  // The length stays the same and one byte changes (XOR with a non-zero value always alters it),
  // so this row is refused for its content and not for its size.
  std::string tampered = good;
  tampered[10] = static_cast<char>(tampered[10] ^ 0x55);
  struct row {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no file
  } rows[] = {
      {"missing", std::nullopt},
      {"empty", std::string()},
      {"four_bytes", good.substr(0, 4)},
      {"cut_block", good.substr(0, good.size() - 1)},
      {"31_characters", make_identity_file_bytes(id_text.substr(0, 31))},
      {"33_characters", make_identity_file_bytes(id_text + "8")},
      {"tampered", tampered},
  };
  for (const row& r : rows) {
    // Removes the previous row's file, so the row without bytes finds none wherever it stands in
    // the table.
    unlink(path().c_str());
    if (r.bytes) {
      ASSERT_TRUE(write_text_file(path(), *r.bytes));
    }
    // Starts non-empty so that the check below proves a failed read clears the caller's string.
    std::string text = "stale";
    std::string error;
    EXPECT_FALSE(read_installation_identity(folder_.path(), text, error)) << r.name;
    EXPECT_FALSE(error.empty()) << r.name;
    EXPECT_TRUE(text.empty()) << r.name;
  }
  std::string text;
  std::string error;
  EXPECT_FALSE(read_installation_identity("", text, error));
}

// ---------------------------------------------------------------- the program

// The program is built beside this test.
std::string plserver_path() { return program_folder() + "plserver"; }

// A temporary world for the program: its per-user and machine-wide folders, registry and services.
class plserver_test : public ::testing::Test {
 protected:
  // These paths must match what the child derives from the environment set in spawn: the "local"
  // and "common" folders, each followed by the product folder. They are only names here; nothing
  // is created yet.
  void SetUp() override {
    profile_ = folder_.path() + "local/Pelorin Server/";
    common_ = folder_.path() + "common/Pelorin Server/";
  }
  // An ASSERT that fails returns from the test early and can leave a server running. run and
  // finish take their pids off the list, so a number the system may have reused is not signalled
  // here.
  void TearDown() override {
    for (pid_t pid : children_) kill_child(pid);
  }

  // Runs the program to its end; stdout and stderr are captured.
  int run(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    pid_t pid = spawn(args, false);
    std::optional<int> status = wait_child(pid, 30000);
    // spawn appends, so the last entry is this run's child; a daemon started earlier by the same
    // test stays listed.
    children_.pop_back();
    EXPECT_TRUE(status.has_value());
    if (out) read_file(folder_.path() + "out.txt", *out, "rb");
    if (err) read_file(folder_.path() + "err.txt", *err, "rb");
    // Real exit codes lie between 0 and 255 (a program returning -1 shows as 255), so -1000 cannot
    // be mistaken for one.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1000;
  }

  // Starts the program; with a terminal, its standard streams are a pseudo-terminal held in master_.
  pid_t spawn(const std::vector<std::string>& args, bool terminal) {
    std::vector<std::string> all = {plserver_path()};
    all.insert(all.end(), args.begin(), args.end());
    std::string base = folder_.path();
    // forkpty already makes the new terminal the child's three standard streams, which is why the
    // redirection below is for the other case only.
    pid_t pid = terminal ? forkpty(&master_, nullptr, nullptr, nullptr) : fork();
    if (pid == 0) {
      // Set after the fork, so the test process keeps its own environment.
      setenv("PLS_LOCAL_APPDATA", (base + "local").c_str(), 1);
      setenv("PLS_COMMON_APPDATA", (base + "common").c_str(), 1);
      setenv("PLS_REGISTRY_DIR", (base + "registry").c_str(), 1);
      setenv("PLS_SERVICE_DIR", (base + "services").c_str(), 1);
      if (chdir(base.c_str()) != 0) _exit(126);
      if (!terminal) {
        int in = open("/dev/null", O_RDONLY);
        int out = open((base + "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((base + "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
      }
      // execv needs a null-terminated array of writable strings; the pointers borrow from `all`,
      // which lives until the program image is replaced.
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process.
      _exit(127);
    }
    children_.push_back(pid);
    return pid;
  }

  // The global configuration for a run: a fixed free port, no probing.
  uint16_t prepare_server(const std::string& extra = "") {
    // Listening with port 0 lets the system choose a free number; the socket is closed at once so
    // the program can bind it.
    uint16_t port = 0;
    int fd = listen_loopback(port);
    close(fd);
    EXPECT_EQ(system(("mkdir -p '" + profile_ + "' '" + common_ + "'").c_str()), 0);
    EXPECT_TRUE(write_text_file(profile_ + "pl_server.conf", "server_port=" + std::to_string(port) +
                                                                  "\nserver_port_probing=off\ninterface=127.0.0.1\n" +
                                                                  extra));
    // The identity belongs in the machine-wide folder, while the configuration above is in the
    // per-user one.
    EXPECT_TRUE(write_identity_file(common_, id_text));
    return port;
  }

  // Makes a real connection and drops it, so every probe is a short-lived client to the server.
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
    // Waits up to timeout_ms for the first output, then takes only what is ready. A closed
    // terminal also wakes poll; the failing read then ends the loop.
    while (poll(&p, 1, timeout_ms) > 0) {
      if (read(master_, buffer, sizeof buffer) <= 0) break;
      timeout_ms = 0;
    }
  }

  int finish(pid_t pid, int timeout_ms = 20000) {
    std::optional<int> status = wait_child(pid, timeout_ms);
    // Erased by value, since other children may have been started after this one.
    std::erase(children_, pid);
    if (!status) return -1000;
    // A death by signal is kept apart from exit codes and the timeout: SIGKILL (9) gives -2009.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -2000 - WTERMSIG(*status);
  }

  temp_folder folder_;
  std::string profile_;
  std::string common_;
  std::vector<pid_t> children_;
  int master_ = -1;
};

TEST_F(plserver_test, help_prints_the_usage) {
  for (const char* flag : {"-h", "--help", "-?"}) {
    std::string out;
    EXPECT_EQ(run({flag}, &out), 0) << flag;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind("Pelorin Advanced Server 5.0.341\n", 0), 0u) << out;
    EXPECT_NE(out.find("Usage:\n\n-? [-h, --help] - show this message\n"), std::string::npos);
    EXPECT_NE(out.find("<file.conf> - override pl_server.conf configuration file (daemon and console modes only)"),
              std::string::npos);
    EXPECT_NE(out.find("-o<file,roomname> - import oplist file into existing room\n"), std::string::npos);
  }
}

// Nothing is prepared: the program has to create the profile folder and the configuration file
// itself, and needs no identity for this action.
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
}

TEST_F(plserver_test, a_configuration_file_named_on_the_command_line_moves_the_profile) {
  std::string other = folder_.path() + "elsewhere/";
  ASSERT_EQ(system(("mkdir -p '" + other + "'").c_str()), 0);
  ASSERT_TRUE(write_text_file(other + "my.conf", "# kept\nlog_level=1\n"));
  ASSERT_EQ(run({"-c", other + "my.conf", "-g"}), 0);
  std::string config;
  read_file(other + "my.conf", config, "rb");
  // The new setting must be added after the existing lines, leaving comments and values as they
  // were.
  EXPECT_EQ(config.rfind("# kept\nlog_level=1\n", 0), 0u) << config;
  EXPECT_NE(config.find("SSL_certificate_param="), std::string::npos);
  std::string certificate;
  EXPECT_GT(read_file(other + "cert.pem", certificate, "rb"), 0);
}

// No identity file is written here, so the three server modes stop at reading it. The -o value
// must be attached to the flag: a separate "file,room" counts as missing, and "-ofile" has a value
// but no comma.
TEST_F(plserver_test, failures_exit_non_zero_with_one_line) {
  struct row {
    std::vector<std::string> args;
    const char* expected;  // in stdout or stderr
  } rows[] = {
      {{"-c"}, "pl_server.dat"},
      {{"-d"}, "pl_server.dat"},
      {{}, "pl_server.dat"},
      {{"-u"}, "Error: failed to uninstall the service\n"},
      {{"--start"}, "Error: failed to start the service\n"},
      {{"-t"}, "Error: failed to stop the service\n"},
      {{"-a"}, "Error: failed to change service parameters\n"},
      {{"--noautostart"}, "Error: failed to change service parameters\n"},
      {{"-o"}, "Please specify oplist file and room name\n"},
      {{"-o", "file,room"}, "Please specify oplist file and room name\n"},
      {{"-ofile"}, "Valid parameters are: filename,roomname\n"},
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

TEST_F(plserver_test, install_stores_the_profile_folder_before_it_fails_without_the_wrapper) {
  std::string out;
  std::string err;
  EXPECT_NE(run({"-i"}, &out, &err), 0);
  EXPECT_EQ(out, "Installing Pelorin Chatroom Server service...\nStoring profile path \"" + profile_ +
                     "\" into registry.\n");
  EXPECT_EQ(err, "Error: failed to install the service\n");
  // The child had this variable, the test process does not; it must be set before the store is
  // created from the environment.
  scoped_env registry_dir("PLS_REGISTRY_DIR", folder_.path() + "registry");
  auto store = file_registry::from_environment();
  EXPECT_EQ(store->get_string(registry_root::machine, profile_registry_key, profile_registry_value), profile_);
}

TEST_F(plserver_test, service_mode_reads_the_identity_then_needs_the_wrapper) {
  // With an identity in place the run gets past the pl_server.dat error and reaches the service
  // layer.
  prepare_server();
  std::string err;
  EXPECT_NE(run({}, nullptr, &err), 0);
  EXPECT_NE(err.find("service wrapper"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(plserver_test, console_mode_listens_and_stops_on_escape) {
  uint16_t port = prepare_server();
  pid_t pid = spawn({"-c"}, true);
  // The terminal is drained on each try, because a program blocked on a full terminal might never
  // start listening.
  ASSERT_TRUE(wait_until([&] {
    drain_terminal(0);
    return listening(port);
  }, 20000));
  // Other keys do not stop it.
  ASSERT_EQ(write(master_, "x", 1), 1);
  drain_terminal(300);
  EXPECT_TRUE(listening(port));
  ASSERT_EQ(write(master_, "\x1b", 1), 1);
  int code = -1;
  // finish would wait without reading the terminal, so exit is polled in up to 100 steps of at
  // most 100 ms of waiting for output. Here -1 means still running and -2 killed by a signal.
  for (int i = 0; i < 100 && code == -1; ++i) {
    drain_terminal(100);
    std::optional<int> status = wait_child(pid, 0);
    if (status) {
      std::erase(children_, pid);
      code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -2;
    }
  }
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(listening(port));
  close(master_);
}

TEST_F(plserver_test, console_mode_stops_cleanly_on_sigterm_and_listens_on_the_web_port) {
  uint16_t web = 0;
  int fd = listen_loopback(web);
  close(fd);
  uint16_t port = prepare_server("web_interface_enabled=on\nweb_server_port=" + std::to_string(web) + "\n");
  pid_t pid = spawn({"-c"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port) && listening(web); }, 20000));
  // Exit code 0 shows that the signal is handled: its default action would end the process and
  // finish would return -2015.
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid), 0);
  EXPECT_FALSE(listening(port));
}

TEST_F(plserver_test, daemon_runs_until_its_window_gets_the_quit_message_and_refuses_a_second) {
  uint16_t port = prepare_server();
  pid_t pid = spawn({"-d"}, false);
  ASSERT_TRUE(wait_until([&] { return listening(port); }, 20000));
  // The window is how a running daemon is found and later told to quit, so the rest of the test
  // depends on it.
  ASSERT_TRUE(window_exists(daemon_window_class, daemon_window_title));

  std::string err;
  EXPECT_NE(run({"-d"}, nullptr, &err), 0);
  EXPECT_NE(err.find("already running"), std::string::npos) << err;
  // Another process on the same profile would corrupt its files, whatever its mode.
  EXPECT_NE(run({"-c"}, nullptr, &err), 0);
  // The daemon also holds the port, so the text is checked to show that the profile, not a failed
  // bind, caused the refusal.
  EXPECT_NE(err.find("profile"), std::string::npos) << err;

  EXPECT_TRUE(post_quit(daemon_window_class, daemon_window_title));
  EXPECT_EQ(finish(pid), 0);
  EXPECT_FALSE(listening(port));
  EXPECT_FALSE(window_exists(daemon_window_class, daemon_window_title));
}

}  // namespace
