#include "server/web_admin/config_handler.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/control_interfaces.h"
#include "server/web/http_text.h"

namespace pls {

namespace {

// The schema's access class of a room administrator.
constexpr int32_t room_admin_class = 4;

using pairs = std::vector<std::pair<std::string, std::string>>;

// The word of the settings page's ban time menu; empty (which the rule refuses) for no index of it.
std::string ban_time_word(const std::string& index) {
  static const char* const words[] = {"hour", "day", "week", "halfmonth", "month", "year"};
  const std::optional<int64_t> i = parse_number_in_range(index, 0, 5);
  return i ? words[*i] : std::string();
}

bool accepted(const std::string& name, const std::string& value) {
  return config_params::validate(name, SCOPE_ROOM, value.c_str(), room_admin_class) == PARAM_OK;
}

// The code whose text names the refused value of `name` and its rule on the page the form returns to.
uint16_t refusal_code(const std::string& name) {
  static const std::map<std::string, uint16_t> codes = {
      {config_key::motd, ERR_BAD_MOTD},
      {config_key::default_ban_time, ERR_BAD_DEFAULT_BAN_TIME},
      {config_key::talk_time_limit, ERR_BAD_TALK_TIME_LIMIT},
      {config_key::block_mic_time, ERR_BAD_BLOCK_MIC_TIME},
      {config_key::punish_expire_time, ERR_BAD_PUNISH_EXPIRE_TIME},
      {config_key::line_breaks_count, ERR_BAD_LINE_BREAKS_COUNT},
  };
  auto it = codes.find(to_lower_ascii(name));
  if (it != codes.end()) return it->second;
  const config_param* param = config_params::find(name, SCOPE_ROOM);
  return param && param->type == PARAM_ON_OFF ? static_cast<uint16_t>(ERR_BAD_SWITCH)
                                              : static_cast<uint16_t>(ERR_CHANGE_REFUSED);
}

void add_once(input_error_list& errors, uint16_t code) {
  const std::vector<uint16_t>& codes = errors.codes();
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) errors.add(code);
}

// The names of unknown settings the page shows: those a settings file could hold, the first few.
constexpr size_t unknown_names_shown = 10;

}  // namespace

config_handler::config_handler(pls_control* control, server_manager*) : admin_form_handler("config_handler", control) {
  add_action({"Update", {{"UpdatedParams"}}, [this](const query_string& form, input_error_list& errors) {
                // A value the rule refuses, or a field that names no setting of the room's administration,
                // is named on the page; the others are stored.
                pairs values;
                std::string unknown;
                size_t unknown_count = 0;
                for (const std::string& name : split_list(form.get("UpdatedParams"))) {
                  if (config_params::validate(name, SCOPE_ROOM, nullptr, room_admin_class) != PARAM_OK) {
                    add_once(errors, ERR_SETTING_UNKNOWN);
                    if (config_file::valid_key(name) && unknown_count++ < unknown_names_shown)
                      unknown += (unknown.empty() ? "" : " ") + name;
                    continue;
                  }
                  if (form.exists(name)) {
                    std::string value = form.get(name);
                    if (to_lower_ascii(name) == config_key::default_ban_time) value = ban_time_word(value);
                    if (accepted(name, value)) {
                      values.emplace_back(name, value);
                    } else {
                      add_once(errors, refusal_code(name));
                    }
                    continue;
                  }
                  const config_param* param = config_params::find(name, SCOPE_ROOM);
                  if (param && param->type == PARAM_ON_OFF) values.emplace_back(name, "off");
                }
                if (!unknown.empty()) add_redirect_field(unknown_settings_variable, unknown);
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
