/*
 * Cuts client bytes into frames, limits their flow and passes complete messages to the server.
 * on_data feeds the framer, and its messages arrive in on_message; both count against flood
 * limits. Until logged_in is called, frames must be short and the bytes of a partial frame are
 * charged to a budget that the server supplies.
 */
#include "server/room_server/pls_tcp_connection.h"

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// Protection stays on when there is no server, no room manager or no setting.
bool flood_protection_on(pls_server* server) {
  server_manager* rooms = server ? server->rooms() : nullptr;
  return rooms ? rooms->global_config()->get_bool(config_key::flood_protection, true) : true;
}

}  // namespace

pls_tcp_connection::pls_tcp_connection(uint64_t cid_in, const sockaddr_in& remote_in, pls_server* server)
    : tcp_connection_proto(cid_in, remote_in),
      server_(server),
      framer_(this, pl10_marker, pl10_marker_length, 1),
      flood_checks_(flood_protection_on(server)),
      budget_(server ? server->login_bytes() : nullptr) {
  state = 1;
  framer_.set_payload_limit(max_frame_before_login);
}

pls_tcp_connection::pls_tcp_connection(int handle, traffic_stats* stats, const sockaddr_in& remote_in,
                                       pls_server* server)
    : tcp_connection_proto(handle, stats, remote_in),
      server_(server),
      framer_(this, pl10_marker, pl10_marker_length, 1),
      flood_checks_(flood_protection_on(server)),
      budget_(server ? server->login_bytes() : nullptr) {
  state = 1;
  framer_.set_payload_limit(max_frame_before_login);
}

// Bytes still charged must go back, or the server's budget would shrink with connections that
// close before login.
pls_tcp_connection::~pls_tcp_connection() { refund(); }

void pls_tcp_connection::logged_in() {
  if (!before_login_) return;
  before_login_ = false;
  framer_.set_payload_limit(stream_framer::max_payload);
  // The refund needs budget_, so it comes before the reset.
  refund();
  budget_.reset();
}

void pls_tcp_connection::refund() {
  if (budget_ && charged_ != 0) budget_->give_back(charged_);
  // Zeroed so that a second call, such as the destructor's after refuse, gives nothing back twice.
  charged_ = 0;
}

// Makes the charge equal to the buffered bytes. Charged 300 with 100 held gives back 200; with 500
// held it takes 200 more. If the budget refuses, charged_ stays 300, which is what refund must
// return.
bool pls_tcp_connection::settle_charge() {
  // A read leaves the buffer at its own size: give back what the partial frame does not need.
  framer_.compact();
  size_t held = framer_.buffered();
  if (!budget_ || held == charged_) return true;
  if (held < charged_) {
    budget_->give_back(charged_ - held);
    charged_ = held;
    return true;
  }
  if (!budget_->take(held - charged_)) return false;
  charged_ = held;
  return true;
}

void pls_tcp_connection::refuse(const char* why) {
  // From here on_data drops whatever still arrives before the connection is closed.
  refused_ = true;
  framer_ = stream_framer(this, pl10_marker, pl10_marker_length, 1);
  refund();
  LOG(LOG_CONNECTIONS, "Room server: connection (cid %llu) %s:%d closed before its login: %s",
      static_cast<unsigned long long>(cid), address_text(remote).c_str(), ntohs(remote.sin_port), why);
  server_->send_close_request(cid, 1);
}

void pls_tcp_connection::on_data(const char* data, int32_t size) {
  if (size <= 0 || refused_) return;
  if (limits_apply()) {
    uint64_t now = clock_ms();
    if (byte_window_end_ < now) {
      // The chunk that opens a window is counted but not compared.
      byte_window_end_ = now + byte_window_ms;
      byte_count_ = static_cast<uint32_t>(size);
    } else {
      byte_count_ += static_cast<uint32_t>(size);
      if (byte_count_ > max_window_bytes) server_->send_close_request(cid, 1);
    }
  }
  if (!before_login_) {
    framer_.feed(data, static_cast<size_t>(size));
    return;
  }
  // One read can hold good frames as well as a refused one, so a refusal is seen as a change of
  // this counter.
  uint64_t refused_before = framer_.refused_frames();
  framer_.feed(data, static_cast<size_t>(size));
  // A message may have logged the user in meanwhile only on the work thread, later: the limits hold for
  // this whole read.
  if (framer_.refused_frames() != refused_before) {
    refuse("a frame longer than the login messages");
  } else if (!settle_charge()) {
    refuse("the input of connections not logged in passed its budget");
  }
}

void pls_tcp_connection::on_message(packet& message) {
  // Opening and closing videos come in bursts when a user switches views; they never count.
  bool counted = message.id != PACKET_TYPE_VIDEO_OPEN && message.id != PACKET_TYPE_VIDEO_CLOSE;
  if (counted && limits_apply()) {
    uint64_t now = clock_ms();
    // The message that opens a window sets the count to 0 and is not counted itself. With a limit
    // of 10, eleven messages pass; the twelfth is dropped and a close is requested.
    if (message_window_end_ < now) {
      message_window_end_ = now + message_window_ms;
      message_count_ = 0;
    } else if (++message_count_ > max_window_messages) {
      server_->send_close_request(cid, 1);
      return;
    }
  }
  server_->insert_packet(message.serialize(), cid, 0, 1);
}

}  // namespace pls
