/*
 * Answers GET and HEAD requests for shtml templates with the page rendered for the room that the
 * request's credentials name. The path is checked first, then the query fields and the room become
 * variables, and the processor expands the template. A false return declines the request; true
 * means the response is filled, be it with a page or an error.
 */
#include "server/web_admin/ssi_handler.h"

#include <sys/stat.h>

#include "engine/utils.h"
#include "server/web/gh_handler.h"
#include "server/web/http_message.h"
#include "server/web_admin/admin_forms.h"

namespace pls {

ssi_handler::ssi_handler(server_manager* rooms, const std::string& document_root)
    : document_root_(document_root), processor_(rooms, document_root) {}

bool ssi_handler::handle(http_request& request, http_response& response, uint64_t) {
  response.clear();
  int32_t method = request.get_method();
  if (method != METHOD_GET && method != METHOD_HEAD) return false;
  bool with_body = method != METHOD_HEAD;
  http_url& url = request.get_url();
  std::string path = document_root_ + url.path();
  if (file_extension(path) != "shtml") return false;
  struct stat info {};
  document_root_guard guard(document_root_);
  // A bad path, a missing file, a folder and a path outside the root get the same 404.
  if (!document_root_guard::safe_url_path(url.path()) || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !guard.contains(path)) {
    response.set_not_found(std::string(), with_body);
    return true;
  }
  if (static_cast<uint64_t>(info.st_size) > max_template_size) {
    response.set_too_large(std::string(), with_body);
    return true;
  }
  ssi_processor::environment variables;
  query_string::pairs fields;
  url.query().list(fields);
  for (const auto& [name, value] : fields) variables.set(name, value);
  std::string room = basic_user_name(request);
  // Set after the query fields, so a $ServerName in the address does not replace the room of the
  // credentials.
  variables.set(ssi_processor::server_name_variable, room);
  processor_.set_server_name(room);
  std::string page = processor_.render_file(path, variables);
  // The processor outlives the request, so the room is not left set for the next one.
  processor_.set_server_name(std::string());
  if (processor_.page_too_long() || page.size() > ssi_processor::max_page_bytes) {
    // Sent, it would pass what the connection may have waiting, which closes it without a word.
    response.set_internal_error("The page would be too long to send: show the list a page at a time.", with_body);
    return true;
  }

  response.set_status(200, "Ok", 1, 1);
  response.headers.set("Date", http_date());
  response.headers.set("Content-Type", "text/html");
  // HEAD renders the whole page too, because this length has to match what GET would send.
  response.headers.set("Content-Length", std::to_string(page.size()));
  response.headers.set("Cache-Control", "no-store, no-cache, must-revalidate");
  response.headers.set("Pragma", "no-cache");
  response.headers.set("Expires", http_date(0));
  response.headers.set("Accept-Ranges", "none");
  if (with_body) response.body = std::move(page);
  return true;
}

}  // namespace pls
