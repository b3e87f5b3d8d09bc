#include "server/relay/udp_client.h"

#include <errno.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "engine/logger.h"
#include "engine/traffic_stats.h"
#include "server/relay/udp_server.h"

namespace pls {

namespace {
// Health check: a connected port that hears nothing for more than this many checks has failed.
constexpr int32_t max_silent_checks = 80;
// A keep-alive goes to the peer once this many checks have passed since the last one.
constexpr int32_t keepalive_after_checks = 5;
// Reads in a row that yield no datagram on a readable connected socket before the port fails.
constexpr int32_t max_empty_reads = 5;
// Ports tried per bind: an exhausted range must not stall the room server's work thread.
constexpr uint32_t max_bind_tries = 64;
}  // namespace

udp_client::udp_client(port_range* range, traffic_stats* stats, udp_server* owner, uint64_t cid, uint64_t port_key,
                       stream_kind role, int32_t rcvbuf, int32_t sndbuf, uint32_t bind_address,
                       uint32_t allowed_address)
    : cid(cid),
      port_key(port_key),
      role(role),
      rcvbuf(rcvbuf),
      sndbuf(sndbuf),
      bind_address(bind_address),
      allowed_address(allowed_address),
      socket_(range),
      stats_(stats),
      owner_(owner) {
  if (stats_) stats_->stream_opened(role);
}

udp_client::~udp_client() {
  if (stats_) stats_->stream_closed(role);
  socket_.close();
}

bool udp_client::startup_connect() {
  if (bound) return true;
  state = port_unbound;
  keepalive_seconds = 0;
  empty_reads = 0;
  bytes_in_seen = 0;
  bytes_out_seen = 0;
  if (!socket_.bind_in_range(rcvbuf, sndbuf, bind_address, max_bind_tries)) return false;
  if (socket_.set_non_blocking(true) != 0) {
    LOG(LOG_DEBUG, "socket->set_nonblock(1) failed");
    socket_.close();
    return false;
  }
  state = port_waiting;
  bound = 1;
  return true;
}

void udp_client::report_traffic() {
  // Modular differences: the socket's 32-bit counters wrap after 4 GB and must not stop the totals.
  uint32_t in_now = socket_.bytes_in();
  uint32_t out_now = socket_.bytes_out() + bytes_out_batched;
  uint32_t in = counter_delta(in_now, bytes_in_seen);
  uint32_t out = counter_delta(out_now, bytes_out_seen);
  bytes_in_seen = in_now;
  bytes_out_seen = out_now;
  if ((in != 0 || out != 0) && stats_) stats_->add_bytes(in, out);
}

bool udp_client::second_tick() {
  if (state == port_unbound) return true;
  report_traffic();
  if (state == port_waiting) {
    // A client that never connects must not hold its port (and a stream count) until the link ends.
    return ++waiting_seconds <= udp_server::connect_timeout_checks;
  }
  ++keepalive_seconds;
  ++silence_seconds;
  if (silence_seconds > max_silent_checks) return false;
  if (keepalive_seconds > keepalive_after_checks) {
    uint8_t keepalive[datagram_type_size];
    make_type_datagram(datagram_keepalive, keepalive);
    socket_.send_to(keepalive, sizeof keepalive, 0, &peer, sizeof peer);
    keepalive_seconds = 0;
  }
  return true;
}

bool udp_client::from_peer(const sockaddr_in& sender) const {
  return sender.sin_addr.s_addr == peer.sin_addr.s_addr && sender.sin_port == peer.sin_port;
}

bool udp_client::from_stranger(const sockaddr_in& sender) const {
  return state == port_connected && !from_peer(sender);
}

void udp_client::reply(uint32_t type, const sockaddr_in& to) {
  uint8_t datagram[datagram_type_size];
  make_type_datagram(type, datagram);
  socket_.send_to(datagram, sizeof datagram, 0, &to, sizeof to);
}

bool udp_client::read_ready(udp_receive_batch& batch, int32_t budget) {
  while (budget > 0) {
    unsigned want = std::min(static_cast<unsigned>(budget), batch.slots());
    int read = socket_.receive_many(batch, want);
    unsigned got = read < 0 ? 0 : static_cast<unsigned>(read);
    bool ended_empty = false;  // the last datagram was empty: itself a read without a datagram
    for (unsigned i = 0; i < got; ++i) {
      // A cut datagram would reach the relay as a valid but wrong packet: it counts as none at all.
      // A stranger's is dropped like the rest of theirs, so datagrams too long for the slot cannot
      // make a connected port fail; only its peer's reads count toward that.
      if (batch.truncated(i) && !from_stranger(batch.sender(i))) continue;
      int result = on_datagram(batch.data(i), static_cast<ssize_t>(batch.length(i)), batch.sender(i));
      if (result == receive_failed) {
        // What was queued from this batch leaves before another port's read reuses its buffers.
        owner_->flush_relayed();
        return false;
      }
      ended_empty = result == receive_drained;
    }
    // What this read relays goes out before the next read reuses the batch's buffers.
    owner_->flush_relayed();
    if (got < want) {
      // The queue is empty now (or the read failed): one read without a datagram, unless the pass
      // already ended on one.
      return ended_empty || on_datagram(nullptr, -1, sockaddr_in{}) != receive_failed;
    }
    budget -= static_cast<int32_t>(got);
  }
  return true;
}

int udp_client::on_datagram(uint8_t* data, ssize_t result, const sockaddr_in& sender) {
  if (result >= 0 && from_stranger(sender)) {
    // Only the peer may speak on a connected port: others can neither inject media nor keep it alive
    // nor make it fail. The socket did yield a datagram, so the empty-read count starts again.
    empty_reads = 0;
    return receive_handled;
  }
  if (result <= 0) {
    if (state != port_connected) return receive_drained;
    return ++empty_reads > max_empty_reads ? receive_failed : receive_drained;
  }
  size_t length = static_cast<size_t>(result);
  if (state == port_connected) {
    empty_reads = 0;
    silence_seconds = 0;
  }
  uint32_t type;
  if (!datagram_type(data, length, type)) return receive_handled;
  switch (type) {
    case datagram_probe:
      if (state == port_waiting) reply(datagram_probe_reply, sender);
      break;
    case datagram_connect: handle_connect(sender); break;
    case datagram_audio:
      if (state == port_connected && role == stream_kind::audio_in) owner_->relay_audio(data, length, cid);
      break;
    case datagram_video:
      if (state == port_connected && role == stream_kind::video_in) owner_->relay_video(data, length, cid);
      break;
    default: break;
  }
  return receive_handled;
}

void udp_client::handle_connect(const sockaddr_in& sender) {
  if (state == port_connected) {
    reply(datagram_connect_reply, sender);  // the client repeats its connect until a reply gets through
    return;
  }
  if (state != port_waiting) return;
  if (sender.sin_addr.s_addr != allowed_address) return;  // someone else's attempt to take the port
  reply(datagram_connect_reply, sender);
  peer = sender;
  silence_seconds = 0;
  keepalive_seconds = 0;
  empty_reads = 0;
  state = port_connected;
  switch (role) {
    case stream_kind::audio_in: owner_->post_event(media_event_audio_in, cid, 1); break;
    case stream_kind::video_in: owner_->post_event(media_event_video_in, cid, 1); break;
    default: send_enabled = 1; break;
  }
}

void udp_client::send_many(relay_send_batch& batch, bool rewrite, uring_sender* ring) {
  if (!send_enabled) return;
  // With a ring the messages join what the other ports queue there, and go out with its next submit.
  bool queue = ring != nullptr && ring->usable();
  mmsghdr* headers = batch.headers();
  unsigned count = 0;
  for (unsigned i = 0; i < batch.size(); ++i) {
    uint8_t* data = batch.data(i);
    size_t length = batch.length(i);
    uint64_t n = 0;
    if (rewrite) {
      if (length < min_audio_datagram) continue;
      if (!seq.rewrite(read_audio_sequence(data), n)) continue;
    }
    msghdr* h;
    iovec* v;
    uint8_t* slot;
    if (queue) {
      uring_sender::message m = ring->add(handle(), &bytes_out_batched);
      h = m.header;
      v = m.vectors;
      slot = m.sequence_slot;
    } else {
      h = &headers[count].msg_hdr;
      v = batch.vectors(count);
      slot = batch.sequence_slot(count);
    }
    *h = msghdr{};
    h->msg_name = &peer;
    h->msg_namelen = sizeof peer;
    h->msg_iov = v;
    if (rewrite) {
      // The listener's number goes out from a slot of its own; the shared bytes stay as received.
      encode_audio_sequence(n, slot);
      v[0] = iovec{data, audio_sequence_at};
      v[1] = iovec{slot, audio_sequence_size};
      v[2] = iovec{data + audio_sequence_at + audio_sequence_size, length - audio_sequence_at - audio_sequence_size};
      h->msg_iovlen = 3;
    } else {
      v[0] = iovec{data, length};
      h->msg_iovlen = 1;
    }
    ++count;
  }
  if (queue) return;
  // As with single sends, a datagram the socket refuses is dropped and the rest still go out.
  unsigned at = 0;
  while (at < count) {
    int sent = ::sendmmsg(handle(), headers + at, count - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      ++at;
      continue;
    }
    for (int i = 0; i < sent; ++i) bytes_out_batched += headers[at + static_cast<unsigned>(i)].msg_len;
    at += static_cast<unsigned>(sent);
  }
}

}  // namespace pls
