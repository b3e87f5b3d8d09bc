/*
 * Runs a real room server on a loopback port for tests, with an accept thread standing in for the
 * main server. Each accepted client socket is moved into a chat connection and given to the room
 * server. Starting and stopping rooms is only posted to the server, so the helpers poll its state
 * under its lock until the change shows.
 */
#include "server/room_server/room_server_testutil.h"

#include <sys/socket.h>
#include <unistd.h>

#include "engine/net_testutil.h"
#include "engine/tcp_connection_proto.h"
#include "platform/testutil.h"
#include "server/room_server/pls_tcp_connection.h"

namespace pls {

namespace {

// An accepted socket before the hand-over: it reads nothing itself.
class accepted_socket : public tcp_connection_proto {
 public:
  accepted_socket(int handle, traffic_stats* stats, const sockaddr_in& remote)
      : tcp_connection_proto(handle, stats, remote) {
    state = 1;
  }
  void on_data(const char*, int32_t) override {}
};

bool write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The file is closed even after a short write, and a failing close counts as failure too, since
  // buffered data may only be written then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

room_server_fixture::room_server_fixture(const std::string& rooms, const std::string& extra_config,
                                         commands_manager* commands) {
  traffic_.next_cid();  // ids start at 1, as in the server
  std::string config = "rooms_available=" + rooms + "\nlog_level=0\n" + extra_config;
  write_text(folder_.file("pl_server.conf"), config);
  rooms_ = std::make_unique<server_manager>(folder_.path(), folder_.file("pl_server.conf"), true);
  listener_ = listen_loopback(port_);
  // Set before the server is built with a pointer to control_, and before its threads start.
  control_.rooms = rooms_.get();
  server_ = std::make_unique<pls_server>(port_, rooms_.get(), &traffic_, commands, nullptr, nullptr, &control_,
                                         &notification_, nullptr);
  server_->start();
  acceptor_ = std::thread([this] { accept_loop(); });
}

room_server_fixture::~room_server_fixture() {
  // The flag goes up before the shutdown that wakes the blocked accept, so the loop sees it and
  // returns; otherwise it would retry on the dead listener and the join would hang. The server,
  // which points to the rooms manager, is released before it.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  if (acceptor_.joinable()) acceptor_.join();
  server_->stop();
  server_.reset();
  rooms_.reset();
}

void room_server_fixture::accept_loop() {
  while (!stopping_) {
    sockaddr_in remote{};
    socklen_t size = sizeof remote;
    int fd = ::accept(listener_, reinterpret_cast<sockaddr*>(&remote), &size);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    accepted_socket accepted(fd, &traffic_, remote);
    // Takes over the id the accepted socket drew from the traffic statistics, so the client keeps
    // one cid through the hand-over.
    auto connection = std::make_unique<pls_tcp_connection>(accepted.cid, remote, server_.get());
    accepted.move_to(*connection);
    server_->IncomingConnection(std::move(connection));
  }
}

int32_t room_server_fixture::start_room(const std::string& name) {
  server_->post_room_start(name, "secret", 7, 0);
  int32_t id = 0;
  // The lambda stores each id it reads, so the result is 0 when the room has not appeared by the
  // time the wait gives up.
  wait_until([&] { return (id = server_->locked([&] { return server_->room_id(name); })) != 0; });
  return id;
}

void room_server_fixture::stop_room(const std::string& name) {
  server_->post_room_stop(name);
  wait_until([&] { return server_->locked([&] { return server_->room_id(name); }) == 0; });
}

bool room_server_fixture::settle() { return server_->run_passes(0, 2); }

size_t room_server_fixture::client_count() {
  return server_->locked([&] { return server_->client_count(); });
}

}  // namespace pls
