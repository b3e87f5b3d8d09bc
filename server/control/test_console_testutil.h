#pragma once
// A console for tests: speaks the control hello (a PL10 frame), reads the clear reply, switches to TLS
// as client and then sends and receives [u32 length][packet] frames inside TLS. It records every packet
// it receives. One thread uses it at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/packet.h"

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
  // The hello with fields 0 "@@SERVICE_CHNL#", 1 major, 2 minor, 3 kind.
  bool send_hello(uint8_t kind, uint8_t major = 2, uint8_t minor = 0);
  // Any bytes on the socket as they are (before or instead of TLS).
  bool send_raw(const std::string& bytes);
  // One length-framed packet in clear (the hello's reply, or a 105 that refuses it).
  bool read_clear(packet& out, int timeout_ms = 5000);
  bool start_tls(int timeout_ms = 5000);
  // The negotiated protocol ("TLSv1.3"), empty before TLS.
  std::string tls_version() const;

  // Inside TLS: one framed packet each way.
  bool send(const packet& p);
  bool send_bytes(const std::string& frame_content);
  // The next packet with this id; earlier packets of other ids stay in `received`.
  bool wait_for(uint32_t id, packet& out, int timeout_ms = 5000);
  // True when the server closes the connection (after any packets, which are recorded).
  bool wait_closed(int timeout_ms = 5000);

  // connect + hello + 101 {1:1} + TLS + 102 {1: name, 2: password}; the 103 that answers.
  bool log_in(uint16_t port, uint8_t kind, const std::string& name, const std::string& password, packet& reply);

  // Sends 106 {1: operation, 2: room, 3: argument} and waits for its 107.
  bool room_operation(uint8_t operation, const std::string& room, const std::string& argument, packet& result);

  std::vector<packet> received;

 private:
  // Reads whatever TLS yields into pending_; false on close or error, true on time-out or data.
  bool pump(int timeout_ms, bool& closed);
  bool take_frame(packet& out);
  bool write_tls(const std::string& bytes);

  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;
  size_t seen_ = 0;  // packets of received already handed out by wait_for
};

}  // namespace pls
