#include "server/service/win_service.h"

#include <chrono>
#include <stdexcept>

#include "engine/clock.h"
#include "platform/ranked_mutex.h"

namespace pls {

namespace {

std::atomic<win_service*> g_instance{nullptr};

}  // namespace

// One pending-state heartbeat: its thread and the event that ends it.
struct win_service::heartbeat {
  std::thread thread;
  ranked_mutex mutex{lock_rank::service_heartbeat_wake};
  ranked_condition_variable wake;
  bool signalled = false;
  std::atomic<uint64_t>* passes = nullptr;  // the service's count of rounds

  // Waits up to `ms` for the event; true when it was signalled. Under a hand-driven clock the wait
  // follows that clock, so a test can step through the heartbeats; each look at the clock is a round.
  bool wait(uint32_t ms) {
    std::unique_lock<ranked_mutex> lock(mutex);
    if (!clock_is_manual()) {
      bool woken = wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return signalled; });
      passes->fetch_add(1, std::memory_order_acq_rel);
      return woken;
    }
    uint64_t deadline = clock_ms() + ms;
    while (!signalled && clock_ms() < deadline) {
      wake.wait_for(lock, std::chrono::milliseconds(1));
      passes->fetch_add(1, std::memory_order_acq_rel);
    }
    return signalled;
  }
  void signal() {
    std::lock_guard<ranked_mutex> lock(mutex);
    signalled = true;
    wake.notify_all();
  }
};

win_service::win_service(std::string name, std::string display_name, std::string description, service_manager& manager)
    : name_(std::move(name)),
      display_name_(std::move(display_name)),
      description_(std::move(description)),
      manager_(manager) {
  win_service* expected = nullptr;
  // The layer's callbacks reach the object through the one instance, so a second one would be lost.
  if (!g_instance.compare_exchange_strong(expected, this))
    throw std::logic_error("only allow single instance at a time");
}

win_service::~win_service() {
  end_pending();
  win_service* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

win_service* win_service::instance() { return g_instance.load(); }

service_install_result win_service::install(const std::vector<std::string>& command,
                                            const std::vector<std::string>& environment) {
  service_config config;
  config.name = name_;
  config.display_name = display_name_;
  config.command = command;
  config.environment = environment;
  config.autostart = true;
  service_install_result result = manager_.install(config);
  if (result == service_install_result::installed) write_description();
  return result;
}

bool win_service::write_description() { return manager_.set_description(name_, description_); }

service_remove_result win_service::uninstall() {
  manager_.stop(name_);  // a running service is told to stop; removal does not wait for it
  return manager_.remove(name_);
}

bool win_service::start_stop(bool start) { return start ? manager_.start(name_) : manager_.stop(name_); }

bool win_service::set_autostart(bool on) { return manager_.set_autostart(name_, on); }

bool win_service::run_dispatcher() {
  return manager_.run_dispatcher(name_, [] {
    if (win_service* self = instance()) self->service_main();
  });
}

service_status win_service::current_status() const {
  std::lock_guard<ranked_mutex> lock(status_mutex_);
  return status_;
}

void win_service::service_main() {
  manager_.register_control_handler(name_, [](uint32_t control) {
    if (win_service* self = instance()) self->control_handler(control);
  });
  {
    std::lock_guard<ranked_mutex> lock(status_mutex_);
    status_ = service_status{};
    status_.service_type = service_own_process;
    status_.controls_accepted = service_accept_stop | service_accept_shutdown;
  }
  stop_requested_ = false;
  begin_pending(service_start_pending);
  uint32_t win32_exit = 0;
  uint32_t service_exit = 0;
  bool started = on_start(win32_exit, service_exit);
  end_pending();
  if (!started) {
    std::lock_guard<ranked_mutex> lock(status_mutex_);
    status_.current_state = service_stopped;
    status_.win32_exit_code = win32_exit;
    status_.service_exit_code = service_exit;
    manager_.set_status(status_);
    return;
  }
  // A stop that arrived while starting goes straight on to stopping.
  if (!stop_requested_) set_state(service_running);
  run_until_stop();
}

void win_service::run_until_stop() {
  while (!stop_requested_) sleep_ms(stop_poll_ms);
  // The control handler normally started the STOP_PENDING heartbeat; after a stop during the start
  // that one was ended together with the start, so it is started again here.
  bool beating;
  {
    std::lock_guard<ranked_mutex> lock(slot_mutex_);
    beating = pending_ != nullptr;
  }
  if (!beating) begin_pending(service_stop_pending);
  on_stop();
  end_pending();
  set_state(service_stopped);
}

void win_service::control_handler(uint32_t control) {
  if (control != service_control_stop && control != service_control_shutdown) return;
  uint32_t state;
  {
    std::lock_guard<ranked_mutex> lock(status_mutex_);
    state = status_.current_state;
  }
  if (state == service_stopped || state == service_stop_pending || stop_requested_) return;
  begin_pending(service_stop_pending);
  stop_requested_ = true;
}

void win_service::begin_pending(uint32_t state) {
  std::lock_guard<ranked_mutex> lock(slot_mutex_);
  if (pending_) {
    // One slot: a start heartbeat still running gives way to the stop heartbeat.
    pending_->signal();
    if (pending_->thread.joinable()) pending_->thread.join();
    pending_.reset();
  }
  auto beat = std::make_unique<heartbeat>();
  beat->passes = &heartbeat_passes_;
  heartbeat* raw = beat.get();
  try {
    beat->thread = std::thread([this, raw, state] { report_pending(*raw, state); });
  } catch (const std::system_error&) {
    return;  // no heartbeat: the start or stop goes on without one
  }
  pending_ = std::move(beat);
}

void win_service::end_pending() {
  std::unique_ptr<heartbeat> beat;
  {
    std::lock_guard<ranked_mutex> lock(slot_mutex_);
    beat = std::move(pending_);
  }
  if (!beat) return;
  beat->signal();
  if (beat->thread.joinable()) beat->thread.join();
}

void win_service::report_pending(heartbeat& beat, uint32_t state) {
  {
    std::lock_guard<ranked_mutex> lock(status_mutex_);
    status_.check_point = 0;
    status_.wait_hint = pending_wait_hint_ms;
    status_.current_state = state;
  }
  for (;;) {
    {
      std::lock_guard<ranked_mutex> lock(status_mutex_);
      ++status_.check_point;
      manager_.set_status(status_);
    }
    if (beat.wait(heartbeat_period_ms)) break;
  }
  std::lock_guard<ranked_mutex> lock(status_mutex_);
  status_.check_point = 0;
  status_.wait_hint = 0;
}

void win_service::set_state(uint32_t state) {
  std::lock_guard<ranked_mutex> lock(status_mutex_);
  status_.current_state = state;
  manager_.set_status(status_);
}

}  // namespace pls
