/*
 * Turns posts of the op list form into calls on the control server that add, delete or update
 * entries of the current room. Add and Update build their entry with validate_entry and call the
 * control server only if it left no error code; Delete passes on a list of nicks. Each action ends
 * in a redirect, with any refusal carried as a code in the error list.
 */
#include "server/web_admin/oplist_handler.h"

#include "engine/utils.h"
#include "server/rooms/config_params.h"
#include "server/rooms/control_interfaces.h"

namespace pls {

namespace {

// The entry of the form's "Nick" and "Role"; both checks always run.
oplist_record validate_entry(const query_string& form, input_error_list& errors) {
  oplist_record entry;
  // The nick is stored before it is checked, so the returned entry is usable only while errors is
  // empty.
  entry.nick = form.get("Nick");
  if (!is_valid_nickname(entry.nick)) errors.add(ERR_BAD_NICK);
  // Upper-casing first lets the form write a role in any case. A negative role means that the name
  // was not recognised.
  entry.role = role_from_name(to_upper_ascii(form.get("Role")));
  if (entry.role < 0) errors.add(ERR_BAD_ROLE);
  return entry;
}

}  // namespace

oplist_handler::oplist_handler(pls_control* control, server_manager*) : admin_form_handler("oplist_handler", control) {
  add_action({"Add", {{"Nick"}, {"Role"}}, [this](const query_string& form, input_error_list& errors) {
                oplist_record entry = validate_entry(form, errors);
                if (errors.empty()) {
                  // A refusal can come in two ways: result speaks for the call as a whole, refused
                  // for single entries. With one entry sent, anything in refused means that it was
                  // not accepted.
                  std::vector<oplist_error> refused;
                  int32_t result = this->control()->add_oplist_entries(room(), {entry}, refused);
                  if (result != 0) {
                    errors.add(change_refusal(result));
                  } else if (!refused.empty()) {
                    errors.add(ERR_CHANGE_REFUSED);
                  }
                }
                return outcome::redirect;
              }});
  add_action({"Delete", {{"Nicks"}}, [this](const query_string& form, input_error_list& errors) {
                std::vector<std::string> nicks = split_list(form.get("Nicks"));
                if (nicks.empty()) return outcome::redirect;
                int32_t result = this->control()->delete_oplist_entries(room(), nicks);
                if (result != 0) errors.add(change_refusal(result));
                return outcome::redirect;
              }});
  add_action({"Update", {{"OldNick"}, {"Nick"}, {"Role"}}, [this](const query_string& form, input_error_list& errors) {
                oplist_record entry = validate_entry(form, errors);
                if (!errors.empty()) return outcome::redirect;
                // OldNick selects the entry and goes on as posted; only the new nick and role were
                // validated above.
                int32_t result = this->control()->update_oplist_entry(room(), form.get("OldNick"), entry);
                if (result != 0) errors.add(change_refusal(result, ERR_OPLIST_UPDATE));
                return outcome::redirect;
              }});
}

}  // namespace pls
