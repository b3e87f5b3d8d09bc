#pragma once
// The server as a service: on start it creates and starts the listener group and the main server on
// the start-up values, on stop it stops and frees them. Runs on the service layer's threads (see
// win_service); the start-up values are filled by the server process before the dispatcher runs.
#include <memory>

#include "platform/profile_lock.h"
#include "server/main/server_process.h"
#include "server/service/win_service.h"

namespace pls {

class pls_main_server;
class tcp_listener_group;

inline constexpr const char* service_display_name = "Pelorin Chat Room Server";
inline constexpr const char* service_description =
    "Pelorin Chat Room Server service provides multi-room chat room server for Pelorin network";

class xpls_service : public win_service {
 public:
  // Service-specific exit codes of a start that failed.
  static constexpr uint32_t exit_profile_locked = 1;
  static constexpr uint32_t exit_profile_unusable = 2;
  static constexpr uint32_t exit_start_failed = 3;
  static constexpr uint32_t exit_config_unreadable = 4;
  // The general code that says "see the service-specific code".
  static constexpr uint32_t win32_service_specific_error = 1066;

  xpls_service(const std::string& name, const std::string& display_name, const std::string& description,
               service_manager& manager);
  ~xpls_service() override;

  startup_values values;
  // Which service layer runs the server, for the log once it has started.
  std::string layer_note;

  // For tests: the running main server, null when stopped.
  pls_main_server* main_server() const { return main_server_.get(); }

 protected:
  bool on_start(uint32_t& win32_exit_code, uint32_t& service_exit_code) override;
  void on_stop() override;

 private:
  profile_lock lock_;
  std::unique_ptr<tcp_listener_group> listener_group_;
  std::unique_ptr<pls_main_server> main_server_;
};

}  // namespace pls
