#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/tcp_connection_proto.h"
#include "server/tls/tls_connection.h"

namespace pls {

class tcp_server;

// Events that the framing posts to its web server.
enum http_event_code : int32_t {
  EV_HTTP_REQUEST = 5,         // data: one complete raw request
  EV_HTTP_PROTOCOL_ERROR = 6,  // framing refused the input: answer 400 and close
  EV_HTTP_TLS_FAILED = 7,      // posted by the TLS wrapper
  EV_HTTP_TOO_LARGE = 8,       // the body passes the body limit: answer 413 and close
  EV_HTTP_PLAIN_REQUEST = 10,  // posted by the TLS wrapper: a plain HTTP request line came to the HTTPS port
};

// One web client's connection: cuts the (decrypted) byte stream into complete requests and posts each
// to the owner as EV_HTTP_REQUEST, in order. Framing only: the head up to its blank line, then a body
// by Content-Length or in chunks (the chunks stay encoded; the root handler decodes them). A violated
// limit, a malformed framing field, a folded field line or a line of the head or the chunk framing that
// ends in a bare LF or a bare CR stops all further input and posts EV_HTTP_PROTOCOL_ERROR or EV_HTTP_TOO_LARGE. Runs on
// the owner's socket thread under its connections mutex.
class http_connection : public tcp_connection_proto {
 public:
  static constexpr int32_t max_leading_controls = 64;
  static constexpr size_t max_head = 4096;  // head and chunked trailer together
  static constexpr size_t max_chunk_line = 1024;
  // Largest request body taken: the administration forms are small, and buffering more for one client
  // would let anyone fill the server's memory.
  static constexpr size_t max_body = 65536;
  static constexpr size_t buffer_slack = 1024;

  // Inside the TLS wrapper, which owns the socket.
  http_connection(uint64_t cid, const sockaddr_in& remote, tcp_server* owner, int32_t direction);
  // Plain HTTP on an accepted socket.
  http_connection(int handle, traffic_stats* stats, const sockaddr_in& remote, tcp_server* owner, int32_t direction);
  ~http_connection() override;

  void on_data(const char* data, int32_t size) override;
  // Outgoing hook of the TLS wrapper: responses go out unchanged.
  bool tls_hook(std::string&) { return true; }
  // The TLS wrapper's reading of a connection's first bytes: a plain HTTP request line ("GET / HTTP/1.1"
  // and its line end: a browser sent to http://) is plain, a start of one waits (up to max_head bytes),
  // anything else is TLS.
  static plain_greeting plain_greeting_of(const std::string& head);

  bool stopped() const { return stopped_; }

 private:
  enum class step { wait, delivered, failed };
  enum class chunk_state { size_line, data, trailer };

  void process();
  void skip_leading_controls();
  step frame(size_t searched_before);
  step find_head(size_t searched_before);
  bool bare_line_end(size_t from, size_t to) const;
  // Finds the framing fields in the head and chooses how the body ends.
  step read_framing_fields();
  step read_chunks();
  step chunk_size_line();
  void deliver(size_t end);
  step fail_limits();
  step fail_decoding();
  step fail_too_large();
  void protocol_error(int32_t code);
  void reset();
  std::string peer_text() const;

  tcp_server* owner_;
  int32_t direction_;
  std::string buffer_;
  std::string pending_;
  bool stopped_ = false;
  int32_t skipped_ = 0;
  bool head_complete_ = false;
  bool framing_read_ = false;
  size_t head_end_ = 0;     // offset of the blank line's CRLF CRLF
  size_t head_length_ = 0;  // head up to the CRLF of its last field, plus any trailer
  bool chunked_ = false;
  size_t content_length_ = 0;
  chunk_state chunk_state_ = chunk_state::size_line;
  size_t scan_pos_ = 0;
  size_t chunk_size_ = 0;
  size_t chunk_data_start_ = 0;
  size_t trailer_start_ = 0;
  size_t body_total_ = 0;  // chunk bytes announced so far
};

}  // namespace pls
