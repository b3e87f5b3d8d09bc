#include "server/console_link/ipc_interface.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <system_error>
#include <thread>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "platform/named_marker.h"
#include "platform/ranked_mutex.h"
#include "server/console_link/connection.h"
#include "server/console_link/link_packets.h"
#include "server/console_link/link_signal.h"
#include "server/console_link/shared_memory.h"

namespace pls {

namespace {
// Without a link nothing falls due: the thread sleeps on its wake-up descriptor, which init, open_link and
// stop ring; the limit only bounds the damage of a wake that never came.
constexpr int32_t unlinked_wait_ms = 60000;
}  // namespace

ipc_interface::ipc_interface(bool service_mode) : service_mode_(service_mode) {}

ipc_interface::~ipc_interface() { stop(); }

void ipc_interface::attach_control_server(ipc_control_target* control) {
  control_server_ = control;
  is_server_ = true;
}

void ipc_interface::attach_client_handler(ipc_client_handler* handler) {
  client_handler_ = handler;
  is_server_ = false;
}

int32_t ipc_interface::init() {
  std::lock_guard<ranked_mutex> lock(link_mutex_);
  if (!is_server_) return -1;
  if (link_) return 1;
  auto channel = std::make_unique<shared_memory>(true, service_mode_);
  if (!channel->initialize()) return channel->refused() ? -1 : 2;
  if (channel->create(shared_memory::link_buffer_size) != 0) return -1;
  link_ = std::make_unique<connection>(this, std::move(channel));
  wake(work_thread_index);
  return 0;
}

bool ipc_interface::open_link() { return try_open_link() == open_result::opened; }

ipc_interface::open_result ipc_interface::try_open_link() {
  std::lock_guard<ranked_mutex> lock(link_mutex_);
  if (is_server_ || link_) return open_result::failed;
  auto channel = std::make_unique<shared_memory>(false, false);
  if (!channel->initialize()) return channel->refused() ? open_result::refused : open_result::console_holds_link;
  const bool server_present = named_marker::is_held(shared_memory::service_server_marker_name) ||
                              named_marker::is_held(shared_memory::server_marker_name);
  // Opening the objects is quick and says whether another account planted them; that answer comes first.
  if (channel->create(shared_memory::link_buffer_size) != 0)
    return channel->refused() ? open_result::refused : open_result::failed;
  // Without a server's marker, objects of the link are a dead server's: nobody would answer the hello.
  if (!server_present) return open_result::failed;
  link_ = std::make_unique<connection>(this, std::move(channel));
  link_->connecting = true;
  link_->deadline = clock_ms() + silence_limit_ms;
  queue_work({}, send_hello_command);
  wake_locked();
  return open_result::opened;
}

bool ipc_interface::describe_holder(const std::string& note) {
  std::lock_guard<ranked_mutex> lock(link_mutex_);
  return is_server_ && link_ && link_->describe_holder(note);
}

bool ipc_interface::start_thread() {
  try {
    thread_action::start_thread("IPC_WORK_THREAD", work_thread_index);
  } catch (const std::system_error&) {
    return false;
  }
  return thread_count() != 0;
}

void ipc_interface::stop() {
  // The thread may sleep on the channel's word rather than its descriptor: that sleep ends as well.
  halting_ = true;
  {
    std::lock_guard<ranked_mutex> lock(link_mutex_);
    if (link_) link_->raise_incoming();
  }
  thread_action::stop();
  {
    std::lock_guard<ranked_mutex> lock(link_mutex_);
    // The thread is gone: this one owns the link now.
    if (is_server_ && link_) say_bye_on_stop(*link_);
    link_.reset();
  }
  current_ = nullptr;
  std::lock_guard<ranked_mutex> lock(work_mutex_);
  work_queue_.clear();
}

void ipc_interface::say_bye_on_stop(connection& link) {
  std::vector<work_item> items;
  {
    std::lock_guard<ranked_mutex> lock(work_mutex_);
    items.swap(work_queue_);
  }
  // What was sent to the console before the stop goes first (a closing message among it), a bye last; a
  // bye the thread wrote already came with the link down, so there is none to add then.
  for (auto& item : items)
    if (item.command == record_command) link.send_queue.push_back(std::move(item.bytes));
  if (link.connected) link.send_queue.push_back(make_link_record(packet(LINK_BYE)));
  // A busy buffer is the console reading it right now: tried again for a moment. One that stays full or
  // busy belongs to a console that no longer reads; the stop does not wait for it.
  for (int attempt = 0; attempt < bye_attempts && !link.send_queue.empty(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!link.write_queue()) break;
  }
  link.send_queue.clear();
  link.connected = false;
  link.connecting = false;
}

bool ipc_interface::send_data(const std::string& message) {
  std::lock_guard<ranked_mutex> lock(link_mutex_);
  if (!link_ || !link_->connected || link_->closing) return false;
  if (message.size() >= refused_message_size) {
    LOG(LOG_ERRORS, "ipc_interface::send_data() error - trying to overflow buffer size");
    return false;
  }
  packet p(LINK_DATA);
  p.add(0, message);
  frame_packet(p);
  wake_locked();
  return true;
}

bool ipc_interface::close_link() {
  std::lock_guard<ranked_mutex> lock(link_mutex_);
  if (!link_ || !(link_->connected || link_->connecting)) return false;
  queue_work({}, send_bye_command);
  wake_locked();
  return true;
}

bool ipc_interface::link_exists() {
  std::lock_guard<ranked_mutex> lock(link_mutex_);
  return link_ != nullptr;
}

bool ipc_interface::link_up() {
  std::lock_guard<ranked_mutex> lock(link_mutex_);
  return link_ && link_->connected;
}

int32_t ipc_interface::work(int32_t) {
  {
    std::lock_guard<ranked_mutex> lock(link_mutex_);
    current_ = link_.get();
  }
  if (!current_ || halting_) return unlinked_wait_ms;
  uint32_t* signal = current_->incoming_signal();
  // Read before the step looks at anything: whatever the other end or another thread does from here on
  // changes the word, and the sleep below returns at once.
  const uint32_t seen = link_signal_value(signal);
  int32_t wait = step(*current_);
  if (wait == 0 || !current_ || halting_) return 0;
  // On the hand-driven clock the due times are the test's: look again soon instead.
  if (clock_is_manual()) wait = 1;
  link_signal_wait(signal, seen, wait);
  return 0;
}

int32_t ipc_interface::step(connection& link) {
  if (!is_server_ && link.closing && link.send_queue.empty()) {
    drop_link();
    return 0;
  }
  now_ = clock_ms();
  if (!is_server_ && link.connected && now_ >= next_ping_) {
    frame_packet(packet(LINK_PING));
    next_ping_ = now_ + ping_period_.load(std::memory_order_relaxed);
  }
  if ((link.connected || link.connecting) && now_ > link.deadline) {
    silent_ = true;
    link.reset();
    silent_ = false;
    if (!is_server_) delete_link();
    return 0;
  }
  if (!link.send_queue.empty()) {
    if (!link.write_queue()) {
      drop_link();
      return 0;
    }
    // All written: the next step reads at once; a busy or full buffer is tried again shortly.
    return link.send_queue.empty() ? 0 : retry_ms;
  }
  if (!link.read()) {
    drop_link();
    return 0;
  }
  std::vector<work_item> items;
  {
    std::lock_guard<ranked_mutex> lock(work_mutex_);
    items.swap(work_queue_);
  }
  for (auto& item : items) {
    if (!current_) break;
    dispatch(item);
  }
  if (!current_ || !current_->send_queue.empty()) return 0;
  {
    std::lock_guard<ranked_mutex> lock(work_mutex_);
    if (!work_queue_.empty()) return 0;  // queued by this step (records, packets): at once
  }
  // Nothing to do until the other end writes or work is queued, unless a ping or the limit falls due.
  uint64_t due = UINT64_MAX;
  // The console end pings; the server end reads the pings, which do not wake it, once a ping period.
  if (link.connected) due = is_server_ ? now_ + ping_period_.load(std::memory_order_relaxed) : next_ping_;
  if (link.connected || link.connecting) due = std::min(due, link.deadline + 1);
  if (due == UINT64_MAX) return -1;
  return due <= now_ ? 0 : static_cast<int32_t>(std::min<uint64_t>(due - now_, INT32_MAX));
}

void ipc_interface::dispatch(work_item& item) {
  switch (item.command) {
    case send_bye_command: send_bye(); break;
    case send_hello_command: send_hello(); break;
    case packet_command: on_packet(item.bytes); break;
    case record_command: current_->send_queue.push_back(std::move(item.bytes)); break;
    default: break;
  }
}

void ipc_interface::on_link_up() {
  if (is_server_) {
    if (control_server_) control_server_->on_ipc_opened();
  } else if (client_handler_) {
    client_handler_->on_link_up();
  }
}

void ipc_interface::on_link_down() {
  if (is_server_) {
    if (control_server_) control_server_->on_ipc_closed();
  } else if (client_handler_) {
    if (silent_)
      client_handler_->on_link_silent();
    else
      client_handler_->on_link_down();
  }
}

void ipc_interface::queue_work(std::string bytes, int32_t command) {
  std::lock_guard<ranked_mutex> lock(work_mutex_);
  work_queue_.push_back(work_item{std::move(bytes), command});
}

void ipc_interface::wake_locked() {
  if (link_) link_->raise_incoming();
  wake(work_thread_index);
}

void ipc_interface::queue_records(std::vector<std::string> records) {
  std::lock_guard<ranked_mutex> lock(work_mutex_);
  for (std::string& record : records) work_queue_.push_back(work_item{std::move(record), record_command});
}

void ipc_interface::frame_packet(const packet& p) {
  queue_records(make_link_records(p, shared_memory::link_buffer_size));
}

void ipc_interface::send_bye() {
  if (is_server_) {
    frame_packet(packet(LINK_BYE));
    current_->reset();
    return;
  }
  // Straight into the send queue: the console end drops its link once that queue is empty, which must
  // not happen before the bye is written.
  current_->send_queue.push_back(make_link_record(packet(LINK_BYE)));
  current_->closing = true;
}

void ipc_interface::send_hello() {
  if (!current_->connected) frame_packet(packet(LINK_HELLO));
}

void ipc_interface::on_packet(const std::string& bytes) {
  packet p;
  if (!p.parse(bytes)) return;
  connection& link = *current_;
  link.deadline = now_ + silence_limit_ms;
  switch (p.id) {
    case LINK_DATA:
      if (link.connected) on_data_packet(p);
      break;
    case LINK_PING:
      if (link.connected) frame_packet(packet(LINK_PONG));
      break;
    case LINK_HELLO_REPLY:
      if (!link.connected && link.connecting) {
        frame_packet(packet(LINK_HELLO_CONFIRM));
        link.set_connected(now_);
      }
      break;
    case LINK_HELLO:
      if (is_server_ && !link.connected) frame_packet(packet(LINK_HELLO_REPLY));
      break;
    case LINK_BYE:
      if (link.connected) {
        link.reset();
        if (!is_server_) delete_link();
      }
      break;
    case LINK_HELLO_CONFIRM:
      if (is_server_ && !link.connected) link.set_connected(now_);
      break;
    default:  // LINK_PONG only renews the deadline, as every packet does
      break;
  }
}

void ipc_interface::on_data_packet(const packet& p) {
  if (!p.has_field(0)) return;
  const std::string& message = p.fields.at(0).value;
  if (is_server_) {
    if (control_server_) control_server_->post_ipc_packet(message);
  } else if (client_handler_) {
    client_handler_->on_link_message(message);
  }
}

void ipc_interface::drop_link() {
  current_->reset();
  if (!is_server_) delete_link();
}

void ipc_interface::delete_link() {
  std::lock_guard<ranked_mutex> lock(link_mutex_);
  link_.reset();
  current_ = nullptr;
  // Work left for the old link (its packets, its records) means nothing to the next one; cleared under
  // the link mutex, so a hello that open_link queues for a new link stays.
  std::lock_guard<ranked_mutex> work_lock(work_mutex_);
  work_queue_.clear();
}

}  // namespace pls
