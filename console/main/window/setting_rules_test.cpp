#include "console/main/window/setting_rules.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pls
