#include "server/web_admin/config_handler.h"

#include <map>
#include <utility>

#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/control_interfaces.h"

namespace pls {

namespace {

// The schema's access class of a room administrator.
constexpr int32_t room_admin_class = 4;

using pairs = std::vector<std::pair<std::string, std::string>>;

// The word of the settings page's ban time menu.
std::string ban_time_word(int64_t index) {
  static const char* const words[] = {"hour", "day", "week", "halfmonth", "month", "year"};
  return index >= 0 && index < 6 ? words[index] : "month";
}

bool accepted(const std::string& name, const std::string& value) {
  return config_params::validate(name, SCOPE_ROOM, value.c_str(), room_admin_class) == PARAM_OK;
}

}  // namespace

config_handler::config_handler(pls_control* control, server_manager*) : admin_form_handler("config_handler", control) {
  add_action({"Update", {{"UpdatedParams"}}, [this](const query_string& form, input_error_list& errors) {
                pairs values;
                for (const std::string& name : split_list(form.get("UpdatedParams"))) {
                  if (form.exists(name)) {
                    std::string value = form.get(name);
                    if (name == config_key::default_ban_time) value = ban_time_word(leading_number(value));
                    if (accepted(name, value)) values.emplace_back(name, value);
                    continue;
                  }
                  const config_param* param = config_params::find(name, SCOPE_ROOM);
                  if (param && param->type == PARAM_ON_OFF && accepted(name, "off")) values.emplace_back(name, "off");
                }
                std::vector<config_error> refused;
                if (!this->control()->set_room_config(room(), values, refused)) return outcome::unauthorized;
                // The values were checked above, so a refusal here is the room's: most often a file
                // that could not be written, when nothing was stored.
                if (!refused.empty())
                  errors.add(refused.front().code == config_value_not_written ? ERR_CHANGE_NOT_SAVED
                                                                              : ERR_CHANGE_REFUSED);
                return outcome::redirect;
              }});
  add_action({"RestoreDefaults", {{"RestoredParams"}}, [this](const query_string& form, input_error_list& errors) {
                pairs names;
                std::string list = form.get("RestoredParams");
                if (list == "*") {
                  std::map<std::string, const config_param*> all;
                  config_params::fill_defaults(SCOPE_ROOM, all, room_admin_class);
                  for (const auto& entry : all) names.emplace_back(entry.first, std::string());
                } else {
                  for (const std::string& name : split_list(list)) {
                    if (config_params::validate(name, SCOPE_ROOM, nullptr, room_admin_class) == PARAM_OK) {
                      names.emplace_back(name, std::string());
                    }
                  }
                }
                // False: the room is gone or its file could not be written; either way nothing changed.
                if (!this->control()->restore_room_config(room(), names)) {
                  errors.add(this->control()->room_exists(room()) ? ERR_CHANGE_NOT_SAVED : ERR_CHANGE_REFUSED);
                }
                return outcome::redirect;
              }});
}

}  // namespace pls
