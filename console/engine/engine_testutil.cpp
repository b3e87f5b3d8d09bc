/*
 * Gives tests that start the server a world of their own, and doubles for the service layer and
 * the launcher. server_world points the environment at one temporary folder, install_server copies
 * the built program there and prepare_profile writes its settings; both come before a "-d" launch.
 * recording_launcher notes each request, then starts that copy or changes the state in
 * scripted_services, which lookup reports.
 */
#include "console/engine/engine_testutil.h"

#include <unistd.h>

#include <filesystem>

#include "engine/net_testutil.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "server/identity/identity_testutil.h"
#include "server/main/server_process.h"

namespace pls::testing {

namespace {

// The server program is built in the source tree's build folder: beside this test's folder's sibling.
std::string built_server_folder() {
  std::filesystem::path here = program_folder();
  // <build>/console/engine/ -> <build>/server/main/
  return (here / ".." / ".." / "server" / "main").lexically_normal().string() + "/";
}

}  // namespace

// The settings are held in env_, which is destroyed before temp_, so they never outlast the folder
// they name. The process id and the object's address keep the window names of tests running side
// by side apart.
server_world::server_world() {
  std::string base = temp_.path();
  auto set = [&](const char* name, const std::string& value) {
    env_.push_back(std::make_unique<scoped_env>(name, value));
  };
  set("PLS_LOCAL_APPDATA", base + "local");
  set("PLS_COMMON_APPDATA", base + "common");
  set("PLS_REGISTRY_DIR", base + "registry");
  set("PLS_SERVICE_DIR", base + "services");
  set("PLS_SERVICE_MANAGER", "files");
  set("XDG_CONFIG_HOME", base + "config");
  set("PLS_WINDOW_NAMESPACE",
      "test-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
}

// The body runs before the members are destroyed, so the servers end while their folder still
// exists.
server_world::~server_world() { end_servers(server_path()); }

std::string server_world::install_server() {
  std::error_code ec;
  // Errors land in ec and missing files are skipped, so the returned path does not prove that the
  // program is there.
  std::filesystem::create_directories(bin_folder(), ec);
  std::string from = built_server_folder();
  for (const char* name : {"plserver", commands_file_name}) {
    if (std::filesystem::exists(from + name, ec))
      std::filesystem::copy_file(from + name, bin_folder() + name, std::filesystem::copy_options::overwrite_existing,
                                 ec);
  }
  if (std::filesystem::exists(from + "web-templates", ec))
    std::filesystem::copy(from + "web-templates", bin_folder() + "web-templates",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ec);
  return server_path();
}

bool server_world::prepare_profile() {
  // These paths repeat the values the constructor gives PLS_LOCAL_APPDATA and PLS_COMMON_APPDATA
  // and must change with them.
  std::string profile = folder() + "local/Pelorin Server/";
  std::string common = folder() + "common/Pelorin Server/";
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  std::filesystem::create_directories(common, ec);
  uint16_t port = free_server_port();
  if (port == 0) return false;
  return write_text_file(profile + "pl_server.conf",
                         "server_port=" + std::to_string(port) + "\nserver_port_probing=off\ninterface=127.0.0.1\n") &&
         write_identity_file(common, "0123456789ABCDEF0011223344556677");
}

void scripted_services::set_installed(bool running, bool automatic) {
  service_config config;
  config.name = service_name;
  config.command = {"/bin/true"};
  config.autostart = automatic;
  if (!memory_service_manager::query(service_name)) install(config);
  // Needed for a service that is installed already, where the install above is skipped and its
  // config unused.
  set_autostart(service_name, automatic);
  state_ = running ? service_running : service_stopped;
}

void scripted_services::set_gone() {
  remove(service_name);
  state_.reset();
}

service_lookup scripted_services::lookup(const std::string& name, service_info& info) {
  service_lookup found = memory_service_manager::lookup(name, info);
  // Only the state is replaced, and only for a service that is found; after set_gone the base's
  // answer stands.
  if (found == service_lookup::found && state_) info.status.current_state = *state_;
  return found;
}

bool recording_launcher::launch(const std::wstring& verb, const std::string& server_switch) {
  // Recorded before any outcome is decided, so launches also lists the ones that fail.
  launches.emplace_back(verb, server_switch);
  if (fail || (declined_runas && verb == verb_runas)) return false;
  if (server_switch == "-d") return spawn_program_detached(server_path_, server_switch);
  if (services_ && service_switches_act) {
    // These go through set_installed, so "--start" and "--stop" also install a service that is
    // missing, with automatic left false.
    if (server_switch == "--installstart") services_->set_installed(true);
    if (server_switch == "--uninstall") services_->set_gone();
    if (server_switch == "--start") services_->set_installed(true);
    if (server_switch == "--stop") services_->set_installed(false);
  }
  return true;
}

void end_servers(const std::string& server_path) {
  // Matching by the program's path spares servers started from other folders.
  for (pid_t pid : find_processes_by_path(server_path)) end_process(pid, 3000, server_path);
}

}  // namespace pls::testing
