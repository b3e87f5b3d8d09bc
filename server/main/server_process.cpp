#include "server/main/server_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/config_file.h"
#include "engine/log_folder.h"
#include "engine/logger.h"
#include "engine/option_names.h"
#include "engine/ssl_setup.h"
#include "engine/tcp_listener_group.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/ipc_name.h"
#include "platform/keyboard.h"
#include "platform/message_window.h"
#include "platform/profile_lock.h"
#include "platform/quit_signals.h"
#include "platform/registry.h"
#include "platform/service_layer.h"
#include "platform/service_manager.h"
#include "server/main/config_presence.h"
#include "server/main/oplist_import.h"
#include "server/main/pls_main_server.h"
#include "server/main/service_wrapper.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/profile_files.h"

namespace pls {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = -1;
constexpr int keyboard_poll_ms = 1000;

void print_usage() {
  std::printf("Pelorin Advanced Server %d.%d.%d\n", 5, 0, 341);
  std::printf("Build date: %s %s\n", __DATE__, __TIME__);
  std::printf("Usage:\n\n");
  std::printf("-? [-h, --help] - show this message\n");
  std::printf("<file.conf> - override %s configuration file (daemon and console modes only)\n",
              server_config_file_name);
  std::printf("-d [--daemon] - start as daemon\n");
  std::printf("-c [--console] - start as console application\n");
  std::printf(
      "-i [--install, --installstart] - install as a service of this system's service layer (it says which); "
      "refused when the server cannot start on the profile\n");
  std::printf("-u [--uninstall] - uninstall the service\n");
  std::printf("-s [--start] - start the installed service and wait until it runs (or say why it stopped)\n");
  std::printf("-t [--stop] - stop the installed service and wait until it has stopped\n");
  std::printf(
      "-a [--autostart] - mark the service to start with the system (under systemd it is enabled; the "
      "state-folder layer only records the mark: nothing starts it at boot)\n");
  std::printf("-n [--noautostart] - remove the auto-start mark\n");
  std::printf("-g [--generate] - generate the TLS certificate of the web administration and remote consoles\n");
  std::printf("-o<file,roomname> - import oplist file into existing room\n");
}

// A failed service command: its error line goes to stderr after what stdout already holds.
int service_failed(const char* line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line);
  return exit_failed;
}

// What keeps the server from starting as a service on this profile (empty: nothing): the installation
// identity, and a configuration file that cannot be read. A missing configuration only runs on defaults.
std::string service_start_blocker(const startup_values& values) {
  std::string identity_text;
  std::string problems;
  // Looking the folder up makes it; a refused install leaves nothing behind that was not there before.
  const std::string common_base = common_app_data_base();
  const std::string common_folder = common_base.empty() ? std::string() : common_base + product_folder_name;
  struct stat before = {};
  const bool common_existed = common_folder.empty() || ::stat(common_folder.c_str(), &before) == 0;
  if (std::string error; !read_installation_identity(get_common_data_folder(), identity_text, error)) {
    problems = error;
    if (!common_existed) ::rmdir(common_folder.c_str());  // only when still empty
  }
  const std::string folder_refusal =
      check_profile_folder(values.profile_folder.empty() ? std::string("./") : values.profile_folder).refusal;
  if (!folder_refusal.empty()) problems += (problems.empty() ? "" : "; ") + folder_refusal;
  std::string reason;
  config_values readable;
  config_presence presence = probe_config_file(values.config_path, reason, &readable);
  if (presence == config_presence::unreadable || presence == config_presence::damaged) {
    std::string line = refusal_line(presence, values.config_path, reason);
    if (line.rfind("Error: ", 0) == 0) line.erase(0, 7);
    problems += (problems.empty() ? "" : "; ") + line;
  } else if (std::string refusal = check_start_log_folder(values.profile_folder, readable).refusal; !refusal.empty()) {
    problems += (problems.empty() ? "" : "; ") + refusal;
  } else if (presence != config_presence::usable && problems.empty()) {
    std::printf("%s\n", defaults_notice(presence, values.config_path).c_str());
  }
  return problems;
}

