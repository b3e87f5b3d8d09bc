#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/stream_framer.h"
#include "server/console_link/shared_memory.h"

namespace pls {

class ipc_interface;

// The local console link proper: its state, silence deadline, the records waiting to be written, and the
// "PLSL" framer over what the channel delivers. Owned by its ipc_interface; changed only on the link's
// work thread. The state flags are also read, under the owner's link mutex, by threads that send.
class connection : public pls_connection_proto {
 public:
  connection(ipc_interface* owner, std::unique_ptr<shared_memory> channel);
  ~connection() override;

  // The framer's packets: queued for the work thread as received link packets.
  void on_message(packet& message) override;

  // Link down: flags cleared, deadline 0, then the owner's link-down call.
  void reset();
  // Link up: deadline renewed, old records dropped, then the owner's link-up call.
  void set_connected(uint64_t now);

  // Writes the queued records in order; a busy or full buffer keeps the rest for the next step. False
  // when the channel failed (the queue is then emptied).
  bool write_queue();
  // Takes what the channel holds and feeds it to the framer; false when the channel failed.
  bool read();
  // The channel's wake-up word for this end, and a wake of this end's own thread from it.
  uint32_t* incoming_signal() { return channel_->incoming_signal(); }
  void raise_incoming() { channel_->raise_incoming(); }
  // Server end: who holds the link, written into its marker.
  bool describe_holder(const std::string& note) { return channel_->describe_holder(note); }

  std::atomic<bool> connected{false};
  std::atomic<bool> connecting{false};  // console end: a hello was sent, the answer is awaited
  std::atomic<bool> closing{false};     // console end: a bye was sent; the link goes once it is written
  uint64_t deadline = 0;                // silence limit on the clock; 0 when reset
  std::deque<std::string> send_queue;

 private:
  std::unique_ptr<shared_memory> channel_;
  stream_framer framer_;
  // Not cleared when made: only the bytes a read copies in are ever looked at, so the pages stay untouched
  // (and cost nothing) until a message needs them.
  std::unique_ptr<unsigned char[]> receive_buffer_;
  ipc_interface* owner_;
};

}  // namespace pls
