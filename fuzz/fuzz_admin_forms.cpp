// Posted forms of the administration pages: any body reaches one of the three handlers, which either
// declines it or answers with a page, a 400, a 401 or a relative redirect back to its own page.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/utils.h"
#include "server/rooms/config_params.h"
#include "server/rooms/control_interfaces.h"
#include "server/web/http_message.h"
#include "server/web_admin/banlist_handler.h"
#include "server/web_admin/config_handler.h"
#include "server/web_admin/oplist_handler.h"

namespace pls {

namespace {

// Accepts every change; only the decoding of the forms is under test here.
class accepting_control : public pls_control {
 public:
  bool set_room_config(const std::string&, const std::vector<std::pair<std::string, std::string>>&,
                       std::vector<config_error>& errors) override {
    errors.clear();
    return true;
  }
  bool restore_room_config(const std::string&, std::vector<std::pair<std::string, std::string>>&) override {
    return true;
  }
  int32_t add_oplist_entries(const std::string&, const std::vector<oplist_record>&,
                             std::vector<oplist_error>& errors) override {
    errors.clear();
    return 0;
  }
  int32_t delete_oplist_entries(const std::string&, const std::vector<std::string>&) override { return 0; }
  int32_t update_oplist_entry(const std::string&, const std::string&, const oplist_record&) override { return 0; }
  int32_t add_banlist_entries(const std::string&, const ban_record& record, int32_t) override {
    // What the handler validated must pass the ban list's own checks.
    if (check_ban_record(record) != 0) abort();
    return 0;
  }
  int32_t replace_banlist_entry(const std::string&, uint64_t, const ban_record&) override { return 1; }
  int32_t move_banlist_entry(const std::string&, uint64_t, int32_t, bool) override { return 1; }
  int32_t delete_banlist_entries(const std::string&, const std::set<uint64_t>&) override { return 0; }
  int32_t clear_banlist(const std::string&) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  static bool table = (config_params::build_table(), true);
  (void)table;
  static accepting_control control;
  static oplist_handler oplist(&control, nullptr);
  static banlist_handler banlist(&control, nullptr);
  static config_handler config(&control, nullptr);
  resource_handler* handlers[] = {&oplist, &banlist, &config};
  static const char* names[] = {"oplist_handler", "banlist_handler", "config_handler"};
  size_t pick = data[0] % 3;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Half of the inputs name the handler themselves, the other half get its name put in front.
  if (data[0] & 0x80) body = std::string("PLS_HANDLER=") + names[pick] + "&" + body;

  http_request request(true);
  std::string raw = "POST /page.shtml?a=1 HTTP/1.1\r\nHost: h\r\nAuthorization: Basic " +
                    base64_encode(std::string("room:pw")) + "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
  if (request.split_message(raw) != http_message::split_ok) return 0;
  http_response response;
  if (!handlers[pick]->handle(request, response, 1)) return 0;
  int status = response.status();
  if (status != 200 && status != 303 && status != 400 && status != 401) abort();
  if (status == 303 && response.headers.get("Location").compare(0, 1, "/") != 0) abort();
  return 0;
}

}  // namespace pls
