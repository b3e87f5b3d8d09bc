// The connection framing fed in pieces whose sizes come from the input: the first byte picks whether a
// chunked head comes first (so the chunk decoder is reached at once) and the piece size. Delivered
// requests never hold more than was fed, an error is the last event, and each delivered chunked
// request goes through the root handler's decoder. The same bytes as a connection's first ones go
// through the HTTPS port's check for a plain request line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/event_capture_server.h"
#include "server/web/http_connection.h"
#include "server/web/http_message.h"
#include "server/web/root_handler.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 300000) return 0;
  std::string input;
  if (data[0] & 1) input = "POST /f HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t piece = (data[0] >> 1) + 1;

  event_capture_server server;
  http_connection connection(1, sockaddr_in{}, &server, 1);
  for (size_t at = 0; at < input.size(); at += piece) {
    size_t n = std::min(piece, input.size() - at);
    connection.on_data(input.data() + at, static_cast<int32_t>(n));
  }
  size_t delivered = 0;
  std::vector<server_event> events = server.take();
  for (size_t i = 0; i < events.size(); ++i) {
    const server_event& e = events[i];
    if (e.code == EV_HTTP_REQUEST) {
      delivered += e.data.size();
      if (e.data.size() < 4 || e.data.find("\r\n\r\n") == std::string::npos) abort();
      http_request request(false);
      if (request.split_message(e.data) == http_message::split_ok && request.headers.exists("Transfer-Encoding")) {
        root_handler root;
        root.decode_transfer_encoding(request);
        if (request.body.size() > http_connection::max_body + 4096 + e.data.size()) abort();
      }
    } else if (e.code == EV_HTTP_PROTOCOL_ERROR || e.code == EV_HTTP_TOO_LARGE) {
      if (i + 1 != events.size() || !connection.stopped()) abort();
    } else {
      abort();
    }
  }
  if (delivered > input.size()) abort();

  // How the TLS wrapper reads the same bytes as a connection's first ones: plain text ends at its first
  // line end, and what comes before that line end only waits; bytes that wait hold no line end.
  const plain_greeting greeting = http_connection::plain_greeting_of(input);
  const size_t line_end = input.find('\n');
  if (greeting == plain_greeting::plain &&
      (line_end == std::string::npos ||
       http_connection::plain_greeting_of(input.substr(0, line_end)) != plain_greeting::wait))
    abort();
  if (greeting == plain_greeting::wait && (line_end != std::string::npos || input.size() > http_connection::max_head))
    abort();
  return 0;
}

}  // namespace pls
