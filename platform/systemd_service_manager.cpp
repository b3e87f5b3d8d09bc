/*
 * Installs, queries and controls services as systemd unit files, and runs the dispatcher inside a
 * service process. On the managing side, unit files in folder_ are read and written directly,
 * while the manager itself is reached through the systemctl helper, which runs the command and
 * collects its exit code and output. The manager sees a changed unit file only after
 * daemon-reload, so install, remove and set_description run it after touching the file. On the
 * service side, run_dispatcher brackets the run with dispatch_.begin and end, and set_status
 * reports to systemd only while dispatch_ has a name.
 */
#include "platform/systemd_service_manager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/ranked_mutex.h"

extern char** environ;

namespace pls {

namespace {

constexpr const char* unit_suffix = ".service";

std::string home_folder() {
  std::string home = env_value("HOME");
  if (!home.empty()) return home;
  passwd entry{};
  passwd* account = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &account) == 0 && account) return account->pw_dir;
  return {};
}

// Looks up the effective user, the same id scope_of_this_process decides by; an account that
// cannot be found gives an empty name.
std::string user_name() {
  passwd entry{};
  passwd* account = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &account) == 0 && account)
    return account->pw_name;
  return {};
}

// Splits each line at its first '=' only, so a value may hold more of them: "A=b=c" gives A the
// value "b=c". Lines without one are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> parse_show(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string value_of(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

const char* state_text(uint32_t state) {
  switch (state) {
    case service_start_pending: return "starting";
    case service_running: return "running";
    case service_stop_pending: return "stopping";
    case service_stopped: return "stopped";
    default: return "pending";
  }
}

}  // namespace