// Starts the service and waits until it runs; a start that failed is reported with the server's reason.
int start_and_report() {
  service_start_outcome started = service_start_and_wait();
  switch (started.what) {
    case service_start_outcome::kind::running: return exit_ok;
    case service_start_outcome::kind::stopped:
      return service_failed(("Error: the service stopped while starting: " + started.reason).c_str());
    case service_start_outcome::kind::still_starting:
      return service_failed(("Error: the service has not reported running within " +
                             std::to_string(service_start_wait_ms / 1000) + " s; it is still starting")
                                .c_str());
    case service_start_outcome::kind::not_started: break;
  }
  return service_failed("Error: failed to start the service");
}

// One service command, acted on when it is met on the command line. A failure exits non-zero with its
// error line on stderr.
int run_service_command(const std::string& a, const startup_values& values) {
  const char* first = "Changing Pelorin Chatroom Server service parameters...";
  const char* error = "Error: failed to change service parameters";
  bool done = false;
  if (a == "-i" || a == "--install" || a == "--installstart") {
    std::puts("Installing Pelorin Chatroom Server service...");
    // A service that cannot start on the profile would only fail later, with nobody watching.
    std::string missing = service_start_blocker(values);
    if (!missing.empty()) return service_failed(("Error: the service is not installed: " + missing).c_str());
    std::printf("Storing profile path \"%s\" into registry.\n", values.profile_folder.c_str());
    auto store = file_registry::from_environment();
    // Without the stored profile the service would run on another folder than the one shown: nothing is
    // installed then.
    if (!store || !store->set_string(registry_root::machine, profile_registry_key, profile_registry_value,
                                     values.profile_folder)) {
      return service_failed("Error: cannot store the profile path into the registry");
    }
    std::fflush(stdout);
    switch (service_install(values)) {
      case service_install_result::installed: break;
      case service_install_result::exists: return service_failed("Error: server is already exists in the system");
      case service_install_result::display_name_in_use:
        return service_failed("Error: server with same name is already installed");
      default: return service_failed("Error: failed to install the service");
    }
    std::printf("Service layer: %s\n", service_layer_description().c_str());
    if (a == "--installstart") {
      std::puts("Installed, starting...");
      if (int code = start_and_report(); code != exit_ok) return code;
    }
    std::puts("Done.");
    return exit_ok;
  }
  // Every other command needs the service installed: say so rather than that the command failed.
  if (a != "-u" && a != "--uninstall" && !service_installed()) {
    std::puts(a == "-s" || a == "--start"  ? "Starting Pelorin Chatroom Server service..."
              : a == "-t" || a == "--stop" ? "Stopping Pelorin Chatroom Server service..."
                                           : first);
    return service_failed("Error: the service is not installed (install it with -i)");
  }
  if (a == "-u" || a == "--uninstall") {
    first = "Uninstalling Pelorin Chatroom Server service...";
    error = "Error: failed to uninstall the service";
    std::puts(first);
    service_remove_result removed = service_uninstall();
    if (removed == service_remove_result::not_installed) error = "Error: the service is not installed";
    done = removed == service_remove_result::removed;
  } else if (a == "-s" || a == "--start") {
    std::puts("Starting Pelorin Chatroom Server service...");
    if (int code = start_and_report(); code != exit_ok) return code;
    done = true;
  } else if (a == "-t" || a == "--stop") {
    first = "Stopping Pelorin Chatroom Server service...";
    error = "Error: failed to stop the service";
    std::puts(first);
    const service_stop_outcome stopped = service_stop_and_wait();
    if (stopped == service_stop_outcome::still_stopping)
      return service_failed(("Error: the service has not stopped within " +
                             std::to_string(service_stop_wait_ms / 1000) + " s; it is still stopping")
                                .c_str());
    done = stopped == service_stop_outcome::stopped;
  } else {
    std::puts(first);
    bool on = a == "-a" || a == "--autostart";
    done = service_set_autostart(on);
    if (done) {
      std::printf("Service layer: %s\n", service_layer_description().c_str());
      if (on && service_layer_is_state_folder())
        std::puts("Note: the state-folder layer only records the mark: nothing starts the service at boot.");
    }
  }
  if (!done) return service_failed(error);
  std::puts("Done.");
  return exit_ok;
}

