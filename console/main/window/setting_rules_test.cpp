#include "console/main/window/setting_rules.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace pls {
namespace {

TEST(setting_rules, a_box_states_the_rule_of_each_value_refused_by_it_and_the_general_text_for_the_rest) {
  struct refusal_case {
    const char* what;
    std::vector<std::wstring> by_rule;
    bool unexplained;
    std::vector<std::wstring> lines;
  };
  const refusal_case cases[] = {
      {"one range", {L"block_mic_time"}, false, {L"error_rule_block_mic_time"}},
      {"two ranges, once each",
       {L"punish_expire_time", L"block_mic_time", L"punish_expire_time"},
       false,
       {L"error_rule_punish_expire_time", L"error_rule_block_mic_time"}},
      {"a range and an unknown parameter",
       {L"max_connections_acceptable"},
       true,
       {L"error_params", L"error_rule_max_connections"}},
      {"a parameter without a rule text",
       {L"room_port", L"motd_font"},
       false,
       {L"error_params", L"error_rule_room_port"}},
      {"nothing explained", {}, true, {L"error_params"}},
      {"nothing at all", {}, false, {L"error_params"}},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RefusalTextIds(c.by_rule, c.unexplained), c.lines);
  }
}

// What the server reads as a number: digits only, leading zeros included; anything else breaks the rule.
TEST(setting_rules, a_value_keeps_its_rule_only_as_digits_within_the_bounds) {
  struct value_case {
    const wchar_t* parameter;
    const wchar_t* value;
    bool kept;
  };
  const value_case cases[] = {
      {L"block_mic_time", L"60", true},
      {L"block_mic_time", L"0060", true},
      // As many digits as the server reads, and one more, which it refuses whatever the value.
      {L"block_mic_time", L"0000000060", true},
      {L"block_mic_time", L"00000000060", false},
      {L"block_mic_time", L"", false},
      {L"block_mic_time", L"600ab", false},
      {L"block_mic_time", L" 600", false},
      {L"block_mic_time", L"-60", false},
      {L"block_mic_time", L"99999999999999999999", false},
      {L"room_port", L"65535", true},
      {L"room_port", L"65536", false},
      {L"motd", L"anything", true},  // no rule here: the server alone judges it
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(std::string(c.value, c.value + std::wcslen(c.value)));
    EXPECT_EQ(KeepsSettingRule(c.parameter, c.value), c.kept);
  }
}

}  // namespace
}  // namespace pls
