/*
 * Runs an administration form from its POST body to its answer. The handler name, the action name
 * and the required fields are checked in that order, then the action's function runs, and only a
 * redirect outcome reaches the code that builds the 303. The room name and the extra redirect
 * fields are members that the action reaches through room() and add_redirect_field(), so one
 * handler object serves one request at a time.
 */
#include "server/web_admin/admin_form_handler.h"

#include "server/rooms/control_interfaces.h"
#include "server/web/basic_authentication.h"
#include "server/web/http_message.h"
#include "server/web/http_text.h"

namespace pls {

namespace {

bool has_required(const query_string& form, const std::vector<std::vector<const char*>>& groups) {
  for (const auto& group : groups) {
    bool any = false;
    for (const char* field : group) any = any || form.exists(field);
    if (!any) return false;
  }
  return true;
}

}  // namespace

uint16_t change_refusal(int32_t result, uint16_t otherwise) {
  return result == change_not_written ? static_cast<uint16_t>(ERR_CHANGE_NOT_SAVED) : otherwise;
}

// An absent field and a malformed one both give none; a caller that must tell them apart has to
// ask form.exists first.
std::optional<int64_t> form_number(const query_string& form, const char* name, int64_t min, int64_t max) {
  if (!form.exists(name)) return std::nullopt;
  return parse_number_in_range(form.get(name), min, max);
}

void admin_form_handler::error_page(http_response& response, const std::string& message) const {
  std::string page = admin_error_page(name_, message);
  response.clear();
  response.set_status(200, "Ok", 1, 1);
  response.headers.set("Date", http_date());
  response.headers.set("Content-Length", std::to_string(page.size()));
  response.headers.set("Content-Type", "text/html");
  response.body = std::move(page);
}

bool admin_form_handler::handle(http_request& request, http_response& response, uint64_t) {
  response.clear();
  query_string form;
  form.parse(request.body);
  if (!form.exists("PLS_HANDLER") || form.get("PLS_HANDLER") != name_) return false;
  if (!form.exists("PLS_HANDLER_ACTION")) {
    error_page(response, "Request does not contain information about required handler action.");
    return true;
  }
  std::string action = form.get("PLS_HANDLER_ACTION");
  const action_spec* spec = nullptr;
  for (const action_spec& a : actions_) {
    // The match is case-sensitive, so "add" does not find "Add". Of two actions with the same name
    // the one added last is taken.
    if (action == a.name) spec = &a;
  }
  if (!spec) {
    error_page(response,
               "Requested handler action is unknown. See handler's documentation for the list of supported actions.");
    return true;
  }
  if (!has_required(form, spec->required)) {
    error_page(response,
               "Some of the required handler's parameters are not set. See handler's documentation for information "
               "about required parameters.");
    return true;
  }
  room_ = basic_user_name(request);
  // Cleared before the run, because fields left by the preceding request would otherwise end up in
  // this one's redirect.
  redirect_fields_.clear();
  input_error_list errors;
  outcome result = spec->run(form, errors);
  room_.clear();
  switch (result) {
    case outcome::unauthorized: basic_authentication::challenge(request, response, admin_login_text); return true;
    case outcome::bad_request: response.set_bad_request(std::string(), true); return true;
    case outcome::redirect: break;
  }
  http_url location = request.get_url();
  // The codes are set on the request's own URL, so the query fields of the posting page, such as
  // its list position, stay in the redirect.
  if (!errors.empty()) location.query().set(input_errors_variable, errors.to_text());
  for (const auto& [name, value] : redirect_fields_) location.query().set(name, value);
  // Relative, so the answer never sends the browser to a host that the request's fields named.
  response.set_see_other(location.path_and_query(), std::string(), true);
  return true;
}

}  // namespace pls
