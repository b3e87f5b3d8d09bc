#include "tests/console/live_server_testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "console/core/control_client_init.h"
#include "console/shell/registry_settings.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "platform/registry.h"

namespace pls::testing {

namespace {

// Real processes on a busy machine: generous, and only a safety net for conditions that are waited for.
constexpr int start_safety_ms = 60000;

// The harness's own waits look at files and processes, which cost little to ask often.
bool wait_harness(const std::function<bool()>& condition, int safety_ms) { return wait_real(condition, safety_ms, 10); }

// Steps back over count + 1 newlines, because the first one found is normally the one that ends
// the text. With count 1, "a\nb\nc\n" stops at the newline after b and gives "c\n"; without a
// final newline one line more comes back. Text with fewer lines is returned whole.
std::string last_lines(const std::string& text, size_t count = 60) {
  size_t at = text.size();
  for (size_t n = 0; n <= count && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

// key=value in a configuration file, other lines kept (as scripts/run's set_key does).
bool set_keys(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys) {
  config_file2 store;
  if (!store.open(path, false)) return false;
  for (const auto& [key, value] : keys)
    if (!store.set_value(key, value)) return false;
  store.save();
  // The outcome of save() is judged by the store's state: if it is still dirty afterwards, the
  // keys count as not written.
  return !store.dirty();
}

// A key of a file the server owns, read as the server's store reads it. Only read: a store opened on the
// file would write what it read back when it goes, over a save the server made in the meantime.
std::optional<std::string> key_of(const std::string& path, const std::string& key) {
  std::string text;
  config_values values;
  // An unreadable file and a missing key give the same answer, so a caller cannot tell them apart.
  if (!config_read_file(path, text, values)) return std::nullopt;
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// The condition is asked before the clock is read, so it runs at least once even with a limit of
// 0, and one that holds on the last try still counts. A slow condition can overrun the limit,
// since nothing interrupts it. The steady clock keeps changes of the system time out of it.
bool wait_real(const std::function<bool()>& condition, int safety_ms, int poll_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(safety_ms);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
}

// ---- child_program ----

child_program::~child_program() { kill_now(); }

// True means only that the fork worked. A program that could not be executed shows up later as
// exit code 127, and one whose standard files could not be opened as 126. status_ and group_ended_
// are not reset here, so an object serves one program.
bool child_program::start(const std::string& path, const setup& how) {
  out_path_ = how.out_path;
  err_path_ = how.err_path;
  // Everything the child needs is made here: the test process has threads (the console's), so between fork
  // and exec the child only calls what is safe there.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // A variable given in how.env replaces the inherited one instead of joining it; with two
    // entries of one name, which one the child sees would depend on how it searches.
    const bool replaced = std::any_of(how.env.begin(), how.env.end(), [&](const auto& v) { return v.first == name; });
    if (!replaced) env_text.push_back(entry);
  }
  for (const auto& [name, value] : how.env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of env_text, so that vector must not change from here
  // until the exec. The same holds for arg_text and argv below.
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text{path};
  arg_text.insert(arg_text.end(), how.args.begin(), how.args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps the writing end out of the other programs the harness starts. If one of
  // them inherited it, close_input() would not bring this child the end of its input.
  if (how.input_pipe && pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  // pid_ is left at -1, which the other methods take as never started.
  if (pid_ < 0) {
    if (how.input_pipe) {
      close(pipe_fds[0]);
      close(pipe_fds[1]);
    }
    return false;
  }
  if (pid_ == 0) {
    // A group of its own: the harness ends the program and whatever it started in one go.
    setpgid(0, 0);
    int in = how.input_pipe ? pipe_fds[0] : open("/dev/null", O_RDONLY);
    int out = how.output_fd >= 0 ? how.output_fd : open(how.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = how.output_fd >= 0 ? how.output_fd : open(how.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit, not exit: the child is a copy of the test process and must not run its exit handlers
    // or flush its buffered output a second time.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    // The copies made by dup2 do not carry the close-on-exec flag, so 0, 1 and 2 stay open in the
    // program while the original pipe ends close.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(path.c_str(), argv.data(), envp.data());
    // Reached only when execve failed, as it does not return otherwise.
    _exit(127);
  }
  // Also from this side, so a kill of the group cannot come before the child made it.
  setpgid(pid_, pid_);
  if (how.input_pipe) {
    // With the reading end held by the child alone, a write after the child has gone fails instead
    // of filling a pipe nobody reads.
    close(pipe_fds[0]);
    input_ = pipe_fds[1];
  }
  return true;
}

// Also does the reaping: a child's status can be collected only once, so it is kept in status_ and
// later calls answer from there.
bool child_program::running() {
  if (pid_ < 0 || status_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) status_ = status;
  return !status_;
}

std::optional<int> child_program::wait(int timeout_ms) {
  if (pid_ < 0) return std::nullopt;
  // The result is not needed, because status_ is filled exactly when running() has seen the end.
  // What comes back is the raw wait status: on Linux an exit with code 3 reads 768, and
  // exit_code() turns it into 3.
  wait_harness([&] { return !running(); }, timeout_ms);
  return status_;
}

// A program that has already ended gets no SIGTERM and its stored status is returned. Nothing
// comes back when it was never started or had to be killed, even though kill_now() then records a
// status.
std::optional<int> child_program::stop(int timeout_ms) {
  if (pid_ < 0) return std::nullopt;
  if (running()) {
    // The negative number addresses the whole process group, not just the program.
    kill(-pid_, SIGTERM);
    // This tests whether there is a status, not its value: a normal end with code 0 has status 0
    // and still counts as ended.
    if (!wait(timeout_ms)) {
      kill_now();
      return std::nullopt;
    }
  }
  // What the program may have left in its group.
  kill_now();
  return status_;
}

// May be called repeatedly and on an object that was never started: the input is closed in any
// case, but the group is signalled once at most.
void child_program::kill_now() {
  close_input();
  if (pid_ < 0 || group_ended_) return;
  kill(-pid_, SIGKILL);
  group_ended_ = true;
  // If running() has already reaped the program, a second waitpid would find no such child.
  // Otherwise this blocks, but briefly, as SIGKILL cannot be caught or ignored.
  if (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = status;
  }
}

bool child_program::write_line(const std::string& line) {
  if (input_ < 0) return false;
  const std::string all = line + "\n";
  size_t done = 0;
  while (done < all.size()) {
    // A pipe may take only part of the line, so the rest is sent from where it stopped: if 2 of
    // the 5 bytes of "quit\n" went out, the next write starts at offset 2 with 3 left. A vanished
    // reader gives an error here only while SIGPIPE is ignored, which the live_server constructor
    // arranges.
    ssize_t n = ::write(input_, all.data() + done, all.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void child_program::close_input() {
  if (input_ >= 0) close(input_);
  // Forgetting the number matters: a second close could hit an unrelated descriptor that was given
  // the same number since.
  input_ = -1;
}

std::string child_program::output() const { return file_bytes(out_path_); }
std::string child_program::errors() const { return file_bytes(err_path_); }

// An exit with code 0 gives 0, while an end by SIGKILL gives -1, because WIFEXITED is false for
// it.
int child_program::exit_code() const { return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }

// ---- chat_user ----

bool chat_user::wait_for_output(const std::string& text, int safety_ms) const {
  // The whole transcript is searched each time, so text that was printed before the call satisfies
  // the wait at once.
  return wait_harness([&] { return output().find(text) != std::string::npos; }, safety_ms);
}

bool chat_user::wait_joined(int safety_ms) const { return wait_for_output("USER_LIST", safety_ms); }

int chat_user::leave(int safety_ms) {
  // The result is ignored on purpose of the flow: a client that has already ended cannot take the
  // line, and the wait below then returns its exit code directly.
  program_->write_line("quit");
  program_->close_input();
  if (!program_->wait(safety_ms)) program_->kill_now();
  return program_->exit_code();
}

// On time-out the client is left running, unlike in leave(). An end by a signal gives -1 too.
int chat_user::wait_end(int safety_ms) { return program_->wait(safety_ms) ? program_->exit_code() : -1; }

// ---- live_server ----

live_server::live_server() {
  // A chat client that ended while a line was on its way must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // The folder names are appended directly, so this path has to end in a slash.
  const std::string base = temp_.path();
  auto set = [&](const char* name, const std::string& value) {
    // The settings are owned by this object, and programs started without an override inherit them
    // through environ.
    env_.push_back(std::make_unique<scoped_env>(name, value));
  };
  set("PLS_LOCAL_APPDATA", base + "user");
  set("PLS_COMMON_APPDATA", base + "machine");
  set("PLS_REGISTRY_DIR", base + "registry");
  set("PLS_SERVICE_DIR", base + "services");
  set("PLS_SERVICE_MANAGER", "files");
  set("XDG_CONFIG_HOME", base + "config");
  set("XDG_DATA_HOME", base + "xdg-data");
  set("PLS_WINDOW_NAMESPACE",
      "console-it-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  // Lies under the PLS_LOCAL_APPDATA set above, and the two must stay in step: the harness writes
  // and reads here the files that the programs look for there.
  data_ = base + "user/Pelorin Server/";
  std::error_code ec;
  for (const char* folder : {"user", "machine", "registry", "services", "config", "xdg-data", "out", "plctl"})
    std::filesystem::create_directories(base + folder, ec);
}

live_server::~live_server() {
  // Done in the body, before the members go, so the programs have ended by the time temp_ is
  // destroyed.
  stop_all();
  // Only after the server has stopped: with the reading end closed earlier, its writes would fail
  // instead of waiting.
  if (unread_output_ >= 0) close(unread_output_);
}

void live_server::stop_all() {
  if (server_) server_->stop();
  server_.reset();
  if (standin_) standin_->stop();
  standin_.reset();
}

std::string live_server::next_file(const std::string& stem) {
  return temp_.path() + "out/" + std::to_string(files_++) + "-" + stem;
}

// Sends input as one line, closes the pipe so the program sees the end of its input, and waits.
// The code stays -1 when the program did not start, ran out of time or died by a signal; in the
// last two cases the output so far is still returned.
command_result live_server::run(const std::string& path, const std::vector<std::string>& args, const std::string& input,
                                int safety_ms, const std::vector<std::pair<std::string, std::string>>& env) {
  const std::string stem = std::filesystem::path(path).filename().string();
  child_program program;
  child_program::setup how;
  how.args = args;
  how.env = env;
  how.out_path = next_file(stem + ".out");
  how.err_path = next_file(stem + ".err");
  how.input_pipe = true;
  command_result r;
  if (!program.start(path, how)) return r;
  if (!input.empty()) program.write_line(input);
  program.close_input();
  if (program.wait(safety_ms)) r.code = program.exit_code();
  // Ends whatever the program left in its group, so nothing there still writes to the files when
  // they are read.
  program.kill_now();
  r.out = program.output();
  r.err = program.errors();
  return r;
}

::testing::AssertionResult live_server::make_profile() {
  const std::string plugin = MIGRATE_PLUGIN_PATH;
  const std::string program_folder = std::filesystem::path(plugin).parent_path().string();
  // The installer's steps: the root configuration, then the installation identity.
  command_result created = run(INSTALLER_HOST_PATH, {plugin, "create_root_config", program_folder}, "", 60000);
  if (created.code != 0) return ::testing::AssertionFailure() << "create_root_config: " << created.err;
  command_result updated = run(INSTALLER_HOST_PATH, {plugin, "update_root_config"}, "", 60000);
  if (updated.code != 0) return ::testing::AssertionFailure() << "update_root_config: " << updated.err;
  const std::string conf = data_ + "pl_server.conf";
  // An exit code of 0 is not taken as proof; the file has to be there with content before it is
  // edited further down.
  if (file_bytes(conf).empty()) return ::testing::AssertionFailure() << "no " << conf;

  // The room with the room sample, listed as available and active, with a logon password of its own.
  std::error_code ec;
  // An error here is not looked at by itself: without the folder the copy below fails as well and
  // sets ec anew.
  std::filesystem::create_directories(data_ + "Lobby", ec);
  const std::string room_conf = data_ + "Lobby/pl_room.conf";
  std::filesystem::copy_file(program_folder + "/pl_room.conf.sample", room_conf, ec);
  if (ec) return ::testing::AssertionFailure() << "no room sample: " << ec.message();
  // copy_file brings the sample's permissions along, so they are narrowed to the owner before the
  // password goes in.
  chmod(room_conf.c_str(), 0600);
  command_result secret = run(SET_SECRET_PATH, {room_conf, "logon_password"}, "lobby-logon-1", 60000);
  if (secret.code != 0) return ::testing::AssertionFailure() << "set_secret: " << secret.err;
  // Comes after the password step, so a logon_password among the test's keys is the one written
  // last.
  if (!options_.lobby_keys.empty() && !set_keys(room_conf, options_.lobby_keys))
    return ::testing::AssertionFailure() << "cannot set the room's keys";

  // Chosen once per profile and kept in main_port_, which is why a restarted server is found on
  // the same port.
  main_port_ = free_server_port();
  if (main_port_ == 0) return ::testing::AssertionFailure() << "no free port";
  std::vector<std::pair<std::string, std::string>> keys = {
      {"rooms_available", "Lobby"},
      {"rooms_active", "Lobby"},
      {"auth_server", "127.0.0.1"},
      {"auth_port", std::to_string(auth_port_)},
      // Its own port on loopback only, never another one of the range: the console and the clients are
      // told this one.
      {"server_port", std::to_string(main_port_)},
      {"server_port_probing", "off"},
      {"interface", "127.0.0.1"},
  };
  if (options_.remote_control) {
    keys.push_back({"remote_control_enabled", "on"});
    keys.push_back({"remote_control_login", options_.remote_login});
    keys.push_back({"remote_control_password", options_.remote_password});
  }
  // The test's keys are applied last, after the defaults. server_port should not be among them:
  // main_port_ would keep its value, and the start-up check and the clients would use the wrong
  // port.
  keys.insert(keys.end(), options_.server_keys.begin(), options_.server_keys.end());
  if (!set_keys(conf, keys)) return ::testing::AssertionFailure() << "cannot write " << conf;

  // The certificate of the TLS sessions and the web port, as the first run makes it.
  command_result cert = run(PLSERVER_PATH, {"-g"}, "", 120000);
  if (cert.code != 0) return ::testing::AssertionFailure() << "plserver -g: " << cert.out << cert.err;

  if (options_.console_uses_standin) {
    // The same folder as PLS_REGISTRY_DIR, so these values are written where this test's programs
    // are told to look.
    file_registry settings(root() + "registry/user/", root() + "registry/machine/");
    settings.set_string(registry_root::user, registry_settings::key_path, central_server_host_value, "127.0.0.1");
    settings.set_dword(registry_root::user, registry_settings::key_path, central_server_port_value, auth_port_);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult live_server::start_standin() {
  // Ports below the ephemeral range, as for the server (a port of bind(0) may meet an outgoing connection).
  auth_port_ = free_server_port();
  bos_port_ = free_server_port();
  std::vector<std::string> args = {"--any-room", "--auth-port", std::to_string(auth_port_), "--bos-port",
                                   std::to_string(bos_port_)};
  if (options_.registration) args.insert(args.end(), {"--registration", "on"});
  args.insert(args.end(), options_.standin_args.begin(), options_.standin_args.end());
  standin_ = std::make_unique<child_program>();
  child_program::setup how;
  how.args = args;
  how.out_path = data_ + "central_standin.log";
  how.err_path = next_file("central_standin.err");
  std::error_code ec;
  std::filesystem::create_directories(data_, ec);
  if (!standin_->start(CENTRAL_STANDIN_PATH, how)) return ::testing::AssertionFailure() << "cannot start the stand-in";
  // The closing newline makes the match exact: without it port 1234 would also match a line for
  // 12345, or one only half written.
  const std::string ready = "authorizer 127.0.0.1:" + std::to_string(auth_port_) + "\n";
  // Also ends when the process has died, so a failed start is reported at once and not after the
  // full limit. The check of running() that follows tells the two cases apart.
  if (!wait_harness([&] { return standin_log().find(ready) != std::string::npos || !standin_->running(); },
                    start_safety_ms) ||
      !standin_->running())
    return ::testing::AssertionFailure() << "the stand-in did not start: " << standin_log() << standin_->errors();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult live_server::start_server_program() {
  // Replacing the object destroys the previous child_program, which kills its group, and
  // server_output() then covers the new run only.
  server_ = std::make_unique<child_program>();
  child_program::setup how;
  how.args = {"-c"};
  how.out_path = next_file("plserver.out");
  how.err_path = next_file("plserver.err");
  int unread[2] = {-1, -1};
  if (options_.output_unread) {
    if (pipe2(unread, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe for the output";
    // On a restart the reading end of the previous run's pipe is still held, and is given up here
    // for the new one.
    if (unread_output_ >= 0) close(unread_output_);
    unread_output_ = unread[0];
    how.output_fd = unread[1];
  }
  const bool started = server_->start(PLSERVER_PATH, how);
  // The child has its own copies as 1 and 2. The reading end stays open and unread, so once the
  // pipe is full a blocking write by the server waits.
  if (unread[1] >= 0) close(unread[1]);
  if (!started) return ::testing::AssertionFailure() << "cannot start plserver";
  const bool up = wait_harness(
      [&] {
        if (!server_->running()) return true;
        // A connection that succeeds is the proof that the server listens; it is closed again
        // without sending anything.
        int fd = connect_loopback(main_port_);
        if (fd < 0) return false;
        close(fd);
        return true;
      },
      start_safety_ms);
  if (!up || !server_->running())
    return ::testing::AssertionFailure() << "plserver does not listen on " << main_port_ << "\n" << diagnostics();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult live_server::start(const live_server_options& options) {
  // Stored first because the steps below read it, and restart_server() relies on it again later.
  options_ = options;
  if (auto r = start_standin(); !r) return r;
  if (auto r = make_profile(); !r) return r;
  return start_server_program();
}

::testing::AssertionResult live_server::stop_server() {
  if (!server_) return ::testing::AssertionFailure() << "no server";
  const std::optional<int> status = server_->stop(60000);
  // Any end within the time counts, whatever its exit code. server_ is kept, so the output can
  // still be read after the stop.
  if (!status) return ::testing::AssertionFailure() << "plserver had to be killed\n" << diagnostics();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult live_server::restart_server() {
  // A server that has already ended by itself, or was dropped by stop_all(), goes straight to the
  // start.
  if (server_ && server_->running()) {
    if (auto r = stop_server(); !r) return r;
  }
  return start_server_program();
}

bool live_server::wait_standin_log(const std::string& text, size_t from, int safety_ms) const {
  // To wait for something new, take standin_log_mark() before the action that causes it; a mark
  // taken afterwards may lie past the text.
  return wait_harness([&] { return standin_log().find(text, from) != std::string::npos; }, safety_ms);
}

bool live_server::wait_room_signed_on(const std::string& room, size_t from, int safety_ms) const {
  return wait_harness(
      [&] {
        // One copy serves both searches, so the offset found by the first is valid in the second.
        const std::string log = standin_log();
        // The space after the name keeps "Room1" from matching "Room10".
        const size_t login = log.find("login room=" + room + " ", from);
        // The search starts at the login, so the newline that ends the login line can be the one
        // that opens this pattern.
        return login != std::string::npos && log.find("\nauthorized\n", login) != std::string::npos;
      },
      safety_ms);
}

// Returns as soon as the client has been launched; call wait_joined() before relying on it being
// in the room.
std::unique_ptr<chat_user> live_server::join(const std::string& nick, const std::string& room,
                                             const std::vector<std::string>& extra) {
  auto program = std::make_unique<child_program>();
  child_program::setup how;
  how.args = {"--port", std::to_string(main_port_), "--room", room, "--nick", nick};
  how.args.insert(how.args.end(), extra.begin(), extra.end());
  how.out_path = next_file("pl10_" + nick + ".out");
  how.err_path = next_file("pl10_" + nick + ".err");
  how.input_pipe = true;
  // A failed start marks the test as failed but does not end it. The returned user then has pid
  // -1, and say() returns false.
  EXPECT_TRUE(program->start(PL10_CLIENT_PATH, how)) << "cannot start pl10_client";
  return std::make_unique<chat_user>(nick, std::move(program));
}

command_result live_server::plctl(const std::vector<std::string>& args, int safety_ms) {
  std::vector<std::string> all = {
      "--remote", "127.0.0.1:" + std::to_string(main_port_), "--login", options_.remote_login, "--password", "-"};
  all.insert(all.end(), args.begin(), args.end());
  // The password through standard input, so it stays off the command line.
  const std::string folder = root() + "plctl";
  // The override replaces the PLS_LOCAL_APPDATA inherited from this process, for this one command
  // only.
  return run(PLCTL_PATH, all, options_.remote_password, safety_ms, {{"PLS_LOCAL_APPDATA", folder}});
}

command_result live_server::plctl_raw(const std::vector<std::string>& args, int safety_ms) {
  // Its own saved sessions, apart from the console's.
  return run(PLCTL_PATH, args, "", safety_ms, {{"PLS_LOCAL_APPDATA", root() + "plctl"}});
}

command_result live_server::plctl_as_console(const std::vector<std::string>& args, int safety_ms) {
  // No override here, so the command inherits the per-user folder that the constructor set for
  // this process.
  return run(PLCTL_PATH, args, "", safety_ms);
}

std::string live_server::server_conf() const { return file_bytes(data_ + "pl_server.conf"); }
std::string live_server::room_conf(const std::string& room) const { return room_file(room, "pl_room.conf"); }
std::string live_server::room_file(const std::string& room, const std::string& name) const {
  return file_bytes(data_ + room + "/" + name);
}
std::optional<std::string> live_server::server_key(const std::string& key) const {
  return key_of(data_ + "pl_server.conf", key);
}
std::optional<std::string> live_server::room_key(const std::string& room, const std::string& key) const {
  return key_of(data_ + room + "/pl_room.conf", key);
}

std::string live_server::server_log() const {
  std::string all;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // A missing log folder sets ec and yields no entries, which makes the result an empty string.
  for (const auto& entry : std::filesystem::directory_iterator(data_ + "log", ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory order is unspecified; sorting by path makes the joined text the same on each call.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) all += file_bytes(f.string());
  return all;
}

// The two streams are put one after the other, not interleaved by time. Empty after stop_all(),
// and also with output_unread, when they go to the pipe.
std::string live_server::server_output() const { return server_ ? server_->output() + server_->errors() : ""; }
std::string live_server::standin_log() const { return file_bytes(data_ + "central_standin.log"); }

std::string live_server::diagnostics() const {
  std::ostringstream out;
  out << "--- plserver output (last lines):\n"
      << last_lines(server_output()) << "\n--- server log (last lines):\n"
      << last_lines(server_log()) << "\n--- stand-in log (last lines):\n"
      << last_lines(standin_log()) << "\n";
  return out.str();
}

// ---- default_link_server ----

default_link_server::~default_link_server() {
  // Only a server started here is stopped; one that already held the link is left alone.
  if (server_) server_->stop();
}

// child_program::start() drops inherited variables of the same names, so a live_server in the same
// process, which sets its folders in the environment, does not leak them into these programs.
std::vector<std::pair<std::string, std::string>> default_link_server::env() const {
  const std::string base = temp_.path();
  return {{"PLS_IPC_NAMESPACE", ""},
          {"PLS_LOCAL_APPDATA", base + "user"},
          {"PLS_COMMON_APPDATA", base + "machine"},
          {"PLS_REGISTRY_DIR", base + "registry"},
          {"PLS_SERVICE_DIR", base + "services"},
          {"PLS_SERVICE_MANAGER", "files"},
          {"PLS_WINDOW_NAMESPACE", "default-link-" + std::to_string(getpid())}};
}

command_result default_link_server::run(const std::string& path, const std::vector<std::string>& args) {
  const std::string stem =
      temp_.path() + std::to_string(files_++) + "-" + std::filesystem::path(path).filename().string();
  child_program program;
  child_program::setup how;
  how.args = args;
  how.env = env();
  how.out_path = stem + ".out";
  how.err_path = stem + ".err";
  command_result r;
  if (!program.start(path, how)) return r;
  if (program.wait(start_safety_ms)) r.code = program.exit_code();
  program.kill_now();
  r.out = program.output();
  r.err = program.errors();
  return r;
}

std::optional<pid_t> default_link_server::holder_now() {
  const command_result link = run(PLCTL_PATH, {"link"});
  // Any code but 0 reads as "no holder", including the -1 of a plctl that did not start or finish.
  if (link.code != 0) return std::nullopt;
  const size_t at = link.out.find("pid=");
  // Skips the four characters of "pid=", and atoi stops at the first character that is no digit:
  // "pid=4321 x" gives 4321.
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(link.out.c_str() + at + 4));
}

::testing::AssertionResult default_link_server::start() {
  if (const std::optional<pid_t> held = holder_now()) {
    // May be 0 when the holder has written no note yet; start() still succeeds then.
    holder_ = *held;
    return ::testing::AssertionSuccess();
  }
  // The installer's steps, then a port of its own on loopback and no rooms.
  const std::string plugin = MIGRATE_PLUGIN_PATH;
  const std::string program_folder = std::filesystem::path(plugin).parent_path().string();
  for (const char* step : {"create_root_config", "update_root_config"}) {
    std::vector<std::string> args = {plugin, step};
    // Only the first step takes the program folder as an argument.
    if (std::string(step) == "create_root_config") args.push_back(program_folder);
    const command_result r = run(INSTALLER_HOST_PATH, args);
    if (r.code != 0) return ::testing::AssertionFailure() << step << ": " << r.err;
  }
  const uint16_t port = free_server_port();
  // Has to follow the installer steps, which set up the configuration, and come before the server
  // starts and reads it.
  if (!set_keys(temp_.path() + "user/Pelorin Server/pl_server.conf",
                {{"server_port", std::to_string(port)}, {"server_port_probing", "off"}, {"interface", "127.0.0.1"}}))
    return ::testing::AssertionFailure() << "cannot write the other server's settings";
  server_ = std::make_unique<child_program>();
  child_program::setup how;
  how.args = {"-c"};
  how.env = env();
  how.out_path = temp_.path() + "plserver.out";
  how.err_path = temp_.path() + "plserver.err";
  if (!server_->start(PLSERVER_PATH, how)) return ::testing::AssertionFailure() << "cannot start plserver";
  // Its link is up once its note names it (or a server that came meanwhile holds the link instead).
  const bool held = wait_harness(
      [&] {
        if (!server_->running()) return true;
        const std::optional<pid_t> now = holder_now();
        // No holder and a holder without a note both become 0 here, and both mean asking again.
        // Each round runs a whole plctl process.
        holder_ = now.value_or(0);
        return holder_ != 0;
      },
      start_safety_ms);
  // Checks the server started here, not that it is the holder: if another one took the link
  // meanwhile, this still succeeds and holder() names that other server although started_here() is
  // true.
  if (!held || !server_->running())
    return ::testing::AssertionFailure() << "the server for the default link did not take it\n"
                                         << server_->output() << server_->errors();
  return ::testing::AssertionSuccess();
}

}  // namespace pls::testing
