#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/byte_budget.h"
#include "engine/stream_framer.h"
#include "engine/tcp_connection_proto.h"
#include "server/control_protocol/control_protocol.h"
#include "server/room_server/pl10_catalogue.h"

namespace pls {

class pls_main_server;
class traffic_stats;

// A connection of the main listener (or of a room's own port) whose kind is not known yet: it frames
// client-protocol bytes until the first complete message, reports that message to the main server and
// from then on only keeps the bytes that follow, so they travel on with the socket. Until the first
// message it holds little: a connection that would pass its own cap or the main server's shared budget
// is closed.
// Used only under the main server's connections mutex (its socket thread, or its work thread during
// the hand-off).
class pls_main_connection : public tcp_connection_proto, public pls_connection_proto {
 public:
  // The chat protocol's frames, in which a console's hello comes as well.
  static constexpr const char* marker = pl10_marker;
  static constexpr uint32_t marker_length = pl10_marker_length;
  static_assert(std::string_view(marker, marker_length) ==
                std::string_view(control_hello::frame_marker, control_hello::frame_marker_length));
  // Main server events posted for the first message.
  static constexpr int32_t event_room_client = 2001;
  static constexpr int32_t event_console = 2002;
  static constexpr int32_t event_undetermined = 2003;
  // Bytes kept after the first message before the hand-off takes them: a frame's worth at most.
  static constexpr size_t max_following_bytes = stream_framer::max_payload + 8;
  // Bytes held before the first message, counting the read being framed. A first message is a short
  // hello; a client announcing a larger frame only makes the server hold memory.
  static constexpr size_t max_bytes_before_first_message = 65536;

  pls_main_connection(int handle, traffic_stats* stats, const sockaddr_in& remote, pls_main_server* owner);
  ~pls_main_connection() override;

  // Only the close marker (the empty message) is accepted: this connection never sends data.
  bool send(const std::string& data) override;
  bool send(std::string&& data) override;
  bool sends_bytes_as_given() const override { return false; }
  void on_data(const char* data, int32_t size) override;
  void on_message(packet& message) override;

  bool handed_over() const { return handed_over_; }
  // The bytes that followed the first message (taken out by the hand-off), and whether there were more
  // than it keeps.
  std::string take_following_bytes() { return std::move(following_); }
  bool following_overflowed() const { return following_overflowed_; }
  // True once it held too much before its first message: it takes no more input and its close is asked.
  bool refused() const { return refused_; }

 private:
  void keep_following(const char* data, size_t size);
  // Charges the budget up to `peak` bytes held; false when that passes this connection's cap or the budget.
  bool charge(size_t peak);
  void refund();
  // Frees what the framer holds (it must hold no partial frame the stream still needs).
  void reset_framer();
  void refuse();

  bool handed_over_ = false;
  bool heard_from_ = false;  // the main server knows it sent something
  stream_framer framer_;
  pls_main_server* owner_;
  // The chunk being fed, so the bytes after the first frame can be found in it.
  const char* chunk_ = nullptr;
  size_t chunk_size_ = 0;
  std::string following_;
  bool following_overflowed_ = false;
  std::shared_ptr<byte_budget> budget_;
  // This connection's share of the budget: the most its framer held since it was last empty.
  size_t charged_ = 0;
  bool refused_ = false;
};

}  // namespace pls