// Service mode: the profile stored by the install command, the identity, then the service dispatcher.
int run_service_mode(startup_values& values, std::string& buffer) {
  auto store = file_registry::from_environment();
  std::optional<std::string> stored;
  if (store) stored = store->get_string(registry_root::machine, profile_registry_key, profile_registry_value);
  if (stored && !stored->empty()) buffer = *stored;
  // A configuration file named on the command line does not count here.
  resolve_file_path(nullptr, buffer, server_config_file_name, values.profile_folder, values.config_path);
  values.commands_path = program_folder();
  std::string error;
  if (!read_installation_identity(get_common_data_folder(), values.server_id_text, error)) {
    std::fprintf(stderr, "Error: %s\n", error.c_str());
    return exit_failed;
  }
  values.commands_path += commands_file_name;
  if (!service_run_dispatcher(values, error)) {
    std::fprintf(stderr, "Error: %s\n", error.c_str());
    return exit_failed;
  }
  return exit_ok;
}

bool is_service_command(const std::string& a) {
  return a == "-i" || a == "--install" || a == "--installstart" || a == "-u" || a == "--uninstall" || a == "-s" ||
         a == "--start" || a == "-t" || a == "--stop" || a == "-a" || a == "--autostart" || a == "-n" ||
         a == "--noautostart";
}

// What the command line asks for, read whole before anything is made (the per-user data folder too): a
// switch the program does not know is refused with nothing created.
struct command_line {
  bool daemon_mode = false;
  bool console_mode = false;
  bool generate = false;
  std::string service_command;                     // the first service switch; it acts on the files named before it
  std::string oplist_import;                       // -o's "file,roomname"
  std::vector<std::string> config_files;           // <file.conf>s in their order, up to a service switch
  std::vector<std::string> after_service_command;  // words after it, which it would not read
};

enum class line_outcome { run, help, refused };

// Every PLS_ variable the server and its layers read (folders, link and window names, registry, service
// layer, and the hooks its tests set): one a letter or two from these is refused as misspelt.
const std::vector<std::string> server_variables = {
    "PLS_LOCAL_APPDATA", "PLS_COMMON_APPDATA",    "PLS_IPC_NAMESPACE",           "PLS_WINDOW_NAMESPACE",
    "PLS_REGISTRY_DIR",  "PLS_SERVICE_DIR",       "PLS_SERVICE_MANAGER",         "PLS_SERVICE_NAME",
    "PLS_SERVICE_TOKEN", "PLS_TEST_SERVICE_ROLE", "PLS_TEST_HOLD_SERVER_WINDOW", "PLS_TEST_SERVICE_PROFILE"};

// The long switches, offered for a mistyped one (a one-letter switch is one edit from every other).
const std::vector<std::string> long_switches = {"--help",         "--daemon",      "--console", "--install",
                                                "--installstart", "--uninstall",   "--start",   "--stop",
                                                "--autostart",    "--noautostart", "--generate"};

// A word the program is given and would not use is refused by name (true, said on stderr): a stray word
// taken as the configuration file started the server on built-in defaults, and one after a service switch
// was dropped. A named configuration file is read, never made, so it must be there.
bool refuse_unused_words(const command_line& line) {
  auto refuse = [](const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    return true;
  };
  if (!line.after_service_command.empty())
    return refuse(line.after_service_command.front() + " comes after " + line.service_command +
                  ", which acts on the configuration file named before it: name the file first");
  if (line.config_files.empty()) return false;
  if (line.config_files.size() > 1) {
    std::string names;
    for (const std::string& f : line.config_files) names += (names.empty() ? "" : ", ") + f;
    return refuse("more than one configuration file named (" + names + "): the server reads one");
  }
  const std::string& file = line.config_files.front();
  const bool runs_here = line.daemon_mode || line.console_mode || line.generate || !line.oplist_import.empty() ||
                         !line.service_command.empty();
  if (!runs_here)
    return refuse("a configuration file (" + file +
                  ") is read in daemon and console modes only (-d, -c): the service reads its installed profile's");
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT)
    return refuse("no configuration file " + file +
                  " (a file named on the command line must exist; without one "
                  "the server reads " +
                  server_config_file_name + " of its profile folder)");
  return false;
}

