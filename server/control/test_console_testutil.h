#pragma once
// A console for tests: speaks the control hello (a PL10 frame), reads the clear reply, switches to TLS
// as client and then sends and receives [u32 length][packet] frames inside TLS. It records every packet
// it receives. One thread uses it at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "engine/tcp_server.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace pls {

class test_console {
 public:
  test_console() = default;
  ~test_console();
  test_console(const test_console&) = delete;
  test_console& operator=(const test_console&) = delete;

  bool connect(uint16_t port);
  // Connections made from now on leave from this loopback address (network order; 0: any).
  void set_local_address(uint32_t address) { local_address_ = address; }
  // Connections made from now on take at most this much unread into the kernel (0: the system's own), set
  // before they connect, so that their window is small from the first byte and reading later goes on.
  void set_receive_buffer(int bytes) { receive_buffer_ = bytes; }
  // The socket, for a test that watches it without TLS.
  int socket() const { return fd_; }
  // Closes the socket, as a console that goes away.
  void disconnect();
  // The hello with fields 0 "@@SERVICE_CHNL#", 1 major, 2 minor, 3 kind.
  bool send_hello(uint8_t kind, uint8_t major = 2, uint8_t minor = 0);
  // Any bytes on the socket as they are (before or instead of TLS).
  bool send_raw(const std::string& bytes);
  // One length-framed packet in clear (the hello's reply, or a 105 that refuses it).
  bool read_clear(packet& out, int timeout_ms = 5000);
  bool start_tls(int timeout_ms = 5000);
  // The negotiated protocol ("TLSv1.3"), empty before TLS.
  std::string tls_version() const;
  // The server certificate of the TLS session, DER-encoded; empty before TLS.
  std::string peer_certificate() const;

  // Inside TLS: one framed packet each way.
  bool send(const packet& p);
  bool send_bytes(const std::string& frame_content);
  // Bytes inside TLS without a frame around them.
  bool send_tls_raw(const std::string& bytes) { return write_tls(bytes); }
  // The oldest packet of this id not yet handed out; packets of other ids wait for their own call. Both
  // waits read what has arrived first, whatever their time-out (0: only that).
  bool wait_for(uint32_t id, packet& out, int timeout_ms = 5000);
  // True when the server closes the connection (after any packets, which are recorded).
  bool wait_closed(int timeout_ms = 5000);

  // connect + hello + 101 {1:1} + TLS + 102 {1: name, 2: password}; the 103 that answers.
  bool log_in(uint16_t port, uint8_t kind, const std::string& name, const std::string& password, packet& reply);

  // Sends 106 {1: operation, 2: room, 3: argument} and waits for its 107.
  bool room_operation(uint8_t operation, const std::string& room, const std::string& argument, packet& result);

  std::vector<packet> received;

 private:
  enum class arrival { bytes, none, closed };
  // Reads what TLS yields into pending_, waiting up to timeout_ms for it: none when nothing came, closed
  // on close or error.
  arrival pump(int timeout_ms);
  bool take_frame(packet& out);
  bool take_unread(uint32_t id, packet& out);
  bool write_tls(const std::string& bytes);

  int fd_ = -1;
  uint32_t local_address_ = 0;
  int receive_buffer_ = 0;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;
  std::vector<bool> taken_;  // per packet of `received`: handed out by wait_for
};

}  // namespace pls

namespace pls {

// Stands in for the room server where only the commands queued for it matter: its threads never run,
// so every posted event stays in the queue for the test to read.
class queued_events_server : public tcp_server {
 public:
  queued_events_server() : tcp_server(false) {}
  ~queued_events_server() override { stop(); }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string&, uint64_t, int32_t, int32_t) override {}
  // The queued events of `code`, oldest first, parsed as packets.
  std::vector<packet> queued(int32_t code);
  std::vector<std::string> queued_data(int32_t code);
};

}  // namespace pls
