/*
 * Keeps a table of services in memory behind one mutex and plays the system's part for one
 * dispatched service at a time. run_dispatcher runs the service's main on a thread of its own,
 * while the calling thread takes codes from controls_ and hands them to the registered handler.
 * What the service says through set_status goes into the report history and into its table entry,
 * which start and control consult. One condition variable wakes both the dispatcher loop and
 * wait_for_state. The launch function, main and the handler are called with the mutex released, so
 * they can call back into the manager.
 */
#include "platform/ranked_mutex.h"
#include "platform/service_manager.h"

#include <chrono>
#include <thread>

namespace pls {

namespace {

uint64_t steady_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

void memory_service_manager::set_started_as_service(bool on) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  started_as_service_ = on;
}

void memory_service_manager::set_unreadable(bool on) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  unreadable_ = on;
}

void memory_service_manager::on_start(std::function<void(const std::string&)> launch) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  launch_ = std::move(launch);
}

// Queues the code unchecked, unlike control(). With nothing dispatched it stays queued for the
// next run_dispatcher, which does not clear the queue first.
void memory_service_manager::post_control(uint32_t code) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  controls_.push_back(code);
  changed_.notify_all();
}

std::vector<memory_service_manager::report> memory_service_manager::reports() const {
  std::lock_guard<ranked_mutex> guard(mutex_);
  return reports_;
}

bool memory_service_manager::wait_for_state(uint32_t state, int timeout_ms) {
  std::unique_lock<ranked_mutex> lock(mutex_);
  // Searches the whole history, not just the latest report, so a state the service has already
  // left still counts.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const auto& r : reports_)
      if (r.status.current_state == state) return true;
    return false;
  });
}

int memory_service_manager::start_count() const {
  std::lock_guard<ranked_mutex> guard(mutex_);
  return start_count_;
}

size_t memory_service_manager::handled_controls() const {
  std::lock_guard<ranked_mutex> guard(mutex_);
  return handled_controls_;
}

service_install_result memory_service_manager::install(const service_config& config) {
  if (!valid_name(config.name) || config.command.empty()) return service_install_result::failed;
  std::lock_guard<ranked_mutex> guard(mutex_);
  // Comes before the display name check: a second install of "a" with no display name would
  // otherwise be answered with display_name_in_use.
  if (services_.count(config.name)) return service_install_result::exists;
  service_config c = config;
  if (c.display_name.empty()) c.display_name = c.name;
  // Names and display names share one space. With "a" shown as "b" installed, a new "c" shown as
  // "a" is refused, and so is a new service named "b".
  for (const auto& [name, info] : services_)
    if (info.config.display_name == c.display_name || name == c.display_name || info.config.display_name == c.name)
      return service_install_result::display_name_in_use;
  services_[c.name].config = c;
  return service_install_result::installed;
}

service_remove_result memory_service_manager::remove(const std::string& name) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  return services_.erase(name) ? service_remove_result::removed : service_remove_result::not_installed;
}

bool memory_service_manager::start(const std::string& name) {
  std::function<void(const std::string&)> launch;
  {
    std::lock_guard<ranked_mutex> guard(mutex_);
    auto it = services_.find(name);
    if (it == services_.end() || it->second.status.current_state != service_stopped) return false;
    // Nothing reported in an earlier run, such as its accepted controls, carries over into this
    // one.
    it->second.status = service_status{};
    it->second.status.current_state = service_start_pending;
    ++start_count_;
    launch = launch_;
  }
  // With no launch function the start still succeeds, and the state stays service_start_pending
  // until a status is reported.
  if (launch) launch(name);
  return true;
}

bool memory_service_manager::control(const std::string& name, uint32_t code) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  auto it = services_.find(name);
  if (it == services_.end() || dispatched_ != name) return false;
  const service_status& s = it->second.status;
  bool allowed = false;
  // Interrogate is refused only when stopped. A running service that accepts just
  // service_accept_stop gets a stop but no shutdown; while start-pending it gets neither.
  if (code == service_control_interrogate)
    allowed = s.current_state != service_stopped;
  else if (s.current_state == service_running || s.current_state == service_paused)
    allowed = (code == service_control_stop && (s.controls_accepted & service_accept_stop)) ||
              (code == service_control_shutdown && (s.controls_accepted & service_accept_shutdown));
  if (!allowed) return false;
  controls_.push_back(code);
  changed_.notify_all();
  return true;
}

bool memory_service_manager::set_autostart(const std::string& name, bool on) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  auto it = services_.find(name);
  if (it == services_.end()) return false;
  it->second.config.autostart = on;
  return true;
}

bool memory_service_manager::set_description(const std::string& name, const std::string& text) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  auto it = services_.find(name);
  if (it == services_.end()) return false;
  it->second.config.description = text;
  return true;
}

service_lookup memory_service_manager::lookup(const std::string& name, service_info& info) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  if (unreadable_) return service_lookup::unreadable;
  auto it = services_.find(name);
  if (it == services_.end()) return service_lookup::not_installed;
  info = it->second;
  return service_lookup::found;
}

bool memory_service_manager::run_dispatcher(const std::string& name, main_function main) {
  {
    std::lock_guard<ranked_mutex> guard(mutex_);
    // A non-empty dispatched_ doubles as the busy mark that refuses a second dispatcher.
    if (!started_as_service_ || !main || !dispatched_.empty()) return false;
    dispatched_ = name;
    handler_ = nullptr;
    // Must be reset before the thread starts, or the value left by the previous run would end the
    // loop early.
    main_done_ = false;
  }
  std::thread service_thread([&] {
    main();
    std::lock_guard<ranked_mutex> guard(mutex_);
    main_done_ = true;
    changed_.notify_all();
  });
  std::unique_lock<ranked_mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return main_done_ || !controls_.empty(); });
    // Controls queued before the end are still handed over, as a real dispatcher would have.
    while (!controls_.empty()) {
      uint32_t code = controls_.front();
      controls_.pop_front();
      // Copied under the lock because the service may register another handler meanwhile. A code
      // taken before any handler is registered is dropped, yet still counted.
      control_handler handler = handler_;
      lock.unlock();
      if (handler) handler(code);
      lock.lock();
      // Counted after the handler returns, so handled_controls() covers finished calls only.
      ++handled_controls_;
    }
    if (main_done_) break;
  }
  lock.unlock();
  service_thread.join();
  lock.lock();
  // Cleared only after the join, so no new run can begin while the old service thread is alive.
  dispatched_.clear();
  handler_ = nullptr;
  return true;
}

bool memory_service_manager::register_control_handler(const std::string& name, control_handler handler) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  if (dispatched_.empty() || name != dispatched_) return false;
  handler_ = std::move(handler);
  return true;
}

bool memory_service_manager::set_status(const service_status& status) {
  std::lock_guard<ranked_mutex> guard(mutex_);
  if (dispatched_.empty()) return false;
  reports_.push_back({status, steady_ms()});
  // The entry may be gone, since remove() does not look at the state; the report is kept all the
  // same.
  auto it = services_.find(dispatched_);
  if (it != services_.end()) it->second.status = status;
  changed_.notify_all();
  return true;
}

}  // namespace pls
