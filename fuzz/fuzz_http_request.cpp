// One raw request through the parser and the root handler (authentication, host and path checks,
// transfer codings, the POST dispatcher). Nothing may crash, and a refused parse leaves nothing behind.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/password_hash.h"
#include "server/web/http_message.h"
#include "server/web/root_handler.h"

namespace pls {

namespace {

// The handlers keep nothing from one request to the next: both are built once. The password is stored
// hashed with a single round, so a request with credentials costs one round of the hash, not the
// thousands of the stored default (or of the decoy a clear value is checked against).
root_handler* make_root(bool authenticated) {
  auto* made = new root_handler();
  if (authenticated) made->set_authentication(std::make_unique<basic_authentication>("u", password_hash("p", 1)));
  made->children().add_child(std::make_unique<post_handler>());
  return made;
}

root_handler& root(bool authenticated) {
  static root_handler* const plain = make_root(false);
  static root_handler* const guarded = make_root(true);
  return authenticated ? *guarded : *plain;
}

}  // namespace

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

  http_response response;
  root(data[0] & 2).handle(request, response, 1);
  if (response.status() < 100 || response.status() > 599) abort();
  if (response.serialize().empty()) abort();
  return 0;
}

}  // namespace pls
