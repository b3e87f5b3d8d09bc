#pragma once
// Helpers for tests of the local console link and of its users.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "server/console_link/ipc_interface.h"

namespace pls {

// A control server or console client stand-in that records what the link hands it, in order: "opened",
// "closed" and "message:<bytes>" (server end); "up", "down" and "message:<bytes>" (console end).
class recording_link_peer : public ipc_control_target, public ipc_client_handler {
 public:
  void post_ipc_packet(const std::string& message) override { add("message:" + message); }
  void on_ipc_opened() override { add("opened"); }
  void on_ipc_closed() override { add("closed"); }
  void on_link_message(const std::string& message) override { add("message:" + message); }
  void on_link_up() override { add("up"); }
  void on_link_down() override { add("down"); }
  void on_link_silent() override { add("silent"); }

  std::vector<std::string> events();
  // Waits (real time) until `count` events have been recorded; false on time-out.
  bool wait_events(size_t count, uint32_t timeout_ms = 10000);

 private:
  void add(std::string event);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// The packets of `id` that a console end of the local link has received, in order.
std::vector<packet> link_messages(recording_link_peer& peer, uint32_t id);

// A console end in this process with its thread running, the way the console's control client keeps one;
// stopped when it goes.
struct test_console_end {
  test_console_end() {
    link.attach_client_handler(&client);
    link.start_thread();
  }
  ~test_console_end() { link.stop(); }
  recording_link_peer client;
  ipc_interface link{false};
};

// The console hello a local console sends first: packet 0 {0 "@@SERVICE_CHNL#", 1 protocol major 2,
// 2 minor 0, 3 session kind 2 (local full control)}, first layout.
std::string local_console_hello();

// The other end of the link in a process of its own (the console_link_peer program): "console" opens a
// console end, says the hello once the link is up and keeps it alive; "server" offers a server end. Each
// line the program prints is an event: "ready", "init <code>", "up", "down", "opened", "closed",
// "message <hex>".
class link_peer_process {
 public:
  explicit link_peer_process(const std::string& mode);
  ~link_peer_process();
  link_peer_process(const link_peer_process&) = delete;
  link_peer_process& operator=(const link_peer_process&) = delete;

  // Waits (real time) for the next line that starts with `prefix`, skipping others; "" on time-out or end.
  std::string wait_line(const std::string& prefix, int timeout_ms = 10000);
  // Ends the process with SIGKILL: no bye, no cleanup.
  void kill_hard();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

std::string to_hex(const std::string& bytes);

}  // namespace pls
