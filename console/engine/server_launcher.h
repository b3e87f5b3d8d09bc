#pragma once
// Starting the local server program with one switch, as the console does to run, stop, install and remove
// it. The program is executed directly (no shell), detached in a session of its own and never waited for.
// Any thread.
#include <functional>
#include <string>

namespace pls {

class service_manager;

// Gives the path of the server program to run now, empty when there is none.
using server_locator = std::function<std::string()>;

// Verbs of a launch: "runas" asks for the right to manage the machine's services, "open" runs as is.
inline constexpr const wchar_t* verb_runas = L"runas";
inline constexpr const wchar_t* verb_open = L"open";

class server_launcher {
 public:
  virtual ~server_launcher() = default;
  // True when the program started; a launch that needs a right the process lacks fails, as a declined
  // elevation prompt does.
  virtual bool launch(const std::wstring& verb, const std::string& server_switch) = 0;
};

// Whether this process may install, start and stop the server's service: with systemd always (a normal
// user manages a user unit of its own), with the state-folder layer when the state folder (or the
// nearest folder that would hold it) is writable.
bool may_manage_services(service_manager& services);

// Starts `program` with one argument, detached; false when it could not be executed.
bool spawn_program_detached(const std::string& program, const std::string& argument);

// The real launcher: runs the server program that `locate` finds at the time of the launch, and fails
// when it finds none. A "runas" launch runs directly when `may_manage` answers true and fails otherwise;
// there is no elevation helper.
class process_server_launcher : public server_launcher {
 public:
  process_server_launcher(server_locator locate, std::function<bool()> may_manage)
      : locate_(std::move(locate)), may_manage_(std::move(may_manage)) {}
  bool launch(const std::wstring& verb, const std::string& server_switch) override;

 private:
  server_locator locate_;
  std::function<bool()> may_manage_;
};

}  // namespace pls
