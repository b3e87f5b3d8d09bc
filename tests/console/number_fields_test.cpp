// The console's fields against the server's key schema: every field bound to a setting whose value is a
// plain non-negative number (an integer key, or either bound of a range key) takes digits only as it is
// typed, and no field of a text setting is held to digits. A number field added to a page, or a key whose
// rule changes, without the other side would let a letter be typed that only the server refuses.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/core/server_data_bags.h"
#include "console/core/session_keys.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/controls/win_controls.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/range.h"
#include "server/control_protocol/control_protocol.h"
#include "tests/console/setting_schema_testutil.h"

namespace pls {
namespace {

using number_fields = testing::main_window_fixture;

// The edits a bound element shows its value in: itself, or a range's two bounds.
std::vector<CEditTS*> edits_of(IObjectTS* element) {
  if (auto* edit = dynamic_cast<CEditTS*>(element)) return {edit};
  if (auto* range = dynamic_cast<CRangeTS*>(element)) return {range->LowerEdit(), range->UpperEdit()};
  return {};
}

TEST_F(number_fields, a_field_takes_digits_only_exactly_when_its_setting_holds_a_number) {
  ASSERT_TRUE(start());
  std::vector<std::wstring> numbers, texts;
  for (const auto& [control, key] : dlg()->bindings()) {
    const std::optional<bool> plain_number = testing::setting_holds_plain_number(key);
    if (!plain_number) continue;  // the console's own values beside the settings
    for (CEditTS* edit : edits_of(dlg()->FindChild(control))) {
      SCOPED_TRACE(utf8_from_wide_until_nul(control.c_str()) + " = " + utf8_from_wide_until_nul(key.c_str()));
      ASSERT_NE(edit, nullptr);
      const HWND h = edit->GetHwnd();
      ASSERT_NE(h, nullptr);
      const bool number_mode = (::GetWindowLongW(h, GWL_STYLE) & ES_NUMBER) != 0;
      if (!*plain_number) {
        EXPECT_FALSE(number_mode) << "a text setting's field";
        texts.push_back(control);
        continue;
      }
      edit->SetText(L"");
      for (wchar_t c : std::wstring(L"4a2")) ::SendMessageW(h, WM_CHAR, c, 0);
      EXPECT_EQ(edit->GetText(), L"42");
      numbers.push_back(control);
    }
  }
  // Both kinds were met: the bindings and the schema still name the same keys.
  EXPECT_FALSE(numbers.empty());
  EXPECT_FALSE(texts.empty());
}

// Every element the skin binds to a value names a key of the server's schema, or one of the console's own
// values beside them (the popup switch, the profile fields): a key renamed on one side only would leave its
// field showing nothing and its changes refused.
TEST_F(number_fields, every_bound_value_is_a_server_setting_or_one_of_the_consoles_own) {
  ASSERT_TRUE(start());
  std::set<std::string> own = {show_popup_setting, profile_extensions_first, profile_extensions_second};
  for (uint32_t field = control_profile_item::password; field <= control_profile_item::extensions; ++field)
    own.insert(ProfileFieldName(field));
  size_t settings = 0;
  for (const auto& [control, key] : dlg()->bindings()) {
    const std::string name = utf8_from_wide_until_nul(key.c_str());
    if (own.count(name)) continue;
    ++settings;
    EXPECT_TRUE(testing::setting_holds_plain_number(key).has_value())
        << utf8_from_wide_until_nul(control.c_str()) << " is bound to " << name << ", which the server lacks";
  }
  EXPECT_GT(settings, 30u) << "the bindings were read";
}

}  // namespace
}  // namespace pls
