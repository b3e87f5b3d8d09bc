#pragma once
// What every service layer keeps for the one service this process runs as: its name, the control handler
// it registered, the state it last reported, and the loop that runs the service's main function while
// control requests and quit signals reach the handler. Each layer owns one; its fields are under its own
// lock, so the dispatcher's thread and the service's threads may call it at once.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include "platform/ranked_mutex.h"

namespace pls {

class service_dispatch {
 public:
  using main_function = std::function<void()>;
  using control_handler = std::function<void(uint32_t control)>;

  // Takes `name` as the dispatched service; false while another one is.
  bool begin(const std::string& name);
  // No service is dispatched any more; its handler is dropped.
  void end();
  // The dispatched service's name, empty when none.
  std::string name() const;
  // False for a name that is not the dispatched service's.
  bool register_handler(const std::string& name, control_handler handler);
  // Hands `code` to the registered handler (outside the lock: the handler may report its status).
  void deliver(uint32_t code);
  void reported(uint32_t state);
  std::optional<uint32_t> last_reported() const;

  // Runs `main` on a thread of its own until it returns. Meanwhile, whenever `requests` (when not negative)
  // is readable `on_requests` runs, and SIGTERM, SIGINT or SIGHUP are delivered as `signal_code`. False
  // when the thread could not be set up (main has not run).
  bool run(const main_function& main, int requests, const std::function<void()>& on_requests, uint32_t signal_code);

 private:
  mutable ranked_mutex mutex_{lock_rank::service_dispatch};
  std::string name_;
  control_handler handler_;
  std::optional<uint32_t> last_state_;
};

}  // namespace pls
