#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/web/http_url.h"
#include "server/web/resource_handler.h"
#include "server/web_admin/admin_forms.h"

namespace pls {

class pls_control;

// The form protocol the administration handlers share: a POST whose "PLS_HANDLER" names the handler
// and whose "PLS_HANDLER_ACTION" names one of its actions runs that action for the room of the Basic
// credentials, which ends in a 303 back to the posting page carrying "$InputErrors". A missing or
// unknown action, or missing fields, get the built-in error page; a number field that is not a number
// in range gets 400. Work thread only; the room name is kept for one request.
class admin_form_handler : public resource_handler {
 public:
  // What an action answered.
  enum class outcome { redirect, unauthorized, bad_request };

  bool handle(http_request& request, http_response& response, uint64_t cid) final;

 protected:
  struct action_spec {
    const char* name;
    // Each group needs at least one of its fields present (an empty value counts as present).
    std::vector<std::vector<const char*>> required;
    std::function<outcome(const query_string& form, input_error_list& errors)> run;
  };

  admin_form_handler(const char* name, pls_control* control) : name_(name), control_(control) {}
  void add_action(action_spec action) { actions_.push_back(std::move(action)); }

  // A field the 303 back to the page carries beside "$InputErrors" (an action's detail for its error text).
  void add_redirect_field(const std::string& name, const std::string& value) {
    redirect_fields_.emplace_back(name, value);
  }
  // The room of the request being handled.
  const std::string& room() const { return room_; }
  pls_control* control() const { return control_; }

 private:
  void error_page(http_response& response, const std::string& message) const;

  const char* name_;
  pls_control* control_;
  std::vector<action_spec> actions_;
  std::string room_;
  std::vector<std::pair<std::string, std::string>> redirect_fields_;  // of the request being handled
};

// The error code of a change the control server refused with `result` (not 0): "could not be saved" when
// its file could not be written and it was undone, `otherwise` for every other refusal.
uint16_t change_refusal(int32_t result, uint16_t otherwise = ERR_CHANGE_REFUSED);

// The field's value as a whole number within [min, max]; none when absent or not such a number.
std::optional<int64_t> form_number(const query_string& form, const char* name, int64_t min, int64_t max);

}  // namespace pls