// The arguments in their order: the first help switch, refusal or service switch decides as it is met.
// A refusal is printed here.
line_outcome read_command_line(int argc, char** argv, command_line& line) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "-?") return line_outcome::help;
    if (a == "-d" || a == "--daemon") {
      line.daemon_mode = true;
    } else if (a == "-c" || a == "--console") {
      line.console_mode = true;
    } else if (is_service_command(a)) {
      if (line.service_command.empty()) line.service_command = a;
    } else if (a == "-g" || a == "--generate") {
      line.generate = true;
    } else if (a.rfind("-o", 0) == 0) {
      line.oplist_import = a.substr(2);
      if (line.oplist_import.empty()) {
        std::printf("Please specify oplist file and room name\n");
        return line_outcome::refused;
      }
      if (line.oplist_import.find(',') == std::string::npos) {
        std::printf("Valid parameters are: filename,roomname\n");
        return line_outcome::refused;
      }
    } else if (a[0] == '-') {
      // A mistyped switch taken as a file name would make the server create that file.
      std::fflush(stdout);
      std::fprintf(stderr, "Error: unknown switch %s%s\n", a.c_str(), did_you_mean(a, long_switches).c_str());
      print_usage();
      return line_outcome::refused;
    } else if (line.service_command.empty()) {
      line.config_files.push_back(a);
    } else {
      line.after_service_command.push_back(a);
    }
  }
  return refuse_unused_words(line) ? line_outcome::refused : line_outcome::run;
}

// The profile folder before the command line: the per-user data folder, else the program's own folder.
void settle_profile_folder(startup_values& values, std::string& buffer) {
  std::string folder = user_data_folder();
  if (folder.empty()) folder = program_folder();
  buffer = folder.empty() ? std::string() : folder + server_config_file_name;
  resolve_file_path(nullptr, buffer, server_config_file_name, values.profile_folder, values.config_path);
}

int generate_certificate_now(const startup_values& values) {
  config_file2 store;
  store.open(values.config_path, false);
  std::string certificate = values.profile_folder + default_certificate_file;
  // Made for this machine, so that it names the host as certificate checkers expect.
  int result = generate_certificate(this_machine_certificate_host().c_str(), certificate.c_str(), &store);
  if (result != CERT_OK) {
    std::fprintf(stderr, "Certificate generation error: %04x\n", static_cast<unsigned>(result));
    return exit_failed;
  }
  // The pass phrase lives only in the configuration: the success line waits until it is written.
  store.save();
  if (store.dirty()) {
    std::fprintf(stderr, "Error: cannot write the configuration file %s: %s\n", values.config_path.c_str(),
                 last_write_error().empty() ? "no reason given" : last_write_error().c_str());
    return exit_failed;
  }
  std::printf("Certificate generated successfully, cert file name: %s, configuration file %s updated\n",
              certificate.c_str(), values.config_path.c_str());
  return exit_ok;
}

// Waits in console mode: Esc (or SIGTERM / SIGINT / SIGHUP) ends the wait; other keys do not.
void wait_for_escape(quit_signal_watch& signals) {
  console_keyboard keyboard;
  for (;;) {
    if (signals.pending()) return;
    console_keyboard::event key = keyboard.poll_key(keyboard_poll_ms, signals.fd());
    if (key.is_escape() || key.what == console_keyboard::kind::woken) return;
  }
}

