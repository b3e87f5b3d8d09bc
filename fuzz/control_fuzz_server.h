// A control server on a fresh temporary profile for the fuzz targets of console packets: one room,
// remote control on, a login and password set; with no local link, what goes to the local console is dropped.
#pragma once
#include <netinet/in.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "engine/password_hash.h"
#include "server/control/pls_control_server.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_params.h"
#include "server/rooms/server_manager.h"

namespace pls {

class control_fuzz_server {
 public:
  control_fuzz_server() {
    config_params::build_table();
    char pattern[] = "/tmp/pls_control_fuzz_XXXXXX";
    folder_ = mkdtemp(pattern) ? std::string(pattern) + "/" : std::string();
    // Stored hashed with one iteration: a login costs the fuzzer nothing, and loading hashes nothing.
    std::ofstream(folder_ + "pl_server.conf")
        << "rooms_available=Lobby\nremote_control_enabled=on\nremote_control_login=admin\n"
           "remote_control_password="
        << password_hash_with_salt("pw", "fuzz-salt-16byte", 1) << "\nlog_level=0\n";
    rooms_ = std::make_unique<server_manager>(folder_, folder_ + "pl_server.conf", true);
    control_ = std::make_unique<pls_control_server>(folder_, rooms_.get(), nullptr);
    control_->set_main_server_context(listener_status{}, nullptr, nullptr);
  }
  ~control_fuzz_server() {
    control_.reset();
    rooms_.reset();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  pls_control_server& control() { return *control_; }

  // Opens the local console's session and logs it in (full control, no password).
  void log_in_local() {
    control_->on_ipc_opened();
    packet hello(control_packet::hello);
    hello.add(1, control_hello::protocol_major);
    hello.add(2, control_hello::protocol_minor);
    hello.add(3, uint8_t{session_local});
    deliver(0, hello.serialize());
    deliver(0, packet(control_packet::login).serialize());
  }

  // One control packet of connection `cid`, as the tunnel or the local link delivers it.
  void deliver(uint64_t cid, const std::string& bytes) {
    std::string data = bytes;
    control_->on_event(data, cid, pls_control_connection::event_packet, 1);
  }

  // Splits input into packets: a 16-bit little-endian length, then that many bytes.
  static std::vector<std::string> packets_of(const uint8_t* data, size_t size) {
    std::vector<std::string> out;
    size_t at = 0;
    while (size - at >= 2) {
      size_t n = data[at] | (data[at + 1] << 8);
      at += 2;
      if (n > size - at) n = size - at;
      out.emplace_back(reinterpret_cast<const char*>(data + at), n);
      at += n;
    }
    return out;
  }

 private:
  std::string folder_;
  std::unique_ptr<server_manager> rooms_;
  std::unique_ptr<pls_control_server> control_;
};

}  // namespace pls
