#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "engine/tcp_server.h"

namespace pls {

// An outgoing tcp_server for tests of the Central Server side that plays the room server's part: tests run
// code on its work thread with call(), as the room server's own handlers run; every other event goes to
// on_room_event.
class calling_server : public tcp_server {
 public:
  calling_server() : tcp_server(true) {}

  // Runs `fn` on the work thread and waits for it.
  void call(const std::function<void()>& fn);

 protected:
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) final;
  virtual void on_room_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) = 0;

  // Guards what derived classes record; changed_ is signalled whenever a record changes.
  std::mutex mutex_;
  std::condition_variable changed_;

 private:
  static constexpr int32_t call_code = 909090;
  std::deque<std::function<void()>> calls_;
};

}  // namespace pls
