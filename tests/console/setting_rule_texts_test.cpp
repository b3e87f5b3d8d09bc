// The bounds the console's language states for a room setting ("goes from 60 to 86400 seconds", "60-86400
// seconds") are the server's: the lowest and highest values its key schema takes, one past either
// refused, and so are those the console checks before sending. A rule changed on one side only would have
// the console tell the owner a range the server does not keep, or refuse a value the server takes.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "console/main/window/setting_rules.h"
#include "platform/testutil.h"
#include "server/rooms/config_params.h"

namespace pls {
namespace {

// The text of each string of the built-in language, by id.
std::map<std::string, std::string> language_texts() {
  const std::string xml = file_bytes(source_root() + "/console/skin/builtin/lang_server_english.xml");
  std::map<std::string, std::string> texts;
  static const std::regex entry(R"re(<string id="([^"]+)" text="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), entry); it != std::sregex_iterator(); ++it)
    texts[(*it)[1]] = (*it)[2];
  return texts;
}

std::string narrow(const wchar_t* text) { return std::string(text, text + std::wcslen(text)); }

TEST(setting_rule_texts, the_bounds_the_language_states_are_those_the_server_keeps) {
  config_params::build_table();
  const std::map<std::string, std::string> texts = language_texts();
  ASSERT_FALSE(texts.empty());
  std::map<std::string, const config_param*> room_keys;
  config_params::fill_defaults(SCOPE_ROOM, room_keys, 2);
  const std::regex rule_bounds(R"(from (\d+) to (\d+))");
  const std::regex range_bounds(R"(^(\d+)-(\d+) )");
  std::set<std::string> checked;
  for (const auto& [key, param] : room_keys) {
    std::vector<std::pair<std::string, const std::regex*>> ids;
    if (const wchar_t* id = SettingRuleTextId(std::wstring(key.begin(), key.end())))
      ids.emplace_back(narrow(id), &rule_bounds);
    ids.emplace_back("range_" + key + "_text", &range_bounds);
    for (const auto& [id, bounds] : ids) {
      auto text = texts.find(id);
      if (text == texts.end()) continue;
      SCOPED_TRACE(id + ": " + text->second);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(text->second, m, *bounds)) << "no bounds in the text";
      const long low = std::stol(m[1]), high = std::stol(m[2]);
      const auto verdict = [&](long value) {
        return config_params::validate(key, SCOPE_ROOM, std::to_string(value).c_str(), 2);
      };
      EXPECT_EQ(verdict(low), PARAM_OK);
      EXPECT_EQ(verdict(high), PARAM_OK);
      EXPECT_EQ(verdict(low - 1), static_cast<int32_t>(control_refusal::breaks_rule));
      EXPECT_EQ(verdict(high + 1), static_cast<int32_t>(control_refusal::breaks_rule));
      // The console's own check before sending keeps the same rule, where it checks one.
      const std::wstring wide_key(key.begin(), key.end());
      if (SettingRuleTextId(wide_key)) {
        const auto kept = [&](const std::wstring& value) { return KeepsSettingRule(wide_key, value); };
        EXPECT_TRUE(kept(std::to_wstring(low)));
        EXPECT_TRUE(kept(std::to_wstring(high)));
        EXPECT_FALSE(kept(std::to_wstring(low - 1)));
        EXPECT_FALSE(kept(std::to_wstring(high + 1)));
        EXPECT_FALSE(kept(std::to_wstring(low) + L"a"));
      }
      checked.insert(id);
    }
  }
  // Every text that states a rule belongs to a room key (a key renamed on one side leaves its text behind).
  for (const auto& [id, text] : texts) {
    if (id.rfind("error_rule_", 0) == 0 || id.rfind("range_", 0) == 0) {
      EXPECT_EQ(checked.count(id), 1u) << id;
    }
  }
}

}  // namespace
}  // namespace pls
