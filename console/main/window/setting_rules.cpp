#include "console/main/window/setting_rules.h"

#include <algorithm>

namespace pls {

namespace {

struct setting_rule {
  const wchar_t* parameter;
  const wchar_t* text_id;
};

// The room settings a page lets the user type past their rule: the choices of the lists and the boxes
// cannot be.
constexpr setting_rule rules[] = {
    {L"block_mic_time", L"error_rule_block_mic_time"},
    {L"punish_expire_time", L"error_rule_punish_expire_time"},
    {L"max_connections_acceptable", L"error_rule_max_connections"},
    {L"room_port", L"error_rule_room_port"},
};

}  // namespace

const wchar_t* SettingRuleTextId(const std::wstring& parameter) {
  for (const setting_rule& r : rules)
    if (parameter == r.parameter) return r.text_id;
  return nullptr;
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