// `folder_warning`: what the profile folder's check warned of, logged again once the server runs.
int run_console_or_daemon(startup_values& values, bool console_mode, bool daemon_mode,
                          const std::string& folder_warning) {
  bool as_daemon = !console_mode;
  message_window window;
  if (as_daemon) {
    if (const std::string refusal = window_name_refusal(daemon_window_class, daemon_window_title); !refusal.empty()) {
      std::fprintf(stderr, "Error: %s\n", refusal.c_str());
      return exit_failed;
    }
    message_window::create_result made = window.create(daemon_window_class, daemon_window_title, true);
    if (made == message_window::create_result::exists) {
      std::fprintf(stderr, "Error: a server daemon is already running\n");
      return exit_failed;
    }
    if (made != message_window::create_result::created) {
      std::fprintf(stderr, "Error: cannot open the daemon's message window\n");
      return exit_failed;
    }
  }
  values.commands_path = program_folder();
  std::string error;
  if (!read_installation_identity(get_common_data_folder(), values.server_id_text, error)) {
    std::fprintf(stderr, "Error: %s\n", error.c_str());
    return exit_failed;
  }
  uint32_t server_id[4] = {};
  parse_server_id(values.server_id_text, server_id);
  values.commands_path += commands_file_name;

  std::string lock_folder = values.profile_folder.empty() ? std::string("./") : values.profile_folder;
  std::string reason;
  config_values readable;
  config_presence presence = probe_config_file(values.config_path, reason, &readable);
  if (presence == config_presence::unreadable || presence == config_presence::damaged) {
    std::string line = refusal_line(presence, values.config_path, reason);
    std::fprintf(stderr, "%s\n", line.c_str());
    log_refused_start(values.profile_folder, readable, line);
    return exit_failed;
  }
  std::string notice =
      presence == config_presence::usable ? std::string() : defaults_notice(presence, values.config_path);
  if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
  const log_folder_verdict log_check = check_start_log_folder(values.profile_folder, readable);
  if (!log_check.refusal.empty()) {
    std::fprintf(stderr, "Error: %s\n", log_check.refusal.c_str());
    return exit_failed;
  }
  if (!log_check.warning.empty()) std::fprintf(stderr, "Warning: %s\n", log_check.warning.c_str());

  // Two servers writing one profile's files would corrupt them.
  profile_lock lock;
  profile_lock::result held = lock.acquire(lock_folder);
  if (held != profile_lock::result::acquired) {
    std::fprintf(stderr, "%s\n", profile_lock_refusal(lock_folder, held).c_str());
    return exit_failed;
  }
  // Before any thread starts, when growing the descriptor table costs nothing.
  net_startup();

  // Watched from before the start, so a stop asked for while starting is not lost (the daemon's window
  // watches them itself).
  std::unique_ptr<quit_signal_watch> signals;
  if (!as_daemon) signals = std::make_unique<quit_signal_watch>();
  auto group = std::make_unique<tcp_listener_group>(true);
  auto server = std::make_unique<pls_main_server>(group.get());
  server->watch_profile(&lock);
  if (!server->start(values.profile_folder, values.config_path, daemon_mode, values.commands_path, false, server_id)) {
    // Said once the threads it may have started are stopped: stderr may take nothing.
    server->detach_listeners();
    server->stop();
    group.reset();
    server.reset();
    if (as_daemon) window.destroy();
    std::fprintf(stderr, "Error: the server could not start (see the log)\n");
    return exit_failed;
  }
  if (!notice.empty()) LOG(LOG_MAIN, "%s", notice.c_str());
  if (!folder_warning.empty()) LOG(LOG_ERRORS, "Warning: %s", folder_warning.c_str());
  if (!log_check.warning.empty()) LOG(LOG_ERRORS, "Warning: %s", log_check.warning.c_str());
  if (as_daemon) {
    window.run_until_quit();
  } else {
    wait_for_escape(*signals);
  }
  server->detach_listeners();
  server->stop();
  group.reset();
  server.reset();
  if (as_daemon) window.destroy();
  // Whatever the log levels, whoever stopped it sees that everything was saved and the ports are closed:
  // after the console lines before it, and without waiting on a terminal that takes nothing.
  the_logger().print(std::string(stopped_cleanly_line) + "\n");
  return exit_ok;
}

}  // namespace

std::string get_common_data_folder() { return common_data_folder(); }

