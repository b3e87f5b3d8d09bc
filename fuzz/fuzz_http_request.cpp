// One raw request through the parser and the root handler (authentication, host and path checks,
// transfer codings, the POST dispatcher). Nothing may crash, and a refused parse leaves nothing behind.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/web/http_message.h"
#include "server/web/root_handler.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  bool https = data[0] & 1;
  std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  http_request request(https);
  if (request.split_message(raw) != http_message::split_ok) {
    if (!request.is_empty() || request.get_method() != METHOD_NONE) abort();
    return 0;
  }
  // What was accepted writes back to a line that parses to the same request line.
  http_request again(https);
  if (!again.parse_first_line(request.write_first_line()) || again.target() != request.target()) abort();

  root_handler root;
  if (data[0] & 2) root.set_authentication(std::make_unique<basic_authentication>("u", "p"));
  root.children().add_child(std::make_unique<post_handler>());
  http_response response;
  root.handle(request, response, 1);
  if (response.status() < 100 || response.status() > 599) abort();
  if (response.serialize().empty()) abort();
  return 0;
}

}  // namespace pls
