#pragma once
// Stand-in for the shared-memory link to a local console until it is built: it never initialises, so
// the main server runs without a local console and retries every 5 seconds.
#include <cstdint>
#include <string>

#include "server/control/console_link.h"

namespace pls {

class pls_control_server;

class ipc_interface : public console_link {
 public:
  explicit ipc_interface(bool service_mode) : service_mode_(service_mode) {}
  void attach_control_server(pls_control_server* control) { control_ = control; }
  // 0 when the link is up; the stand-in always fails.
  int32_t init() { return -1; }
  bool start_thread() { return false; }
  void stop() {}

  // console_link: there is never a local console to reach.
  void send_data(const std::string&) override {}
  void close_link() override {}

 private:
  bool service_mode_;
  pls_control_server* control_ = nullptr;
};

}  // namespace pls
