#pragma once
// Test helpers for the console's shell: a private world for the programs a test starts (per-user and
// machine-wide folders, registry, service state, IPC and window name spaces, a copy of the server program
// in a folder of its own), a service layer whose states a test sets, and a launcher that records every
// launch and really runs the server only for application mode. Used on the test's thread.
#include <string>
#include <utility>
#include <vector>

#include "console/engine/server_launcher.h"
#include "console/engine/shell_skin.h"
#include "platform/service_manager.h"
#include "platform/testutil.h"

namespace pls::testing {

class server_world {
 public:
  server_world();
  ~server_world();
  // Copies the server program (and the files it reads beside itself) into bin/; the path of the copy.
  std::string install_server();
  // A profile the server starts on: a free port, loopback only, and the installation identity.
  bool prepare_profile();
  const std::string& folder() const { return temp_.path(); }
  std::string bin_folder() const { return temp_.path() + "bin/"; }
  std::string server_path() const { return bin_folder() + "plserver"; }

 private:
  temp_folder temp_;
  scoped_ipc_namespace ipc_;
  std::vector<std::unique_ptr<scoped_env>> env_;
};

// A memory service layer whose service a test puts into a state: installed (stopped or running) or gone.
class scripted_services : public memory_service_manager {
 public:
  void set_installed(bool running, bool automatic = false);
  void set_gone();
  service_lookup lookup(const std::string& name, service_info& info) override;

 private:
  std::optional<uint32_t> state_;
};

// Records launches; "-d" really starts the server copy, the service switches act on `services`.
class recording_launcher : public server_launcher {
 public:
  recording_launcher(std::string server_path, scripted_services* services)
      : server_path_(std::move(server_path)), services_(services) {}
  bool launch(const std::wstring& verb, const std::string& server_switch) override;

  std::vector<std::pair<std::wstring, std::string>> launches;
  bool fail = false;            // every launch fails
  bool declined_runas = false;  // "runas" launches fail, as where services may not be managed
  bool service_switches_act = true;

 private:
  std::string server_path_;
  scripted_services* services_;
};

// Ends every server process started from the copy at `server_path`.
void end_servers(const std::string& server_path);

// Nothing to show: a skin without texts or pictures, for a shell whose windows a test does not look at.
class empty_skin : public shell_skin {
 public:
  ISkinEngine* engine() override { return nullptr; }
  void Initialise(const std::wstring&, const std::wstring&) override {}
  std::wstring GetText(const std::wstring&) override { return L""; }
  std::wstring GetPicturePath(const std::wstring&) override { return L""; }
  void GetBindings(CParamBag&) override {}
};

}  // namespace pls::testing
