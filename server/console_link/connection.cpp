#include "server/console_link/connection.h"

#include "server/console_link/ipc_interface.h"
#include "server/console_link/link_packets.h"

namespace pls {

connection::connection(ipc_interface* owner, std::unique_ptr<shared_memory> channel)
    : channel_(std::move(channel)),
      framer_(this, link_frame_marker, link_frame_marker_length, link_frame_mode),
      receive_buffer_(new unsigned char[shared_memory::link_buffer_size]),
      owner_(owner) {
  // Whatever the other end's send_data accepts must arrive, though it is far longer than the framer's
  // usual limit: its frame comes in one or more channel records.
  framer_.set_payload_limit(ipc_interface::largest_frame_payload);
}

connection::~connection() = default;

void connection::on_message(packet& message) { owner_->queue_work(message.serialize(), ipc_interface::packet_command); }

void connection::reset() {
  connected = false;
  connecting = false;
  closing = false;
  deadline = 0;
  owner_->on_link_down();
}

void connection::set_connected(uint64_t now) {
  connected = true;
  connecting = false;
  deadline = now + ipc_interface::silence_limit_ms;
  send_queue.clear();
  owner_->on_link_up();
}

bool connection::write_queue() {
  // A keep-alive only renews the other end's silence limit, thousands of ms away, and each end reads at
  // every step of its own (the console at each ping, the server once a ping period): waking the other
  // end for one would cost a system call here and a second wake there, several times a second.
  static const std::string ping = make_link_record(packet(LINK_PING));
  static const std::string pong = make_link_record(packet(LINK_PONG));
  while (!send_queue.empty()) {
    const std::string& record = send_queue.front();
    const bool keep_alive = record == ping || record == pong;
    int32_t rc = channel_->write_records(record.data(), record.size(), !keep_alive);
    if (rc > 0) {
      send_queue.pop_front();
    } else if (rc == shared_memory::busy) {
      return true;
    } else {
      send_queue.clear();
      return false;
    }
  }
  return true;
}

bool connection::read() {
  int32_t rc = channel_->read_records(receive_buffer_.get(), shared_memory::link_buffer_size);
  if (rc > 0) framer_.feed(receive_buffer_.get(), static_cast<size_t>(rc));
  return rc != shared_memory::failed;
}

}  // namespace pls