systemd_service_manager::systemd_service_manager(systemd_scope scope, std::string unit_folder, std::string systemctl)
    : scope_(scope), folder_(std::move(unit_folder)), systemctl_(std::move(systemctl)) {
  // unit_path joins folder and name without a separator, so the slash is added here. An empty
  // folder stays empty, which install, remove and lookup test for.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

systemd_scope systemd_service_manager::scope_of_this_process() {
  return ::geteuid() == 0 ? systemd_scope::system : systemd_scope::user;
}

std::unique_ptr<systemd_service_manager> systemd_service_manager::for_this_process() {
  systemd_scope scope = scope_of_this_process();
  std::string folder;
  if (scope == systemd_scope::system) {
    folder = "/etc/systemd/system/";
  } else {
    std::string config = env_value("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts; a relative one gives way to .config in the home
    // folder when that is known.
    if (config.empty() || config[0] != '/') {
      std::string home = home_folder();
      if (!home.empty()) config = home + "/.config";
    }
    if (!config.empty()) folder = config + "/systemd/user/";
  }
  return std::make_unique<systemd_service_manager>(scope, folder);
}

bool systemd_service_manager::available(systemd_scope scope, const std::string& systemctl) {
  struct stat st {};
  // This folder exists only when systemd is the running init, so a machine that merely has
  // systemctl installed is turned away without starting a process.
  if (::stat("/run/systemd/system", &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  systemd_service_manager probe(scope, "/", systemctl);
  return probe.systemctl({"show", "--property=Version"}).exit_code == 0;
}

void systemd_service_manager::set_log(std::function<void(const std::string&)> log) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  log_ = std::move(log);
}

void systemd_service_manager::log(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    // The sink is copied under the lock and called after its release, so a sink that calls set_log
    // or log does not deadlock.
    sink = log_;
  }
  if (sink) sink(line);
}

std::string systemd_service_manager::unit_path(const std::string& name) const { return folder_ + name + unit_suffix; }

// Runs systemctl with `args` (after "--user" for the user's manager), its output read, within the time-out.
systemd_service_manager::run_result systemd_service_manager::systemctl(std::vector<std::string> args) {
  run_result result;
  std::vector<std::string> argv = {systemctl_};
  if (scope_ == systemd_scope::user) argv.push_back("--user");
  argv.insert(argv.end(), args.begin(), args.end());
  // cargs points into the strings of argv, so argv must not grow or change from here until the
  // spawn.
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate on descriptor 1 lacks the close-on-exec flag, so it survives the exec while the
  // original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, systemctl_.c_str(), &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(systemctl_timeout_ms);
  bool timed_out = false;
  for (;;) {
    // The time left is worked out anew on each pass, so interrupted polls and a slow trickle of
    // output cannot stretch the deadline.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int n = ::poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buf[4096];
    ssize_t got = ::read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Past 1 MiB the output is still read but dropped, so the child does not block on a full pipe.
    // The size is tested before the append, so the text can end at most 4095 bytes over the limit.
    if (result.output.size() < (1u << 20)) result.output.append(buf, static_cast<size_t>(got));
  }
  ::close(out[0]);
  // A timed-out process is killed first because the wait below has no limit of its own; it is then
  // reaped like any other, leaving no zombie.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

service_install_result systemd_service_manager::install(const service_config& config) {
  if (!valid_name(config.name) || folder_.empty()) return service_install_result::failed;
  auto text = format_systemd_unit(config, scope_);
  if (!text) return service_install_result::failed;
  if (path_exists(unit_path(config.name))) return service_install_result::exists;
  // A unit whose description is this display name belongs to another service.
  const std::string& display = config.display_name.empty() ? config.name : config.display_name;
  // A folder that cannot be opened counts as having no clash; on a first install make_folders
  // creates it further down.
  if (DIR* dir = ::opendir(folder_.c_str())) {
    bool clash = false;
    while (dirent* e = ::readdir(dir)) {
      std::string file = e->d_name;
      // The suffix has 8 characters, so "a.service" (9) yields the name "a", while a file called
      // just ".service" is skipped.
      if (file.size() <= std::strlen(unit_suffix) || !file.ends_with(unit_suffix)) continue;
      auto other = read_whole_file(folder_ + file);
      if (!other) continue;
      std::string other_name = file.substr(0, file.size() - std::strlen(unit_suffix));
      auto parsed = parse_systemd_unit(other_name, *other);
      // The raw description is compared as well, which covers units that parse_systemd_unit
      // rejects.
      if (systemd_unit_description(*other) == display || (parsed && parsed->display_name == display)) clash = true;
    }
    ::closedir(dir);
    if (clash) return service_install_result::display_name_in_use;
  }
  if (!make_folders(folder_, 0755) || !write_file_atomic(unit_path(config.name), *text, 0644))
    return service_install_result::failed;
  ::chmod(unit_path(config.name).c_str(), 0644);
  // If the manager does not reload, the file is taken back; left in place it would make the next
  // install answer `exists`.
  if (systemctl({"daemon-reload"}).exit_code != 0) {
    ::unlink(unit_path(config.name).c_str());
    return service_install_result::failed;
  }
  // set_autostart needs the unit file in place. Its result is not passed on: the service counts as
  // installed even when enabling fails.
  if (config.autostart) set_autostart(config.name, true);
  return service_install_result::installed;
}

service_remove_result systemd_service_manager::remove(const std::string& name) {
  if (!valid_name(name) || folder_.empty()) return service_remove_result::failed;
  if (!path_exists(unit_path(name))) return service_remove_result::not_installed;
  // Disabling comes first, while the unit file still exists to tell systemctl what to undo. Its
  // failure does not hold up the removal, and it does not stop a running service.
  systemctl({"disable", name + unit_suffix});
  if (::unlink(unit_path(name).c_str()) != 0) return service_remove_result::failed;
  systemctl({"daemon-reload"});
  return service_remove_result::removed;
}

bool systemd_service_manager::start(const std::string& name) {
  auto info = query(name);
  // status_from_show counts a failed unit as stopped, so one can be started again.
  if (!info || info->status.current_state != service_stopped) return false;
  // With --no-block systemctl returns once the job is queued, so true means accepted, not yet
  // running.
  return systemctl({"start", "--no-block", name + unit_suffix}).exit_code == 0;
}

bool systemd_service_manager::control(const std::string& name, uint32_t code) {
  if (code != service_control_stop && code != service_control_shutdown) return false;
  auto info = query(name);
  // status_from_show sets this bit for running and starting units; one already stopping does not
  // get it.
  if (!info || !(info->status.controls_accepted & service_accept_stop)) return false;
  return systemctl({"stop", "--no-block", name + unit_suffix}).exit_code == 0;
}

bool systemd_service_manager::set_autostart(const std::string& name, bool on) {
  if (!valid_name(name) || !path_exists(unit_path(name))) return false;
  bool ok = systemctl({on ? "enable" : "disable", name + unit_suffix}).exit_code == 0;
  // A user's manager normally lives only while the user is logged in. systemd marks a lingering
  // account with a file of its name in this folder, and then enabled units start at boot. The
  // check only chooses the log line, not the result.
  if (ok && on && scope_ == systemd_scope::user) {
    std::string user = user_name();
    bool lingering = !user.empty() && path_exists("/var/lib/systemd/linger/" + user);
    log(lingering ? "service: user units of " + user + " start at boot (lingering is on)"
                  : "service: user units of " + user +
                        " start at login, not at boot: `loginctl enable-linger` makes them start at boot");
  }
  return ok;
}

bool systemd_service_manager::set_description(const std::string& name, const std::string& text) {
  if (!valid_name(name)) return false;
  auto unit = read_whole_file(unit_path(name));
  if (!unit) return false;
  auto config = parse_systemd_unit(name, *unit);
  if (!config) return false;
  // The unit is formatted anew from the parsed config rather than edited in place, so lines the
  // config does not carry are lost.
  config->description = text;
  auto updated = format_systemd_unit(*config, scope_);
  if (!updated || !write_file_atomic(unit_path(name), *updated, 0644)) return false;
  systemctl({"daemon-reload"});
  return true;
}

service_status systemd_service_manager::status_from_show(const std::map<std::string, std::string>& show) {
  service_status s;
  std::string active = value_of(show, "ActiveState");
  if (active == "active" || active == "reloading" || active == "refreshing") {
    s.current_state = service_running;
  } else if (active == "activating") {
    s.current_state = service_start_pending;
  } else if (active == "deactivating") {
    s.current_state = service_stop_pending;
  } else {
    s.current_state = service_stopped;  // inactive, failed, maintenance, or unknown
  }
  // A unit that is starting can be stopped too (systemd cancels the start).
  if (s.current_state == service_running || s.current_state == service_start_pending)
    s.controls_accepted = service_accept_stop | service_accept_shutdown;
  return s;
}

// `unreadable` is kept apart from `not_installed` so that a caller does not take a failed check
// for absence. info is written only after the last check has passed, so on other answers it keeps
// its old contents.
service_lookup systemd_service_manager::lookup(const std::string& name, service_info& info) {
  if (!valid_name(name)) return service_lookup::not_installed;
  if (folder_.empty()) return service_lookup::unreadable;
  const std::string path = unit_path(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? service_lookup::not_installed : service_lookup::unreadable;
  auto unit = read_whole_file(path);
  if (!unit) return service_lookup::unreadable;
  // A unit this layer cannot read back was not written by it.
  auto config = parse_systemd_unit(name, *unit);
  if (!config) return service_lookup::not_installed;
  auto shown =
      systemctl({"show", "--property=LoadState,ActiveState,SubState,MainPID,UnitFileState", name + unit_suffix});
  // Installed, but whether it runs cannot be told while the manager does not answer.
  if (shown.exit_code != 0) return service_lookup::unreadable;
  info = service_info{};
  info.config = *config;
  auto show = parse_show(shown.output);
  info.status = status_from_show(show);
  std::string file_state = value_of(show, "UnitFileState");
  info.config.autostart = file_state == "enabled" || file_state == "enabled-runtime" || file_state == "linked";
  long pid = std::strtol(value_of(show, "MainPID").c_str(), nullptr, 10);
  // MainPID is 0 without a main process, and strtol turns an absent value into 0 too; in both
  // cases info.pid keeps its default.
  if (pid > 0 && info.status.current_state != service_stopped) info.pid = static_cast<pid_t>(pid);
  return service_lookup::found;
}

// ---- inside the service ----

bool systemd_service_manager::run_dispatcher(const std::string& name, main_function main) {
  if (!valid_name(name) || !main) return false;
  // systemd gives a Type=notify service the socket it listens on; without it this process was not started
  // by the service manager.
  if (env_value("NOTIFY_SOCKET").empty()) return false;
  if (!dispatch_.begin(name)) return false;
  // systemd's stop is SIGTERM: the service stops in its own order.
  const bool ran = dispatch_.run(main, -1, nullptr, service_control_stop);
  // Reached whatever run answered, so a begin that succeeded is matched by an end.
  dispatch_.end();
  return ran;
}

bool systemd_service_manager::register_control_handler(const std::string& name, control_handler handler) {
  return dispatch_.register_handler(name, std::move(handler));
}

namespace {

// The readiness protocol's library is loaded at the first report rather than with the program: it and the
// libraries it needs are a fair share of every program's start-up, and only a service reports.
using notify_function = decltype(&::sd_notify);
notify_function service_notify() {
  // Resolved once, on the first call, and kept. A failed load is remembered too, so later reports
  // do not try again; the library stays open because the pointer leads into it.
  static const notify_function notify = []() -> notify_function {
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<notify_function>(::dlsym(library, "sd_notify")) : nullptr;
  }();
  return notify;
}

}  // namespace

bool systemd_service_manager::set_status(const service_status& status) {
  if (dispatch_.name().empty()) return false;
  // A starting state with wait_hint 3000 gives "STATUS=starting" and
  // "EXTEND_TIMEOUT_USEC=3000000", milliseconds turned into microseconds. The product is formed in
  // 64 bits because 32 would wrap from 4294968 ms on.
  std::string message;
  if (status.current_state == service_running) message += "READY=1\n";
  if (status.current_state == service_stop_pending) message += "STOPPING=1\n";
  message += std::string("STATUS=") + state_text(status.current_state) + "\n";
  // A pending state's heartbeat promises the next report within its wait hint.
  if ((status.current_state == service_start_pending || status.current_state == service_stop_pending) &&
      status.wait_hint > 0)
    message += "EXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{status.wait_hint} * 1000) + "\n";
  const notify_function notify = service_notify();
  // sd_notify answers above 0 when the message was sent, 0 without a NOTIFY_SOCKET and below 0 on
  // an error. Its first argument, 0, keeps that variable set for later reports. dispatch_ learns
  // of the state only after a successful send.
  if (!notify || notify(0, message.c_str()) <= 0) return false;
  dispatch_.reported(status.current_state);
  return true;
}

}  // namespace pls
