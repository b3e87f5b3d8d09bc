#include "console/main/window/setting_rules.h"

#include <algorithm>

#include "server/rooms/config_bounds.h"
#include "server/rooms/config_keys.h"

namespace pls {

namespace {

struct setting_rule {
  const wchar_t* parameter;
  const wchar_t* text_id;
  number_bounds bounds;
};

// The room settings a page lets the user type past their rule: the choices of the lists and the boxes
// cannot be. The bounds are the server's key schema's.
constexpr setting_rule rules[] = {
    {config_key::wide<config_key::block_mic_time>, L"error_rule_block_mic_time", block_mic_time_bounds},
    {config_key::wide<config_key::punish_expire_time>, L"error_rule_punish_expire_time", punish_expire_time_bounds},
    {config_key::wide<config_key::max_connections_acceptable>, L"error_rule_max_connections", max_connections_bounds},
    {config_key::wide<config_key::room_port>, L"error_rule_room_port", port_bounds},
};

const setting_rule* RuleOf(const std::wstring& parameter) {
  for (const setting_rule& r : rules)
    if (parameter == r.parameter) return &r;
  return nullptr;
}

// The number a text of digits only holds (growing no further once past every bound); -1 for any other
// text: empty, not digits only, or more digits than the server reads.
int64_t DecimalValue(const std::wstring& text) {
  if (text.empty() || text.size() > max_decimal_digits) return -1;
  int64_t n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return -1;
    if (n <= 1'000'000'000) n = n * 10 + (c - L'0');
  }
  return n;
}

}  // namespace

const wchar_t* SettingRuleTextId(const std::wstring& parameter) {
  const setting_rule* rule = RuleOf(parameter);
  return rule ? rule->text_id : nullptr;
}

bool KeepsSettingRule(const std::wstring& parameter, const std::wstring& value) {
  const setting_rule* rule = RuleOf(parameter);
  if (!rule) return true;
  const int64_t n = DecimalValue(value);
  return n >= rule->bounds.least && n <= rule->bounds.most;
}

std::vector<std::wstring> RefusalTextIds(const std::vector<std::wstring>& by_rule, bool unexplained) {
  std::vector<std::wstring> told;
  for (const std::wstring& parameter : by_rule) {
    const wchar_t* id = SettingRuleTextId(parameter);
    if (!id) {
      unexplained = true;
      continue;
    }
    if (std::find(told.begin(), told.end(), id) == told.end()) told.emplace_back(id);
  }
  if (unexplained || told.empty()) told.insert(told.begin(), L"error_params");
  return told;
}

}  // namespace pls
