/*
 * Looks a key up among the room keys, then the global ones, and judges it by its type and, for
 * integers, its default.
 */
#include "tests/console/setting_schema_testutil.h"

#include <algorithm>

#include "server/rooms/config_params.h"

namespace pls::testing {

std::optional<bool> setting_holds_plain_number(const std::wstring& key) {
  config_params::build_table();
  const std::string name(key.begin(), key.end());
  const config_param* param = config_params::find(name, SCOPE_ROOM);
  if (!param) param = config_params::find(name, SCOPE_GLOBAL);
  if (!param) return std::nullopt;
  if (param->type == PARAM_RANGE) return true;
  // The default shows the form of the key's values.
  const std::string& value = param->default_value;
  // The empty check matters: all_of is true for no characters. A default of "-1" fails on its
  // sign.
  return param->type == PARAM_INTEGER && !value.empty() &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace pls::testing