profile_folder_verdict check_profile_folder(const std::string& folder) {
  profile_folder_verdict out;
  const std::optional<folder_access> access = folder_writable_by(folder);
  if (!access || access->writers == folder_writers::owner_only) return out;
  const std::string mode = mode_text(access->mode);
  // The group's bit goes too when it is set: the folder is to be the server account's alone.
  const std::string fix = chmod_fix(access->mode, folder);
  const char* in_place = "in place of a file the server writes";
  switch (access->writers) {
    case folder_writers::everyone:
      out.refusal = folder_verdict("every account may write the profile folder " + folder, mode, "another account",
                                   "a link", in_place, "Make it", fix);
      break;
    case folder_writers::others_add:
      out.warning =
          folder_verdict("every account may add files to the profile folder " + folder, mode, "another account",
                         "a link", "under the name of a file the server has yet to make", "Make it", fix);
      break;
    case folder_writers::group:
      out.warning =
          folder_verdict("the group of the profile folder " + folder + " may write it", mode, "its members", "a link",
                         in_place, "Unless they are meant to, make it", "chmod g-w " + shell_word(folder));
      break;
    case folder_writers::owner_only: break;
  }
  return out;
}

std::string profile_lock_refusal(const std::string& folder, profile_lock::result why) {
  switch (why) {
    case profile_lock::result::held_elsewhere: return profile_in_use_line(folder);
    case profile_lock::result::link:
      return "Error: cannot lock the profile folder " + folder + ": its lock file " +
             std::string(profile_lock::lock_file_name) + " is a symbolic link, which the server does not follow";
    default: return "Error: cannot lock the profile folder " + folder;
  }
}

std::string profile_in_use_line(const std::string& folder) {
  const int64_t pid = profile_lock::holder_pid(folder);
  const std::string who = pid != 0 ? "another server (pid " + std::to_string(pid) + ")" : "another server";
  return "Error: " + who + " is running on the profile folder " + folder;
}

bool is_service_running() {
  auto services = machine_service_manager();
  return services && services->is_running(service_name);
}

int server_main(int argc, char** argv) {
  command_line line;
  switch (read_command_line(argc, argv, line)) {
    case line_outcome::help: print_usage(); return exit_ok;
    case line_outcome::refused: return exit_failed;
    case line_outcome::run: break;
  }
  // Misspelt, a folder's variable would put the server on the default profile without a word.
  const std::vector<std::string> misspelt = misspelt_variables(environ, server_variables);
  for (const std::string& line : misspelt) std::fprintf(stderr, "Error: %s\n", line.c_str());
  if (!misspelt.empty()) return exit_failed;
  // Too long, it would leave the server without its local console link, retrying without a word of why.
  if (const std::string refusal = ipc_namespace_refusal(); !refusal.empty()) {
    std::fprintf(stderr, "Error: %s\n", refusal.c_str());
    return exit_failed;
  }
  startup_values values;
  std::string buffer;
  settle_profile_folder(values, buffer);
  for (const std::string& file : line.config_files)
    resolve_file_path(file.c_str(), buffer, server_config_file_name, values.profile_folder, values.config_path);

  if (!line.service_command.empty()) return run_service_command(line.service_command, values);
  // The service checks its folder as it starts.
  if (!line.generate && line.oplist_import.empty() && !line.daemon_mode && !line.console_mode)
    return run_service_mode(values, buffer);

  // Before anything is read or written there (the certificate's private key, the op list, the server's
  // files): another account that may replace the profile's files may also point them anywhere. Nothing
  // goes to the profile's log then.
  const profile_folder_verdict folder_check =
      check_profile_folder(values.profile_folder.empty() ? std::string("./") : values.profile_folder);
  if (!folder_check.refusal.empty()) {
    std::fprintf(stderr, "Error: %s\n", folder_check.refusal.c_str());
    return exit_failed;
  }
  if (!folder_check.warning.empty()) std::fprintf(stderr, "Warning: %s\n", folder_check.warning.c_str());
  if (line.generate) return generate_certificate_now(values);
  if (!line.oplist_import.empty()) return run_oplist_import(values.profile_folder, line.oplist_import);
  return run_console_or_daemon(values, line.console_mode, line.daemon_mode, folder_check.warning);
}

}  // namespace pls
